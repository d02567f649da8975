/*
 * Writes process descriptors to a data stream and reads them back through small adapters, a writer
 * and a reader for each level: bus, configuration and process descriptor. A descriptor has two
 * stored forms: the list of alternatives with the default index, or, without alternatives, the
 * main configuration alone. The reader tries the single form first and then the list, from which
 * it rebuilds the main channels and busses. Channel counts are range-checked before they are
 * applied, and a refused one is reported upwards through a flag, apart from entries that are
 * merely absent.
 */
#include "audio/dsp/ProcessInfoSerialization.h"

#include <cstring>
#include <memory>

namespace Corvel::Audio::DSP::ProcessInfoUtils {

namespace Detail {

CElementName::CElementName(const char* prefix, int index)
{
    const size_t length = prefix ? std::strlen(prefix) : 0;
    // Sixteen bytes are held back for the number, enough for the 11 characters of the longest
    // 32-bit int and the terminator. A longer prefix is cut rather than the index, so elements of
    // one list still get different names.
    const size_t kept = length < sizeof(m_text) - 16 ? length : sizeof(m_text) - 16;
    if (kept > 0)
        std::memcpy(m_text, prefix, kept);
    // to_chars writes no terminator, so it may use all but the last byte and the zero goes where
    // it stopped: "bus" and 3 give "bus3".
    const auto end = std::to_chars(m_text + kept, m_text + sizeof(m_text) - 1, index).ptr;
    *end = '\0';
}

} // namespace Detail

namespace {

using Serialization::IReadDataStream;
using Serialization::IWriteDataStream;

// Reads a string entry into a descriptor's name: the empty text when the entry is absent.
bool ReadName(const IReadDataStream& stream, DataModel::CObjectInfo& info)
{
    char* text = nullptr;
    const bool found = stream.ReadString("name", text);
    // Takes over the array that ReadString allocated and frees it on return, after SetName has
    // read it. A null pointer is fine here.
    std::unique_ptr<char[]> owned(text);
    info.SetName(found && text ? text : "");
    return found;
}

// Absent and refused are kept apart because an incremental stream may leave an entry out but may
// not hold an invalid one.
enum class ECount { kAbsent, kRead, kRefused };

// An int entry within 0..maxValue; a value outside is refused and value stays untouched.
ECount ReadCount(const IReadDataStream& stream, const char* name, int maxValue, int& value)
{
    int read = 0;
    if (!stream.ReadInt(name, read))
        return ECount::kAbsent;
    // Both ends are inclusive: with a maxValue of 8, the counts 0 and 8 pass while -1 and 9 are
    // refused.
    if (read < 0 || read > maxValue)
        return ECount::kRefused;
    value = read;
    return ECount::kRead;
}

// Lays the busses end to end in list order: channel counts of 2, 6 and 1 give first channels 0, 2
// and 8.
void UpdateFirstChannels(CBusInfos& busses)
{
    int first = 0;
    for (int i = 0; i < busses.GetCount(); ++i) {
        busses[i].SetFirstChannel(first);
        first += busses[i].GetChannelsCount();
    }
}

// The first channel is not written, because the reader derives it from the order and the counts of
// the busses. The bus is held by reference and must outlive the adapter.
class BusInfoSerializer : public Serialization::ISerialize {
public:
    explicit BusInfoSerializer(const IBusInfo& bus) : m_bus(bus) {}
    bool SerializeTo(IWriteDataStream& stream) const override
    {
        // Both writes run before their results are combined, so a failed name does not keep the
        // count from being written.
        const bool name = stream.WriteString("name", m_bus.GetName());
        const bool channels = stream.WriteInt("channels", m_bus.GetChannelsCount());
        return name && channels;
    }

private:
    const IBusInfo& m_bus;
};

class BusInfoDeSerializer : public Serialization::IDeSerialize {
public:
    // The flag belongs to the reader of the enclosing configuration. It is set here but not
    // cleared, so a valid bus after a bad one cannot hide the refusal.
    BusInfoDeSerializer(CBusInfo& bus, bool* refused) : m_bus(bus), m_refused(refused) {}
    bool DeSerializeFrom(const IReadDataStream& stream) override
    {
        const bool name = ReadName(stream, m_bus);
        int channels = 0;
        const ECount state = ReadCount(stream, "channels", kMaxStoredChannels, channels);
        if (state == ECount::kRead)
            m_bus.SetChannelsCount(channels);
        // A count out of range is an error even on an incremental stream.
        if (state == ECount::kRefused) {
            *m_refused = true;
            return false;
        }
        // A stream that is not incremental must hold both entries. On an incremental one a missing
        // count leaves the bus's current count in place.
        return (name && state == ECount::kRead) || stream.IsIncremental();
    }

private:
    CBusInfo& m_bus;
    bool* m_refused;
};

// Channels are stored as bare counts, so their names are not kept; busses are stored with name and
// channel count.
class CIOConfigurationSerialize : public Serialization::ISerialize {
public:
    explicit CIOConfigurationSerialize(const IIOConfiguration& config) : m_config(config) {}
    bool SerializeTo(IWriteDataStream& stream) const override
    {
        bool result = stream.WriteString("name", m_config.GetName());
        // The call stands to the left of the && so that an earlier failure does not skip this
        // write by short-circuit.
        result = stream.WriteInt("inputs", m_config.GetInputs().GetCount()) && result;
        result = stream.WriteInt("outputs", m_config.GetOutputs().GetCount()) && result;
        result = WriteVectorAttribute<BusInfoSerializer, IBusInfo>(stream, "input_busses", m_config.GetInputBusses(),
                                                                   "bus") &&
                 result;
        result = WriteVectorAttribute<BusInfoSerializer, IBusInfo>(stream, "output_busses",
                                                                   m_config.GetOutputBusses(), "bus") &&
                 result;
        return result;
    }

private:
    const IIOConfiguration& m_config;
};

class CIOConfigurationDeSerialize : public Serialization::IDeSerialize {
public:
    CIOConfigurationDeSerialize(CIOConfiguration& config, bool* refused) : m_config(config), m_refused(refused) {}
    bool DeSerializeFrom(const IReadDataStream& stream) override
    {
        bool complete = ReadName(stream, m_config);
        // Collects the refusals of this configuration alone. The caller's flag is shared with
        // other reads and may be set already, so testing it at the end could fail a valid entry.
        bool refused = false;
        complete = ReadChannels(stream, "inputs", m_config.GetInputList(), refused) && complete;
        complete = ReadChannels(stream, "outputs", m_config.GetOutputList(), refused) && complete;
        complete = ReadVectorAttribute<BusInfoDeSerializer>(stream, "input_busses", m_config.GetInputBusList(), "bus",
                                                            kMaxStoredBusses, &refused) &&
                   complete;
        complete = ReadVectorAttribute<BusInfoDeSerializer>(stream, "output_busses", m_config.GetOutputBusList(),
                                                            "bus", kMaxStoredBusses, &refused) &&
                   complete;
        // Needs the final bus counts, so it runs after both lists are read; it also runs when the
        // read is about to report failure, which keeps the positions in step with the counts.
        UpdateFirstChannels(m_config.GetInputBusList());
        UpdateFirstChannels(m_config.GetOutputBusList());
        if (refused)
            *m_refused = true;
        return !refused && (complete || stream.IsIncremental());
    }

private:
    template <class TList>
    static bool ReadChannels(const IReadDataStream& stream, const char* name, TList& list, bool& refused)
    {
        int count = 0;
        const ECount state = ReadCount(stream, name, kMaxStoredChannels, count);
        // Only an accepted count resizes the list; an absent or refused one leaves the channels as
        // they were.
        if (state == ECount::kRead)
            list.Resize(count, true);
        else if (state == ECount::kRefused)
            refused = true;
        return state == ECount::kRead;
    }

