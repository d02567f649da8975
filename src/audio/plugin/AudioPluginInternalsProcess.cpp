// The per-block entry points, the processing set-up and the idle and pending-changes ticks.

#include "audio/plugin/AudioPluginInternals.h"

#include "audio/dsp/ProcessInfoUtils.h"
#include "audio/plugin/ControlValue.h"
#include "core/ClassIds.h"
#include "audio/dsp/MIDIMessageFields.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Corvel::Audio::Plugin {

using namespace DataModel::Objects;

namespace {

// Truncates a non-negative count given as a double; NaN and negatives give 0.
int ToCount(double value)
{
    // The negated test matters because every comparison with NaN is false: written as value <=
    // 0.0, it would let a NaN through to the cast, whose result is undefined.
    if (!(value > 0.0))
        return 0;
    // Converting a double beyond the int range is undefined, so large values and infinity are
    // capped before the cast.
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    // The cast drops the fraction, so callers that want rounding add 0.5 first: 511.6 + 0.5 =
    // 512.1 gives 512.
    return static_cast<int>(value);
}

// Makes the next push carry every value of every kind, whether or not it differs from what was
// sent before.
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
    // The three lists are sized independently, so the loop stops at the shortest.
    const int count = std::min({factories.GetCount(), items.GetCount(), flags.GetCount()});
    for (int i = 0; i < count; ++i) {
        auto* element = factories.GetElement(i);
        if (!element->IsChanged())
            continue;
        items.SetValue(i, element->GetCurrentItem());
        flags[i].SetDirty();
        // Clearing the mark makes each change count once; from here on the dirty flag in the
        // properties carries it to the filter.
        element->SetChanged(false);
        any = true;
    }
    return any;
}

// Stores every flagged value of one output kind into its object (each store takes the object's
// lock itself and notifies after releasing it).
template <class Factories, class Values>
void StoreOutputs(Factories& factories, const Values& values, DSP::IDirtyFlags& flags)
{
    const int count = std::min({factories.GetCount(), values.GetCount(), flags.GetCount()});
    for (int i = 0; i < count; ++i) {
        Core::IDirty* flag = flags.GetItem(i);
        if (!flag || !flag->IsDirty())
            continue;
        // The flag belongs to the filter and is cleared once taken, so a value is stored again
        // only after it has been flagged again.
        flag->ClearDirty();
        factories.GetElement(i)->SetValue(values.GetValue(i));
    }
}

} // namespace

// Runs f exactly once in either case; the lock is taken just for filters with internal DSP state.
// Needs m_filter to be valid if f uses it, since nothing is checked here.
template <class F>
void CAudioPluginInternalsBase::WithDSPState(F&& f)
{
    if (m_hasInternalDSPState)
        m_dspStateLock.Lock();
    f();
    if (m_hasInternalDSPState)
        m_dspStateLock.Unlock();
}

// A sync object supplied by the filter takes precedence over the internal one. Callers go through
// here so that refresh rate, due test and counter reset act on the same object.
DSP::IOutputDataSync& CAudioPluginInternalsBase::GetEffectiveOutputDataSync()
{
    if (m_filter) {
        if (DSP::IOutputDataSync* sync = m_filter->GetOutputDataSync())
            return *sync;
    }
    return m_ownOutputDataSync;
}

void CAudioPluginInternalsBase::ApplyPendingRefreshRate()
{
    // A negative value means that no request is waiting. Swapping in -1.0 takes a request exactly
    // once, even if another thread posts a new one at that moment; 0.0 still counts as a real
    // request.
    const double rate = m_pendingRefreshRate.exchange(-1.0, std::memory_order_acq_rel);
    if (rate >= 0.0)
        GetEffectiveOutputDataSync().SetRefreshRate(rate);
}

// Takes the processing lock and leaves it held; EndProcess releases it, so the two must be called
// in pairs. Setting the lock's value to true tells OnIdleTimer that blocks drive the output data,
// which stops its own refresh until it takes over again.
void CAudioPluginInternalsBase::BeginProcess()
{
    // Set before waiting for the lock, so an idle tick that runs meanwhile already sees activity
    // and does not count towards a takeover.
    m_blockStarted.store(true, std::memory_order_release);
    m_processingLock.Lock();
    m_processingLock.Set(true);
    ApplyPendingRefreshRate();
    if (m_options.cpuMeter && IsGUIConnected())
        m_cpuWatch.Start();
}

