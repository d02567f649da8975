/*
 * Turns the state stored in the object into a native top-level window and then routes that
 * window's messages. The creation helpers meet in CreateWindowOfClass, which registers a class and
 * passes the object along as creation parameter. ClassProcedure picks the object up at the create
 * message and attaches it; later messages come through the base's HandleNativeEvent to
 * OnNativeEvent. From there structural messages go to the events target and keys to the keyboard
 * target, and a key press or release the target refuses is posted to the owner window.
 */
#include "gui/windows/Window.h"

#include "gui/windows/WindowClassManager.h"
#include "platform/windowing/X11Input.h"

#include <algorithm>

namespace Corvel::GUI {

namespace Msg = Platform::Messages;
namespace WinMsg = Windows::Messages;
namespace Styles = Windows::Styles;

namespace {

constexpr unsigned kPaintMessage = 0x000F;
constexpr unsigned kPrintClientMessage = 0x0318;

// Siblings in the Z order: "next" is one lower, "previous" one higher, as the native calls go.
WindowHandle Sibling(WindowHandle window, bool higher)
{
    // The list runs from the bottom-most sibling to the top-most, so one place further on is one
    // higher. With A, B, C in the list, the sibling above B is C; above C there is none, and the
    // null tells the caller to wrap.
    const std::vector<WindowHandle> siblings = Windows::GetChildren(Windows::GetParent(window));
    const auto at = std::find(siblings.begin(), siblings.end(), window);
    if (at == siblings.end())
        return nullptr;
    if (higher)
        return at + 1 == siblings.end() ? nullptr : *(at + 1);
    return at == siblings.begin() ? nullptr : *(at - 1);
}

// The end a walk wraps to: the bottom-most sibling going up, the top-most going down.
WindowHandle WrapSibling(WindowHandle window, bool higher)
{
    const std::vector<WindowHandle> siblings = Windows::GetChildren(Windows::GetParent(window));
    if (siblings.empty())
        return nullptr;
    return higher ? siblings.front() : siblings.back();
}

bool IsTabCandidate(WindowHandle window)
{
    return window != nullptr && Windows::IsWindowEnabled(window) && (Windows::GetStyle(window) & Styles::kTabStop) != 0;
}

} // namespace

// Both default targets refer back to this window. They serve as long as a derived class does not
// override GetEventsTarget or GetKeyboardTarget.
CWindow::CWindow() : m_defaultEventsHandler(*this), m_keyboardTarget(*this) {}

CWindow::~CWindow() = default;

bool CWindow::CreateInLightWidgetImpl(ILightWidget& host)
{
    // The host itself is no window parent here, so the widget it sits in stands in for it; a host
    // outside any widget makes the creation fail.
    IWidget* widget = host.GetParentWidget();
    return widget != nullptr && CreateInWidgetImpl(*widget);
}

unsigned CWindow::GetGenericStyle(std::uint32_t flags)
{
    using F = CGenericWindow::EFlags;
    // Two flags have no part here: kEnableClose selects the window class and kFloating the
    // extended style, both in CreateGenericWindow. As an example, flags 0x22 (minimize and title
    // bar) give kClipChildren, kSysMenu, kMinimizeBox and kBorder, without kPopup.
    unsigned style = (flags & F::kEnableMaximize) != 0 ? (Styles::kClipChildren | Styles::kSysMenu | Styles::kMaximizeBox)
                                                       : Styles::kClipChildren;
    if ((flags & F::kEnableMinimize) != 0)
        style |= Styles::kSysMenu | Styles::kMinimizeBox;
    if ((flags & F::kBorderless) == 0)
        style |= Styles::kBorder;
    if ((flags & F::kEnableSysMenu) != 0)
        style |= Styles::kSysMenu;
    // Works by absence, like the border above: flags of 0 give a bordered popup, not a bare
    // window.
    if ((flags & F::kEnableTitleBar) == 0)
        style |= Styles::kPopup;
    if ((flags & F::kEnableResize) != 0)
        style |= Styles::kThickFrame;
    return style;
}

bool CWindow::CreateDialogWindow(WindowHandle owner, unsigned extraStyle)
{
    return CreateWindowOfClass(owner, GetDialogClassSuffix(), 0, extraStyle | Styles::kOverlappedWindow | Styles::kClipChildren,
                               Windows::ExStyles::kToolWindow);
}

bool CWindow::CreateFrameWindow(WindowHandle owner, unsigned extraStyle, unsigned exStyle)
{
    return CreateWindowOfClass(owner, GetFrameClassSuffix(), 0, extraStyle | Styles::kOverlappedWindow | Styles::kClipChildren,
                               exStyle);
}

bool CWindow::CreateToolFrameWindow(WindowHandle owner) { return CreateFrameWindow(owner, 0, Windows::ExStyles::kToolWindow); }

bool CWindow::CreateGenericWindow(WindowHandle owner, std::uint32_t flags)
{
    using F = CGenericWindow::EFlags;
    // Lack of a close command is a style of the class, shared by its windows, so closable and
    // unclosable windows need classes of different names.
    const bool closable = (flags & F::kEnableClose) != 0;
    const std::string suffix = std::string(GetGenericClassSuffix()) + (closable ? "" : "NoClose");
    return CreateWindowOfClass(owner, suffix.c_str(), closable ? 0u : Windows::ClassStyles::kNoClose, GetGenericStyle(flags),
                               (flags & F::kFloating) != 0 ? Windows::ExStyles::kToolWindow : 0u);
}

bool CWindow::CreateWindowOfClass(WindowHandle owner, const char* classSuffix, unsigned classStyle, unsigned style, unsigned exStyle)
{
    // Cleared before the old window goes, so that replacing it is not reported to listeners as a
    // close by the user.
    m_closedByUser = false;
    if (m_window != nullptr)
        Destroy();
    // An owner that counts as a null window is refused, unlike a null handle, which asks for a
    // window without owner. By now a previous window is already destroyed, even when this fails.
    if (owner != nullptr && WindowLinks::IsNullWindow(owner))
        return false;
    // A message-only window owns nothing.
    if (owner != nullptr && Windows::GetClassName(owner) == "Message")
        owner = nullptr;
    // The suffixes begin with "::", which the scoped name puts in already.
    const Core::CCharString name = GetModuleScopedName(classSuffix + 2);
    Windows::CWindowClass windowClass;
    windowClass.name = name.GetString();
    windowClass.procedure = &CWindow::ClassProcedure;
    windowClass.style = classStyle;
    windowClass.instance = GetModuleInstance();
    CWindowClassManager::Get().RegisterWindowClass(windowClass);
    // Visibility and enabling are taken from the object, which is why GetGenericStyle leaves them
    // out.
    if (IsShown())
        style |= Styles::kVisible;
    if (!IsEnabled())
        style |= Styles::kDisabled;
    // Before creation the cached geometry is what the caller set.
    const C2DRectangle rectangle(m_position, m_size);
    // The creation parameter travels as an untyped pointer, and ClassProcedure casts it back to
    // CWindow. Both ends must name the same type, since a pointer to another base of the object
    // may have a different address.
    const WindowHandle window =
        Windows::CreateWindow(name.GetString(), style, rectangle, owner, static_cast<CWindow*>(this), exStyle);
    if (window == nullptr)
        return false;
    // The window is created without a title; m_window was set during the call above, when the
    // create message arrived.
    if (!m_title.empty())
        Windows::SetWindowText(window, m_title.c_str());
    ApplyOpacity();
    return true;
}

Platform::MessageResult CWindow::ClassProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                                Platform::MessageLParam lParam)
{
    // Serves a window until its object is attached. AttachWindow puts WindowObjectProcedure in its
    // place, which finds the object through the window's link, so the creation parameter is needed
    // just once.
    if (message == Msg::kCreate) {
        const auto* params = reinterpret_cast<const Windows::CCreateParams*>(lParam);
        if (auto* object = static_cast<CWindow*>(params != nullptr ? params->createParam : nullptr)) {
            object->AttachWindow(window);
            const CWin32NativeEvent event(window, message, wParam, lParam);
            // The create message was delivered here, before the procedure changed, so it has to be
            // handed to the object explicitly. The event is a local: its result can be read even
            // if a handler deleted the object.
            object->HandleNativeEvent(event);
            return event.GetResult();
        }
    }
    return Windows::DefaultWindowProcedure(window, message, wParam, lParam);
}

