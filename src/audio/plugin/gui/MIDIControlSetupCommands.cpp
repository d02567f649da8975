/*
 * Ties a control's MIDI setting to the GUI's change listener and opens that control's menu when
 * executed. The constructors register the caller's listener directly on the setting or trigger, so
 * changes reach it without passing through the command, and the destructors take it off again.
 * Execute hands the command itself to the menu, which can store a learner or dialog in it. For a
 * parameter, dialog edits return through a second listener that switches the MIDI default off.
 */
#include "audio/plugin/gui/MIDIControlSetupCommands.h"

#include "core/text/StringFunctions.h"

namespace Corvel::Audio::Plugin {

CMIDIAutomSetupCommand::CMIDIAutomSetupCommand(GUI::IWidget* widget, IMIDICCSetting& setting, const IConstMIDICCMessage* lastMessage,
                                               const DataModel::Objects::IConstParamInfo* paramInfo, Core::ICapture& capture,
                                               Core::ICommand& changeListener, Core::TIValue<bool>* midiDefault,
                                               Core::ICommand* allControls, bool output, IMIDISetupMenu* menu)
    : m_widget(widget), m_setting(setting), m_lastMessage(lastMessage), m_paramInfo(paramInfo), m_capture(capture),
      m_midiDefault(midiDefault), m_output(output), m_changeListener(changeListener), m_allControls(allControls), m_menu(menu)
{
    m_setting.GetChangedEventProvider().AddListener(&m_changeListener);
    // The default is optional. When given, it shares the listener with the setting, so the
    // destructor has to remove both registrations.
    if (m_midiDefault)
        m_midiDefault->GetValueChangedEventProvider().AddListener(&m_changeListener);
}

CMIDIAutomSetupCommand::~CMIDIAutomSetupCommand()
{
    // Must run while the dialog still exists, because it unsubscribes through the dialog's own
    // event provider.
    ReleaseDialog();
    m_learner.reset();
    m_dialog.reset();
    m_setting.GetChangedEventProvider().RemoveListener(&m_changeListener);
    if (m_midiDefault)
        m_midiDefault->GetValueChangedEventProvider().RemoveListener(&m_changeListener);
}

void CMIDIAutomSetupCommand::Execute()
{
    if (m_menu)
        m_menu->ShowParamMenu(*this);
}

void CMIDIAutomSetupCommand::SetSetupDialog(IMIDISetupDialog* dialog)
{
    // The old dialog is unsubscribed before reset deletes it. Passing null only drops the old one.
    ReleaseDialog();
    m_dialog.reset(dialog);
    if (m_dialog)
        m_dialog->GetEventProvider().AddListener(&m_dialogListener);
}

void CMIDIAutomSetupCommand::ReleaseDialog()
{
    if (m_dialog)
        m_dialog->GetEventProvider().RemoveListener(&m_dialogListener);
}

void CMIDIAutomSetupCommand::OnDialogEdit()
{
    if (!m_midiDefault)
        return;
    // The capture encloses the change, so it counts as one complete gesture.
    m_capture.BeginCapture();
    m_midiDefault->SetValue(false);
    m_capture.EndCapture();
}

CMIDITriggerSetupCommand::CMIDITriggerSetupCommand(GUI::IWidget* widget, IMIDIActionTriggerSetting& trigger,
                                                   const IConstMIDICCMessage* lastMessage, const char* name, Core::ICapture& capture,
                                                   Core::ICommand& changeListener, IMIDISetupMenu* menu)
    : m_widget(widget), m_trigger(trigger), m_lastMessage(lastMessage), m_name(Core::OrEmpty(name)), m_capture(capture),
      m_changeListener(changeListener), m_menu(menu)
{
    m_trigger.GetChangedEventProvider().AddListener(&m_changeListener);
}

CMIDITriggerSetupCommand::~CMIDITriggerSetupCommand()
{
    m_learner.reset();
    m_dialog.reset();
    m_trigger.GetChangedEventProvider().RemoveListener(&m_changeListener);
}

void CMIDITriggerSetupCommand::Execute()
{
    if (m_menu)
        m_menu->ShowTriggerMenu(*this);
}

} // namespace Corvel::Audio::Plugin
