#pragma once

// All MIDI settings of one plug-in instance: the CC mapping of every host input parameter
// ("Bypass" first), the CC emission of every output parameter, the two preset-step triggers and
// the last control change received (for the GUI to show and learn from).

#include "audio/dsp/MIDICCMessage.h"
#include "audio/plugin/midi/InputCCSettings.h"
#include "audio/plugin/midi/TriggerSettings.h"
#include "core/events/Events.h"

namespace Corvel::Audio::Plugin {

class IMIDIController {
public:
    virtual const Containers::IVector<IMIDICCSetting>& GetInputSettings() const = 0;
    virtual Containers::IVector<IMIDICCSetting>& GetInputSettings() = 0;
    virtual const Containers::IVector<IMIDICCSetting>& GetOutputSettings() const = 0;
    virtual Containers::IVector<IMIDICCSetting>& GetOutputSettings() = 0;
    virtual const IMIDIActionTriggerSetting& GetNextPresetTrigger() const = 0;
    virtual IMIDIActionTriggerSetting& GetNextPresetTrigger() = 0;
    virtual const IMIDIActionTriggerSetting& GetPreviousPresetTrigger() const = 0;
    virtual IMIDIActionTriggerSetting& GetPreviousPresetTrigger() = 0;
    virtual const IConstMIDICCMessage& GetLastMessage() const = 0;
    virtual ~IMIDIController() = default;
};

// Sized once at construction and never resized: the audio thread walks the settings without a
// lock while other threads change their values through the setters.
class CMIDIController : public virtual IMIDIController {
public:
    // Negative counts count as 0.
    CMIDIController(int inputCount, int outputCount);
    CMIDIController(const CMIDIController&) = delete;
    CMIDIController& operator=(const CMIDIController&) = delete;
    ~CMIDIController() override = default;

    const Containers::IVector<IMIDICCSetting>& GetInputSettings() const override { return m_inputSettings; }
    Containers::IVector<IMIDICCSetting>& GetInputSettings() override { return m_inputSettings; }
    const Containers::IVector<IMIDICCSetting>& GetOutputSettings() const override { return m_outputSettings; }
    Containers::IVector<IMIDICCSetting>& GetOutputSettings() override { return m_outputSettings; }
    const IMIDIActionTriggerSetting& GetNextPresetTrigger() const override { return m_nextPresetTrigger; }
    IMIDIActionTriggerSetting& GetNextPresetTrigger() override { return m_nextPresetTrigger; }
    const IMIDIActionTriggerSetting& GetPreviousPresetTrigger() const override { return m_previousPresetTrigger; }
    IMIDIActionTriggerSetting& GetPreviousPresetTrigger() override { return m_previousPresetTrigger; }
    const IConstMIDICCMessage& GetLastMessage() const override { return m_lastMessage; }

    // For the owner: the concrete collections (the state chunk serializes their storage), the
    // triggers and the message that the audio thread writes.
    CInputMIDICCSettings& GetInputSettingsCollection() { return m_inputSettings; }
    CMIDICCSettings& GetOutputSettingsCollection() { return m_outputSettings; }
    CMIDIActionTriggerSetting& GetNextPresetTriggerSetting() { return m_nextPresetTrigger; }
    CMIDIActionTriggerSetting& GetPreviousPresetTriggerSetting() { return m_previousPresetTrigger; }
    CMIDICCMessage& GetLastMessageObject() { return m_lastMessage; }

    // Notified when a setting or a trigger changes (not for received messages).
    Core::IEventProvider& GetChangedEventProvider() { return m_changed; }

private:
    void OnSettingChanged() { m_changed.Notify(); }

    CInputMIDICCSettings m_inputSettings;
    CMIDICCSettings m_outputSettings;
    CMIDIActionTriggerSetting m_nextPresetTrigger;
    CMIDIActionTriggerSetting m_previousPresetTrigger;
    CMIDICCMessage m_lastMessage;
    System::CMTEventProvider m_changed;
    Core::TCommand<CMIDIController> m_settingChanged{this, &CMIDIController::OnSettingChanged};
    // Removes m_settingChanged from every setting before the settings go.
    struct CListenerGuard {
        CMIDIController* owner = nullptr;
        ~CListenerGuard();
    } m_listenerGuard;
};

// Whether a setting takes part in the mapping of a control change (channel 1..16, number): MIDI
// on, type "CC", channel 0 or equal, same number.
bool IsControlChangeMatch(const IMIDICCSetting& setting, int channel, int controlNumber);
// Same rule for a preset-step trigger (type "CC").
bool IsControlChangeMatch(const IMIDIActionTriggerSetting& trigger, int channel, int controlNumber);

} // namespace Corvel::Audio::Plugin
