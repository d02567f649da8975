#pragma once

// Serializable pairs of a name and an object, as the parser state stores its definitions and
// templates.

#include "core/text/CharString.h"
#include "core/containers/NamedAttributes.h"
#include "serialization/DataStreams.h"
#include "serialization/NamedAttributesSerializers.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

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

// The entries of a map keyed by names, in byte order of the names: the order a state is written
// in, the same in every run whatever place the map's keyed hash gives each name.
template <class Map>
std::vector<std::pair<const char*, typename Map::mapped_type>> EntriesByName(const Map& map)
{
    std::vector<std::pair<const char*, typename Map::mapped_type>> entries(map.begin(), map.end());
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return std::strcmp(a.first, b.first) < 0; });
    return entries;
}

} // namespace Corvel::Serialization
