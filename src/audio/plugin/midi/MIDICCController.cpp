/*
 * Joins the change events of the settings and triggers into one, and decides which control changes
 * a mapping accepts. The constructor adds a single command as listener everywhere; a guard removes
 * it again at destruction.
 */
#include "audio/plugin/midi/MIDICCController.h"

namespace Corvel::Audio::Plugin {

CMIDIController::CMIDIController(int inputCount, int outputCount)
    : m_inputSettings(inputCount > 0 ? inputCount : 0), m_outputSettings(outputCount > 0 ? outputCount : 0)
{
    for (int i = 0; i < m_inputSettings.GetCount(); ++i)
        m_inputSettings[i].GetChangedEventProvider().AddListener(m_settingChanged);
    for (int i = 0; i < m_outputSettings.GetCount(); ++i)
        m_outputSettings[i].GetChangedEventProvider().AddListener(m_settingChanged);
    m_nextPresetTrigger.GetChangedEventProvider().AddListener(m_settingChanged);
    m_previousPresetTrigger.GetChangedEventProvider().AddListener(m_settingChanged);
    // From here on the guard has registrations to undo; with a null owner its destructor does
    // nothing.
    m_listenerGuard.owner = this;
}

CMIDIController::CListenerGuard::~CListenerGuard()
{
    if (!owner)
        return;
    // The guard is the last member, so it is destroyed first, while the settings, triggers and
    // command it uses still exist.
    Core::ICommand* command = &owner->m_settingChanged;
    for (int i = 0; i < owner->m_inputSettings.GetCount(); ++i)
        owner->m_inputSettings[i].GetChangedEventProvider().RemoveListener(command);
    for (int i = 0; i < owner->m_outputSettings.GetCount(); ++i)
        owner->m_outputSettings[i].GetChangedEventProvider().RemoveListener(command);
    owner->m_nextPresetTrigger.GetChangedEventProvider().RemoveListener(command);
    owner->m_previousPresetTrigger.GetChangedEventProvider().RemoveListener(command);
}

bool IsControlChangeMatch(const IMIDICCSetting& setting, int channel, int controlNumber)
{
    if (!setting.IsMIDIEnabled() || setting.GetType() != kMIDICCTypeCC)
        return false;
    // Channel 0 accepts every channel: a setting with channel 0 and number 7 matches number 7 on
    // channel 5, one with channel 2 does not.
    const int settingChannel = setting.GetChannel();
    return (settingChannel == 0 || settingChannel == channel) && setting.GetControlNumber() == controlNumber;
}

bool IsControlChangeMatch(const IMIDIActionTriggerSetting& trigger, int channel, int controlNumber)
{
    // The trigger has its own type constant, so the two overloads must not share one.
    if (!trigger.IsMIDIEnabled() || trigger.GetType() != kMIDITriggerTypeCC)
        return false;
    const int triggerChannel = trigger.GetChannel();
    return (triggerChannel == 0 || triggerChannel == channel) && trigger.GetControlNumber() == controlNumber;
}

} // namespace Corvel::Audio::Plugin