double CAudioPluginInternalsBase::MIDIValueToParam(int index, int value) const
{
    const IConstParamInfo* info = m_inputParamsInfo->GetItem(index);
    const IMIDICCSetting* setting = m_midiController.GetInputSettings().GetItem(index);
    if (!info || !setting)
        return 0.0;
    // Scales the 7-bit controller value to 0..1 before the setting maps it to the parameter's
    // range: 127 gives 1.0 and 64 gives about 0.504.
    return ControlValueToParamValue(*info, *setting, value * (1.0 / 127.0));
}

// Handles program selection first, then controller assignments. The result says that out was
// filled, which happens for any control change once input parameters exist, even if no setting
// matches it. Program and preset changes are merely recorded here; OnPendingChangesTimer carries
// them out.
bool CAudioPluginInternalsBase::ProcessMIDIEvent(const MIDI::IConstMIDIEvent& event, CLastMIDIMessage& out)
{
    const int type = MIDI::GetMessageType(event);
    const int channel = MIDI::GetChannel(event);
    const int data1 = MIDI::GetData1(event);
    const int data2 = MIDI::GetData2(event);

    const int programChannel = m_programChangeChannel.GetValue();
    // A channel setting of -1 turns program changes off, 0 accepts every channel, and other values
    // must equal the event's channel.
    if (programChannel != -1 && (programChannel == 0 || programChannel == channel)) {
        if (type == MIDI::kControlChange) {
            m_programChangePending.exchange(0, std::memory_order_acq_rel);
            // In the MIDI standard controllers 0 and 32 are the high and low halves of the bank
            // number. They are kept until a program change uses them.
            if (data1 == 0) {
                m_bankMSB = data2;
                m_bankChanged.exchange(1, std::memory_order_acq_rel);
            } else if (data1 == 32) {
                m_bankLSB = data2;
                m_bankChanged.exchange(1, std::memory_order_acq_rel);
            }
        } else if (type == MIDI::kProgramChange) {
            m_program.store(data1, std::memory_order_relaxed);
            std::int32_t expected = 1;
            // The bank is recomputed only if a bank controller came in since the last program
            // change; otherwise m_bank keeps its earlier value. With both halves it is MSB * 128 +
            // LSB, so 2 and 5 give 261; with one half, that half alone is the bank.
            if (m_bankChanged.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
                int bank = -1;
                if (m_bankMSB >= 0 && m_bankLSB >= 0)
                    bank = m_bankMSB * 128 + m_bankLSB;
                else if (m_bankMSB >= 0)
                    bank = m_bankMSB;
                else if (m_bankLSB >= 0)
                    bank = m_bankLSB;
                m_bank.store(bank, std::memory_order_relaxed);
                // Back to -1, meaning not received, so that a later bank change with a single half
                // is not combined with an old other half.
                m_bankMSB = -1;
                m_bankLSB = -1;
            }
            // Must come after the relaxed stores of m_program and m_bank: this exchange publishes
            // them to the timer, which reads them after its own acquiring exchange of the same
            // flag.
            m_programChangePending.exchange(1, std::memory_order_acq_rel);
        }
    }

    if (!m_inputParams || type != MIDI::kControlChange)
        return false;
    out.channel = channel;
    out.controlNumber = data1;
    out.value = data2;

    const Containers::IVector<IMIDICCSetting>& settings = m_midiController.GetInputSettings();
    const int count = std::min(settings.GetCount(), static_cast<int>(m_captureCountdowns.size()));
    // There is no early exit, because one controller may be assigned to several parameters.
    for (int i = 0; i < count; ++i) {
        const IMIDICCSetting* setting = settings.GetItem(i);
        if (!setting || !IsControlChangeMatch(*setting, channel, data1))
            continue;
        ICaptureParam* param = m_inputParams->GetItem(i);
        if (!param)
            continue;
        const double value = MIDIValueToParam(i, data2);
        param->BeginCapture();
        param->SetValue(value);
        // Each matching event restarts the countdown, so a moving controller keeps its parameter
        // captured; UpdateMIDICaptures ends the capture when the count runs out.
        m_captureCountdowns[static_cast<std::size_t>(i)] = m_captureReleaseSamples;
    }
    // Triggers add up until the timer collects them, so a next and a previous step that arrive
    // between two ticks cancel out.
    if (IsControlChangeMatch(m_midiController.GetNextPresetTrigger(), channel, data1))
        m_presetStep.fetch_add(1, std::memory_order_acq_rel);
    if (IsControlChangeMatch(m_midiController.GetPreviousPresetTrigger(), channel, data1))
        m_presetStep.fetch_sub(1, std::memory_order_acq_rel);
    return true;
}

