/*
 * Closes a popup once the keyboard focus has moved out of it, by queuing the destruction instead
 * of running it inside the caller.
 */
#include "gui/FineEditSupport.h"

#include "gui/WindowTable.h"

namespace Corvel::DataModel::GUIWidgets {

namespace {

class CDestroyCommand : public Core::ICommand {
public:
    explicit CDestroyCommand(GUI::IWindow& window) : m_window(window) {}
    void Execute() override { m_window.Destroy(); }

private:
    // Not owned; the window must still exist when the command runs.
    GUI::IWindow& m_window;
};

} // namespace

bool HasFocusWithin(GUI::WindowHandle window)
{
    const GUI::WindowHandle focus = GUI::Windows::GetFocus();
    // Focus on a child counts, since its top-level window is compared. A null window never has
    // focus.
    return window != nullptr && focus != nullptr && GUI::Windows::GetTopLevelWindow(focus) == window;
}

void DestroyWhenFocusLeft(GUI::IWindow& popup)
{
    if (!popup.IsCreated() || popup.HasFocus() || HasFocusWithin(popup.GetHandle()))
        return;
    // The invoker drops what is pending when the window or its object goes.
    popup.GetThreadInvoker().InvokeAsync(new CDestroyCommand(popup), true);
}

} // namespace Corvel::DataModel::GUIWidgets
