/*
 * Relays mouse and keyboard input along a chain of targets and finds out which keys a native
 * control wants. Each relay method hands the event unchanged to the next target if there is one,
 * so a chain ends quietly at a null pointer. The native keyboard target has no chain: it puts a
 * dialog-code question to the control's window procedure and turns the returned flag bits into a
 * yes or no for the one key.
 */
#include "gui/widgets/Targets.h"

namespace Corvel::GUI {

void CMouseTarget::OnLeftButtonDown(const IMouseEvent& event)
{
    if (m_next != nullptr)
        m_next->OnLeftButtonDown(event);
}

void CMouseTarget::OnLeftButtonUp(const IMouseEvent& event)
{
    if (m_next != nullptr)
        m_next->OnLeftButtonUp(event);
}

void CMouseTarget::OnLeftClick(const IMouseEvent& event)
{
    if (m_next != nullptr)
        m_next->OnLeftClick(event);
}

void CMouseTarget::OnLeftDoubleClick(const IMouseEvent& event)
{
    if (m_next != nullptr)
        m_next->OnLeftDoubleClick(event);
}

void CMouseTarget::OnRightButtonDown(const IMouseEvent& event)
{
    if (m_next != nullptr)
        m_next->OnRightButtonDown(event);
}

void CMouseTarget::OnRightButtonUp(const IMouseEvent& event)
{
    if (m_next != nullptr)
        m_next->OnRightButtonUp(event);
}

void CMouseTarget::OnRightClick(const IMouseEvent& event)
{
    if (m_next != nullptr)
        m_next->OnRightClick(event);
}

void CMouseTarget::OnRightDoubleClick(const IMouseEvent& event)
{
    if (m_next != nullptr)
        m_next->OnRightDoubleClick(event);
}

void CMouseTarget::OnMouseEnter(const IMouseEvent& event)
{
    if (m_next != nullptr)
        m_next->OnMouseEnter(event);
}

void CMouseTarget::OnMouseMove(const IMouseEvent& event)
{
    if (m_next != nullptr)
        m_next->OnMouseMove(event);
}

void CMouseTarget::OnMouseHover(const IMouseEvent& event)
{
    if (m_next != nullptr)
        m_next->OnMouseHover(event);
}

void CMouseTarget::OnMouseLeave(const IEvent& event)
{
    if (m_next != nullptr)
        m_next->OnMouseLeave(event);
}

void CMouseTarget::OnMouseWheel(const IMouseWheelEvent& event)
{
    if (m_next != nullptr)
        m_next->OnMouseWheel(event);
}

bool CMouseTarget::OnMouseDrag(const IMouseEvent& event)
{
    return m_next != nullptr && m_next->OnMouseDrag(event);
}

void CKeyboardTarget::OnKeyDown(const IKeyEvent& event)
{
    if (m_next != nullptr)
        m_next->OnKeyDown(event);
}

void CKeyboardTarget::OnKeyUp(const IKeyEvent& event)
{
    if (m_next != nullptr)
        m_next->OnKeyUp(event);
}

void CKeyboardTarget::OnHotKey(const IHotKeyEvent& event)
{
    if (m_next != nullptr)
        m_next->OnHotKey(event);
}

void CKeyboardTarget::OnFocusGained(const IEvent& event)
{
    if (m_next != nullptr)
        m_next->OnFocusGained(event);
}

void CKeyboardTarget::OnFocusLost(const IEvent& event)
{
    if (m_next != nullptr)
        m_next->OnFocusLost(event);
}

bool CKeyboardTarget::AcceptsKey(const IKeyEvent& event)
{
    return m_next != nullptr && m_next->AcceptsKey(event);
}

bool CNativeKeyboardTarget::AcceptsKey(const IKeyEvent& event)
{
    using namespace DialogCodes;
    const INativeEvent& key = event.GetNativeEvent();
    // The question reuses the window and wParam of the key message being judged. The answer is
    // read back from this same event object, so it has to be a named local that lives past the
    // call.
    const CWin32NativeEvent question(key.GetWindowHandle(), Platform::Messages::kGetDlgCode, key.GetWParam(), 0);
    m_owner.CallDefaultWindowProc(question);
    const Platform::MessageResult codes = question.GetResult();
    // Tested first because it overrides the refusal of Enter and Escape below.
    if (codes & kWantAllKeys)
        return true;
    const Keys::EVirtualKey code = event.GetKeyCode();
    // Controls with this flag, text fields for instance, take every key but Enter and Escape, and
    // Tab only on request. Each case returns, so the second switch sees only controls without the
    // flag.
    if (codes & kHasSetSel) {
        switch (code) {
        case Keys::kEnter:
        case Keys::kEscape:
            return false;
        case Keys::kTab:
            return (codes & kWantTab) != 0;
        default:
            return true;
        }
    }
    // For example, a control that answers with kDefPushButton alone accepts Enter and Space but
    // refuses Tab, arrows and characters.
    switch (code) {
    case Keys::kCharacter:
        return (codes & kWantChars) != 0;
    case Keys::kEnter:
        return (codes & kDefPushButton) != 0;
    case Keys::kSpace:
        return (codes & (kButton | kRadioButton | kUndefPushButton | kDefPushButton)) != 0;
    case Keys::kTab:
        return (codes & kWantTab) != 0;
    case Keys::kArrowUp:
    case Keys::kArrowDown:
    case Keys::kArrowLeft:
    case Keys::kArrowRight:
        return (codes & kWantArrows) != 0;
    // Keys without a case, Escape among them, are refused.
    default:
        return false;
    }
}

} // namespace Corvel::GUI