void CAudioPluginInternalsBase::PublishLastMIDIMessage(const CLastMIDIMessage& message)
{
    m_midiController.GetLastMessageObject().SetMessage(
        MIDICCMessageData{message.channel, message.controlNumber, message.value}, true);
}

void CAudioPluginInternalsBase::UpdateMIDICaptures(int sampleCount)
{
    for (std::size_t i = 0; i < m_captureCountdowns.size(); ++i) {
        std::int32_t& countdown = m_captureCountdowns[i];
        // Zero or less means that no capture is running. Skipping such entries makes EndCapture
        // fire once, at the step where the count crosses zero.
        if (countdown <= 0)
            continue;
        countdown -= sampleCount;
        if (countdown <= 0 && m_inputParams) {
            if (ICaptureParam* param = m_inputParams->GetItem(static_cast<int>(i)))
                param->EndCapture();
        }
    }
}

// Writes the differences between the current inputs and the end values into the end values and
// flags them. Returns null if there is nothing to send, except before the first full push, when
// everything is returned as dirty.
const DSP::IConstFilterProperties* CAudioPluginInternalsBase::CollectInputChanges(const double* const* changedValues)
{
    DSP::CFilterProperties& end = m_propertiesVariations.GetEnd();
    bool any = false;
    if (m_inputParams && m_filter) {
        Containers::IValueVector<double>& values = end.Params();
        DSP::CDirtyFlags& flags = end.Flags(DSP::kFilterValueParams);
        const int count = std::min({m_filter->GetInputParamsInfo().GetCount(), values.GetCount(), flags.GetCount()});
        for (int i = 0; i < count; ++i) {
            double value;
            // Entry 0 of both changedValues and m_inputParams has no counterpart in the filter's
            // list, hence i + 1: filter parameter 0 is read from entry 1. A null entry means that
            // the caller gives no value, and the parameter object is asked instead.
            if (changedValues && changedValues[i + 1]) {
                value = *changedValues[i + 1];
            } else {
                const ICaptureParam* param = m_inputParams->GetItem(i + 1);
                if (!param)
                    continue;
                value = param->GetValue();
            }
            const double current = values.GetValue(i);
            // Two comparisons instead of an inequality keep NaN out: it is neither smaller nor
            // larger, so it is not stored and does not cause an update.
            if (value < current || value > current) {
                values.SetValue(i, value);
                flags[i].SetDirty();
                any = true;
            }
        }
    }
    if (HasInputObjects()) {
        System::CScopedLock lock(m_inputObjectsLock);
        // The call stands left of || on purpose. With any first, short-circuiting would skip the
        // remaining kinds as soon as one change was found, and their changes would wait.
        any = CollectItems(m_inputStrings, end.Strings(), end.Flags(DSP::kFilterValueStrings)) || any;
        any = CollectItems(m_inputCurves, end.Curves(), end.Flags(DSP::kFilterValueCurves)) || any;
        any = CollectItems(m_inputSurfaces, end.Surfaces(), end.Flags(DSP::kFilterValueSurfaces)) || any;
        any = CollectItems(m_inputCustomProperties, end.CustomProperties(),
                           end.Flags(DSP::kFilterValueCustomProperties)) ||
              any;
    }
    const DSP::IConstFilterProperties* properties = &end;
    // m_fullUpdateDone is set by PushAllInputs, not here, so reading the changes alone does not
    // end the send-everything state.
    if (!m_fullUpdateDone) {
        SetAllDirty(end);
        return properties;
    }
    if (!any)
        properties = nullptr;
    return properties;
}

