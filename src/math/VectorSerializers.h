#pragma once

// Vectors on a stream: an int entry named by the item name followed by "Count", then one entry per
// element named by the item name followed by its decimal index ("value0", "value1" ...). Elements
// are doubles (double entries) or serializers (object entries). Short-lived objects built on the
// stack around one WriteObject or ReadObject; neither the vector nor the name is owned.

#include "serialization/ContainerSerializers.h"
#include "serialization/DataStreams.h"

#include <charconv>
#include <string>
#include <type_traits>
#include <utility>

namespace Corvel::Serialization {

namespace Detail {

inline std::string IndexedName(const char* prefix, int index)
{
    std::string name(prefix ? prefix : "");
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof(digits), index);
    name.append(digits, result.ptr);
    return name;
}

template <class E>
bool WriteVectorItem(IWriteDataStream& stream, const char* name, const E& item)
{
    if constexpr (std::is_same_v<E, double>)
        return stream.WriteDouble(name, item);
    else
        return stream.WriteObject(name, item);
}

template <class E>
bool ReadVectorItem(const IReadDataStream& stream, const char* name, E& item)
{
    if constexpr (std::is_same_v<E, double>)
        return stream.ReadDouble(name, item);
    else
        return stream.ReadObject(name, item);
}

} // namespace Detail

// TVector: a Core::TDynamicVector-like array (GetSize, Resize, operator[]).
template <class TVector>
class TVectorSerializer : public ISerialize {
public:
    TVectorSerializer(const TVector* vector, const char* itemName) : m_vector(vector), m_itemName(itemName) {}

    bool SerializeTo(IWriteDataStream& stream) const override
    {
        const int count = m_vector->GetSize();
        bool ok = stream.WriteInt((std::string(m_itemName) + "Count").c_str(), count);
        for (int i = 0; i < count; ++i)
            ok = Detail::WriteVectorItem(stream, Detail::IndexedName(m_itemName, i).c_str(), (*m_vector)[i]) && ok;
        return ok;
    }

private:
    const TVector* m_vector;
    const char* m_itemName;
};

// Reads the elements of the vector's current length, in place.
template <class TVector>
class TVectorDeSerializer : public IDeSerialize {
public:
    TVectorDeSerializer(TVector* vector, const char* itemName) : m_vector(vector), m_itemName(itemName) {}

    bool DeSerializeFrom(const IReadDataStream& stream) override
    {
        bool ok = true;
        const int count = m_vector->GetSize();
        for (int i = 0; i < count; ++i)
            ok = Detail::ReadVectorItem(stream, Detail::IndexedName(m_itemName, i).c_str(), (*m_vector)[i]) && ok;
        return ok || stream.IsIncremental();
    }

protected:
    TVector* m_vector;
    const char* m_itemName;
};

// First sets the vector's length from the stored count. A negative count, or one above
// kMaxSerializedListCount, fails the read and leaves the vector unchanged.
template <class TVector>
class TDynamicVectorDeSerializer : public TVectorDeSerializer<TVector> {
public:
    using Element = std::remove_reference_t<decltype(std::declval<TVector&>()[0])>;

    TDynamicVectorDeSerializer(TVector* vector, const char* itemName) : TVectorDeSerializer<TVector>(vector, itemName)
    {
    }

    bool DeSerializeFrom(const IReadDataStream& stream) override
    {
        int count = 0;
        if (!stream.ReadInt((std::string(this->m_itemName) + "Count").c_str(), count)) {
            if (stream.IsIncremental())
                TVectorDeSerializer<TVector>::DeSerializeFrom(stream);
            return false;
        }
        if (count < 0 || count > kMaxSerializedListCount)
            return false;
        const int oldSize = this->m_vector->GetSize();
        this->m_vector->Resize(count);
        // Slots added by the resize are not initialised by the vector.
        for (int i = oldSize; i < count; ++i)
            (*this->m_vector)[i] = Element();
        return TVectorDeSerializer<TVector>::DeSerializeFrom(stream);
    }
};

} // namespace Corvel::Serialization
