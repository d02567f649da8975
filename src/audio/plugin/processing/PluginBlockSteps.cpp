// The block-steps part of the plug-in internals: the per-block steps, the processing set-up and
// the idle tick.

#include "audio/plugin/processing/PluginBlockSteps.h"

#include "audio/dsp/ProcessInfoUtils.h"
#include "audio/plugin/processing/CountFromDouble.h"
#include "core/objects/ClassIds.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace Corvel::Audio::Plugin {

using namespace DataModel::Objects;

namespace {

// Clears a flag another thread raises and says whether it was up. Read every block: the locked
// exchange runs only when the flag is up.
bool TakeFlag(std::atomic<bool>& flag)
{
    return flag.load(std::memory_order_acquire) && flag.exchange(false, std::memory_order_acq_rel);
}

void SetAllDirty(DSP::CFilterProperties& properties)
{
    for (int kind = 0; kind < DSP::kFilterValueKindsCount; ++kind) {
        DSP::CDirtyFlags& flags = properties.Flags(kind);
        for (int i = 0; i < flags.GetCount(); ++i)
            flags[i].SetDirty();
    }
}

// Copies the changed captures of one kind into the properties; the caller holds their lock.
template <class Factories, class Items>
bool CollectItems(Factories& factories, Items& items, DSP::CDirtyFlags& flags)
{
    bool any = false;
    const int count = std::min({factories.GetCount(), items.GetCount(), flags.GetCount()});
    for (int i = 0; i < count; ++i) {
        auto* element = factories.GetElement(i);
        if (!element->IsChanged())
            continue;
        items.SetValue(i, element->GetCurrentItem());
        flags[i].SetDirty();
        element->SetChanged(false);
        any = true;
    }
    return any;
}

// Stores value into param; true when what it holds changed (it may clamp the value; NaN stays
// NaN).
bool StoreMoves(DataModel::Objects::CMTCaptureParam& param, double value)
{
    const double before = param.GetValue();
    param.SetValue(value);
    const double after = param.GetValue();
    return !(before == after || (std::isnan(before) && std::isnan(after)));
}

// Stores every flagged value of one output kind into its object (each store takes the object's
// lock itself and notifies after releasing it); true when one was flagged.
template <class Factories, class Values>
bool StoreOutputs(Factories& factories, const Values& values, DSP::IDirtyFlags& flags)
{
    const int count = std::min({factories.GetCount(), values.GetCount(), flags.GetCount()});
    bool stored = false;
    for (int i = 0; i < count; ++i) {
        Core::IDirty* flag = flags.GetItem(i);
        if (!flag || !flag->IsDirty())
            continue;
        flag->ClearDirty();
        factories.GetElement(i)->SetValue(values.GetValue(i));
        stored = true;
    }
    return stored;
}

} // namespace

// Off the audio thread only: the audio thread tries the lock (TryLockDSPState).
template <class F>
void CPluginBlockSteps::WithDSPState(F&& f)
{
    if (m_hasInternalDSPState)
        m_dspStateLock.Lock();
    f();
    if (m_hasInternalDSPState)
        m_dspStateLock.Unlock();
}

void CPluginBlockSteps::MarkAllParamsChanged()
{
    for (std::atomic<std::uint64_t>& word : m_changedParams)
        word.store(~std::uint64_t(0), std::memory_order_release);
    m_anyParamChanged.store(true, std::memory_order_release);
}

void CPluginBlockSteps::CParamListener::Execute()
{
    owner->m_changedParams[static_cast<std::size_t>(index / 64)].fetch_or(std::uint64_t(1) << (index % 64),
                                                                          std::memory_order_release);
    owner->m_anyParamChanged.store(true, std::memory_order_release);
}

CPluginBlockSteps::CPluginBlockSteps(DSP::IFilter& filter, CPluginIOObjects& objects, CPluginMIDIControl& midi,
                                     CPluginCpuMeter& cpuMeter, const std::atomic<bool>& guiConnected)
    : m_filter(&filter)
    , m_io(objects)
    , m_midi(midi)
    , m_cpuMeter(cpuMeter)
    , m_guiConnected(guiConnected)
    , m_maxSlopes(filter.GetInputParamsInfo().GetCount())
{
    const int params = filter.GetInputParamsInfo().GetCount();
    m_changedParams = std::vector<std::atomic<std::uint64_t>>(static_cast<std::size_t>((params + 63) / 64));
    m_paramListeners.resize(static_cast<std::size_t>(params));
    for (int i = 0; i < params; ++i) {
        m_paramListeners[static_cast<std::size_t>(i)].owner = this;
        m_paramListeners[static_cast<std::size_t>(i)].index = i;
    }
    m_privateOutputsCount = filter.GetPrivateOutputParamsInfo().GetCount();
    m_privateOutputs = std::make_unique<std::atomic<double>[]>(static_cast<std::size_t>(m_privateOutputsCount));
}