// Returns the variations for this block, or null if nothing changed, a state is being restored or
// the input lock is busy. TryLock keeps the block from waiting for another thread; changes skipped
// this way stay marked in their objects and are found by a later block. CollectInputChanges can
// take the same lock again, so the lock must allow nested locking by its owner.
const DSP::IConstFilterPropertiesVariations* CAudioPluginInternalsBase::PrepareInputChanges(int sampleCount,
                                                                                           const double* const* changedValues)
{
    const DSP::IConstFilterPropertiesVariations* result = nullptr;
    // While a state is being restored the changes wait for the next block.
    if (!m_restoringState.load(std::memory_order_acquire) && m_inputObjectsLock.TryLock()) {
        if (CollectInputChanges(changedValues)) {
            if (m_hasProcessedAudio) {
                // Only references go here: every item is also held by its input object, whose
                // collector frees it off this thread.
                m_propertiesVariations.ReleaseRetiredValues();
                m_propertiesVariations.ComputeVariations(sampleCount, &m_maxSlopes);
            } else {
                // No audio has been processed since set-up, so there is no earlier sound to move
                // away from, and the new values are committed without computing variations.
                m_propertiesVariations.CommitChanges(false);
            }
            // A non-null result obliges the caller to call CommitInputChanges once the filter has
            // run, as ProcessBlock does.
            result = &m_propertiesVariations;
        }
        m_inputObjectsLock.Unlock();
    }
    // Updated after the choice above, so the first block with samples still starts directly at its
    // values. Blocks of zero samples do not count as audio.
    m_hasProcessedAudio = m_hasProcessedAudio || sampleCount > 0;
    return result;
}

// Pairs with UnlockDSPState, for callers that bracket a longer stretch than WithDSPState takes as
// a function.
void CAudioPluginInternalsBase::LockDSPState()
{
    if (m_hasInternalDSPState)
        m_dspStateLock.Lock();
}

void CAudioPluginInternalsBase::UnlockDSPState()
{
    if (m_hasInternalDSPState)
        m_dspStateLock.Unlock();
}

void CAudioPluginInternalsBase::CommitInputChanges()
{
    m_propertiesVariations.CommitChanges(true);
}

void CAudioPluginInternalsBase::AdvanceOutputDataSync(int sampleCount)
{
    // A sync object owned by the filter is not advanced here; only the internal one is counted
    // forward by the host class.
    if (!m_filter || !m_filter->GetOutputDataSync())
        m_ownOutputDataSync.Advance(sampleCount);
    UpdateMIDICaptures(sampleCount);
}

// Asks the filter to refresh its output data when the sync says so, and at zero-sample calls
// regardless of the sync. The result is also kept in m_outputStepDue, so EndOutputStep knows
// whether there is something to publish.
bool CAudioPluginInternalsBase::BeginOutputStep(int sampleCount)
{
    DSP::IOutputDataSync& sync = GetEffectiveOutputDataSync();
    m_outputStepDue = m_filter && (sync.IsUpdateDue() || sampleCount == 0);
    if (m_outputStepDue) {
        sync.ResetCounter();
        WithDSPState([this] { m_filter->UpdateOutputData(); });
    }
    return m_outputStepDue;
}

void CAudioPluginInternalsBase::EndOutputStep()
{
    if (m_outputStepDue)
        m_outputObjectsRetry = !PublishOutputObjects(false, true);
    // Publishing from the audio thread returns true on every path, so a retry still set here was
    // left by an earlier call, such as a failed attempt in RefreshOutputData.
    if (m_outputObjectsRetry)
        m_outputObjectsRetry = !PublishOutputObjects(false, true);
    m_outputStepDue = false;
}

// Takes no processing lock itself and relies on the one BeginProcess holds. MIDI events come
// before the input changes are collected, so that a controller move can reach the filter in the
// same block.
void CAudioPluginInternalsBase::ProcessBlock(DSP::FilterProcessData& data, bool bypassed, const MIDI::CMIDIEvent* events,
                                             int eventsCount, const double* const* changedValues, bool silentInputs)
{
    const int sampleCount = data.samplesCount;
    m_bypassManager.SetBypass(bypassed);

    CLastMIDIMessage last;
    bool anyControlChange = false;
    // ProcessMIDIEvent stands left of || so that every event is handled, even after a control
    // change was found. The last control change overwrites the earlier ones and is the one
    // published.
    for (int i = 0; i < eventsCount; ++i)
        anyControlChange = ProcessMIDIEvent(events[i], last) || anyControlChange;
    if (anyControlChange)
        PublishLastMIDIMessage(last);
    UpdateMIDICaptures(sampleCount);

    data.propertiesVariations = PrepareInputChanges(sampleCount, changedValues);
    LockDSPState();
    if (silentInputs)
        m_bypassManager.ProcessSilence(data);
    else
        m_bypassManager.Process(data);
    UnlockDSPState();

    AdvanceOutputDataSync(sampleCount);
    // The commit has to follow processing, since the filter reads the variations during the block.
    if (data.propertiesVariations)
        CommitInputChanges();
}

