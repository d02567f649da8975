/*
 * Gives the topology descriptors their value semantics: deep copies between concrete objects,
 * copies taken through the read-only interfaces, and the derivation of a process descriptor's main
 * configuration from its alternatives. Copying is layered: a process descriptor copies its main
 * configuration and its list of configurations, and each configuration copies its two channel
 * lists and two bus lists. The main configuration is a stored summary, not a live view: after the
 * list is edited, UpdateChannelsCounts and UpdateBusses have to run before the main counts and
 * busses match it again.
 */
#include "audio/dsp/ProcessInfo.h"

namespace Corvel::Audio::DSP {

namespace {

template <class TList>
void AssignList(TList& target, const TList& source)
{
    // The target takes the source's count first, so each index written below exists. Callers rule
    // out that target and source are the same list.
    target.Resize(source.GetCount(), true);
    for (int i = 0; i < source.GetCount(); ++i)
        target[i] = source[i];
}

void CopyBusses(CBusInfos& target, const Containers::IVector<IBusInfo>& source)
{
    // The source is known only by its interface, so each bus is copied through CopyFrom, which
    // reads the first channel and the count by virtual calls.
    target.Resize(source.GetCount(), true);
    for (int i = 0; i < source.GetCount(); ++i)
        target[i].CopyFrom(source.GetItem(i));
}

// The entry with the most busses in a direction, then the most channels; the earlier on a tie.
template <class TBusses, class TChannels>
const CIOConfiguration* FindBussesSource(const CIOConfigurations& list, TBusses busses, TChannels channels)
{
    // Starting from zero busses and zero channels means that an entry with neither cannot win, and
    // an empty list gives null. An entry with channels but no bus can win as long as no other
    // entry has a bus.
    const CIOConfiguration* best = nullptr;
    int bestBusses = 0;
    int bestChannels = 0;
    for (int i = 0; i < list.GetCount(); ++i) {
        const int b = busses(list[i]);
        const int c = channels(list[i]);
        // Entries with 1 bus and 2 channels, 1 bus and 6 channels, then 2 busses and 4 channels
        // each take the lead in turn; the third is returned, because the bus count outweighs the
        // channel count.
        if (b > bestBusses || (b == bestBusses && c > bestChannels)) {
            best = &list[i];
            bestBusses = b;
            bestChannels = c;
        }
    }
    return best;
}

} // namespace

// Channels and busses

CInputInfo& CInputInfo::operator=(const CInputInfo& other)
{
    if (this != &other)
        Assign(&other);
    return *this;
}

COutputInfo& COutputInfo::operator=(const COutputInfo& other)
{
    if (this != &other)
        Assign(&other);
    return *this;
}

CBusInfo::CBusInfo(int channelsCount, const char* name, int firstChannel)
    : CObjectInfo(name), m_firstChannel(firstChannel), m_channelsCount(channelsCount)
{
}

// The interfaces are virtual bases, which the most derived class constructs itself. They are
// default-constructed here; the copied state comes from CObjectInfo and the two integers.
CBusInfo::CBusInfo(const CBusInfo& other)
    : IConstObjectInfo(),
      IBusInfo(),
      CObjectInfo(other),
      m_firstChannel(other.m_firstChannel),
      m_channelsCount(other.m_channelsCount)
{
}

CBusInfo& CBusInfo::operator=(const CBusInfo& other)
{
    if (this != &other) {
        Assign(&other);
        m_firstChannel = other.m_firstChannel;
        m_channelsCount = other.m_channelsCount;
    }
    return *this;
}

// Works for any IBusInfo implementation. The source is dereferenced at once, so it must not be
// null.
void CBusInfo::CopyFrom(const IBusInfo* source)
{
    CObjectInfo::CopyFrom(*source);
    m_firstChannel = source->GetFirstChannel();
    m_channelsCount = source->GetChannelsCount();
}

// CIOConfiguration

CIOConfiguration::CIOConfiguration(int inputsCount, int outputsCount, const char* name, const CInputInfo* inputInfos,
                                   const COutputInfo* outputInfos)
    : CObjectInfo(name), m_inputs(inputsCount > 0 ? inputsCount : 0), m_outputs(outputsCount > 0 ? outputsCount : 0)
{
    // An info array must hold at least as many elements as its count, since its length cannot be
    // checked here. With null, the channels stay as default-constructed.
    if (inputInfos) {
        for (int i = 0; i < m_inputs.GetCount(); ++i)
            m_inputs[i].CObjectInfo::CopyFrom(inputInfos[i]);
    }
    if (outputInfos) {
        for (int i = 0; i < m_outputs.GetCount(); ++i)
            m_outputs[i].CObjectInfo::CopyFrom(outputInfos[i]);
    }
    // The default bus spans its whole direction from channel 0: counts of 2 and 0 give one input
    // bus of 2 channels and no output bus. A negative count gives neither channels nor a bus.
    if (inputsCount >= 1) {
        m_inputBusses.Resize(1);
        m_inputBusses[0] = CBusInfo(inputsCount, "Input", 0);
    }
    if (outputsCount >= 1) {
        m_outputBusses.Resize(1);
        m_outputBusses[0] = CBusInfo(outputsCount, "Output", 0);
    }
}

CIOConfiguration::CIOConfiguration(const CIOConfiguration& other)
    : IConstObjectInfo(),
      IIOConfiguration(),
      CObjectInfo(other),
      m_inputs(other.m_inputs),
      m_outputs(other.m_outputs),
      m_inputBusses(other.m_inputBusses),
      m_outputBusses(other.m_outputBusses)
{
}

CIOConfiguration::CIOConfiguration(const IIOConfiguration* source)
    : CObjectInfo(*source),
      m_inputs(source->GetInputs().GetCount()),
      m_outputs(source->GetOutputs().GetCount())
{
    for (int i = 0; i < m_inputs.GetCount(); ++i)
        m_inputs[i].CObjectInfo::CopyFrom(*source->GetInputs().GetItem(i));
    for (int i = 0; i < m_outputs.GetCount(); ++i)
        m_outputs[i].CObjectInfo::CopyFrom(*source->GetOutputs().GetItem(i));
    // Busses are taken as the source declares them. A source without any leaves these lists empty;
    // no default "Input" or "Output" bus is added.
    CopyBusses(m_inputBusses, source->GetInputBusses());
    CopyBusses(m_outputBusses, source->GetOutputBusses());
}

CIOConfiguration& CIOConfiguration::operator=(const CIOConfiguration& other)
{
    Assign(other);
    return *this;
}

void CIOConfiguration::Assign(const CIOConfiguration& source)
{
    // Keeps a list from being resized while it is also the source. The assignment operator has no
    // check of its own and relies on this one.
    if (this == &source)
        return;
    CObjectInfo::Assign(&source);
    AssignList(m_inputs, source.m_inputs);
    AssignList(m_outputs, source.m_outputs);
    AssignList(m_inputBusses, source.m_inputBusses);
    AssignList(m_outputBusses, source.m_outputBusses);
}

// CProcessInfo

CProcessInfo::CProcessInfo() : CIOConfiguration(0, 0, nullptr, nullptr, nullptr) {}

CProcessInfo::CProcessInfo(int inputsCount, int outputsCount, const CInputInfo* inputInfos,
                           const COutputInfo* outputInfos)
    : CIOConfiguration(inputsCount, outputsCount, "Main", inputInfos, outputInfos)
{
}

// A null array or a count below 1 gives an empty list. The default index is stored unchecked, so
// the caller must keep it between -1 and the last entry.
CProcessInfo::CProcessInfo(int configurationsCount, const CIOConfiguration* configurations, int defaultIndex)
    : CIOConfiguration(0, 0, "Main", nullptr, nullptr),
      m_configurations(configurations && configurationsCount > 0 ? configurationsCount : 0),
      m_defaultIndex(defaultIndex)
{
    int maxInputs = 0;
    int maxOutputs = 0;
    for (int i = 0; i < m_configurations.GetCount(); ++i) {
        m_configurations[i].Assign(configurations[i]);
        // Inputs and outputs are maximised independently: entries of 2 in, 6 out and 4 in, 2 out
        // give a main configuration of 4 in, 6 out, which neither entry offers.
        if (configurations[i].GetInputs().GetCount() > maxInputs)
            maxInputs = configurations[i].GetInputs().GetCount();
        if (configurations[i].GetOutputs().GetCount() > maxOutputs)
            maxOutputs = configurations[i].GetOutputs().GetCount();
    }
    GetInputList().Resize(maxInputs, true);
    GetOutputList().Resize(maxOutputs, true);
}

CProcessInfo::CProcessInfo(const CProcessInfo& other)
    : IConstObjectInfo(),
      IIOConfiguration(),
      IProcessInfo(),
      CIOConfiguration(other),
      m_configurations(other.m_configurations),
      m_defaultIndex(other.m_defaultIndex)
{
}

CProcessInfo::CProcessInfo(const IProcessInfo* source)
    : CIOConfiguration(static_cast<const IIOConfiguration*>(source)),
      m_configurations(source->GetIOConfigurations().GetCount()),
      m_defaultIndex(source->GetDefaultIOConfigurationIndex())
{
    // Assign needs the concrete type, so each entry is first converted to a temporary
    // CIOConfiguration that copies its channels and busses.
    for (int i = 0; i < m_configurations.GetCount(); ++i)
        m_configurations[i].Assign(CIOConfiguration(source->GetIOConfigurations().GetItem(i)));
}

CProcessInfo& CProcessInfo::operator=(const CProcessInfo& other)
{
    // The base Assign checks for self-assignment, but AssignList on the configurations does not,
    // hence the test around all three steps.
    if (this != &other) {
        CIOConfiguration::Assign(other);
        AssignList(m_configurations, other.m_configurations);
        m_defaultIndex = other.m_defaultIndex;
    }
    return *this;
}

// Changes the channel lists only. The main busses keep their old ranges until UpdateBusses runs.
void CProcessInfo::UpdateChannelsCounts()
{
    int maxInputs = 0;
    int maxOutputs = 0;
    for (int i = 0; i < m_configurations.GetCount(); ++i) {
        if (m_configurations[i].GetInputs().GetCount() > maxInputs)
            maxInputs = m_configurations[i].GetInputs().GetCount();
        if (m_configurations[i].GetOutputs().GetCount() > maxOutputs)
            maxOutputs = m_configurations[i].GetOutputs().GetCount();
    }
    GetInputList().Resize(maxInputs, true);
    GetOutputList().Resize(maxOutputs, true);
}

void CProcessInfo::UpdateBusses()
{
    // Each direction is searched separately, so the main output busses and input busses may come
    // from different entries.
    const CIOConfiguration* outputs = FindBussesSource(
        m_configurations, [](const CIOConfiguration& c) { return c.GetOutputBusses().GetCount(); },
        [](const CIOConfiguration& c) { return c.GetOutputs().GetCount(); });
    const CIOConfiguration* inputs = FindBussesSource(
        m_configurations, [](const CIOConfiguration& c) { return c.GetInputBusses().GetCount(); },
        [](const CIOConfiguration& c) { return c.GetInputs().GetCount(); });
    // Null means that no entry has a bus or a channel in this direction; the main busses then stay
    // as they were.
    if (outputs)
        AssignList(GetOutputBusList(), outputs->GetOutputBusList());
    if (inputs)
        AssignList(GetInputBusList(), inputs->GetInputBusList());
}

// For 2, the main configuration is 2 in, 2 out and the list holds 1 in, 1 out and 2 in, 2 out.
// Below 1, both the main channels and the list stay empty.
CProcessInfo MakeSymmetricProcessInfo(int maxChannels)
{
    CProcessInfo info(maxChannels, maxChannels, nullptr, nullptr);
    if (maxChannels >= 1) {
        CIOConfigurations& list = info.GetConfigurationList();
        list.Resize(maxChannels);
        for (int i = 0; i < maxChannels; ++i)
            list[i].Assign(CIOConfiguration(i + 1, i + 1, nullptr, nullptr, nullptr));
    }
    return info;
}

} // namespace Corvel::Audio::DSP
