#pragma once

// Serializable pairs of a name and an object, as the parser state stores its definitions and
// templates.

#include "core/text/CharString.h"
#include "core/containers/NamedAttributes.h"
#include "serialization/DataStreams.h"
#include "serialization/NamedAttributesSerializers.h"

namespace Corvel::Serialization {

// An attribute set it does not own, on a stream.
class CSerializableNamedAttributes : public ISerializable {
public:
    explicit CSerializableNamedAttributes(Containers::CNamedAttributes& attributes) : m_attributes(attributes) {}
    bool SerializeTo(IWriteDataStream& stream) const override
    {
        return CNamedAttributesSerializer(m_attributes).SerializeTo(stream);
    }
    bool DeSerializeFrom(const IReadDataStream& stream) override
    {
        return CNamedAttributesDeSerializer(m_attributes).DeSerializeFrom(stream);
    }

private:
    Containers::CNamedAttributes& m_attributes;
};

// "name" then "value". T is an ISerializable; the pointer is not owned.
template <class T>
class TSerializableNamedPointer : public ISerializable {
public:
    TSerializableNamedPointer(const char* name, T* value) : m_name(name), m_value(value) {}
    bool SerializeTo(IWriteDataStream& stream) const override
    {
        return m_value && stream.WriteString("name", m_name.GetString()) && stream.WriteObject("value", *m_value);
    }
    bool DeSerializeFrom(const IReadDataStream& stream) override
    {
        char* name = nullptr;
        bool ok = stream.ReadString("name", name);
        if (ok)
            m_name.Attach(name);
        ok = ok && m_value && stream.ReadObject("value", *m_value);
        return ok || stream.IsIncremental();
    }
    const char* GetName() const { return m_name.GetString(); }

private:
    Core::CCharString m_name;
    T* m_value;
};

} // namespace Corvel::Serialization