void CAudioPluginInternalsBase::EndProcess(int sampleCount)
{
    if (m_options.cpuMeter) {
        if (m_cpuWatch.IsRunning())
            m_cpuWatch.Stop();
        const double sampleRate = m_sampleRate.GetValue();
        const double frequency = static_cast<double>(m_cpuWatch.GetFrequency());
        // The self-comparison rejects a NaN sample rate; the other tests keep the divisions below
        // from dividing by zero.
        if (sampleCount > 0 && IsGUIConnected() && sampleRate != 0.0 && sampleRate == sampleRate && frequency > 0.0) {
            const double elapsed = static_cast<double>(m_cpuWatch.GetElapsed()) * 1000.0 / frequency * 0.001;
            const double rate = sampleRate / sampleCount;
            // Load is processing time as a share of the block's duration. With 48000 Hz and 512
            // samples there are 93.75 blocks per second, so 2 ms of work gives 0.1875.
            const double blockLoad = rate * elapsed;
            // Equals 10^(-1 / (1.5 * rate)), which shrinks the distance to a steady load tenfold
            // in 1.5 seconds whatever the block size. At 93.75 blocks per second the factor is
            // about 0.984.
            const double smoothing = std::exp(std::log(10.0) / (-1.5 * rate));
            const double load = m_load.load(std::memory_order_relaxed);
            m_load.store(smoothing * (load - blockLoad) + blockLoad, std::memory_order_relaxed);

            const int hold = ToCount(2.0 * rate);
            const int releaseExponent = ToCount(6.0 * rate);
            const double release = releaseExponent == 0 ? 1.0 : std::pow(10.0, -static_cast<double>(releaseExponent));
            const double magnitude = std::fabs(blockLoad);
            double maxLoad = m_maxLoad.load(std::memory_order_relaxed);
            if (magnitude > maxLoad) {
                m_maxLoadHoldCount = 0;
                maxLoad = magnitude;
            } else if (m_maxLoadHoldCount >= hold) {
                maxLoad = release * (maxLoad - magnitude) + magnitude;
            } else {
                ++m_maxLoadHoldCount;
            }
            // Flushes values at the edge of the denormal range to zero, as arithmetic on denormals
            // can be slow.
            if (std::fabs(maxLoad) < std::ldexp(1.0, -1021))
                maxLoad = 0.0;
            m_maxLoad.store(maxLoad, std::memory_order_relaxed);
        }
    }
    m_processingLock.Unlock();
    // Set again after the unlock, so that an idle tick which cleared the flag during a long block
    // still sees recent activity.
    m_blockStarted.store(true, std::memory_order_release);
}

// Fills event with a control change and returns true only if the 7-bit value differs from the last
// one sent for this index, so an unchanged output produces no MIDI traffic.
bool CAudioPluginInternalsBase::GetOutputParamMIDIEvent(int index, MIDI::IMIDIEvent& event)
{
    const IMIDICCSetting* setting = m_midiController.GetOutputSettings().GetItem(index);
    if (!setting || !setting->IsMIDIEnabled() || !m_filter || index < 0 ||
        index >= static_cast<int>(m_lastOutputCCValues.size()))
        return false;
    const Containers::IConstValueVector<double>& values = m_filter->GetOutputParamsValues();
    const IConstParamInfo* info = m_outputParamsInfo->GetItem(index);
    if (!info || index >= values.GetCount())
        return false;
    const double position = ParamValueToControlValue(*info, *setting, values.GetValue(index));
    // Rounds to the nearest step after capping the top: a position of 0.5 gives 63.5 + 0.5 = 64,
    // and 1.0 gives 127.
    const int value = static_cast<int>(std::min(position * 127.0, 127.0) + 0.5);
    if (value == m_lastOutputCCValues[static_cast<std::size_t>(index)])
        return false;
    m_lastOutputCCValues[static_cast<std::size_t>(index)] = value;
    event.SetSize(3);
    if (unsigned char* data = event.GetData()) {
        // 0xB0 is the control change status with empty channel bits; SetChannel below supplies the
        // channel.
        data[0] = 0xB0;
        data[1] = 0;
        data[2] = 0;
    }
    MIDI::SetChannel(event, setting->GetChannel());
    MIDI::SetData1(event, setting->GetControlNumber());
    MIDI::SetData2(event, value);
    event.SetTimeStamp(0.0);
    return true;
}

