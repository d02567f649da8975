/*
 * Holds the enabled, shown and size state in members and passes changes on to the native window
 * when there is one. Setters called before the window exists just record the state. SetEnabled and
 * Show ignore an unchanged value and notify last, so listeners see the new state.
 */
#include "gui/windows/SystemObjectRoot.h"

namespace Corvel::GUI {

void CSystemObjectRoot::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    // Stored before the window is told, so a MirrorEnabled with the same value meanwhile returns
    // null and causes no second notification.
    m_enabled = enabled;
    if (m_window != nullptr)
        Windows::EnableWindow(m_window, enabled);
    m_enabledChanged.Notify();
}

Core::INotify* CSystemObjectRoot::MirrorEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return nullptr;
    m_enabled = enabled;
    return &m_enabledChanged;
}

void CSystemObjectRoot::SetSize(const C2DSize& size)
{
    m_size = size;
    if (m_window == nullptr)
        return;
    const C2DRectangle current = Windows::GetWindowRectangle(m_window);
    // The size alone changes; the window's current origin is passed back.
    if (!(current.size == size))
        Windows::MoveWindow(m_window, C2DRectangle(current.origin, size));
}

void CSystemObjectRoot::Show(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    if (m_window != nullptr)
        Windows::ShowWindow(m_window, shown);
    m_visibilityChanged.Notify();
}

bool CSystemObjectRoot::IsVisible() const { return m_window != nullptr && Windows::IsWindowVisible(m_window); }

void CSystemObjectRoot::BringToFront()
{
    if (m_window != nullptr)
        Windows::SetZOrder(m_window, Windows::EZOrder::kTop);
}

void CSystemObjectRoot::SetFocus(bool focus)
{
    // Giving up the focus is limited to a window that has it; otherwise it would be taken from
    // another window.
    if (focus)
        Windows::SetFocus(m_window);
    else if (m_window != nullptr && Windows::GetFocus() == m_window)
        Windows::SetFocus(nullptr);
}

bool CSystemObjectRoot::HasFocus() const { return m_window != nullptr && Windows::GetFocus() == m_window; }

void CSystemObjectRoot::SendNativeEvent(const INativeEvent& event)
{
    if (m_window != nullptr)
        event.SetResult(Windows::SendMessage(m_window, event.GetMessage(), event.GetWParam(), event.GetLParam()));
}

void CallPreviousProcedure(Windows::WindowProcedure previous, WindowHandle own, const INativeEvent& event)
{
    if (own != nullptr && event.GetWindowHandle() == own)
        event.SetResult(Windows::CallWindowProcedure(previous, own, event.GetMessage(), event.GetWParam(), event.GetLParam()));
    else
        event.SetResult(0);
}

} // namespace Corvel::GUI
