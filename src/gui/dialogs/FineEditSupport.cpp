/*
 * Helpers for a popup that holds one edit box. FillWithEditBox creates and lays out the box,
 * ListenForClose ties its events to the caller's close commands, and DestroyWhenFocusLeft queues
 * the popup's destruction.
 */
#include "gui/dialogs/FineEditSupport.h"

#include "gui/layout/WidgetLayoutCell.h"
#include "gui/windows/WindowTable.h"

namespace Corvel::DataModel::GUIWidgets {

namespace {

class CDestroyCommand : public Core::ICommand {
public:
    explicit CDestroyCommand(GUI::IWindow& window) : m_window(window) {}
    void Execute() override { m_window.Destroy(); }

private:
    GUI::IWindow& m_window;
};

} // namespace

bool HasFocusWithin(GUI::WindowHandle window)
{
    const GUI::WindowHandle focus = GUI::Windows::GetFocus();
    // Only a top-level handle can match: a child's handle gives false even while that child has
    // the focus.
    return window != nullptr && focus != nullptr && GUI::Windows::GetTopLevelWindow(focus) == window;
}

// Focus is tested when this is called, not when the command runs: focus that returns in between
// does not stop the destruction.
void DestroyWhenFocusLeft(GUI::IWindow& popup)
{
    if (!popup.IsCreated() || popup.HasFocus() || HasFocusWithin(popup.GetHandle()))
        return;
    // The invoker drops what is pending when the window or its object goes.
    popup.GetThreadInvoker().InvokeAsync(new CDestroyCommand(popup), true);
}

bool FillWithEditBox(GUI::IWidget& client, GUI::Widgets::CTextEditBoxBase& box)
{
    {
        GUI::CWidgetLayoutCell content(client, 0, 0, 2, GUI::Layout::kLayoutRow);
        content.SetAutoWidth(true);
        content.SetAutoHeight(true);
        if (!box.CreateInWidget(client))
            return false;
        box.SelectAll();
        content.AddCell(new GUI::CWidgetLayoutCell(box, 0, 0, 0, GUI::Layout::kLayoutColumn), GUI::Layout::CLayoutOptions(), true);
        content.Relayout();
    }
    // Reached only after the box exists and is laid out; a failed creation leaves the focus
    // untouched.
    box.SetFocus(true);
    return true;
}

void ListenForClose(GUI::IWindow& popup, GUI::Widgets::CTextEditBoxBase& box, Core::ICommand& closeNow,
                    Core::ICommand& closeWhenInactive)
{
    // Enter and a following focus loss can both run closeNow, unless listening stopped in between.
    box.GetFocusChangedEventProvider().AddListener(&closeNow);
    box.GetEnterEventProvider().AddListener(&closeNow);
    popup.GetFocusChangedEventProvider().AddListener(&closeWhenInactive);
}

void StopListeningForClose(GUI::IWindow& popup, GUI::Widgets::CTextEditBoxBase& box, Core::ICommand& closeNow,
                           Core::ICommand& closeWhenInactive)
{
    // Listeners are matched by address, so pass the same command objects as to ListenForClose.
    box.GetFocusChangedEventProvider().RemoveListener(&closeNow);
    box.GetEnterEventProvider().RemoveListener(&closeNow);
    popup.GetFocusChangedEventProvider().RemoveListener(&closeWhenInactive);
}

} // namespace Corvel::DataModel::GUIWidgets
