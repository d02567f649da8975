#pragma once

// Polymorphic members: written with "isNull", the class GUID under "type" and the content under
// a name made from that GUID; read back by creating an object of that class through the object
// registry, or by updating the object already held when it has the same class.

#include "core/text/CharString.h"
#include "core/events/Command.h"
#include "core/objects/ObjectRegistry.h"
#include "serialization/DataStreams.h"

#include <cstring>

namespace Corvel::Serialization {

// The entry name of a polymorphic member's content: "content" followed by the type identifier,
// encoded with NameSafeBase64Encode (60 characters for a braced GUID). A null type gives "content".
void MakeTypeContentName(const char* typeId, Core::CCharString& name);

// Reads the content of object under the name made from typeId, else under "content".
bool ReadTypeContent(const IReadDataStream& stream, IDeSerialize& object, const char* typeId);

class CTypeSerializer : public virtual ISerialize {
public:
    explicit CTypeSerializer(const ITypeSerializable* object) : m_object(object) {}
    bool SerializeTo(IWriteDataStream& stream) const override;

private:
    const ITypeSerializable* m_object; // not owned, may be null
};

// Looks at a polymorphic member before it is read: in an incremental stream, whether it carries
// "isNull" and "type" (a "type" means a new object is to be built, none that the one held is
// to be updated).
class CTypeDeSerializerTester : public virtual IDeSerialize {
public:
    bool DeSerializeFrom(const IReadDataStream& stream) override;

    bool IsIncremental() const { return m_incremental; }
    bool WasRead() const { return m_read; }
    bool HasIsNull() const { return m_hasIsNull; }
    bool HasType() const { return m_hasType; }

private:
    bool m_incremental = false;
    bool m_read = false;
    bool m_hasIsNull = false;
    bool m_hasType = false;
};

// Reads a member written by CTypeSerializer into a T* variable. T implements ITypeSerializable,
// has a GUID (CORVEL_DECLARE_GUID) and is deleted through its virtual destructor. The reader never
// deletes the object the variable held before: its owner does.
template <class T>
class TRuntimeDeSerializer : public virtual IDeSerialize {
public:
    // Reads into the reader's own slot (GetObject).
    TRuntimeDeSerializer() : m_target(&m_own) {}
    // target may be null: every read then fails.
    explicit TRuntimeDeSerializer(T** target, Core::TIArgCommand<T*>* initCommand = nullptr)
        : m_target(target), m_initCommand(initCommand)
    {
    }
    TRuntimeDeSerializer(const TRuntimeDeSerializer&) = delete;
    TRuntimeDeSerializer& operator=(const TRuntimeDeSerializer&) = delete;

    T* GetObject() const { return m_target ? *m_target : nullptr; }

    bool DeSerializeFrom(const IReadDataStream& stream) override
    {
        if (!m_target)
            return false;
        bool isNull = false;
        const bool hasIsNull = stream.ReadBool("isNull", isNull);
        if (hasIsNull && isNull) {
            *m_target = nullptr;
            return true;
        }
        if (!hasIsNull && !stream.IsIncremental())
            return false;

        char* type = nullptr;
        const bool hasType = stream.ReadString("type", type) && type;
        if (hasType) {
            const bool ok = ReadTyped(stream, type);
            delete[] type;
            return ok;
        }
        delete[] type;
        T* current = *m_target;
        if (!stream.IsIncremental() || !current)
            return false;
        return ReadTypeContent(stream, *current, current->GetTypeID());
    }

private:
    bool ReadTyped(const IReadDataStream& stream, const char* type)
    {
        T* current = *m_target;
        if (current) {
            const char* currentType = current->GetTypeID();
            if (currentType && std::strcmp(currentType, type) == 0)
                return ReadTypeContent(stream, *current, type);
        }
        T* created = static_cast<T*>(Runtime::CreateObject(type, Runtime::TGuidOf<T>::Get()));
        if (!created) {
            *m_target = nullptr;
            return false;
        }
        if (m_initCommand)
            m_initCommand->Execute(created);
        if (!ReadTypeContent(stream, *created, type)) {
            delete created;
            *m_target = nullptr;
            return false;
        }
        *m_target = created;
        return true;
    }

    T** m_target;
    T* m_own = nullptr;
    Core::TIArgCommand<T*>* m_initCommand = nullptr; // not owned
};

} // namespace Corvel::Serialization
