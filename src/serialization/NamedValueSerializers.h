#pragma once

// A value with a name ("name" and "value"), and a named polymorphic pointer whose object is shared
// by the copies of the entry, copied on write and deleted with the last one.

#include "core/text/CharString.h"
#include "core/events/Command.h"
#include "core/objects/RefCount.h"
#include "serialization/TypeSerializers.h"

namespace Corvel::Serialization {

// How the value of a named value is held, written and read. The general form is an object read
// in place (a model state); int, double and char* (a CCharString) are specialised.
template <class T>
struct TNamedValueTraits {
    using Member = T;
    static constexpr bool kAcceptsIncremental = false;
    static bool Write(IWriteDataStream& stream, const char* name, const Member& value) { return stream.WriteObject(name, value); }
    static bool Read(const IReadDataStream& stream, const char* name, Member& value) { return stream.ReadObject(name, value); }
};

template <>
struct TNamedValueTraits<int> {
    using Member = int;
    static constexpr bool kAcceptsIncremental = false;
    static bool Write(IWriteDataStream& stream, const char* name, const int& value) { return stream.WriteInt(name, value); }
    static bool Read(const IReadDataStream& stream, const char* name, int& value) { return stream.ReadInt(name, value); }
};

template <>
struct TNamedValueTraits<double> {
    using Member = double;
    static constexpr bool kAcceptsIncremental = false;
    static bool Write(IWriteDataStream& stream, const char* name, const double& value) { return stream.WriteDouble(name, value); }
    static bool Read(const IReadDataStream& stream, const char* name, double& value) { return stream.ReadDouble(name, value); }
};

template <>
struct TNamedValueTraits<char*> {
    using Member = Core::CCharString;
    static constexpr bool kAcceptsIncremental = true;
    static bool Write(IWriteDataStream& stream, const char* name, const Member& value)
    {
        return stream.WriteString(name, value.GetString());
    }
    static bool Read(const IReadDataStream& stream, const char* name, Member& value)
    {
        char* text = nullptr;
        if (!stream.ReadString(name, text))
            return false;
        value.Attach(text);
        return true;
    }
};

template <class T>
class TSerializableNamedValue : public virtual ISerializable {
public:
    using Traits = TNamedValueTraits<T>;
    using Member = typename Traits::Member;

    TSerializableNamedValue() : m_value() {}
    TSerializableNamedValue(const char* name, const Member& value) : m_name(name), m_value(value) {}
    TSerializableNamedValue(const TSerializableNamedValue& other) : m_name(other.m_name), m_value(other.m_value) {}
    TSerializableNamedValue& operator=(const TSerializableNamedValue& other)
    {
        m_name = other.m_name;
        m_value = other.m_value;
        return *this;
    }

    const Core::CCharString& GetName() const { return m_name; }
    void SetName(const char* name) { m_name.Assign(name); }
    const Member& GetValue() const { return m_value; }
    Member& GetValue() { return m_value; }
    void SetValue(const Member& value) { m_value = value; }

    bool SerializeTo(IWriteDataStream& stream) const override
    {
        const bool nameWritten = stream.WriteString("name", m_name.GetString());
        return Traits::Write(stream, "value", m_value) && nameWritten;
    }

    bool DeSerializeFrom(const IReadDataStream& stream) override
    {
        char* name = nullptr;
        const bool nameRead = stream.ReadString("name", name);
        if (nameRead)
            m_name.Attach(name);
        const bool valueRead = Traits::Read(stream, "value", m_value);
        if (Traits::kAcceptsIncremental && stream.IsIncremental())
            return true;
        return nameRead && valueRead;
    }

private:
    Core::CCharString m_name;
    Member m_value;
};

// T is an interface implementing ITypeSerializable and Clone (IFunction, IBinaryFunction,
// IDynamicPropertyValue). Copies share the object and the init command; an entry about to
// change the object in place (a read, an init) takes a copy of its own first.
template <class T>
class TSerializableNamedTypedPointer : public virtual ISerializable {
public:
    using CInitCommand = Core::TIArgCommand<T*>;
    using CValueItem = Core::IRefCountItem<T*>;
    using CCommandItem = Core::IRefCountItem<CInitCommand*>;

