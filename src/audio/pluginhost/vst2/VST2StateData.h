#pragma once

// A hosted VST2 plug-in's state kept as data while the plug-in itself is not loaded (a stored
// reference to a plug-in that is missing or not opened yet): it reads what the plug-in adapter
// writes and writes it back as it came, so that a later load restores the plug-in as if its own
// state had never left it.

#include "serialization/DataStreams.h"
#include "serialization/MemDataObject.h"

#include <string>
#include <vector>

namespace Corvel::Audio::VSTHost {

// The state entry of a parameter without a chunk: "p" and its index ("p0", "p1"...).
std::string StateParameterEntryName(int index);

class CVSTStateData : public virtual Serialization::ISerializable {
public:
    CVSTStateData() = default;
    CVSTStateData(const CVSTStateData& other) : m_entries(other.m_entries), m_values(other.m_values) {}
    CVSTStateData& operator=(const CVSTStateData&) = delete;

    // The entries of the adapter's state ("version", "bypassed", "uniqueID", "chunk", and the
    // program's number and name from version 2, or "p0", "p1"... without a chunk). An entry a
    // complete stream lacks is dropped; an incremental stream changes only what it holds. True
    // when the stream is incremental or held every entry a complete state has.
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;
    // Every held entry under its own name and kind, in the order the adapter writes them; true
    // when every write succeeded.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;

    // Whether no entry is held (a plug-in that never loaded left nothing).
    bool IsEmpty() const { return m_values.empty() && m_entries.GetEntryNames().empty(); }
    // A copy of every held entry, as a stream the adapter reads.
    Serialization::CMemDataObject GetEntries() const;

private:
    // The entries other than the values.
    Serialization::CMemDataObject m_entries;
    // "p0", "p1"... in their order: a plug-in may have tens of thousands, and a look-up of each by
    // name in a table that large misses the cache on every value, on every save of the project.
    std::vector<double> m_values;
};

} // namespace Corvel::Audio::VSTHost
