// The MIDI CC part of the plug-in internals.

#include "audio/plugin/midi/PluginMIDIControl.h"

#include "audio/dsp/MIDIMessageFields.h"
#include "audio/plugin/midi/ControlValue.h"
#include "math/VectorSerializers.h"

#include <algorithm>
#include <cstring>

namespace Corvel::Audio::Plugin {

using namespace DataModel::Objects;

namespace {

// The accepted range for a stored channel: -1 turns program changes off, 0 accepts them on every
// channel, and a higher number must equal the channel of the event.
constexpr int kMinProgramChangeChannel = -1;
constexpr int kMaxProgramChangeChannel = 16;

// Takes the values from a default-constructed setting, so the defaults are defined in one place,
// and passes them through the setters so that the trigger object itself stays the same.
void ResetTrigger(IMIDIActionTriggerSetting& trigger)
{
    const CMIDIActionTriggerSetting defaults;
    trigger.SetMIDIEnabled(defaults.IsMIDIEnabled());
    trigger.SetType(defaults.GetType());
    trigger.SetChannel(defaults.GetChannel());
    trigger.SetControlNumber(defaults.GetControlNumber());
}

} // namespace

// The two vectors are sized once from the descriptor counts, and later indexes are checked against
// these sizes. A countdown of 0 means no capture is held; -1 can equal no value from 0 to 127, so
// the first value of each output is sent. The default listeners are not attached here but in
// ListenToDefaults.
CPluginMIDIControl::CPluginMIDIControl(const DSP::IConstParamInfos& inputParams, const DSP::IConstParamInfos& outputParams,
                                       CAudioPluginDefaultSettings& defaults, CPluginPresets& presets,
                                       const CPluginMessageLog& log)
    : m_inputParamsInfo(inputParams)
    , m_outputParamsInfo(outputParams)
    , m_defaults(defaults)
    , m_presets(presets)
    , m_log(log)
    , m_midiController(inputParams.GetCount(), outputParams.GetCount())
    , m_captureCountdowns(static_cast<std::size_t>(inputParams.GetCount()), 0)
    , m_lastOutputCCValues(static_cast<std::size_t>(outputParams.GetCount()), -1)
{
}

// The listeners call back into this object, so they have to be detached before it goes. The
// pointers are null when ListenToDefaults was never called.
CPluginMIDIControl::~CPluginMIDIControl()
{
    if (m_defaultInputCCListener)
        m_defaults.GetInputCCSettingsChangedEventProvider().RemoveListener(m_defaultInputCCListener, true);
    if (m_defaultOutputCCListener)
        m_defaults.GetOutputCCSettingsChangedEventProvider().RemoveListener(m_defaultOutputCCListener, true);
}

// The listener stays attached even while the plug-in has its own mapping; the flag is checked at
// each change, so switching back to the defaults needs no new registration.
void CPluginMIDIControl::OnDefaultInputCCChanged()
{
    if (m_useDefaultMIDIInput.GetValue())
        m_defaults.GetInputCCSettings(m_midiController.GetInputSettings());
}

void CPluginMIDIControl::OnDefaultOutputCCChanged()
{
    if (m_useDefaultMIDIOutput.GetValue())
        m_defaults.GetOutputCCSettings(m_midiController.GetOutputSettings());
}

// Call at most once: a second call would overwrite the pointers, and the destructor could no
// longer remove the first pair of listeners.
void CPluginMIDIControl::ListenToDefaults()
{
    m_defaultInputCCListener = new Core::TCommand<CPluginMIDIControl>(this, &CPluginMIDIControl::OnDefaultInputCCChanged);
    m_defaults.GetInputCCSettingsChangedEventProvider().AddListener(m_defaultInputCCListener);
    m_defaultOutputCCListener = new Core::TCommand<CPluginMIDIControl>(this, &CPluginMIDIControl::OnDefaultOutputCCChanged);
    m_defaults.GetOutputCCSettingsChangedEventProvider().AddListener(m_defaultOutputCCListener);
}

// Copies the defaults without looking at the two "use default" flags, unlike the listener methods.
void CPluginMIDIControl::ApplyDefaultCCSettings()
{
    m_defaults.GetInputCCSettings(m_midiController.GetInputSettings());
    m_defaults.GetOutputCCSettings(m_midiController.GetOutputSettings());
}

// Scales the 7-bit value to a control position from 0 to 1, so 64 becomes about 0.504, and lets
// the setting's curve and range turn it into a parameter value. An index without descriptor or
// setting gives 0.0.
double CPluginMIDIControl::MIDIValueToParam(int index, int value) const
{
    const IConstParamInfo* info = m_inputParamsInfo.GetItem(index);
    const IMIDICCSetting* setting = m_midiController.GetInputSettings().GetItem(index);
    if (!info || !setting)
        return 0.0;
    return ControlValueToParamValue(*info, *setting, value * (1.0 / 127.0));
}

// Two independent steps. The first collects bank select and program change for the pending-changes
// tick and works without parameter objects; the second applies control changes to mapped
// parameters and preset triggers. An event can pass through both, as a bank select may also be
// mapped to a parameter.
bool CPluginMIDIControl::ProcessMIDIEvent(const MIDI::IConstMIDIEvent& event, CLastMIDIMessage& out)
{
    const int type = MIDI::GetMessageType(event);
    const int channel = MIDI::GetChannel(event);
    const int data1 = MIDI::GetData1(event);
    const int data2 = MIDI::GetData2(event);

    const int programChannel = m_programChangeChannel.GetValue();
    if (programChannel != -1 && (programChannel == 0 || programChannel == channel)) {
        if (type == MIDI::kControlChange) {
            m_programChangePending.exchange(0, std::memory_order_acq_rel);
            // Controllers 0 and 32 are the MIDI bank select pair, high and low part. Each is just
            // remembered here; the bank takes effect with the next program change.
            if (data1 == 0) {
                m_bankMSB = data2;
                m_bankChanged.exchange(1, std::memory_order_acq_rel);
            } else if (data1 == 32) {
                m_bankLSB = data2;
                m_bankChanged.exchange(1, std::memory_order_acq_rel);
            }
        } else if (type == MIDI::kProgramChange) {
            // Stored before the pending flag is raised below. The release order of that exchange
            // makes this relaxed store visible to the thread that takes the flag.
            m_program.store(data1, std::memory_order_relaxed);
            std::int32_t expected = 1;
            // Clears the flag and enters in one step, so a program change with no bank select
            // since the last one leaves the current bank alone.
            if (m_bankChanged.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
                int bank = -1;
                // Both halves combine as 7-bit digits: high 1 and low 2 give 1 * 128 + 2 = 130. A
                // single half is used as the bank number unscaled, so high 1 alone gives bank 1.
                if (m_bankMSB >= 0 && m_bankLSB >= 0)
                    bank = m_bankMSB * 128 + m_bankLSB;
                else if (m_bankMSB >= 0)
                    bank = m_bankMSB;
                else if (m_bankLSB >= 0)
                    bank = m_bankLSB;
                m_presets.StoreCurrentBank(bank);
                // Both halves are forgotten, so a later bank select that sends one half is not
                // combined with an old other half.
                m_bankMSB = -1;
                m_bankLSB = -1;
            }
            // Raised last, after the program and the bank are stored, because the tick may act as
            // soon as it sees the flag.
            m_programChangePending.exchange(1, std::memory_order_acq_rel);
        }
    }

    if (!m_inputParams || type != MIDI::kControlChange)
        return false;
    // Filled for every control change, whether or not a setting matches it, so the last message
    // also shows unmapped controllers.
    out.channel = channel;
    out.controlNumber = data1;
    out.value = data2;

    const Containers::IVector<IMIDICCSetting>& settings = m_midiController.GetInputSettings();
    // The smaller count keeps i within m_captureCountdowns even if the settings list is longer.
    const int count = std::min(settings.GetCount(), static_cast<int>(m_captureCountdowns.size()));
    // There is no break after a match: one controller may drive several parameters.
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
        // Each further message restarts the countdown, so the capture lasts until the controller
        // has been quiet for the release time. The release length must be positive, since
        // UpdateCaptures skips countdowns of zero.
        m_captureCountdowns[static_cast<std::size_t>(i)] = m_captureReleaseSamples;
    }
    // Steps add up until the tick takes them: two "next" and one "previous" in between give +1.
    if (IsControlChangeMatch(m_midiController.GetNextPresetTrigger(), channel, data1))
        m_presetStep.fetch_add(1, std::memory_order_acq_rel);
    if (IsControlChangeMatch(m_midiController.GetPreviousPresetTrigger(), channel, data1))
        m_presetStep.fetch_sub(1, std::memory_order_acq_rel);
    return true;
}

