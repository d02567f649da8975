#include "audio/plugin/gui/menus/MIDISetupMenus.h"

#include "audio/plugin/dialogs/ControlSetupDialogs.h"
#include "audio/plugin/dialogs/MIDILearners.h"
#include "audio/plugin/gui/menus/PluginMenus.h"
#include "core/desktop/Desktop.h"
#include "core/threads/CriticalSection.h"

#include <memory>

namespace Corvel::Audio::Plugin {

namespace {

// A control's setup window as the command keeps it: the window and the lock its gestures hold.
template <class TDialog>
class TSetupDialogHolder : public IMIDISetupDialog {
public:
    // make builds the dialog on the holder's lock.
    template <class F>
    explicit TSetupDialogHolder(F make) : m_dialog(make(m_lock))
    {
    }
    Core::IEventProvider& GetEventProvider() override { return m_dialog->GetEditEventProvider(); }
    TDialog& GetDialog() { return *m_dialog; }

private:
    System::CCriticalSection m_lock; // before the dialog that refers to it
    std::unique_ptr<TDialog> m_dialog;
};

template <class TDialog>
void ShowSetupDialog(IMIDISetupDialog* holder, GUI::IWidget* widget, const Core::C2DPoint& mouse)
{
    auto* typed = dynamic_cast<TSetupDialogHolder<TDialog>*>(holder);
    if (!typed)
        return;
    TDialog& dialog = typed->GetDialog();
    if (!dialog.IsCreated()) {
        dialog.Show(false);
        if (!widget || !dialog.CreateInWidget(*widget))
            return;
    }
    dialog.SetTopMost();
    dialog.SetPosition(mouse);
    dialog.Show(true);
}

Platform::WindowHandle OwnerOf(GUI::IWidget* widget) { return widget ? widget->GetParentWindowHandle() : nullptr; }

// Shows the menu; a menu without an owner window is dropped, as nothing could dismiss it.
int Present(IPluginMenuPresenter* presenter, GUI::CPopupMenu& menu, GUI::IWidget* widget, const Core::C2DPoint& mouse)
{
    if (presenter)
        return presenter->Popup(menu, OwnerOf(widget), mouse);
    if (!OwnerOf(widget))
        return -1;
    return menu.Popup(OwnerOf(widget), mouse);
}

// BeginCapture and EndCapture around the whole menu.
class CGesture {
public:
    explicit CGesture(Core::ICapture& capture) : m_capture(capture) { m_capture.BeginCapture(); }
    ~CGesture() { m_capture.EndCapture(); }
    CGesture(const CGesture&) = delete;
    CGesture& operator=(const CGesture&) = delete;

private:
    Core::ICapture& m_capture;
};

} // namespace

void CMIDISetupMenus::ShowParamMenu(CMIDIAutomSetupCommand& command)
{
    CGesture gesture(command.GetCapture());
    const bool output = command.IsOutput();
    IMIDICCSetting& setting = command.GetSetting();
    GUI::CPopupMenu menu;
    menu.AddItem("MIDI Learn", nullptr);
    menu.AddItem("MIDI Unlearn", nullptr);
    menu.AddItem(output ? "Enable Automation Output" : "Enable Automation", nullptr);
    menu.AddItem(output ? "Control Output Settings..." : "Control Settings...", nullptr);
    menu.AddItem(output ? "All Controls Output Settings..." : "All Controls Settings...", nullptr);
    menu.SetItemChecked(0, command.GetLearner() != nullptr);
    menu.SetItemChecked(2, setting.IsAutomationEnabled());
    menu.SetItemEnabled(2, output);
    Core::C2DPoint mouse;
    System::GetCursorPosition(mouse);
    switch (Present(m_presenter, menu, command.GetWidget(), mouse)) {
    case 0:
        if (command.GetLearner()) {
            command.SetLearner(nullptr);
            break;
        }
        if (const IConstMIDICCMessage* message = command.GetLastMessage())
            command.SetLearner(new CMIDILearner(*message, setting, true));
        if (Core::TIValue<bool>* midiDefault = command.GetMIDIDefault())
            midiDefault->SetValue(false);
        setting.SetMIDIEnabled(true);
        break;
    case 1:
        command.SetLearner(nullptr);
        setting.SetMIDIEnabled(false);
        break;
    case 2:
        if (Core::TIValue<bool>* midiDefault = command.GetMIDIDefault())
            midiDefault->SetValue(false);
        setting.SetAutomationEnabled(!setting.IsAutomationEnabled());
        break;
    case 3:
        if (!command.GetSetupDialog() && command.GetLastMessage() && command.GetParamInfo())
            command.SetSetupDialog(new TSetupDialogHolder<CGUIControlSetupDialog>([&](Core::ILock& lock) {
                return new CGUIControlSetupDialog(setting, *command.GetLastMessage(), *command.GetParamInfo(), lock, output);
            }));
        ShowSetupDialog<CGUIControlSetupDialog>(command.GetSetupDialog(), command.GetWidget(), mouse);
        break;
    case 4:
        if (Core::ICommand* all = command.GetAllControlsCommand())
            all->Execute();
        break;
    default:
        break;
    }
}

void CMIDISetupMenus::ShowTriggerMenu(CMIDITriggerSetupCommand& command)
{
    CGesture gesture(command.GetCapture());
    IMIDIActionTriggerSetting& trigger = command.GetTrigger();
    GUI::CPopupMenu menu;
    menu.AddItem("MIDI Learn", nullptr);
    menu.AddItem("MIDI Unlearn", nullptr);
    menu.AddItem("Control Settings...", nullptr);
    menu.SetItemChecked(0, command.GetLearner() != nullptr);
    Core::C2DPoint mouse;
    System::GetCursorPosition(mouse);
    switch (Present(m_presenter, menu, command.GetWidget(), mouse)) {
    case 0:
        if (command.GetLearner()) {
            command.SetLearner(nullptr);
            break;
        }
        if (const IConstMIDICCMessage* message = command.GetLastMessage())
            command.SetLearner(new CMIDITriggerLearner(*message, trigger, true));
        trigger.SetMIDIEnabled(true);
        break;
    case 1:
        command.SetLearner(nullptr);
        trigger.SetMIDIEnabled(false);
        break;
    case 2:
        if (!command.GetSetupDialog() && command.GetLastMessage())
            command.SetSetupDialog(new TSetupDialogHolder<CGUIActionTriggerSetupDialog>([&](Core::ILock& lock) {
                return new CGUIActionTriggerSetupDialog(trigger, *command.GetLastMessage(), command.GetName(), lock);
            }));
        ShowSetupDialog<CGUIActionTriggerSetupDialog>(command.GetSetupDialog(), command.GetWidget(), mouse);
        break;
    default:
        break;
    }
}

} // namespace Corvel::Audio::Plugin
