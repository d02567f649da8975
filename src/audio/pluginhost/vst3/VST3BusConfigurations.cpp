/*
 * Finds the channel layouts a VST3 plug-in accepts by trying speaker arrangements on it. Build
 * stores the plug-in's default layout at index 0, then runs through the candidates, and
 * AddConfigurations turns each accepted one into configurations for its bus counts and the smaller
 * ones, skipping layouts already listed. The configuration list and m_records grow together, so an
 * index means the same layout in both. Each try can change the plug-in's current layout, so bus
 * descriptions are read right after an accepted try, and the default arrangements are sent back at
 * the end.
 */
#include "audio/pluginhost/vst3/VST3BusConfigurations.h"

#include "audio/pluginhost/vst3/VST3EventConversions.h"
#include "vst3/interfaces/String128.h"

#include <algorithm>

namespace Corvel::Audio::VST3Host {

using namespace CorvelExt::VST3Interfaces;

namespace {

// Bounds what the plug-in reports, since the counts size vectors and loops: a negative count
// becomes 0, a large one kMaxBuses.
int32 BoundedBusCount(int32 count)
{
    return count < 0 ? 0 : std::min<int32>(count, CVST3BusConfigurations::kMaxBuses);
}

} // namespace

// Null outside the list. The pointer refers into m_records, so another Build makes it invalid.
const SVST3BusRecord* CVST3BusConfigurations::GetRecord(int index) const
{
    return index >= 0 && index < GetCount() ? &m_records[static_cast<std::size_t>(index)] : nullptr;
}

void CVST3BusConfigurations::ReadDefaultRecord(BusDirection direction, std::vector<SVST3BusEntry>& entries,
                                               int& defaultBuses)
{
    defaultBuses = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto index = static_cast<int32>(i);
        BusInfo info{};
        const bool described = m_component->getBusInfo(kAudio, direction, index, info) == kResultOk;
        SpeakerArrangement arrangement = 0;
        // When the plug-in does not tell its arrangement, one is derived from the bus's channel
        // count, or from 0 channels if the bus has no description either.
        if (m_processor->getBusArrangement(direction, index, arrangement) != kResultOk)
            arrangement = GetDefaultSpeakerArrangement(described ? info.channelCount : 0);
        entries[i].arrangement = arrangement;
        entries[i].active = described && (info.flags & BusInfo::kDefaultActive) != 0;
        // Ends up one past the last bus that is active by default: with buses 0 and 2 active and 1
        // not, the result is 3.
        if (entries[i].active)
            defaultBuses = index + 1;
    }
}

// Asks the plug-in for the channel counts as they are now, so the result describes the layout it
// holds at the time of the call. For a candidate that means calling this before the next
// setBusArrangements.
void CVST3BusConfigurations::BuildConfiguration(DSP::CIOConfiguration& configuration, int inputBuses,
                                                int outputBuses) const
{
    auto describe = [this](BusDirection direction, int buses, DSP::CBusInfos& list) {
        list.Resize(buses, true);
        int first = 0;
        for (int i = 0; i < buses; ++i) {
            BusInfo info{};
            int channels = 0;
            Core::CCharString name;
            if (m_component->getBusInfo(kAudio, direction, i, info) == kResultOk) {
                channels = std::clamp<int32>(info.channelCount, 0, 64);
                name = String128ToUTF8(info.name);
            }
            // Channels are numbered through all buses of a direction: buses of 2 and 1 channels
            // start at 0 and 2, and the total is 3. A bus without a description keeps its place
            // with 0 channels.
            list[i] = DSP::CBusInfo(channels, name.GetString(), first);
            first += channels;
        }
        return first;
    };
    DSP::CBusInfos inputs;
    DSP::CBusInfos outputs;
    const int inputChannels = describe(kInput, inputBuses, inputs);
    const int outputChannels = describe(kOutput, outputBuses, outputs);
    configuration = DSP::CIOConfiguration(inputChannels, outputChannels);
    configuration.GetInputBusList() = inputs;
    configuration.GetOutputBusList() = outputs;
}

// Compares channel counts and positions only; bus names play no part.
bool CVST3BusConfigurations::IsSameLayout(const DSP::CIOConfiguration& a, const DSP::CIOConfiguration& b)
{
    auto sameBuses = [](const DSP::CBusInfos& x, const DSP::CBusInfos& y) {
        if (x.GetCount() != y.GetCount())
            return false;
        for (int i = 0; i < x.GetCount(); ++i) {
            if (x[i].GetFirstChannel() != y[i].GetFirstChannel() || x[i].GetChannelsCount() != y[i].GetChannelsCount())
                return false;
        }
        return true;
    };
    return a.GetInputList().GetCount() == b.GetInputList().GetCount() &&
           a.GetOutputList().GetCount() == b.GetOutputList().GetCount() &&
           sameBuses(a.GetInputBusList(), b.GetInputBusList()) && sameBuses(a.GetOutputBusList(), b.GetOutputBusList());
}

