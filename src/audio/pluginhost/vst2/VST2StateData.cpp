#include "audio/pluginhost/vst2/VST2StateData.h"

#include "serialization/DataBuffer.h"

#include <cstddef>
#include <memory>
#include <string>

namespace Corvel::Audio::VSTHost {

namespace {

using Serialization::CMemDataObject;
using Serialization::IReadDataStream;

// Each copies one entry from the stream into the held entries: true when the stream had it.
// A complete stream that lacks it drops the held one.
bool CopyInt(const IReadDataStream& stream, CMemDataObject& held, const char* name)
{
    int value = 0;
    if (stream.ReadInt(name, value))
        return held.WriteInt(name, value);
    if (!stream.IsIncremental())
        held.RemoveAttribute(name);
    return false;
}

bool CopyBool(const IReadDataStream& stream, CMemDataObject& held, const char* name)
{
    bool value = false;
    if (stream.ReadBool(name, value))
        return held.WriteBool(name, value);
    if (!stream.IsIncremental())
        held.RemoveAttribute(name);
    return false;
}

bool CopyData(const IReadDataStream& stream, CMemDataObject& held, const char* name)
{
    char* data = nullptr;
    std::uint64_t size = 0;
    if (stream.ReadData(name, data, size)) {
        const std::unique_ptr<char[]> owned(data); // the stream's copy is ours
        return held.WriteData(name, data, size);
    }
    if (!stream.IsIncremental())
        held.RemoveAttribute(name);
    return false;
}

bool CopyString(const IReadDataStream& stream, CMemDataObject& held, const char* name)
{
    char* text = nullptr;
    if (stream.ReadString(name, text)) {
        const std::unique_ptr<char[]> owned(text);
        return held.WriteString(name, text ? text : "");
    }
    if (!stream.IsIncremental())
        held.RemoveAttribute(name);
    return false;
}

} // namespace

std::string StateParameterEntryName(int index)
{
    return "p" + std::to_string(index);
}

bool CVSTStateData::DeSerializeFrom(const IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    bool complete = CopyInt(stream, m_entries, "version");
    int version = 2; // a state that never told its version is read as a current one
    m_entries.ReadInt("version", version);
    complete = CopyBool(stream, m_entries, "bypassed") && complete;
    complete = CopyInt(stream, m_entries, "uniqueID") && complete;
    const bool hasChunk = CopyData(stream, m_entries, "chunk");
    if (version > 1) {
        complete = CopyInt(stream, m_entries, "programNumber") && complete;
        complete = CopyString(stream, m_entries, "programName") && complete;
    }
    // The stream's values replace the held ones from the first; a complete stream ends them
    // where its own values end, an incremental one keeps those beyond.
    std::size_t index = 0;
    double value = 0.0;
    if (!hasChunk)
        for (; stream.ReadDouble(StateParameterEntryName(static_cast<int>(index)).c_str(), value); ++index) {
            if (index < m_values.size())
                m_values[index] = value;
            else
                m_values.push_back(value);
        }
    // A complete state replaces the parameters it does not hold: values kept from an earlier,
    // larger state would be applied to parameters the new state leaves at their defaults.
    if (!incremental)
        m_values.resize(index);
    return incremental || complete;
}

bool CVSTStateData::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    // In the adapter's order, so that the state of a plug-in that is missing is written back
    // exactly as it was read.
    bool written = true;
    int number = 0;
    bool flag = false;
    if (m_entries.ReadInt("version", number))
        written = stream.WriteInt("version", number) && written;
    if (m_entries.ReadBool("bypassed", flag))
        written = stream.WriteBool("bypassed", flag) && written;
    if (m_entries.ReadInt("uniqueID", number))
        written = stream.WriteInt("uniqueID", number) && written;
    char* data = nullptr;
    std::uint64_t size = 0;
    if (m_entries.ReadData("chunk", data, size)) {
        const std::unique_ptr<char[]> owned(data);
        written = stream.WriteData("chunk", data, size) && written;
    }
    // One pass over the values; the stream appends each without looking at the ones before.
    for (std::size_t index = 0; index < m_values.size(); ++index)
        written = stream.WriteDouble(StateParameterEntryName(static_cast<int>(index)).c_str(), m_values[index]) &&
                  written;
    if (m_entries.ReadInt("programNumber", number))
        written = stream.WriteInt("programNumber", number) && written;
    char* text = nullptr;
    if (m_entries.ReadString("programName", text)) {
        const std::unique_ptr<char[]> owned(text);
        written = stream.WriteString("programName", text ? text : "") && written;
    }
    return written;
}

Serialization::CMemDataObject CVSTStateData::GetEntries() const
{
    Serialization::CMemDataObject entries;
    SerializeTo(entries);
    return entries;
}

} // namespace Corvel::Audio::VSTHost