void CWindow::OnNativeEvent(const INativeEvent& event)
{
    switch (event.GetMessage()) {
    case Msg::kCreate:
        if (GetEventsTarget().OnCreate(CWin32OpenEvent(event))) {
            event.SetResult(0);
            // Applies the button already chosen once more, now that the window exists and OnCreate
            // has run.
            m_defaultButtons.SetDefaultButton(m_defaultButtons.GetDefaultButton());
        } else {
            // In the Win32 convention -1 at the create message refuses the window, and 0 lets the
            // creation go on.
            event.SetResult(-1);
        }
        return;
    case WinMsg::kDestroy:
        GetEventsTarget().OnDestroy(event);
        return;
    case Msg::kMove:
        GetPosition();
        GetEventsTarget().OnMove(CWin32PositionEvent(event));
        return;
    case Msg::kSize:
        GetSize();
        GetEventsTarget().OnSize(CWin32SizeEvent(event));
        return;
    case WinMsg::kSetFocus:
        GetKeyboardTarget().OnFocusGained(event);
        return;
    case WinMsg::kKillFocus:
        GetKeyboardTarget().OnFocusLost(event);
        return;
    case Msg::kEnable:
        GetEventsTarget().OnEnable(CWin32EnableEvent(event));
        return;
    case kPaintMessage:
    case WinMsg::kNcHitTest:
    case kPrintClientMessage:
        CWindowBase::OnNativeEvent(event);
        return;
    case Msg::kGetDlgCode:
        // Compares addresses: with the default target the previous window procedure answers, while
        // a target supplied by a derived class asks for every key, so that dialog navigation does
        // not take keys from it.
        if (&GetKeyboardTarget() == &m_keyboardTarget)
            CWindowBase::OnNativeEvent(event);
        else
            event.SetResult(DialogCodes::kWantAllKeys);
        return;
    case Msg::kKeyDown:
    case Msg::kChar:
        OnKeyPressed(event);
        return;
    case Msg::kKeyUp:
        OnKeyReleased(event);
        return;
    case Msg::kHotKey:
        GetKeyboardTarget().OnHotKey(CWin32HotKeyEvent(event));
        return;
    default:
        // Once the object is detached there is no window to pass messages on for. The last message
        // is let through regardless, because the base does its detaching there.
        if (m_window != nullptr || event.GetMessage() == WinMsg::kNcDestroy)
            CWindowBase::OnNativeEvent(event);
        return;
    }
}

