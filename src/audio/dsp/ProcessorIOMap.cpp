/*
 * Keeps one channel map per direction and brings what is derived from it into line after each
 * change. In CChannelMap the count and the map are the source; the reverse map is refilled from
 * them, and the view, like the output sinks, is sized by the count. Setters silently ignore values
 * out of range. Reading from a stream works on copies of both directions and takes them over only
 * once the range checks have passed, with CMapSerializer carrying each map as a nested object.
 */
#include "audio/dsp/ProcessorIOMap.h"

#include "core/text/CharString.h"
#include "core/text/StringFunctions.h"

#include <algorithm>

namespace Corvel::Audio::DSP {

namespace {

// -1 is a valid value for an unmapped entry. The highest channel is 1023, whereas a count may
// reach 1024.
bool IsChannelInRange(int channel)
{
    return channel >= -1 && channel < kMaxIOMapChannels;
}

bool IsCountInRange(int count)
{
    return count >= -1 && count <= kMaxIOMapChannels;
}

Core::CCharString EntryName(const char* prefix, const char* suffix)
{
    Core::CCharString name(prefix);
    name.Append(suffix);
    return name;
}

Core::CCharString EntryName(const char* prefix, int index)
{
    Core::CCharString number;
    Core::IntToString(index, number);
    Core::CCharString name(prefix);
    name.Append(number);
    return name;
}

} // namespace

// The object entry of one direction's map: its size under prefix "Count", then each channel under
// prefix and its index. Writes source; reads into target.
class CProcessorIOMap::CMapSerializer : public virtual Serialization::ISerializable {
public:
    // Source and target are held by reference, so they must outlive the serializer. A reader
    // passes the same map as both; a writer passes a null target.
    CMapSerializer(const CChannelMap& source, CChannelMap* target, const char* prefix)
        : m_source(source), m_target(target), m_prefix(prefix)
    {
    }

    // Set when the stored size is out of range: the read must not go on.
    bool IsCorrupt() const { return m_corrupt; }

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        const int size = m_source.map.GetSize();
        bool ok = stream.WriteInt(EntryName(m_prefix, "Count").GetString(), size);
        // The write stands before "&& ok", so one failed entry does not keep the following ones
        // from being written.
        for (int i = 0; i < size; ++i)
            ok = stream.WriteInt(EntryName(m_prefix, i).GetString(), m_source.map[i]) && ok;
        return ok;
    }

    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override
    {
        if (!m_target)
            return false;
        bool ok = true;
        int size = 0;
        if (stream.ReadInt(EntryName(m_prefix, "Count").GetString(), size)) {
            // Checked before Resize because the stored size decides the allocation. The flag is
            // needed as well as the false result, since a plain false is forgiven on an
            // incremental stream.
            if (size < 0 || size > kMaxIOMapChannels) {
                m_corrupt = true;
                return false;
            }
            m_target->map.Resize(size, -1);
        } else {
            ok = false;
        }
        // Without a size entry the map keeps its current length, so an incremental stream that
        // holds only "in1" can change that one channel.
        for (int i = 0; i < m_target->map.GetSize(); ++i)
            if (!stream.ReadInt(EntryName(m_prefix, i).GetString(), m_target->map[i]))
                ok = false;
        return ok || stream.IsIncremental();
    }

private:
    const CChannelMap& m_source;
    CChannelMap* m_target;
    const char* m_prefix;
    bool m_corrupt = false;
};

int CProcessorIOMap::CChannelMap::Get(int i) const
{
    if (count < 0 || i < 0 || i >= map.GetSize())
        return -1;
    return map[i];
}

int CProcessorIOMap::CChannelMap::Reverse(int k) const
{
    return k >= 0 && k < reverse.GetSize() ? reverse[k] : -1;
}

void CProcessorIOMap::CChannelMap::SetCount(int newCount)
{
    if (newCount == count || !IsCountInRange(newCount))
        return;
    const int previous = count;
    count = newCount;
    const int size = std::max(newCount, 0);
    map.Resize(size, -1);
    view.SetCount(size);
    if (previous < 0) {
        // From automatic: channel i to channel i, as the processor's own default would take them.
        reverse.Resize(size, -1);
        for (int i = 0; i < size; ++i) {
            map[i] = i;
            reverse[i] = i;
        }
    } else {
        // Going from 2 to 3 turns the map {5, 0} into {5, 0, -1}. Going back to -1 empties the map
        // and sets every reverse entry to -1.
        RebuildReverse();
    }
}

void CProcessorIOMap::CChannelMap::SetMap(int i, int channel)
{
    if (i < 0 || i >= map.GetSize() || !IsChannelInRange(channel))
        return;
    map[i] = channel;
    // The reverse map is indexed by channel, so mapping to channel 5 needs 6 entries; it only
    // grows here.
    if (reverse.GetSize() < channel + 1)
        reverse.Resize(channel + 1, -1);
    // A full rebuild is needed because entries can share a channel: with map {3, 3}, moving entry
    // 1 to channel 4 must give channel 3 back to entry 0.
    RebuildReverse();
}

