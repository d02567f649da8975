#include "audio/plugin/dialogs/MIDILearners.h"

namespace Corvel::Audio::Plugin {

template <class TSetting>
TMIDISettingLearner<TSetting>::TMIDISettingLearner(const IConstMIDICCMessage& message, TSetting& setting, bool enabled)
    : m_message(message), m_setting(setting), m_listener(this, &TMIDISettingLearner::OnMessageChanged), m_enabled(enabled)
{
    m_message.GetChangedEventProvider().AddListener(&m_listener);
}

template <class TSetting>
TMIDISettingLearner<TSetting>::~TMIDISettingLearner()
{
    m_message.GetChangedEventProvider().RemoveListener(&m_listener);
}

template <class TSetting>
void TMIDISettingLearner<TSetting>::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    m_enabledChanged.Notify();
}

template <class TSetting>
void TMIDISettingLearner<TSetting>::OnMessageChanged()
{
    if (!m_enabled)
        return;
    // Type 0 is "CC" for both kinds of setting; a note mapping becomes a control change. The
    // numbers go in as the message reports them: the setting decides what it keeps.
    m_setting.SetType(0);
    m_setting.SetControlNumber(m_message.GetControlNumber());
    m_setting.SetChannel(m_message.GetChannel());
}

template class TMIDISettingLearner<IMIDICCSetting>;
template class TMIDISettingLearner<IMIDIActionTriggerSetting>;

} // namespace Corvel::Audio::Plugin