void CWindow::OnKeyPressed(const INativeEvent& event)
{
    const CWin32KeyEvent key(event);
    // Tab is taken before the target is asked, so no keyboard target sees its key-down message.
    if (event.GetMessage() == Msg::kKeyDown && key.GetKeyCode() == Keys::kTab) {
        MoveFocusToNextControl();
        return;
    }
    IKeyboardTarget& target = GetKeyboardTarget();
    if (target.AcceptsKey(key)) {
        target.OnKeyDown(key);
        return;
    }
    const WindowHandle owner = GetParentWindowHandle();
    if (owner != nullptr && event.GetMessage() == Msg::kKeyDown) {
        // A key whose character the target takes waits for its character message.
        if (const char32_t character =
                Platform::CharacterOfVirtualKey(static_cast<unsigned>(event.GetWParam()), Platform::GetThreadModifiers());
            character != 0) {
            const CWin32NativeEvent charMessage(m_window, Msg::kChar, character, event.GetLParam());
            if (target.AcceptsKey(CWin32KeyEvent(charMessage)))
                return;
        }
        // Only key-down messages travel to the owner from here; a refused character goes to the
        // base.
        Windows::PostMessage(owner, event.GetMessage(), event.GetWParam(), event.GetLParam());
        return;
    }
    CWindowBase::OnNativeEvent(event);
}

void CWindow::OnKeyReleased(const INativeEvent& event)
{
    const CWin32KeyEvent key(event);
    IKeyboardTarget& target = GetKeyboardTarget();
    if (target.AcceptsKey(key)) {
        target.OnKeyUp(key);
        return;
    }
    // Releases are forwarded without the character test, as a release produces no character.
    if (const WindowHandle owner = GetParentWindowHandle()) {
        Windows::PostMessage(owner, event.GetMessage(), event.GetWParam(), event.GetLParam());
        return;
    }
    CWindowBase::OnNativeEvent(event);
}

void CWindow::MoveFocusToNextControl()
{
    if (m_window == nullptr)
        return;
    // Forward goes up the Z order and wraps to the bottom; backward goes down and wraps to the top.
    const bool higher = !Platform::IsVirtualKeyDown(Platform::VirtualKeys::kShift);
    const WindowHandle focus = Windows::GetFocus();
    WindowHandle start = nullptr;
    // Without a focused control inside this window there is no position to go on from, so the walk
    // begins at the top-most child in either direction.
    if (focus == m_window || focus == nullptr || Windows::GetTopLevelWindow(focus) != m_window) {
        const std::vector<WindowHandle> children = Windows::GetChildren(m_window);
        start = children.empty() ? nullptr : children.back();
    } else {
        start = Sibling(focus, higher);
        if (start == nullptr)
            start = WrapSibling(focus, higher);
    }
    WindowHandle candidate = start;
    // Skips siblings that are disabled or no tab stops. With A, B, C from bottom to top, C
    // focused, B disabled and Shift held, the walk starts at B and ends at A.
    while (candidate != nullptr && !IsTabCandidate(candidate)) {
        WindowHandle next = Sibling(candidate, higher);
        if (next == nullptr)
            next = WrapSibling(candidate, higher);
        // Back at the first sibling tried, the round is complete. Without this test the loop would
        // never end when no sibling qualifies.
        if (next == start || next == nullptr) {
            candidate = start;
            break;
        }
        candidate = next;
    }
    if (candidate != nullptr)
        Windows::SetFocus(candidate);
}

} // namespace Corvel::GUI