void CProcessorIOMap::CChannelMap::RebuildReverse()
{
    for (int k = 0; k < reverse.GetSize(); ++k)
        reverse[k] = -1;
    // The count and the map's size are separate stream entries and may differ after a read, so the
    // loop stays within both.
    const int used = count < 0 ? 0 : std::min(count, map.GetSize());
    for (int i = 0; i < used; ++i) {
        const int k = map[i];
        if (k >= 0 && k < reverse.GetSize())
            reverse[k] = i;
    }
}

// Fits the reverse map to a map that was replaced as a whole. Map {4, -1, 1} gives length 5, with
// channel 4 leading to entry 0 and channel 1 to entry 2; a map without channels gives length 0.
void CProcessorIOMap::CChannelMap::ResizeAndRebuildReverse()
{
    int largest = -1;
    const int used = count < 0 ? 0 : std::min(count, map.GetSize());
    for (int i = 0; i < used; ++i)
        largest = std::max(largest, map[i]);
    reverse.Resize(largest + 1, -1);
    RebuildReverse();
}

bool CProcessorIOMap::CChannelMap::IsValid() const
{
    if (!IsCountInRange(count) || map.GetSize() > kMaxIOMapChannels)
        return false;
    for (int i = 0; i < map.GetSize(); ++i)
        if (!IsChannelInRange(map[i]))
            return false;
    return true;
}

bool CProcessorIOMap::operator==(const CProcessorIOMap& other) const
{
    const auto sameDirection = [](const CChannelMap& a, const CChannelMap& b) {
        if (a.count != b.count || a.map.GetSize() != b.map.GetSize())
            return false;
        for (int i = 0; i < a.map.GetSize(); ++i)
            if (a.map[i] != b.map[i])
                return false;
        return true;
    };
    return sameDirection(m_inputs, other.m_inputs) && sameDirection(m_outputs, other.m_outputs) &&
           m_muteUnusedChannels == other.m_muteUnusedChannels;
}

void CProcessorIOMap::SetInputsCount(int count)
{
    m_inputs.SetCount(count);
}

void CProcessorIOMap::SetOutputsCount(int count)
{
    m_outputs.SetCount(count);
    // Uses the count now held, not the argument, which may have been refused. Automatic gives no
    // sinks.
    m_outputSinks.Resize(std::max(m_outputs.count, 0));
}

bool CProcessorIOMap::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    bool ok = stream.WriteInt("inputsCount", m_inputs.count);
    ok = stream.WriteInt("outputsCount", m_outputs.count) && ok;
    if (m_inputs.count >= 0)
        ok = stream.WriteObject("inputsMap", CMapSerializer(m_inputs, nullptr, "in")) && ok;
    if (m_outputs.count >= 0)
        ok = stream.WriteObject("outputsMap", CMapSerializer(m_outputs, nullptr, "out")) && ok;
    return stream.WriteBool("muteUnusedChannels", m_muteUnusedChannels) && ok;
}

bool CProcessorIOMap::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    // Read into copies, so that a stored map with counts or channels out of range changes nothing.
    CChannelMap inputs = m_inputs;
    CChannelMap outputs = m_outputs;
    bool ok = stream.ReadInt("inputsCount", inputs.count);
    ok = stream.ReadInt("outputsCount", outputs.count) && ok;
    if (!IsCountInRange(inputs.count) || !IsCountInRange(outputs.count))
        return false;

    const auto readMap = [&stream](CChannelMap& direction, const char* name, const char* prefix, bool& corrupt) {
        // An automatic direction has no stored map, so the entries copied from the present one are
        // dropped.
        if (direction.count < 0) {
            direction.map.Resize(0);
            return true;
        }
        CMapSerializer serializer(direction, &direction, prefix);
        const bool read = stream.ReadObject(name, serializer);
        corrupt = corrupt || serializer.IsCorrupt();
        return read;
    };
    bool corrupt = false;
    ok = readMap(inputs, "inputsMap", "in", corrupt) && ok;
    ok = readMap(outputs, "outputsMap", "out", corrupt) && ok;
    if (corrupt || !inputs.IsValid() || !outputs.IsValid())
        return false;

    bool mute = m_muteUnusedChannels;
    // A missing option turns muting off on a complete stream and keeps the current value on an
    // incremental one.
    if (!stream.ReadBool("muteUnusedChannels", mute)) {
        ok = false;
        if (!incremental)
            mute = false;
    }

    inputs.view.SetCount(std::max(inputs.count, 0));
    outputs.view.SetCount(std::max(outputs.count, 0));
    inputs.ResizeAndRebuildReverse();
    outputs.ResizeAndRebuildReverse();
    // Nothing is refused from here on. The members change even when ok is false: a complete stream
    // with missing entries is applied and still answers false.
    m_inputs = inputs;
    m_outputs = outputs;
    m_outputSinks.Resize(std::max(outputs.count, 0));
    m_muteUnusedChannels = mute;
    return ok || incremental;
}

} // namespace Corvel::Audio::DSP