    CIOConfiguration& m_config;
    bool* m_refused;
};

class CProcessInfoSerialize : public Serialization::ISerialize {
public:
    explicit CProcessInfoSerialize(const IProcessInfo& info) : m_info(info) {}
    bool SerializeTo(IWriteDataStream& stream) const override
    {
        // With alternatives, the main configuration itself is not written: its channels and busses
        // can be derived from the entries.
        if (m_info.GetIOConfigurations().GetCount() >= 1) {
            const bool configs = WriteVectorAttribute<CIOConfigurationSerialize, IIOConfiguration>(
                stream, "configs", m_info.GetIOConfigurations(), "config");
            const bool index = stream.WriteInt("default_config", m_info.GetDefaultIOConfigurationIndex());
            return configs && index;
        }
        return CIOConfigurationSerialize(m_info).SerializeTo(stream);
    }

private:
    const IProcessInfo& m_info;
};

class CProcessInfoDeSerialize : public Serialization::IDeSerialize {
public:
    explicit CProcessInfoDeSerialize(CProcessInfo& info) : m_info(info) {}
    bool DeSerializeFrom(const IReadDataStream& stream) override
    {
        bool refused = false;
        // Reads straight into the main configuration of m_info. A stream that is not incremental
        // passes only if it holds the name, both channel counts and both bus lists at this level;
        // one in list form does not, so control goes on to the list below.
        CIOConfigurationDeSerialize single(m_info, &refused);
        if (single.DeSerializeFrom(stream)) {
            m_info.GetConfigurationList().Resize(0, true);
            // Only the main configuration remains: an index from 0 would designate nothing.
            m_info.SetDefaultIOConfigurationIndex(-1);
            return true;
        }
        CIOConfigurations& list = m_info.GetConfigurationList();
        const bool configs = ReadVectorAttribute<CIOConfigurationDeSerialize>(stream, "configs", list, "config",
                                                                               kMaxStoredConfigurations, &refused);
        int index = m_info.GetDefaultIOConfigurationIndex();
        // When a stream that has to be complete holds no index, the default falls back to the main
        // configuration.
        if (stream.ReadInt("default_config", index))
            m_info.SetDefaultIOConfigurationIndex(index);
        else if (!stream.IsIncremental())
            m_info.SetDefaultIOConfigurationIndex(-1);
        if (configs || stream.IsIncremental()) {
            // The main configuration follows from the entries just read: 1 in, 1 out and 2 in, 2
            // out give a main one of 2 in, 2 out, with the busses of the second entry.
            m_info.UpdateChannelsCounts();
            m_info.UpdateBusses();
        }
        // Readers index the list with the default: one that designates nothing becomes the main one.
        const int defaultIndex = m_info.GetDefaultIOConfigurationIndex();
        // With 3 entries, -1 to 2 are accepted. An index of 3 is replaced by -1 and the read
        // reports failure, though the entries already read stay in the list.
        if (defaultIndex < -1 || defaultIndex >= list.GetCount()) {
            m_info.SetDefaultIOConfigurationIndex(-1);
            return false;
        }
        return configs;
    }

private:
    CProcessInfo& m_info;
};

} // namespace

bool WriteProcessInfo(IWriteDataStream& stream, const char* name, const IProcessInfo& info)
{
    // The adapter is a temporary that refers to info; it lives until WriteObject has returned.
    return stream.WriteObject(name, CProcessInfoSerialize(info));
}

// The descriptor is filled in place, so after a failed read it may already be partly changed. A
// caller that needs the old value must keep a copy.
bool ReadProcessInfo(const IReadDataStream& stream, const char* name, CProcessInfo& info)
{
    CProcessInfoDeSerialize reader(info);
    return stream.ReadObject(name, reader);
}

} // namespace Corvel::Audio::DSP::ProcessInfoUtils
