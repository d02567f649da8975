/*
 * Builds the two MIDI setup menus, shows one at a time and applies the choice once the menu has
 * closed. Both Show methods begin a capture on the command, then hand the menu and a callback to
 * Present; the callback checks that the command still exists, switches on the chosen position and
 * ends the capture. Those positions tie the AddItem order to the case numbers, so the two must
 * change together. Setup windows are built on first use and stay with the command for later
 * choices.
 */
#include "audio/plugin/gui/menus/MIDISetupMenus.h"

#include "audio/plugin/dialogs/ControlSetupDialogs.h"
#include "audio/plugin/dialogs/MIDILearners.h"
#include "audio/plugin/gui/menus/PluginMenus.h"
#include "core/desktop/Desktop.h"
#include "core/threads/CriticalSection.h"

#include <memory>
#include <utility>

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
    // The cast also gives null for a null holder, so a choice whose window could not be built ends
    // here without effect.
    auto* typed = dynamic_cast<TSetupDialogHolder<TDialog>*>(holder);
    if (!typed)
        return;
    TDialog& dialog = typed->GetDialog();
    if (!dialog.IsCreated()) {
        // Hidden before the window is created, so that it first appears at the mouse position and
        // not wherever creation puts it.
        dialog.Show(false);
        if (!widget || !dialog.CreateInWidget(*widget))
            return;
    }
    dialog.SetTopMost();
    dialog.SetPosition(mouse);
    dialog.Show(true);
}

Platform::WindowHandle OwnerOf(GUI::IWidget* widget) { return widget ? widget->GetParentWindowHandle() : nullptr; }

// What the chosen item of a parameter's menu does.
void ApplyParamChoice(CMIDIAutomSetupCommand& command, int chosen, const Core::C2DPoint& mouse)
{
    const bool output = command.IsOutput();
    IMIDICCSetting& setting = command.GetSetting();
    switch (chosen) {
    case 0:
        // Learn works as a toggle: with a learner active the item is checked, and choosing it
        // again cancels the learning and leaves the setting untouched.
        if (command.GetLearner()) {
            command.SetLearner(nullptr);
            break;
        }
        // The learner is built on the last message, so it is installed when the command has one;
        // the steps below run either way.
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
        // The message and the parameter info are dereferenced inside the lambda, so both are
        // tested first. Capturing by reference works because the holder calls the lambda within
        // its own constructor and does not keep it.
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

// What the chosen item of a trigger's menu does.
void ApplyTriggerChoice(CMIDITriggerSetupCommand& command, int chosen, const Core::C2DPoint& mouse)
{
    // The trigger menu has no automation item, so position 2 is the setup window here, not
    // position 3 as for a parameter. Position -1, nothing chosen, falls through to default.
    IMIDIActionTriggerSetting& trigger = command.GetTrigger();
    switch (chosen) {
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

} // namespace

CMIDISetupMenus::CMIDISetupMenus(IPluginMenuPresenter* presenter) : m_presenter(presenter) {}

// Defined here because the header only forward-declares CPopupMenu, and destroying the unique_ptr
// needs the complete type.
CMIDISetupMenus::~CMIDISetupMenus() = default;

void CMIDISetupMenus::Present(std::unique_ptr<GUI::CPopupMenu> menu, GUI::IWidget* widget, const Core::C2DPoint& mouse,
                              std::function<void(int chosen)> onChosen)
{
    // A menu without an owner window is dropped, as nothing could dismiss it.
    if (m_shownMenu || (!m_presenter && !OwnerOf(widget))) {
        // The callback must run even when no menu appears, since the callers have already begun a
        // capture that it ends.
        onChosen(-1);
        return;
    }
    // Stored before Popup, which returns while the menu is still open and needs it to stay alive.
    // A non-null m_shownMenu also marks a menu as open, which turns away a second one.
    m_shownMenu = std::move(menu);
    // A local presenter is enough: its Popup passes everything on to the menu and keeps nothing
    // itself.
    CPopupMenuPresenter desktop;
    IPluginMenuPresenter* presenter = m_presenter ? m_presenter : &desktop;
    presenter->Popup(*m_shownMenu, OwnerOf(widget), mouse, [this, onChosen = std::move(onChosen)](int chosen) {
        // Taken out of the member first, so m_shownMenu is already null while onChosen runs and
        // the choice can open another menu. The closed menu is deleted after onChosen returns.
        const std::unique_ptr<GUI::CPopupMenu> closed = std::move(m_shownMenu);
        onChosen(chosen);
    });
}

void CMIDISetupMenus::ShowParamMenu(CMIDIAutomSetupCommand& command)
{
    const bool output = command.IsOutput();
    auto menu = std::make_unique<GUI::CPopupMenu>();
    menu->AddItem("MIDI Learn", nullptr);
    menu->AddItem("MIDI Unlearn", nullptr);
    menu->AddItem(output ? "Enable Automation Output" : "Enable Automation", nullptr);
    menu->AddItem(output ? "Control Output Settings..." : "Control Settings...", nullptr);
    menu->AddItem(output ? "All Controls Output Settings..." : "All Controls Settings...", nullptr);
    menu->SetItemChecked(0, command.GetLearner() != nullptr);
    menu->SetItemChecked(2, command.GetSetting().IsAutomationEnabled());
    // For an input control the item still shows its check mark but cannot be chosen.
    menu->SetItemEnabled(2, output);
    // Read before the menu opens and kept in the callback, so the setup window appears where the
    // menu was requested, not where the mouse is when an item is picked.
    Core::C2DPoint mouse;
    System::GetCursorPosition(mouse);
    command.GetCapture().BeginCapture();
    // The command is captured by reference and may die while the menu is open, so the token is
    // tested before anything touches it. EndCapture is skipped in that case too, as the capture is
    // reached through the command.
    Present(std::move(menu), command.GetWidget(), mouse, [&command, alive = command.GetAliveToken(), mouse](int chosen) {
        if (alive.expired())
            return; // its control went with the skin while the menu was up
        ApplyParamChoice(command, chosen, mouse);
        command.GetCapture().EndCapture();
    });
}

void CMIDISetupMenus::ShowTriggerMenu(CMIDITriggerSetupCommand& command)
{
    auto menu = std::make_unique<GUI::CPopupMenu>();
    menu->AddItem("MIDI Learn", nullptr);
    menu->AddItem("MIDI Unlearn", nullptr);
    menu->AddItem("Control Settings...", nullptr);
    menu->SetItemChecked(0, command.GetLearner() != nullptr);
    Core::C2DPoint mouse;
    System::GetCursorPosition(mouse);
    // Begun before Present, which may call the callback before it returns.
    command.GetCapture().BeginCapture();
    Present(std::move(menu), command.GetWidget(), mouse, [&command, alive = command.GetAliveToken(), mouse](int chosen) {
        if (alive.expired())
            return;
        ApplyTriggerChoice(command, chosen, mouse);
        command.GetCapture().EndCapture();
    });
}

} // namespace Corvel::Audio::Plugin