void CPluginBlockSteps::SetInputParams(IInputParams* inputParams)
{
    ListenToInputParams(false);
    m_inputParams = inputParams;
    ListenToInputParams(true);
}

void CPluginBlockSteps::ListenToInputParams(bool listen)
{
    if (!m_inputParams)
        return;
    // Host index 0 is "Bypass", which the bypass manager takes from the shell.
    const int count = std::min(static_cast<int>(m_paramListeners.size()), m_inputParams->GetCount() - 1);
    for (int i = 0; i < count; ++i) {
        DataModel::Objects::ICaptureParam* param = m_inputParams->GetItem(i + 1);
        if (!param)
            continue;
        CParamListener* listener = &m_paramListeners[static_cast<std::size_t>(i)];
        if (listen) {
            param->GetValueChangedEventProvider().AddListener(listener);
            listener->Execute();
        } else {
            param->GetValueChangedEventProvider().RemoveListener(listener);
        }
    }
}

void CPluginBlockSteps::Init()
{
    m_io.ForEachInputObject([this](Core::IEventProvider& provider) { provider.AddListener(&m_inputObjectsListener); });
    m_propertiesVariations.Init(*m_filter, 2);
    m_propertiesVariations.Prepare(*m_filter, 2);
    m_hasInternalDSPState = m_filter->GetInternalDSPState() != nullptr;
    const DSP::IIOConfiguration& io = *m_filter->GetProcessInfo();
    m_connectedInputsCount.SetValue(io.GetInputs().GetCount());
    m_connectedOutputsCount.SetValue(io.GetOutputs().GetCount());
}

void CPluginBlockSteps::SetRefreshRate(double rate)
{
    m_ownOutputDataSync.SetRefreshRate(rate);
    if (DSP::IOutputDataSync* sync = m_filter->GetOutputDataSync())
        sync->SetRefreshRate(rate);
}

void CPluginBlockSteps::ForgetFilter()
{
    m_io.ForEachInputObject([this](Core::IEventProvider& provider) { provider.RemoveListener(&m_inputObjectsListener); });
    ListenToInputParams(false);
    m_inputParams = nullptr;
    m_filter = nullptr;
    m_propertiesVariations.ReleaseValues();
}

DSP::IOutputDataSync& CPluginBlockSteps::GetEffectiveOutputDataSync()
{
    if (m_filter) {
        if (DSP::IOutputDataSync* sync = m_filter->GetOutputDataSync())
            return *sync;
    }
    return m_ownOutputDataSync;
}

void CPluginBlockSteps::ApplyPendingRefreshRate()
{
    // Every block: a plain load unless a rate waits, no locked exchange.
    if (!(m_pendingRefreshRate.load(std::memory_order_acquire) >= 0.0))
        return;
    const double rate = m_pendingRefreshRate.exchange(-1.0, std::memory_order_acq_rel);
    if (rate >= 0.0)
        GetEffectiveOutputDataSync().SetRefreshRate(rate);
}

bool CPluginBlockSteps::BeginProcess()
{
    m_blockRestores = m_restoresBegun.load(std::memory_order_seq_cst);
    m_blockStarted.store(true, std::memory_order_release);
    m_processingActive.store(true, std::memory_order_release);
    if (!m_blockSinceSetup.load(std::memory_order_relaxed))
        m_blockSinceSetup.store(true, std::memory_order_release);
    if (m_blocksEnded.load(std::memory_order_relaxed))
        m_blocksEnded.store(false, std::memory_order_release);
    // Both sides raise their flag, then read the other's (sequentially consistent): at most one
    // of a block and a claim goes on.
    m_inBlock.store(true, std::memory_order_seq_cst);
    m_blockRefused = m_filterClaimed.load(std::memory_order_seq_cst);
    if (m_blockRefused) {
        m_inBlock.store(false, std::memory_order_release);
        return false;
    }
    ApplyPendingRefreshRate();
    m_cpuMeter.Start(IsGUIConnected());
    return true;
}

