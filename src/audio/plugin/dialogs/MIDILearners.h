#pragma once

// Learning a MIDI mapping by example: while a learner is enabled, every change of the watched
// control change message turns its setting into a control-change mapping on that message's
// channel and controller number. The message given is the GUI-side view of the plug-in's last
// received control change, so learners run on the GUI thread and lock nothing.

#include "audio/dsp/MIDICCMessage.h"
#include "audio/plugin/dialogs/MIDISetupInterfaces.h"
#include "audio/plugin/midi/MIDICCSetting.h"
#include "audio/plugin/midi/TriggerSettings.h"
#include "core/events/Command.h"
#include "core/events/Enable.h"

namespace Corvel::Audio::Plugin {

// One implementation for both kinds of setting: they share the operations a learner calls.
template <class TSetting>
class TMIDISettingLearner : public virtual Core::IEnable, public virtual IMIDILearner {
public:
    // The message and the setting must outlive the learner. Nothing is written at construction.
    TMIDISettingLearner(const IConstMIDICCMessage& message, TSetting& setting, bool enabled = false);
    ~TMIDISettingLearner() override;
    TMIDISettingLearner(const TMIDISettingLearner&) = delete;
    TMIDISettingLearner& operator=(const TMIDISettingLearner&) = delete;

    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider& GetEnabledChangedEventProvider() const override { return m_enabledChanged; }
    // A message received before enabling is not applied: only the next change is.
    void SetEnabled(bool enabled) override;

    TSetting& GetSetting() const { return m_setting; }

private:
    void OnMessageChanged();

    const IConstMIDICCMessage& m_message;
    TSetting& m_setting;
    Core::TCommand<TMIDISettingLearner> m_listener;
    bool m_enabled;
    mutable Core::CEventProvider m_enabledChanged;
};

extern template class TMIDISettingLearner<IMIDICCSetting>;
extern template class TMIDISettingLearner<IMIDIActionTriggerSetting>;

// Learns the mapping of one plug-in parameter.
class CMIDILearner final : public TMIDISettingLearner<IMIDICCSetting> {
public:
    using TMIDISettingLearner::TMIDISettingLearner;
};

// Learns the message of one action trigger (the preset steps).
class CMIDITriggerLearner final : public TMIDISettingLearner<IMIDIActionTriggerSetting> {
public:
    using TMIDISettingLearner::TMIDISettingLearner;
};

} // namespace Corvel::Audio::Plugin
