#pragma once

// A write stream that refuses every entry of one name, at any depth, as a full disk or a stream
// without room would, and passes every other entry on to the stream it wraps: what a writer
// answers when one of its writes fails.

#include "serialization/DataStreams.h"

#include <cstdint>
#include <string>

namespace PluginHostTesting {

class CRefusingWriteStream : public Corvel::Serialization::IWriteDataStream {
public:
    CRefusingWriteStream(Corvel::Serialization::IWriteDataStream& inner, std::string refusedName)
        : m_inner(inner), m_refusedName(std::move(refusedName))
    {
    }

    bool WriteObject(const char* name, const Corvel::Serialization::ISerialize& object) override
    {
        if (IsRefused(name))
            return false;
        const CNestedObject nested(object, m_refusedName);
        return m_inner.WriteObject(name, nested);
    }
    bool WriteData(const char* name, const void* data, const std::uint64_t& size) override
    {
        return !IsRefused(name) && m_inner.WriteData(name, data, size);
    }
    bool WriteString(const char* name, const char* text) override
    {
        return !IsRefused(name) && m_inner.WriteString(name, text);
    }
    bool WriteDouble(const char* name, const double& value) override
    {
        return !IsRefused(name) && m_inner.WriteDouble(name, value);
    }
    bool WriteFloat(const char* name, const float& value) override
    {
        return !IsRefused(name) && m_inner.WriteFloat(name, value);
    }
    bool WriteInt64(const char* name, const std::int64_t& value) override
    {
        return !IsRefused(name) && m_inner.WriteInt64(name, value);
    }
    bool WriteInt(const char* name, const int& value) override
    {
        return !IsRefused(name) && m_inner.WriteInt(name, value);
    }
    bool WriteBool(const char* name, const bool& value) override
    {
        return !IsRefused(name) && m_inner.WriteBool(name, value);
    }
    const Corvel::Containers::IConstNamedAttributes* GetContext() const override { return m_inner.GetContext(); }

private:
    // Writes the object through a refusing stream over the nested stream the inner one gives it.
    class CNestedObject : public Corvel::Serialization::ISerialize {
    public:
        CNestedObject(const Corvel::Serialization::ISerialize& object, const std::string& refusedName)
            : m_object(object), m_refusedName(refusedName)
        {
        }
        bool SerializeTo(Corvel::Serialization::IWriteDataStream& stream) const override
        {
            CRefusingWriteStream refusing(stream, m_refusedName);
            return m_object.SerializeTo(refusing);
        }

    private:
        const Corvel::Serialization::ISerialize& m_object;
        const std::string& m_refusedName;
    };

    bool IsRefused(const char* name) const { return name && m_refusedName == name; }

    Corvel::Serialization::IWriteDataStream& m_inner;
    std::string m_refusedName;
};

} // namespace PluginHostTesting
