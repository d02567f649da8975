/*
 * Holds a plug-in's state entries in a memory object and copies them between it and the streams.
 * Reading and writing share the same typed copy helpers with the roles of stream and m_data
 * exchanged, so an entry keeps its name and kind both ways.
 */
#include "audio/pluginhost/vst3/VST3StateData.h"

#include "serialization/DataBuffer.h"

#include <memory>

namespace Corvel::Audio::VST3Host {

namespace {

bool CopyIntEntry(const Serialization::IReadDataStream& from, Serialization::IWriteDataStream& to, const char* name)
{
    int value = 0;
    // A failed read writes nothing, so the target keeps what it had.
    return from.ReadInt(name, value) && to.WriteInt(name, value);
}

bool CopyBoolEntry(const Serialization::IReadDataStream& from, Serialization::IWriteDataStream& to, const char* name)
{
    bool value = false;
    return from.ReadBool(name, value) && to.WriteBool(name, value);
}

bool CopyDataEntry(const Serialization::IReadDataStream& from, Serialization::IWriteDataStream& to, const char* name)
{
    char* data = nullptr;
    std::uint64_t size = 0;
    if (!from.ReadData(name, data, size))
        return false;
    // ReadData hands over an array the caller must delete, whether or not the write succeeds.
    const std::unique_ptr<char[]> owned(data);
    return to.WriteData(name, data, data ? size : 0);
}

} // namespace

bool CVST3StateData::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    // An incremental stream leaves out what did not change; a complete one holds all there is.
    auto settle = [&](bool copied, const char* name) {
        // If "chunk" is absent, a complete stream removes the chunk held from an earlier read,
        // while an incremental one leaves it in place.
        if (!copied && !incremental)
            m_data.RemoveAttribute(name);
        return copied;
    };
    const bool hasVersion = settle(CopyIntEntry(stream, m_data, "version"), "version");
    const bool hasBypassed = settle(CopyBoolEntry(stream, m_data, "bypassed"), "bypassed");
    const bool hasChunk = settle(CopyDataEntry(stream, m_data, "chunk"), "chunk");
    // The result is not counted below: a state without this entry still reads as whole.
    settle(CopyDataEntry(stream, m_data, "controllerChunk"), "controllerChunk");
    return (hasVersion && hasBypassed && hasChunk) || incremental;
}

bool CVST3StateData::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    // In the plug-in adapter's order, so that a state kept for a missing plug-in is written back
    // exactly as it was read.
    bool written = true;
    // The copy stands before "&& written", so that one failed entry does not keep the later ones
    // from being written.
    if (m_data.HasAttribute("version"))
        written = CopyIntEntry(m_data, stream, "version") && written;
    if (m_data.HasAttribute("bypassed"))
        written = CopyBoolEntry(m_data, stream, "bypassed") && written;
    for (const char* name : {"chunk", "controllerChunk"})
        if (m_data.HasAttribute(name))
            written = CopyDataEntry(m_data, stream, name) && written;
    return written;
}

bool CVST3StateData::IsEmpty() const
{
    for (const char* name : {"version", "bypassed", "chunk", "controllerChunk"})
        if (m_data.HasAttribute(name))
            return false;
    return true;
}

} // namespace Corvel::Audio::VST3Host