void CPluginMIDIControl::PublishLastMIDIMessage(const CLastMIDIMessage& message)
{
    m_midiController.GetLastMessageObject().SetMessage(
        MIDICCMessageData{message.channel, message.controlNumber, message.value}, true);
}

// Counts in whole blocks. With a release of 1000 samples and blocks of 512, the countdown goes to
// 488 and then -24, so the capture ends in the second block. Finished countdowns stay at or below
// zero and are skipped, which makes EndCapture run once per countdown.
void CPluginMIDIControl::UpdateCaptures(int sampleCount)
{
    for (std::size_t i = 0; i < m_captureCountdowns.size(); ++i) {
        std::int32_t& countdown = m_captureCountdowns[i];
        if (countdown <= 0)
            continue;
        countdown -= sampleCount;
        if (countdown <= 0 && m_inputParams) {
            if (ICaptureParam* param = m_inputParams->GetItem(static_cast<int>(i)))
                param->EndCapture();
        }
    }
}

// Turns the current output value into a control position, then into 0 to 127, and builds an event
// if that number differs from the last one sent. On false the event is left untouched.
bool CPluginMIDIControl::GetOutputParamMIDIEvent(int index, MIDI::IMIDIEvent& event, const DSP::IFilter* filter)
{
    const IMIDICCSetting* setting = m_midiController.GetOutputSettings().GetItem(index);
    if (!setting || !setting->IsMIDIEnabled() || !filter || index < 0 ||
        index >= static_cast<int>(m_lastOutputCCValues.size()))
        return false;
    const Containers::IConstValueVector<double>& values = filter->GetOutputParamsValues();
    const IConstParamInfo* info = m_outputParamsInfo.GetItem(index);
    if (!info || index >= values.GetCount())
        return false;
    const double position = ParamValueToControlValue(*info, *setting, values.GetValue(index));
    // Adding 0.5 before the cast rounds to the nearest step: position 0.5 gives 63.5 + 0.5 = 64. A
    // position of 1 gives 127.5, which truncates to 127, and the minimum keeps larger positions
    // from exceeding that.
    const int value = static_cast<int>(std::min(position * 127.0, 127.0) + 0.5);
    // Compared after rounding, so movements smaller than one MIDI step send nothing.
    if (value == m_lastOutputCCValues[static_cast<std::size_t>(index)])
        return false;
    m_lastOutputCCValues[static_cast<std::size_t>(index)] = value;
    event.SetSize(3);
    if (unsigned char* data = event.GetData()) {
        // 0xB0 is the control change status byte. It must be in place before the setters below
        // fill in the channel and the data bytes.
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

void CPluginMIDIControl::ResetOutputCCValues()
{
    std::fill(m_lastOutputCCValues.begin(), m_lastOutputCCValues.end(), -1);
}

bool CPluginMIDIControl::TakeProgramChange(int& program)
{
    // Exchanging 1 for 0 hands each request out once. If several program changes arrive between
    // two ticks, the last program wins. The acquire side pairs with the exchange in
    // ProcessMIDIEvent, so the relaxed load below sees the matching program.
    std::int32_t expected = 1;
    if (!m_programChangePending.compare_exchange_strong(expected, 0, std::memory_order_acq_rel))
        return false;
    program = m_program.load(std::memory_order_relaxed);
    return true;
}

// A settings list is written only while the plug-in does not follow the defaults; otherwise the
// flag alone is stored, and ReadSettings fetches the defaults valid at load time.
bool CPluginMIDIControl::WriteSettings(Serialization::IWriteDataStream& stream, bool withProgramChange)
{
    CMIDIController& midi = m_midiController;
    const bool inputDefault = m_useDefaultMIDIInput.GetValue();
    bool ok = stream.WriteBool("MIDIInputDefault", inputDefault);
    if (!inputDefault) {
        Serialization::TVectorSerializer settings(&midi.GetInputSettingsCollection().GetStorage(), kStateCCSettingItemName);
        ok = stream.WriteObject("MIDIInputSettings", settings) && ok;
    }
    const bool outputDefault = m_useDefaultMIDIOutput.GetValue();
    ok = stream.WriteBool("MIDIOutputDefault", outputDefault) && ok;
    if (!outputDefault) {
        Serialization::TVectorSerializer settings(&midi.GetOutputSettingsCollection().GetStorage(), kStateCCSettingItemName);
        ok = stream.WriteObject("MIDIOutputSettings", settings) && ok;
    }
    if (withProgramChange) {
        stream.WriteInt("MIDIProgramChangeChannel", m_programChangeChannel.GetValue());
        stream.WriteObject("MIDINextPresetSetting", midi.GetNextPresetTriggerSetting());
        stream.WriteObject("MIDIPrevPresetSetting", midi.GetPreviousPresetTriggerSetting());
    }
    return ok;
}

void CPluginMIDIControl::ReadSettings(const Serialization::IReadDataStream& stream, bool withProgramChange,
                                      bool defaultProgramChannel)
{
    const bool incremental = stream.IsIncremental();

    bool inputDefault = m_useDefaultMIDIInput.GetValue();
    // After a failed read the flag is taken from the current value again, so nothing depends on
    // what the read left in the variable.
    if (!stream.ReadBool("MIDIInputDefault", inputDefault))
        inputDefault = m_useDefaultMIDIInput.GetValue();
    // Set before the settings are filled, so a change of the defaults arriving later is judged by
    // the new flag.
    m_useDefaultMIDIInput.SetValue(inputDefault);
    if (inputDefault) {
        m_defaults.GetInputCCSettings(m_midiController.GetInputSettings());
    } else {
        Serialization::TVectorDeSerializer settings(&m_midiController.GetInputSettingsCollection().GetStorage(),
                                                    kStateCCSettingItemName);
        stream.ReadObject("MIDIInputSettings", settings);
    }
    bool outputDefault = m_useDefaultMIDIOutput.GetValue();
    if (!stream.ReadBool("MIDIOutputDefault", outputDefault))
        outputDefault = m_useDefaultMIDIOutput.GetValue();
    m_useDefaultMIDIOutput.SetValue(outputDefault);
    if (outputDefault) {
        m_defaults.GetOutputCCSettings(m_midiController.GetOutputSettings());
    } else {
        Serialization::TVectorDeSerializer settings(&m_midiController.GetOutputSettingsCollection().GetStorage(),
                                                    kStateCCSettingItemName);
        stream.ReadObject("MIDIOutputSettings", settings);
    }

    if (!withProgramChange)
        return;
    int channel = m_programChangeChannel.GetValue();
    // Three outcomes: a valid entry is used, an out-of-range one such as 17 is logged and the
    // current channel kept, and a missing one takes the default channel if the stream is complete
    // and the caller asked for it.
    if (stream.ReadInt("MIDIProgramChangeChannel", channel)) {
        if (channel < kMinProgramChangeChannel || channel > kMaxProgramChangeChannel) {
            Core::CCharString message;
            message.Format("Error: the stored program change channel %d is not a MIDI channel; the current one is kept.",
                           channel);
            m_log.Log(Core::IMessageLog::kError, message.GetString());
            channel = m_programChangeChannel.GetValue();
        }
    } else if (!incremental && defaultProgramChannel) {
        channel = m_defaults.GetProgramChangeChannel();
    }
    m_programChangeChannel.SetValue(channel);
    // The read comes first in the condition, so it runs for incremental streams too. A complete
    // stream that lacks the trigger resets it, so no mapping from the previous state remains; an
    // incremental one leaves it as it is.
    if (!stream.ReadObject("MIDINextPresetSetting", m_midiController.GetNextPresetTriggerSetting()) && !incremental)
        ResetTrigger(m_midiController.GetNextPresetTriggerSetting());
    if (!stream.ReadObject("MIDIPrevPresetSetting", m_midiController.GetPreviousPresetTriggerSetting()) && !incremental)
        ResetTrigger(m_midiController.GetPreviousPresetTriggerSetting());
}

} // namespace Corvel::Audio::Plugin
