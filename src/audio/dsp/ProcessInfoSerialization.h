#pragma once

// The stored form of a process descriptor: one object entry of the framework's data streams,
// either the main configuration's own entries ("name", "inputs", "outputs", "input_busses",
// "output_busses") when there is no list, or "configs" and "default_config". Lists are a "count"
// entry followed by one object per element named by a prefix and the index ("bus0", "config1").

#include "audio/dsp/ProcessInfo.h"
#include "serialization/DataStreams.h"

#include <charconv>
#include <type_traits>

namespace Corvel::Audio::DSP::ProcessInfoUtils {

// Counts read from a stream drive allocations: larger ones, and negative ones, are refused.
inline constexpr int kMaxStoredChannels = 1024;
inline constexpr int kMaxStoredBusses = 256;
inline constexpr int kMaxStoredConfigurations = 256;

bool WriteProcessInfo(Serialization::IWriteDataStream& stream, const char* name, const IProcessInfo& info);
// False when the entry is absent (info untouched) or incomplete (what was read stays applied).
// A default index that designates no configuration is reset to -1.
bool ReadProcessInfo(const Serialization::IReadDataStream& stream, const char* name, CProcessInfo& info);

namespace Detail {

// prefix followed by the decimal index.
class CElementName {
public:
    CElementName(const char* prefix, int index);
    const char* Get() const { return m_text; }

private:
    char m_text[64];
};

} // namespace Detail

// TSerializer: an ISerialize built from a const T&.
template <class TSerializer, class T>
bool WriteVectorAttribute(Serialization::IWriteDataStream& stream, const char* name,
                          const Containers::IConstVector<T>& vector, const char* elementPrefix)
{
    class LocalSerialize : public Serialization::ISerialize {
    public:
        LocalSerialize(const Containers::IConstVector<T>& vector, const char* prefix) : m_vector(vector), m_prefix(prefix)
        {
        }
        bool SerializeTo(Serialization::IWriteDataStream& stream) const override
        {
            const int count = m_vector.GetCount();
            bool result = stream.WriteInt("count", count);
            for (int i = 0; i < count; ++i) {
                const TSerializer element(*m_vector.GetItem(i));
                if (!stream.WriteObject(Detail::CElementName(m_prefix, i).Get(), element))
                    result = false;
            }
            return result;
        }

    private:
        const Containers::IConstVector<T>& m_vector;
        const char* m_prefix;
    };
    return stream.WriteObject(name, LocalSerialize(vector, elementPrefix));
}

// TDeSerializer: an IDeSerialize built from a T& (the vector's element), or from a T& and a
// bool* that it sets when it refuses a value. A "count" outside 0..maxCount leaves the vector
// unchanged and fails; refused values fail even on an incremental stream and set *refused.
template <class TDeSerializer, class TVector>
bool ReadVectorAttribute(const Serialization::IReadDataStream& stream, const char* name, TVector& vector,
                         const char* elementPrefix, int maxCount, bool* refused = nullptr)
{
    using Item = std::remove_reference_t<decltype(vector[0])>;
    class LocalDeSerialize : public Serialization::IDeSerialize {
    public:
        LocalDeSerialize(TVector& vector, const char* prefix, int maxCount)
            : m_vector(vector), m_prefix(prefix), m_maxCount(maxCount)
        {
        }
        bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override
        {
            int count = m_vector.GetCount();
            const bool hasCount = stream.ReadInt("count", count);
            if (!hasCount && !stream.IsIncremental())
                return false;
            if (count < 0 || count > m_maxCount) {
                refused = true;
                return false;
            }
            m_vector.Resize(count);
            bool result = hasCount;
            for (int i = 0; i < count; ++i) {
                if (!ReadElement(stream, Detail::CElementName(m_prefix, i).Get(), m_vector[i]))
                    result = false;
            }
            return !refused && (result || stream.IsIncremental());
        }

        bool refused = false;

    private:
        bool ReadElement(const Serialization::IReadDataStream& stream, const char* name, Item& item)
        {
            if constexpr (std::is_constructible_v<TDeSerializer, Item&, bool*>) {
                TDeSerializer element(item, &refused);
                return stream.ReadObject(name, element);
            } else {
                TDeSerializer element(item);
                return stream.ReadObject(name, element);
            }
        }

        TVector& m_vector;
        const char* m_prefix;
        int m_maxCount;
    };
    LocalDeSerialize reader(vector, elementPrefix, maxCount);
    const bool result = stream.ReadObject(name, reader);
    if (reader.refused && refused)
        *refused = true;
    return result && !reader.refused;
}

} // namespace Corvel::Audio::DSP::ProcessInfoUtils