    TSerializableNamedTypedPointer() : m_value(NewValueItem(nullptr)), m_initCommand(NewCommandItem(nullptr)) {}
    // Takes ownership of object.
    TSerializableNamedTypedPointer(const char* name, T* object)
        : m_name(name), m_value(NewValueItem(object)), m_initCommand(NewCommandItem(nullptr))
    {
    }
    TSerializableNamedTypedPointer(const TSerializableNamedTypedPointer& other)
        : m_name(other.m_name), m_value(other.m_value), m_initCommand(other.m_initCommand)
    {
        m_value->AddRef();
        m_initCommand->AddRef();
    }
    TSerializableNamedTypedPointer& operator=(const TSerializableNamedTypedPointer& other)
    {
        if (this != &other) {
            m_name = other.m_name;
            other.m_value->AddRef();
            m_value->Release();
            m_value = other.m_value;
            other.m_initCommand->AddRef();
            m_initCommand->Release();
            m_initCommand = other.m_initCommand;
        }
        return *this;
    }
    ~TSerializableNamedTypedPointer() override
    {
        m_value->Release();
        m_initCommand->Release();
    }

    const Core::CCharString& GetName() const { return m_name; }
    void SetName(const char* name) { m_name.Assign(name); }
    T* GetPointer() const { return m_value->Get(); }

    // The object to change in place: first copied when other entries share it, since those copies
    // may live on other threads (a state kept for the editor and the copy a restore reads into).
    T* GetOwnPointer()
    {
        T* object = m_value->Get();
        if (object && m_value->GetRefCount() > 1)
            SetPointer(object->Clone());
        return m_value->Get();
    }

    // A new holder owning object replaces the shared one (its object dies with its last user).
    void SetPointer(T* object)
    {
        if (m_value->Get() == object)
            return;
        CValueItem* item = NewValueItem(object);
        m_value->Release();
        m_value = item;
    }

    // The command run on each object the reader creates for this entry; owned.
    void SetInitCommand(CInitCommand* command)
    {
        if (m_initCommand->Get() == command)
            return;
        CCommandItem* item = NewCommandItem(command);
        m_initCommand->Release();
        m_initCommand = item;
    }

    bool SerializeTo(IWriteDataStream& stream) const override
    {
        const bool nameWritten = stream.WriteString("name", m_name.GetString());
        const T* object = m_value->Get();
        return stream.WriteObject("value", CTypeSerializer(object)) && nameWritten;
    }

    bool DeSerializeFrom(const IReadDataStream& stream) override
    {
        const bool incremental = stream.IsIncremental();
        char* name = nullptr;
        const bool nameRead = stream.ReadString("name", name);
        if (nameRead)
            m_name.Attach(name);
        // The reader updates the object it is given when the stream holds its type or none, so a
        // shared object is read as a copy of its own; one that the stream leaves out stays shared.
        T* object = m_value->Get();
        T* copy = nullptr;
        if (object && m_value->GetRefCount() > 1) {
            CTypeDeSerializerTester tester;
            if (stream.ReadObject("value", tester) && tester.WasRead())
                object = copy = object->Clone();
        }
        TRuntimeDeSerializer<T> reader(&object, m_initCommand->Get());
        const bool valueRead = stream.ReadObject("value", reader);
        T* result = valueRead || incremental ? object : nullptr;
        if (copy && result != copy)
            delete copy;
        SetPointer(result);
        return (nameRead && valueRead) || incremental;
    }

private:
    static CValueItem* NewValueItem(T* object) { return new Core::RefCountItem<T*, Core::OwnedPtr<T>>(object); }
    static CCommandItem* NewCommandItem(CInitCommand* command)
    {
        return new Core::RefCountItem<CInitCommand*, Core::OwnedPtr<CInitCommand>>(command);
    }

    Core::CCharString m_name;
    CValueItem* m_value;
    CCommandItem* m_initCommand;
};

} // namespace Corvel::Serialization