void CVST3BusConfigurations::AddConfigurations(const std::vector<SpeakerArrangement>& candidate, int inputs,
                                               int outputs)
{
    DSP::CIOConfigurations& list = m_processInfo.GetConfigurationList();
    // With 2 inputs and 1 output accepted this tries 1 in, 1 out and then 2 in, 1 out. A direction
    // without buses still gets one pass, with a count of 0.
    for (int a = inputs > 0 ? 1 : 0; a <= inputs; ++a) {
        for (int b = outputs > 0 ? 1 : 0; b <= outputs; ++b) {
            if (GetCount() >= kMaxConfigurations)
                return;
            DSP::CIOConfiguration configuration;
            BuildConfiguration(configuration, a, b);
            bool known = false;
            for (int k = 0; k < list.GetCount() && !known; ++k)
                known = IsSameLayout(list[k], configuration);
            if (known)
                continue;
            list.Resize(list.GetCount() + 1);
            list[list.GetCount() - 1] = configuration;
            SVST3BusRecord record;
            record.inputs.resize(static_cast<std::size_t>(m_audioInputs));
            record.outputs.resize(static_cast<std::size_t>(m_audioOutputs));
            // The record covers all the plug-in's buses, not just those in use. With 3 inputs, 2
            // of them in the candidate and a at 1, bus 0 is active, bus 1 is inactive but keeps
            // its accepted arrangement, and bus 2 is inactive with 0.
            for (int k = 0; k < m_audioInputs; ++k)
                record.inputs[static_cast<std::size_t>(k)] = {k < a, k < inputs ? candidate[static_cast<std::size_t>(k)] : 0};
            for (int k = 0; k < m_audioOutputs; ++k) {
                // The candidate holds all input buses first, so outputs start at m_audioInputs.
                const SpeakerArrangement arrangement = candidate[static_cast<std::size_t>(m_audioInputs + k)];
                record.outputs[static_cast<std::size_t>(k)] = {k < b, k < outputs ? arrangement : 0};
            }
            m_records.push_back(std::move(record));
        }
    }
}

void CVST3BusConfigurations::Build(IComponent* component, IAudioProcessor* processor)
{
    m_component = component;
    m_processor = processor;
    // Entry 0 exists even without a plug-in, so GetRecord(0) has something to return.
    m_records.assign(1, SVST3BusRecord{});
    m_processInfo.GetConfigurationList().Resize(1, true);
    m_processInfo.SetDefaultIOConfigurationIndex(0);
    if (!m_component || !m_processor) {
        m_processInfo.UpdateChannelsCounts();
        return;
    }
    m_audioInputs = BoundedBusCount(m_component->getBusCount(kAudio, kInput));
    m_audioOutputs = BoundedBusCount(m_component->getBusCount(kAudio, kOutput));
    m_eventInputs = BoundedBusCount(m_component->getBusCount(kEvent, kInput));
    m_eventOutputs = BoundedBusCount(m_component->getBusCount(kEvent, kOutput));

    // Valid only until AddConfigurations grows m_records and may move its elements, which is why
    // the end of this method indexes m_records[0] afresh.
    SVST3BusRecord& defaults = m_records[0];
    defaults.inputs.resize(static_cast<std::size_t>(m_audioInputs));
    defaults.outputs.resize(static_cast<std::size_t>(m_audioOutputs));
    int defaultInputs = 0;
    int defaultOutputs = 0;
    ReadDefaultRecord(kInput, defaults.inputs, defaultInputs);
    ReadDefaultRecord(kOutput, defaults.outputs, defaultOutputs);
    BuildConfiguration(m_processInfo.GetConfigurationList()[0], defaultInputs, defaultOutputs);

    // The main bus of each direction varies alone, the auxiliary buses of a direction together.
    const int I = m_audioInputs;
    const int O = m_audioOutputs;
    // One variable for each main bus and one for each group of auxiliary buses, so 0 to 4, with 8
    // channel counts each. One input and one output bus give 64 candidates; four variables give
    // 4096.
    const int variable = (O > 1) + (O > 0) + (I > 1) + (I > 0);
    int candidates = 1;
    for (int v = 0; v < variable; ++v)
        candidates *= 8;
    std::vector<SpeakerArrangement> candidate(static_cast<std::size_t>(I + O));
    int queries = 0;
    for (int k = 0; k < candidates && queries < kMaxArrangementQueries; ++k) {
        SpeakerArrangement perVariable[4] = {};
        // Reads k as a base-8 number, lowest digit first, with a digit d meaning d + 1 channels.
        // For two variables, k = 1 gives 2 and 1 channels, and k = 9 gives 2 and 2.
        for (int v = 0, digits = k; v < variable; ++v, digits /= 8)
            perVariable[v] = GetDefaultSpeakerArrangement(digits % 8 + 1);
        for (int i = I > 0 ? 1 : 0; i <= I && queries < kMaxArrangementQueries; ++i) {
            for (int j = O > 0 ? 1 : 0; j <= O && queries < kMaxArrangementQueries; ++j) {
                int slot = 0;
                for (int bus = 0; bus < I; ++bus)
                    candidate[static_cast<std::size_t>(bus)] = bus < i ? perVariable[bus == 0 ? 0 : 1] : 0;
                // Skips the variables used by the inputs: 0 without inputs, 1 with a main bus
                // only, 2 with auxiliary buses as well.
                slot = (I > 0) + (I > 1);
                for (int bus = 0; bus < O; ++bus)
                    candidate[static_cast<std::size_t>(I + bus)] = bus < j ? perVariable[slot + (bus == 0 ? 0 : 1)] : 0;
                // Refused layouts count too, so the limit bounds the number of calls into the
                // plug-in, whatever it accepts.
                ++queries;
                if (m_processor->setBusArrangements(candidate.data(), I, candidate.data() + I, O) == kResultOk)
                    AddConfigurations(candidate, i, j);
            }
        }
    }
    // The plug-in keeps the last layout it accepted: give it back its own until a set-up chooses.
    std::vector<SpeakerArrangement> own;
    // Same order as a candidate, inputs before outputs, since the call below splits the vector at
    // I.
    for (const SVST3BusEntry& entry : m_records[0].inputs)
        own.push_back(entry.arrangement);
    for (const SVST3BusEntry& entry : m_records[0].outputs)
        own.push_back(entry.arrangement);
    m_processor->setBusArrangements(own.data(), I, own.data() + I, O);
    m_processInfo.UpdateChannelsCounts();
    m_processInfo.UpdateBusses();
}

} // namespace Corvel::Audio::VST3Host