// The counts are held as doubles, so they are rounded here, and negative or NaN values become 0.
void CAudioPluginInternalsBase::FillDSPState(CDSPStateInfo& state) const
{
    state.sampleRate = m_sampleRate.GetValue();
    state.maxBlockSize = ToCount(m_maxBlockSize.GetValue() + 0.5);
    state.connectedInputsCount = ToCount(m_connectedInputsCount.GetValue() + 0.5);
    state.connectedOutputsCount = ToCount(m_connectedOutputsCount.GetValue() + 0.5);
    state.inputBussesCount = ToCount(m_inputBussesCount.GetValue() + 0.5);
    state.outputBussesCount = ToCount(m_outputBussesCount.GetValue() + 0.5);
}

// Turns each parameter's per-second slope into a per-sample one: 480 at 48000 Hz becomes 0.01. The
// entry stays 0.0 if there is no max_slope object or the quotient is not positive and finite. The
// caller must make sure that m_filter is set and sampleRate is above zero.
void CAudioPluginInternalsBase::SetMaxSlopes(double sampleRate)
{
    const DSP::IConstParamInfos& infos = m_filter->GetInputParamsInfo();
    const int count = std::min(infos.GetCount(), m_maxSlopes.GetCount());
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
        if (slope > 0.0 && slope < std::numeric_limits<double>::infinity())
            m_maxSlopes.SetValue(i, slope);
        // The object must go back to the very copy that created it, before that copy is destroyed
        // at the end of the iteration.
        copy->DestroyObject(object, Guids::kIConstCaptureParam);
    }
}

