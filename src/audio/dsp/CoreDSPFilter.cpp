/*
 * Takes a filter through setup, properties and blocks, leaving the signal work to virtual
 * operations that do nothing by default. Init resolves the channel counts, calls OnSetup, applies
 * default properties if asked and ends with OnReset. After that a block with signal goes to
 * Process and a silent one to ProcessSilence, which either runs the filter on empty inputs or
 * silences the outputs. The two share m_silentSamples and m_hasProcessedAudio, from which
 * NeedsProcessing tells whether a tail is still due.
 */
#include "audio/dsp/CoreDSPFilter.h"

#include "audio/dsp/FilterProperties.h"

#include <algorithm>
#include <limits>

namespace Corvel::Audio::DSP {

void CBaseCoreDSPFilter::Init(double sampleRate, const FilterInitSettings& settings)
{
    // Kept for the comparison below, because the members are overwritten while the new setup is
    // resolved.
    const double oldRate = m_sampleRate;
    const std::int32_t oldIndex = m_ioConfigurationIndex;
    const std::int32_t oldInputs = m_inputChannelsCount;
    const std::int32_t oldOutputs = m_outputChannelsCount;
    const std::int32_t oldMaxBlock = m_maxBlockSize;

    // Stored before GetIOConfiguration is called, which by default selects through this index.
    m_ioConfigurationIndex = settings.ioConfigurationIndex;
    m_inputChannelsCount = settings.inputChannelsCount;
    m_outputChannelsCount = settings.outputChannelsCount;
    const IIOConfiguration* configuration = GetIOConfiguration();
    const int configurationInputs = configuration ? configuration->GetInputs().GetCount() : 0;
    const int configurationOutputs = configuration ? configuration->GetOutputs().GetCount() : 0;
    // A negative request takes the full count and a larger one is cut to it: with 2 configuration
    // inputs, -1 and 6 both give 2, while 1 stays 1.
    if (m_inputChannelsCount < 0)
        m_inputChannelsCount = configurationInputs;
    if (m_outputChannelsCount < 0)
        m_outputChannelsCount = configurationOutputs;
    m_inputChannelsCount = std::min(configurationInputs, m_inputChannelsCount);
    m_outputChannelsCount = std::min(configurationOutputs, m_outputChannelsCount);
    m_sampleRate = sampleRate;
    m_maxBlockSize = settings.maxBlockSize;

    // The resolved counts are compared, so -1 after an explicit 2 on a two-channel configuration
    // is no change.
    const bool changed = oldRate != m_sampleRate || oldIndex != m_ioConfigurationIndex ||
                         oldInputs != m_inputChannelsCount || oldOutputs != m_outputChannelsCount ||
                         oldMaxBlock != m_maxBlockSize;
    OnSetup(settings, changed);

    // Follows OnSetup, so that UpdateInputParams can use what the setup prepared.
    if (settings.applyDefaultProperties) {
        CFilterProperties defaults;
        defaults.InitFromFilter(*this);
        SetProperties(defaults);
    }
    m_silentSamples = 0;
    m_hasProcessedAudio = false;
    OnReset();
}

// One dirty flag is enough to pass on the whole value vector, once. The flags are not cleared
// here.
void CBaseCoreDSPFilter::SetProperties(const IConstFilterProperties& properties)
{
    const IConstDirtyFlags& flags = properties.GetDirtyFlags(0);
    for (int i = 0; i < flags.GetCount(); ++i) {
        if (flags.GetItem(i)->IsDirty()) {
            UpdateInputParams(properties.GetParamsValues());
            return;
        }
    }
}

// An index outside the list, such as the default -1, gives the process info itself, which serves
// as a configuration too.
IIOConfiguration* CBaseCoreDSPFilter::GetIOConfiguration() const
{
    IProcessInfo* info = GetProcessInfo();
    if (!info)
        return nullptr;
    Containers::IVector<IIOConfiguration>& list = info->GetIOConfigurations();
    const int index = GetIOConfigurationIndex();
    if (index >= 0 && index < list.GetCount())
        return list.GetItem(index);
    return info;
}

// The tail counts only once audio has been processed. With a tail of 1000 and blocks of 512,
// silent blocks start at counts 0 and 512 and run; the third starts at 1024 and is skipped, unless
// WantsSilence or incoming MIDI asks for it.
bool CBaseCoreDSPFilter::NeedsProcessing(const FilterProcessData& data) const
{
    const std::int32_t tail = GetTailSize();
    if (m_hasProcessedAudio && (tail < 0 || m_silentSamples < tail))
        return true;
    if (WantsSilence())
        return true;
    return data.midiInput && AcceptsMIDIEvents() && data.midiInput->GetCount() > 0;
}

void CBaseCoreDSPFilter::Process(const FilterProcessData& data)
{
    m_silentSamples = 0;
    m_hasProcessedAudio = m_hasProcessedAudio || data.samplesCount > 0;
    if (data.inputs && data.outputs)
        PreProcessBlock(data.inputs, data.outputs, data.samplesCount, data.propertiesVariations);
    ProcessBlock(data);
}

bool CBaseCoreDSPFilter::ProcessSilence(const FilterProcessData& data)
{
    if (!data.outputs)
        return false;
    if (NeedsProcessing(data)) {
        // Counted here and ProcessBlock called directly, because Process would set the count back
        // to 0.
        m_silentSamples += data.samplesCount;
        const IIOConfiguration* configuration = GetIOConfiguration();
        CEmptyStreams silentInputs(configuration ? configuration->GetInputs().GetCount() : 0, data.samplesCount);
        PreProcessBlock(&silentInputs, data.outputs, data.samplesCount, data.propertiesVariations);
        // The caller's record is const, so a copy carries the silent inputs. They live on this
        // stack frame and must not be kept by ProcessBlock.
        FilterProcessData copy = data;
        copy.inputs = &silentInputs;
        ProcessBlock(copy);
        return true;
    }
    // A skipped filter still follows its parameters: the start values, the passage of time, then
    // the end values.
    if (data.propertiesVariations)
        SetProperties(data.propertiesVariations->GetStartProperties());
    SkipSamples(data.samplesCount);
    SilenceStreams(*data.outputs, data.samplesCount);
    // The count stops growing near the 64-bit limit, as a signed overflow would be undefined.
    if (data.samplesCount > 0 && m_silentSamples <= std::numeric_limits<std::int64_t>::max() - data.samplesCount)
        m_silentSamples += data.samplesCount;
    if (data.propertiesVariations)
        SetProperties(data.propertiesVariations->GetEndProperties());
    return false;
}

void CBaseCoreDSPFilter::UpdateOutputData()
{
    OnUpdateOutputData();
    OnOutputDataUpdated();
}

// Holds no values whatever m_outputParams lists, so a filter that describes outputs overrides this
// as well.
const Containers::IConstValueVector<double>& CBaseCoreDSPFilter::GetOutputParamsValues() const
{
    return GetEmptyParamsValues();
}

const Containers::IConstValueVector<double>& CBaseCoreDSPFilter::GetPrivateOutputParamsValues() const
{
    return GetEmptyPrivateParamsValues();
}

const Containers::IConstValueVector<const char*>& CBaseCoreDSPFilter::GetOutputStringsValues() const
{
    return GetEmptyStringsValues();
}

IDirtyFlags& CBaseCoreDSPFilter::GetOutputStringsDirtyFlags()
{
    return GetEmptyDirtyFlags(0);
}

const Containers::IConstValueVector<const Math::IFunction&>& CBaseCoreDSPFilter::GetOutputCurvesValues() const
{
    return GetEmptyCurvesValues();
}

IDirtyFlags& CBaseCoreDSPFilter::GetOutputCurvesDirtyFlags()
{
    return GetEmptyDirtyFlags(1);
}

const Containers::IConstValueVector<const Math::IBinaryFunction&>& CBaseCoreDSPFilter::GetOutputSurfacesValues() const
{
    return GetEmptySurfacesValues();
}

IDirtyFlags& CBaseCoreDSPFilter::GetOutputSurfacesDirtyFlags()
{
    return GetEmptyDirtyFlags(2);
}

const Containers::IConstValueVector<const DataModel::Objects::IDynamicPropertyValue&>&
CBaseCoreDSPFilter::GetOutputCustomPropertiesValues() const
{
    return GetEmptyCustomPropertiesValues();
}

IDirtyFlags& CBaseCoreDSPFilter::GetOutputCustomPropertiesDirtyFlags()
{
    return GetEmptyDirtyFlags(3);
}

void CBaseCoreDSPFilter::UpdateInputParams(const Containers::IConstValueVector<double>&) {}

void CBaseCoreDSPFilter::SkipSamples(std::int32_t) {}

void CBaseCoreDSPFilter::OnInit(const FilterInitSettings&, bool) {}

void CBaseCoreDSPFilter::ProcessBlock(const FilterProcessData&) {}

// Runs before ProcessBlock on the same outputs. When a block is processed in place, whatever an
// override writes here replaces the input that ProcessBlock reads.
void CBaseCoreDSPFilter::PreProcessBlock(const IConstAudioStreams*, IAudioStreams*, std::int32_t,
                                         const IConstFilterPropertiesVariations*)
{
}

} // namespace Corvel::Audio::DSP
