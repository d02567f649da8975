#pragma once

// The commands behind a skin's "MIDI setup" entry of one control: executing one pops up that
// control's MIDI menu (learn, unlearn, automation, settings). A command keeps the learner and the
// settings dialog its menu opened, and relays every change of the control's MIDI setting to the
// GUI, so that the skin and the plug-in state follow.

#include "audio/plugin/dialogs/MIDISetupInterfaces.h"
#include "audio/plugin/midi/MIDICCSetting.h"
#include "audio/plugin/midi/TriggerSettings.h"
#include "core/events/Capture.h"
#include "core/events/Command.h"
#include "core/events/Values.h"
#include "datamodel/descriptors/ParamInfo.h"

#include <memory>
#include <string>

namespace Corvel::GUI {
class IWidget;
} // namespace Corvel::GUI

namespace Corvel::Audio::Plugin {

class IConstMIDICCMessage;

class CMIDIAutomSetupCommand;
class CMIDITriggerSetupCommand;

// Shows the MIDI menu of a control at the mouse position.
class IMIDISetupMenu {
public:
    virtual void ShowParamMenu(CMIDIAutomSetupCommand& command) = 0;
    virtual void ShowTriggerMenu(CMIDITriggerSetupCommand& command) = 0;
    virtual ~IMIDISetupMenu() = default;
};

// The MIDI menu of an input or output parameter. Nothing given is owned; all must outlive it.
class CMIDIAutomSetupCommand : public Core::ICommand {
public:
    // lastMessage, midiDefault, allControls and menu may be null.
    CMIDIAutomSetupCommand(GUI::IWidget* widget, IMIDICCSetting& setting, const IConstMIDICCMessage* lastMessage,
                           const DataModel::Objects::IConstParamInfo* paramInfo, Core::ICapture& capture,
                           Core::ICommand& changeListener, Core::TIValue<bool>* midiDefault, Core::ICommand* allControls,
                           bool output, IMIDISetupMenu* menu = nullptr);
    ~CMIDIAutomSetupCommand() override;
    CMIDIAutomSetupCommand(const CMIDIAutomSetupCommand&) = delete;
    CMIDIAutomSetupCommand& operator=(const CMIDIAutomSetupCommand&) = delete;

    void Execute() override;

    // Taken over; a learner or dialog held before is destroyed.
    void SetLearner(IMIDILearner* learner) { m_learner.reset(learner); }
    void SetSetupDialog(IMIDISetupDialog* dialog);
    IMIDILearner* GetLearner() const { return m_learner.get(); }
    IMIDISetupDialog* GetSetupDialog() const { return m_dialog.get(); }

    GUI::IWidget* GetWidget() const { return m_widget; }
    IMIDICCSetting& GetSetting() const { return m_setting; }
    const IConstMIDICCMessage* GetLastMessage() const { return m_lastMessage; }
    const DataModel::Objects::IConstParamInfo* GetParamInfo() const { return m_paramInfo; }
    Core::ICommand* GetAllControlsCommand() const { return m_allControls; }
    Core::TIValue<bool>* GetMIDIDefault() const { return m_midiDefault; }
    Core::ICapture& GetCapture() const { return m_capture; }
    // Expires with the command: a menu that closes later knows whether it may still reach it.
    std::weak_ptr<const void> GetAliveToken() const { return m_alive; }
    bool IsOutput() const { return m_output; }

private:
    // Editing one control's settings stops it from following the global defaults.
    void OnDialogEdit();
    void ReleaseDialog();

    GUI::IWidget* m_widget;
    IMIDICCSetting& m_setting;
    const IConstMIDICCMessage* m_lastMessage;
    const DataModel::Objects::IConstParamInfo* m_paramInfo;
    Core::ICapture& m_capture;
    Core::TIValue<bool>* m_midiDefault;
    bool m_output;
    std::unique_ptr<IMIDILearner> m_learner;
    std::unique_ptr<IMIDISetupDialog> m_dialog;
    Core::ICommand& m_changeListener;
    Core::ICommand* m_allControls;
    IMIDISetupMenu* m_menu;
    std::shared_ptr<const void> m_alive = std::make_shared<int>(0);
    Core::TCommand<CMIDIAutomSetupCommand> m_dialogListener{this, &CMIDIAutomSetupCommand::OnDialogEdit};
};

// The MIDI menu of the "Next Preset" or "Previous Preset" trigger.
class CMIDITriggerSetupCommand : public Core::ICommand {
public:
    CMIDITriggerSetupCommand(GUI::IWidget* widget, IMIDIActionTriggerSetting& trigger, const IConstMIDICCMessage* lastMessage,
                             const char* name, Core::ICapture& capture, Core::ICommand& changeListener,
                             IMIDISetupMenu* menu = nullptr);
    ~CMIDITriggerSetupCommand() override;
    CMIDITriggerSetupCommand(const CMIDITriggerSetupCommand&) = delete;
    CMIDITriggerSetupCommand& operator=(const CMIDITriggerSetupCommand&) = delete;

    void Execute() override;

    void SetLearner(IMIDILearner* learner) { m_learner.reset(learner); }
    void SetSetupDialog(IMIDISetupDialog* dialog) { m_dialog.reset(dialog); }
    IMIDILearner* GetLearner() const { return m_learner.get(); }
    IMIDISetupDialog* GetSetupDialog() const { return m_dialog.get(); }

    GUI::IWidget* GetWidget() const { return m_widget; }
    IMIDIActionTriggerSetting& GetTrigger() const { return m_trigger; }
    const IConstMIDICCMessage* GetLastMessage() const { return m_lastMessage; }
    const char* GetName() const { return m_name.c_str(); }
    Core::ICapture& GetCapture() const { return m_capture; }
    // Expires with the command: a menu that closes later knows whether it may still reach it.
    std::weak_ptr<const void> GetAliveToken() const { return m_alive; }

private:
    GUI::IWidget* m_widget;
    IMIDIActionTriggerSetting& m_trigger;
    const IConstMIDICCMessage* m_lastMessage;
    std::string m_name;
    Core::ICapture& m_capture;
    std::unique_ptr<IMIDILearner> m_learner;
    std::unique_ptr<IMIDISetupDialog> m_dialog;
    Core::ICommand& m_changeListener;
    IMIDISetupMenu* m_menu;
    std::shared_ptr<const void> m_alive = std::make_shared<int>(0);
};

} // namespace Corvel::Audio::Plugin