// Gives values that depend on the sample rate or DSP state a fresh copy. It reads the stored rate,
// block size and channel counts, so SetupProcessing calls it after setting them, and before
// PushAllInputs so that the filter receives the new copies.
void CAudioPluginInternalsBase::RefreshProcessingCustomProperties(double sampleRate)
{
    CDSPStateInfo state;
    FillDSPState(state);
    std::vector<std::pair<decltype(m_inputCustomProperties.GetElement(0)), IDynamicPropertyValue*>> updates;
    {
        System::CScopedLock lock(m_inputObjectsLock);
        for (int i = 0; i < m_inputCustomProperties.GetCount(); ++i) {
            auto* property = m_inputCustomProperties.GetElement(i);
            auto* item = property->GetCurrentItem();
            if (!item)
                continue;
            const IDynamicPropertyValue& current = item->Get();
            // Tested on the current value first, so that independent values are not cloned for
            // nothing.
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
            // A clone is either kept for adoption or deleted here; it stays unused if the sample
            // rate already matched and it has no DSP state to set.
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

// Sends inputs to the filter directly, without variations, reading each parameter from its object.
// The first successful call after set-up delivers everything and ends the full-update state.
// Callers check m_filter beforehand.
void CAudioPluginInternalsBase::PushAllInputs()
{
    if (const DSP::IConstFilterProperties* properties = CollectInputChanges(nullptr)) {
        m_fullUpdateDone = true;
        WithDSPState([this, properties] { m_filter->SetProperties(*properties); });
    }
    m_propertiesVariations.CommitChanges(true);
}

// Holds the processing lock throughout, so neither a block nor the idle refresh runs meanwhile.
// The order matters: rates and sizes first, then the filter's Init, then the channel counts, and
// last the push of inputs and the first outputs, which need an initialised filter.
void CAudioPluginInternalsBase::SetupProcessing(double sampleRate, const CProcessSetup& setup)
{
    m_blockStarted.store(true, std::memory_order_release);
    m_processingLock.Lock();
    m_processingLock.Set(true);
    if (m_options.cpuMeter && IsGUIConnected())
        m_cpuWatch.Start();

    const double maxBlockSize = setup.maxBlockSize > 0 ? setup.maxBlockSize : 0;
    m_sampleRate.SetValue(sampleRate);
    m_maxBlockSize.SetValue(maxBlockSize);
    // Start value of the MIDI capture countdowns, in samples: 512 + 48000 * 0.5 = 24512.
    m_captureReleaseSamples = ToCount(maxBlockSize + sampleRate * 0.5);

    if (m_filter)
        m_propertiesVariations.Prepare(*m_filter, setup.variationsCapacity);
    m_ownOutputDataSync.SetSampleRate(sampleRate);
    ApplyPendingRefreshRate();

    if (setup.applyDefaultProperties)
        LoadInitPreset();

    if (m_filter) {
        {
            if (m_hasInternalDSPState)
                m_dspStateLock.Lock();
            System::CScopedLock outputLock(m_outputObjectsLock);
            CProcessSetup copy = setup;
            // The defaults were already loaded above if requested, so the filter is told not to
            // apply them itself.
            copy.applyDefaultProperties = false;
            m_filter->Init(sampleRate, copy);
            if (m_hasInternalDSPState)
                m_dspStateLock.Unlock();
        }
        const DSP::IIOConfiguration* config = m_filter->GetIOConfiguration();
        if (!config)
            config = m_filter->GetProcessInfo();
        // A negative channel count means not specified, and the filter's own configuration
        // decides.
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
    // Both flags are reset so that the push below sends every value and the first audio block
    // starts without variations.
    m_fullUpdateDone = false;
    m_hasProcessedAudio = false;

    RefreshProcessingCustomProperties(sampleRate);
    if (m_filter) {
        PushAllInputs();
        // Values that only the value sets held (their first defaults) go here, not on the
        // audio thread.
        m_propertiesVariations.ReleaseRetiredValues();
        WithDSPState([this] { m_filter->UpdateOutputData(); });
        PublishOutputObjects(true, false);
        m_outputObjectsPending.store(false, std::memory_order_release);
    }
    // No 7-bit value equals -1, so each enabled output sends its value once after set-up.
    std::fill(m_lastOutputCCValues.begin(), m_lastOutputCCValues.end(), -1);

    m_setupDone.store(true, std::memory_order_release);
    if (m_cpuWatch.IsRunning())
        m_cpuWatch.Stop();
    m_processingLock.Unlock();
    m_blockStarted.store(true, std::memory_order_release);
}

// Returns false only if the output lock was busy, which asks the caller to try again. With force
// it waits for the lock instead. Private parameters are written on every path that has a filter,
// including the audio thread.
bool CAudioPluginInternalsBase::PublishOutputObjects(bool force, bool fromAudioThread)
{
    if (!m_filter)
        return true;
    const Containers::IConstValueVector<double>& privateValues = m_filter->GetPrivateOutputParamsValues();
    const int privateCount = std::min(privateValues.GetCount(), m_privateOutputParams.GetCount());
    for (int i = 0; i < privateCount; ++i)
        m_privateOutputParams.Get(i)->SetValue(privateValues.GetValue(i));

    if (m_outputStrings.GetCount() == 0 && m_outputCurves.GetCount() == 0 && m_outputSurfaces.GetCount() == 0 &&
        m_outputCustomProperties.GetCount() == 0)
        return true;
    if (fromAudioThread) {
        // Copies allocate: the idle tick makes them between blocks. A filter may only learn which
        // of its objects changed when the idle tick asks it for them (the script filter reads its
        // script's texts then), so every output step leaves that question to the idle tick.
        m_outputObjectsPending.store(true, std::memory_order_release);
        return true;
    }

    if (force)
        m_outputObjectsLock.Lock();
    else if (!m_outputObjectsLock.TryLock())
        return false;
    WithDSPState([this] { m_filter->UpdateOutputStrings(); });
    m_outputObjectsLock.Unlock();

    // Called with the processing lock held, so the filter's values stay as they are meanwhile.
    StoreOutputs(m_outputStrings, m_filter->GetOutputStringsValues(), m_filter->GetOutputStringsDirtyFlags());
    StoreOutputs(m_outputCurves, m_filter->GetOutputCurvesValues(), m_filter->GetOutputCurvesDirtyFlags());
    StoreOutputs(m_outputSurfaces, m_filter->GetOutputSurfacesValues(), m_filter->GetOutputSurfacesDirtyFlags());
    StoreOutputs(m_outputCustomProperties, m_filter->GetOutputCustomPropertiesValues(),
                 m_filter->GetOutputCustomPropertiesDirtyFlags());
    return true;
}

// Does the work of a block's output step while no blocks arrive: inputs are pushed, outputs
// updated, the refresh command run and the objects published. The caller must hold the processing
// lock.
void CAudioPluginInternalsBase::RefreshOutputData()
{
    DSP::IOutputDataSync& sync = GetEffectiveOutputDataSync();
    if (sync.IsUpdateDue()) {
        sync.ResetCounter();
        PushAllInputs();
        m_propertiesVariations.ReleaseRetiredValues();
        WithDSPState([this] { m_filter->UpdateOutputData(); });
        if (Core::ICommand* command = m_outputRefreshCommand.load(std::memory_order_acquire))
            command->Execute();
        m_outputObjectsRetry = !PublishOutputObjects(false, false);
    }
    // Makes a second attempt in the same tick after a failure above, and also picks up a failure
    // from an earlier tick, when no update is due.
    if (m_outputObjectsRetry)
        m_outputObjectsRetry = !PublishOutputObjects(false, false);
}

void CAudioPluginInternalsBase::OnIdleTimer()
{
    if (!m_setupDone.load(std::memory_order_acquire) || m_restoringState.load(std::memory_order_acquire) || !m_filter)
        return;

    // Output objects changed by blocks are copied between two blocks.
    if (m_processingLock.Get() && IsOutputDataPending() && m_processingLock.TryLock()) {
        // Cleared before publishing and set again on failure, so an unfinished copy is tried again
        // at a later tick.
        m_outputObjectsPending.store(false, std::memory_order_release);
        if (!PublishOutputObjects(false, false))
            m_outputObjectsPending.store(true, std::memory_order_release);
        m_processingLock.Unlock();
    }

    if (!m_outputRefreshCommand.load(std::memory_order_acquire))
        return;

    // Reading and clearing in one step shows whether a block began or ended since the last tick;
    // if so, the count towards a takeover restarts.
    if (m_blockStarted.exchange(false, std::memory_order_acq_rel)) {
        m_idleTicks = 0;
    } else if (m_processingLock.Get()) {
        ++m_idleTicks;
        if (m_idleTicks * kIdlePeriodMs >= kIdleTakeOverMs && m_processingLock.TryLock()) {
            m_idleTicks = 0;
            // Blocks have stopped for long enough, so the idle tick takes over the output data.
            // The next BeginProcess sets the value to true again and takes it back.
            m_processingLock.Set(false);
            m_processingLock.Unlock();
        }
    } else {
        m_idleTicks = 0;
    }

    if (!m_processingLock.Get() && m_processingLock.TryLock()) {
        // Checked again under the lock, because BeginProcess may have claimed the processing
        // between the first test and TryLock.
        if (!m_processingLock.Get()) {
            ApplyPendingRefreshRate();
            // Stands in for the samples that blocks would have counted: 0.05 s, or 2400 samples at
            // 48000 Hz.
            AdvanceOutputDataSync(ToCount(m_sampleRate.GetValue() * 0.05));
            RefreshOutputData();
            if (IsOutputDataPending()) {
                m_outputObjectsPending.store(false, std::memory_order_release);
                if (!PublishOutputObjects(false, false))
                    m_outputObjectsPending.store(true, std::memory_order_release);
            }
        }
        m_processingLock.Unlock();
    }
}

void CAudioPluginInternalsBase::OnPendingChangesTimer()
{
    std::int32_t expected = 1;
    // Takes a pending program change exactly once; the exchange also makes the bank and program
    // stored before it visible here.
    if (m_programChangePending.compare_exchange_strong(expected, 0, std::memory_order_acq_rel))
        SelectProgram(m_bank.load(std::memory_order_relaxed), m_program.load(std::memory_order_relaxed));
    // Applies all steps gathered since the last tick as one selection: from index 4, a sum of +2
    // selects 6 without loading 5.
    const std::int32_t step = m_presetStep.exchange(0, std::memory_order_acq_rel);
    if (step != 0)
        SelectPreset(GetCurrentPresetIndex() + step);
}

} // namespace Corvel::Audio::Plugin