bool CPluginBlockSteps::ClaimFilter(bool wait)
{
    m_filterClaimed.store(true, std::memory_order_seq_cst);
    while (m_inBlock.load(std::memory_order_seq_cst)) {
        if (!wait) {
            ReleaseFilter();
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

void CPluginBlockSteps::SilenceOutputs(DSP::FilterProcessData& data)
{
    if (!data.outputs)
        return;
    for (int c = 0; c < data.outputs->GetCount(); ++c) {
        DSP::IAudioStream* stream = data.outputs->GetItem(c);
        float* samples = stream ? stream->GetSamples() : nullptr;
        if (!samples)
            continue;
        const int stride = stream->GetStride();
        for (int i = 0; i < data.samplesCount; ++i)
            samples[i * stride] = 0.0f;
    }
}

const DSP::IConstFilterProperties* CPluginBlockSteps::CollectInputChanges(const double* const* changedValues, bool all,
                                                                          bool objects)
{
    DSP::CFilterProperties& end = m_propertiesVariations.GetEnd();
    bool any = false;
    if (m_inputParams && m_filter) {
        Containers::IValueVector<double>& values = end.Params();
        DSP::CDirtyFlags& flags = end.Flags(DSP::kFilterValueParams);
        const int count = std::min({static_cast<int>(m_paramListeners.size()), values.GetCount(), flags.GetCount(),
                                    m_inputParams->GetCount() - 1});
        auto take = [&](int i, double value) {
            const double current = values.GetValue(i);
            if (value < current || value > current) {
                values.SetValue(i, value);
                flags[i].SetDirty();
                any = true;
            }
        };
        if (changedValues) {
            for (int i = 0; i < count; ++i) {
                if (changedValues[i + 1])
                    take(i, *changedValues[i + 1]);
            }
        }
        // Only the parameters whose objects changed since the last collection are read.
        if (all || TakeFlag(m_anyParamChanged)) {
            for (std::size_t word = 0; word < m_changedParams.size(); ++word) {
                std::uint64_t bits = m_changedParams[word].exchange(0, std::memory_order_acq_rel);
                if (all)
                    bits = ~std::uint64_t(0);
                while (bits) {
                    const int i = static_cast<int>(word * 64) + __builtin_ctzll(bits);
                    bits &= bits - 1;
                    if (i >= count)
                        break;
                    if (changedValues && changedValues[i + 1])
                        continue;
                    if (const ICaptureParam* param = m_inputParams->GetItem(i + 1))
                        take(i, param->GetValue());
                }
            }
        }
    }
    if (objects && m_filter && m_io.HasInputObjects()) {
        any = CollectItems(m_io.GetInputStrings(), end.Strings(), end.Flags(DSP::kFilterValueStrings)) || any;
        any = CollectItems(m_io.GetInputCurves(), end.Curves(), end.Flags(DSP::kFilterValueCurves)) || any;
        any = CollectItems(m_io.GetInputSurfaces(), end.Surfaces(), end.Flags(DSP::kFilterValueSurfaces)) || any;
        any = CollectItems(m_io.GetInputCustomProperties(), end.CustomProperties(),
                           end.Flags(DSP::kFilterValueCustomProperties)) ||
              any;
    }
    const DSP::IConstFilterProperties* properties = &end;
    if (!m_fullUpdateDone) {
        SetAllDirty(end);
        return properties;
    }
    if (!any)
        properties = nullptr;
    return properties;
}

const DSP::IConstFilterPropertiesVariations* CPluginBlockSteps::PrepareInputChanges(int sampleCount,
                                                                                           const double* const* changedValues)
{
    const DSP::IConstFilterPropertiesVariations* result = nullptr;
    // While a state is being restored the changes wait for the next block; the input objects'
    // changes wait too while their lock is busy.
    if (!m_restoringState.load(std::memory_order_acquire)) {
        // The input objects are walked only after one of them notified a change.
        bool objects = TakeFlag(m_inputObjectsChanged);
        if (objects && !m_io.GetInputObjectsLock().TryLock()) {
            m_inputObjectsChanged.store(true, std::memory_order_release);
            objects = false;
        }
        // The host's values of this block were read before a state that was restored since:
        // the state's values, in the parameter objects, are taken instead.
        if (changedValues && IsStateRestoredInBlock())
            changedValues = nullptr;
        const bool tookHostValues = changedValues != nullptr;
        const bool changed = CollectInputChanges(changedValues, false, objects);
        // A restore that began while the host's values were taken may have changed a parameter
        // whose change this collection passed over for them: the next block reads every one.
        if (tookHostValues && IsStateRestoredInBlock())
            MarkAllParamsChanged();
        if (changed) {
            if (m_hasProcessedAudio) {
                // Only references go here: every item is also held by its input object, whose
                // collector frees it off this thread.
                m_propertiesVariations.ReleaseRetiredValues();
                m_propertiesVariations.ComputeVariations(sampleCount, &m_maxSlopes);
                KeepRampsGoing();
            } else {
                m_propertiesVariations.CommitChanges(false);
            }
            result = &m_propertiesVariations;
        }
        if (objects)
            m_io.GetInputObjectsLock().Unlock();
    }
    m_hasProcessedAudio = m_hasProcessedAudio || sampleCount > 0;
    return result;
}

bool CPluginBlockSteps::TryLockDSPState()
{
    return !m_hasInternalDSPState || m_dspStateLock.TryLock();
}

void CPluginBlockSteps::UnlockDSPState()
{
    if (m_hasInternalDSPState)
        m_dspStateLock.Unlock();
}

void CPluginBlockSteps::CommitInputChanges()
{
    m_propertiesVariations.CommitChanges(true);
}

void CPluginBlockSteps::AdvanceOutputDataSync(int sampleCount)
{
    if (!m_filter || !m_filter->GetOutputDataSync())
        m_ownOutputDataSync.Advance(sampleCount);
    m_midi.UpdateCaptures(sampleCount);
}

bool CPluginBlockSteps::BeginOutputStep(int sampleCount)
{
    if (m_blockRefused)
        return false;
    DSP::IOutputDataSync& sync = GetEffectiveOutputDataSync();
    // With the DSP state busy the update stays due for the next block.
    m_outputStepDue = m_filter && (sync.IsUpdateDue() || sampleCount == 0) && TryLockDSPState();
    if (m_outputStepDue) {
        sync.ResetCounter();
        m_filter->UpdateOutputData();
        UnlockDSPState();
    }
    return m_outputStepDue;
}

void CPluginBlockSteps::EndOutputStep()
{
    if (m_outputStepDue)
        PublishOutputObjects(false, EPublisher::kAudioThread);
    m_outputStepDue = false;
}

void CPluginBlockSteps::ProcessBlock(DSP::FilterProcessData& data, bool bypassed, const MIDI::CMIDIEvent* events,
                                             int eventsCount, const double* const* changedValues, bool silentInputs)
{
    const int sampleCount = data.samplesCount;
    data.propertiesVariations = nullptr;
    // The filter belongs to a set-up, an idle refresh or a state save or restore meanwhile.
    if (m_blockRefused || !TryLockDSPState()) {
        SilenceOutputs(data);
        return;
    }
    m_bypassManager.SetBypass(bypassed);

    CLastMIDIMessage last;
    bool anyControlChange = false;
    for (int i = 0; i < eventsCount; ++i)
        anyControlChange = m_midi.ProcessMIDIEvent(events[i], last) || anyControlChange;
    if (anyControlChange)
        m_midi.PublishLastMIDIMessage(last);
    m_midi.UpdateCaptures(sampleCount);

    data.propertiesVariations = PrepareInputChanges(sampleCount, changedValues);
    if (silentInputs)
        m_bypassManager.ProcessSilence(data);
    else
        m_bypassManager.Process(data);
    UnlockDSPState();

    AdvanceOutputDataSync(sampleCount);
    if (data.propertiesVariations)
        CommitInputChanges();
}

void CPluginBlockSteps::EndProcess(int sampleCount)
{
    if (m_blockRefused) {
        m_blockRefused = false;
        return;
    }
    if (m_cpuMeter.IsEnabled())
        m_cpuMeter.EndBlock(sampleCount, m_sampleRate.GetValue(), IsGUIConnected());
    m_inBlock.store(false, std::memory_order_release);
    m_blockStarted.store(true, std::memory_order_release);
}

void CPluginBlockSteps::FillDSPState(CDSPStateInfo& state) const
{
    state.sampleRate = m_sampleRate.GetValue();
    state.maxBlockSize = ToCount(m_maxBlockSize.GetValue() + 0.5);
    state.connectedInputsCount = ToCount(m_connectedInputsCount.GetValue() + 0.5);
    state.connectedOutputsCount = ToCount(m_connectedOutputsCount.GetValue() + 0.5);
    state.inputBussesCount = ToCount(m_inputBussesCount.GetValue() + 0.5);
    state.outputBussesCount = ToCount(m_outputBussesCount.GetValue() + 0.5);
}

void CPluginBlockSteps::KeepRampsGoing()
{
    // A ramp held back by its maximum slope ends short of its parameter's value: the next block
    // reads that parameter again.
    DSP::CDirtyFlags& flags = m_propertiesVariations.GetEnd().Flags(DSP::kFilterValueParams);
    for (int i : m_slopedParams) {
        if (i < flags.GetCount() && flags[i].IsDirty())
            m_paramListeners[static_cast<std::size_t>(i)].Execute();
    }
}

void CPluginBlockSteps::SetMaxSlopes(double sampleRate)
{
    const DSP::IConstParamInfos& infos = m_filter->GetInputParamsInfo();
    const int count = std::min({infos.GetCount(), m_maxSlopes.GetCount(), static_cast<int>(m_paramListeners.size())});
    m_slopedParams.clear();
    for (int i = 0; i < count; ++i) {
        m_maxSlopes.SetValue(i, 0.0);
        const IConstParamInfo* info = infos.GetItem(i);
        const Runtime::IClonableNamedObjectsFactory* factory = info ? info->GetNamedObjectsFactory() : nullptr;
        if (!factory)
            continue;
        // A private copy: creating objects is not a const operation of the descriptor's factory.
        std::unique_ptr<Runtime::IClonableNamedObjectsFactory> copy(factory->Clone());
        void* object = copy ? copy->CreateObject("max_slope", Guids::kIConstCaptureParam, nullptr) : nullptr;
        if (!object)
            continue;
        const double slope = static_cast<IConstCaptureParam*>(object)->GetValue() / sampleRate;
        if (slope > 0.0 && slope < std::numeric_limits<double>::infinity()) {
            m_maxSlopes.SetValue(i, slope);
            m_slopedParams.push_back(i);
        }
        copy->DestroyObject(object, Guids::kIConstCaptureParam);
    }
}

void CPluginBlockSteps::RefreshProcessingCustomProperties(double sampleRate)
{
    CDSPStateInfo state;
    FillDSPState(state);
    CInputCustomPropertyFactories& properties = m_io.GetInputCustomProperties();
    std::vector<std::pair<decltype(properties.GetElement(0)), IDynamicPropertyValue*>> updates;
    {
        System::CScopedLock lock(m_io.GetInputObjectsLock());
        for (int i = 0; i < properties.GetCount(); ++i) {
            auto* property = properties.GetElement(i);
            auto* item = property->GetCurrentItem();
            if (!item)
                continue;
            const IDynamicPropertyValue& current = item->Get();
            if (!current.GetInterface(kISampleRateDependent) && !current.GetInterface(kIDSPStateDependent))
                continue;
            IDynamicPropertyValue* clone = current.Clone();
            if (!clone)
                continue;
            bool changed = false;
            if (auto* dependent = GetValueInterface<ISampleRateDependent>(clone, kISampleRateDependent)) {
                if (dependent->GetSampleRate() != sampleRate) {
                    dependent->SetSampleRate(sampleRate);
                    changed = true;
                }
            }
            if (auto* dependent = GetValueInterface<IDSPStateDependent>(clone, kIDSPStateDependent)) {
                dependent->SetDSPState(state);
                changed = true;
            }
            if (changed)
                updates.emplace_back(property, clone);
            else
                delete clone;
        }
    }
    // Published outside the lock: listeners run after the stores.
    for (auto& [property, clone] : updates)
        property->AdoptValue(clone);
}

void CPluginBlockSteps::PushAllInputs()
{
    const DSP::IConstFilterProperties* properties = nullptr;
    {
        System::CScopedLock lock(m_io.GetInputObjectsLock());
        properties = CollectInputChanges(nullptr, true, true);
    }
    if (properties) {
        m_fullUpdateDone = true;
        WithDSPState([this, properties] { m_filter->SetProperties(*properties); });
        m_inputsPushed.store(true, std::memory_order_release);
    }
    m_propertiesVariations.CommitChanges(true);
}

void CPluginBlockSteps::BeginSetup(double sampleRate, const CProcessSetup& setup)
{
    m_blockStarted.store(true, std::memory_order_release);
    m_ownerLock.Lock();
    m_processingActive.store(true, std::memory_order_release);
    ClaimFilter(true);
    m_blockSinceSetup.store(false, std::memory_order_release);
    m_cpuMeter.Start(IsGUIConnected());

    const double maxBlockSize = setup.maxBlockSize > 0 ? setup.maxBlockSize : 0;
    m_sampleRate.SetValue(sampleRate);
    m_maxBlockSize.SetValue(maxBlockSize);
    m_midi.SetCaptureReleaseSamples(ToCount(maxBlockSize + sampleRate * 0.5));

    if (m_filter)
        m_propertiesVariations.Prepare(*m_filter, setup.variationsCapacity);
    m_ownOutputDataSync.SetSampleRate(sampleRate);
    ApplyPendingRefreshRate();
}

void CPluginBlockSteps::EndSetup(double sampleRate, const CProcessSetup& setup)
{
    if (m_filter) {
        {
            if (m_hasInternalDSPState)
                m_dspStateLock.Lock();
            System::CScopedLock outputLock(m_io.GetOutputObjectsLock());
            CProcessSetup copy = setup;
            copy.applyDefaultProperties = false;
            m_filter->Init(sampleRate, copy);
            if (m_hasInternalDSPState)
                m_dspStateLock.Unlock();
        }
        const DSP::IIOConfiguration* config = m_filter->GetIOConfiguration();
        if (!config)
            config = m_filter->GetProcessInfo();
        m_connectedInputsCount.SetValue(setup.inputChannelsCount < 0 ? config->GetInputs().GetCount()
                                                                      : setup.inputChannelsCount);
        m_connectedOutputsCount.SetValue(setup.outputChannelsCount < 0 ? config->GetOutputs().GetCount()
                                                                        : setup.outputChannelsCount);
        m_inputBussesCount.SetValue(DSP::ProcessInfoUtils::GetInputBusCount(*config));
        m_outputBussesCount.SetValue(DSP::ProcessInfoUtils::GetOutputBusCount(*config));
        if (sampleRate > 0.0)
            SetMaxSlopes(sampleRate);
    }

    m_bypassManager.Init(m_filter, sampleRate, setup.maxBlockSize);
    m_bypassManager.SetFadeTime(kBypassFadeMs);
    m_fullUpdateDone = false;
    m_hasProcessedAudio = false;

    RefreshProcessingCustomProperties(sampleRate);
    if (m_filter) {
        PushAllInputs();
        // Values that only the value sets held (their first defaults) go here, not on the
        // audio thread.
        m_propertiesVariations.ReleaseRetiredValues();
        WithDSPState([this] { m_filter->UpdateOutputData(); });
        PublishCounted(true, EPublisher::kFilterOwner);
        m_outputObjectsPending.store(false, std::memory_order_release);
    }
    m_midi.ResetOutputCCValues();

    m_setupDone.store(true, std::memory_order_release);
    m_cpuMeter.Stop();
    ReleaseFilter();
    m_ownerLock.Unlock();
    m_blockStarted.store(true, std::memory_order_release);
}

bool CPluginBlockSteps::PublishOutputObjects(bool force, EPublisher publisher)
{
    if (!m_filter)
        return true;
    const Containers::IConstValueVector<double>& privateValues = m_filter->GetPrivateOutputParamsValues();
    const int privateCount = std::min(privateValues.GetCount(), m_privateOutputsCount);
    if (publisher == EPublisher::kAudioThread) {
        // Their objects lock and notify: the idle tick stores the values into them.
        for (int i = 0; i < privateCount; ++i)
            m_privateOutputs[i].store(privateValues.GetValue(i), std::memory_order_relaxed);
        m_privateOutputsPending.store(true, std::memory_order_release);
    } else if (publisher == EPublisher::kFilterOwner) {
        // Newer than anything a block handed over.
        m_privateOutputsPending.store(false, std::memory_order_relaxed);
        CPrivateOutputParams& privateParams = m_io.GetPrivateOutputParams();
        for (int i = 0; i < std::min(privateCount, privateParams.GetCount()); ++i) {
            if (StoreMoves(*privateParams.Get(i), privateValues.GetValue(i)))
                m_outputsMoved.store(true, std::memory_order_relaxed);
        }
    }

    COutputStringFactories& strings = m_io.GetOutputStrings();
    COutputCurveFactories& curves = m_io.GetOutputCurves();
    COutputSurfaceFactories& surfaces = m_io.GetOutputSurfaces();
    COutputCustomPropertyFactories& customProperties = m_io.GetOutputCustomProperties();
    if (strings.GetCount() == 0 && curves.GetCount() == 0 && surfaces.GetCount() == 0 && customProperties.GetCount() == 0)
        return true;
    if (publisher == EPublisher::kAudioThread) {
        // Copies allocate: the idle tick makes them. A filter may only learn which of its
        // objects changed when the idle tick asks it for them (the script filter reads its
        // script's texts then), so every output step leaves that question to the idle tick.
        m_outputObjectsPending.store(true, std::memory_order_release);
        return true;
    }

    // The filter refreshes and flags these values only in UpdateOutputStrings, which runs here
    // also while blocks run.
    System::CCriticalSection& outputLock = m_io.GetOutputObjectsLock();
    if (force)
        outputLock.Lock();
    else if (!outputLock.TryLock())
        return false;
    m_filter->UpdateOutputStrings();
    outputLock.Unlock();

    bool stored = StoreOutputs(strings, m_filter->GetOutputStringsValues(), m_filter->GetOutputStringsDirtyFlags());
    stored |= StoreOutputs(curves, m_filter->GetOutputCurvesValues(), m_filter->GetOutputCurvesDirtyFlags());
    stored |= StoreOutputs(surfaces, m_filter->GetOutputSurfacesValues(), m_filter->GetOutputSurfacesDirtyFlags());
    stored |= StoreOutputs(customProperties, m_filter->GetOutputCustomPropertiesValues(),
                           m_filter->GetOutputCustomPropertiesDirtyFlags());
    if (stored)
        m_outputsMoved.store(true, std::memory_order_relaxed);
    return true;
}

bool CPluginBlockSteps::PublishCounted(bool force, EPublisher publisher)
{
    // A load under way, or one that began meanwhile, leaves the filter's outputs as they were.
    const bool settled = m_filter && !m_filter->IsLoading();
    if (!PublishOutputObjects(force, publisher))
        return false;
    if (settled && !m_filter->IsLoading())
        m_settledPublishes.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

bool CPluginBlockSteps::PublishPrivateOutputs()
{
    if (!m_privateOutputsPending.exchange(false, std::memory_order_acq_rel))
        return false;
    CPrivateOutputParams& params = m_io.GetPrivateOutputParams();
    const int count = std::min(params.GetCount(), m_privateOutputsCount);
    bool changed = false;
    for (int i = 0; i < count; ++i)
        changed |= StoreMoves(*params.Get(i), m_privateOutputs[i].load(std::memory_order_relaxed));
    return changed;
}

void CPluginBlockSteps::RefreshOutputData(bool force)
{
    DSP::IOutputDataSync& sync = GetEffectiveOutputDataSync();
    if (force || sync.IsUpdateDue()) {
        sync.ResetCounter();
        m_publishingRefresh = m_refreshesBegun.fetch_add(1, std::memory_order_acq_rel) + 1;
        m_publishingQuiet = IsWithoutBlocks() && !m_filter->IsLoading();
        PushAllInputs();
        m_propertiesVariations.ReleaseRetiredValues();
        WithDSPState([this] { m_filter->UpdateOutputData(); });
        if (Core::ICommand* command = m_outputRefreshCommand.load(std::memory_order_acquire))
            command->Execute();
        m_outputObjectsRetry = !PublishRefresh();
    }
    if (m_outputObjectsRetry)
        m_outputObjectsRetry = !PublishRefresh();
}

bool CPluginBlockSteps::PublishRefresh()
{
    if (!PublishCounted(false, EPublisher::kFilterOwner))
        return false;
    // Without blocks the filter reads its script's texts within the publish; a block that came
    // meanwhile leaves them to its own thread, and a load to its end.
    if (m_publishingQuiet && IsWithoutBlocks() && !m_filter->IsLoading())
        m_settledRefresh.store(m_publishingRefresh, std::memory_order_release);
    return true;
}

CPluginBlockSteps::COutputsMark CPluginBlockSteps::MarkOutputs()
{
    COutputsMark mark;
    // Read by a read-modify-write of the number refreshes take theirs from: the refresh after it
    // reads the inputs as the caller left them.
    mark.refreshes = m_refreshesBegun.fetch_add(0, std::memory_order_acq_rel);
    mark.publishes = m_settledPublishes.load(std::memory_order_acquire);
    return mark;
}

bool CPluginBlockSteps::HasCaughtUp(const COutputsMark& mark) const
{
    return m_settledRefresh.load(std::memory_order_acquire) > mark.refreshes ||
           m_settledPublishes.load(std::memory_order_acquire) - mark.publishes >=
               static_cast<std::uint64_t>(kPublishesToCatchUp);
}

void CPluginBlockSteps::DriveOutputs()
{
    if (!m_setupDone.load(std::memory_order_acquire) || m_restoringState.load(std::memory_order_acquire) || !m_filter)
        return;
    if (!m_ownerLock.TryLock())
        return;
    if (!IsWithoutBlocks()) {
        // The blocks' output steps made the data: it goes to its objects now.
        if (PublishPrivateOutputs())
            m_outputsMoved.store(true, std::memory_order_relaxed);
        if (IsOutputDataPending()) {
            m_outputObjectsPending.store(false, std::memory_order_release);
            if (!PublishCounted(false, EPublisher::kBesideBlocks))
                m_outputObjectsPending.store(true, std::memory_order_release);
        }
    } else if (HasOutputRefreshCommand() && ClaimFilter(false)) {
        // As the idle tick does once it took over. The take-over time rides out a pause of a
        // host's blocks; with none since the set-up there is no pause to ride out.
        if (IsWithoutBlocks()) {
            if (PublishPrivateOutputs())
                m_outputsMoved.store(true, std::memory_order_relaxed);
            ApplyPendingRefreshRate();
            RefreshOutputData(true);
            if (IsOutputDataPending()) {
                m_outputObjectsPending.store(false, std::memory_order_release);
                if (!PublishCounted(false, EPublisher::kFilterOwner))
                    m_outputObjectsPending.store(true, std::memory_order_release);
            }
        }
        ReleaseFilter();
    }
    m_ownerLock.Unlock();
}

bool CPluginBlockSteps::OnIdleTimer(int periodMs)
{
    if (!m_setupDone.load(std::memory_order_acquire) || m_restoringState.load(std::memory_order_acquire) || !m_filter)
        return false;
    // A set-up runs: the next tick.
    if (!m_ownerLock.TryLock())
        return true;

    bool moved = false;
    // What the blocks handed over goes to its objects while blocks go on.
    if (IsProcessingActive()) {
        moved = PublishPrivateOutputs();
        if (IsOutputDataPending()) {
            m_outputObjectsPending.store(false, std::memory_order_release);
            if (!PublishCounted(false, EPublisher::kBesideBlocks))
                m_outputObjectsPending.store(true, std::memory_order_release);
        }
    }

    if (m_outputRefreshCommand.load(std::memory_order_acquire)) {
        if (m_blockStarted.exchange(false, std::memory_order_acq_rel)) {
            m_idleMs = 0;
        } else if (IsProcessingActive()) {
            m_idleMs += periodMs;
            if (m_idleMs >= kIdleTakeOverMs) {
                m_idleMs = 0;
                m_processingActive.store(false, std::memory_order_release);
            }
        } else {
            m_idleMs = 0;
        }

        // The host sends no blocks: this tick runs the output steps, with the filter claimed
        // against a block that may come meanwhile.
        if (!IsProcessingActive() && ClaimFilter(false)) {
            if (!IsProcessingActive()) {
                moved |= PublishPrivateOutputs();
                ApplyPendingRefreshRate();
                AdvanceOutputDataSync(ToCount(m_sampleRate.GetValue() * periodMs / 1000.0));
                RefreshOutputData(false);
                if (IsOutputDataPending()) {
                    m_outputObjectsPending.store(false, std::memory_order_release);
                    if (!PublishCounted(false, EPublisher::kFilterOwner))
                        m_outputObjectsPending.store(true, std::memory_order_release);
                }
            }
            ReleaseFilter();
        }
    }
    const bool active = IsProcessingActive();
    const bool turned = active != std::exchange(m_activeAtLastTick, active);
    m_ownerLock.Unlock();
    const bool pushed = m_inputsPushed.exchange(false, std::memory_order_acq_rel);
    moved |= m_outputsMoved.exchange(false, std::memory_order_relaxed);
    return pushed || moved || turned;
}

} // namespace Corvel::Audio::Plugin
