#include "gui/x11/X11PopupPresenter.h"

#include "platform/windowing/X11PopupWindow.h"

namespace Corvel::GUI {

CX11PopupPresenter::CX11PopupPresenter(Platform::CX11Display& display, CX11WindowHost& host)
    : m_display(display), m_host(host), m_previous(PopupWindows::SetPresenter(this))
{
}

CX11PopupPresenter::~CX11PopupPresenter()
{
    if (m_grabbing != nullptr)
        Platform::UngrabX11Input(m_display);
    if (PopupWindows::GetPresenter() == this)
        PopupWindows::SetPresenter(m_previous);
}

bool CX11PopupPresenter::Present(Windows::WindowHandle window, PopupWindows::EKind kind, PopupWindows::EGrab grab)
{
    // Attached while hidden, so that the window manager never sees it mapped as an ordinary window.
    if (!m_display.IsOpen() || Windows::IsWindowVisible(window))
        return false;
    // The popup was placed by the table's idea of where its owner is; X may show the owner
    // elsewhere (embedded in a host's window, framed by the window manager): the popup moves along.
    const Windows::WindowHandle owner = Windows::GetTopLevelWindow(Windows::GetOwner(window));
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    if (const Platform::X11Window xOwner = m_host.GetXWindow(owner); xOwner != 0 && m_display.GetGeometry(xOwner, x, y, width, height)) {
        const Core::C2DPoint table = Windows::GetScreenPosition(owner);
        if (x != table.x || y != table.y) {
            Core::C2DRectangle rectangle = Windows::GetWindowRectangle(window);
            rectangle.origin = Core::C2DPoint(rectangle.origin.x + x - table.x, rectangle.origin.y + y - table.y);
            Windows::MoveWindow(window, rectangle);
        }
    }
    if (!m_host.AttachPopup(window))
        return false;
    const Platform::X11Window xWindow = m_host.GetXWindow(window);
    Platform::MakeX11PopupWindow(m_display, xWindow,
                                 kind == PopupWindows::EKind::kMenu ? Platform::EX11PopupKind::kMenu : Platform::EX11PopupKind::kToolTip);
    Windows::ShowWindow(window, true);
    // Mapped now rather than at the host's next pump: a grab needs a window on the screen.
    m_display.Show(xWindow, true);
    if (grab != PopupWindows::EGrab::kNone && m_grabbing == nullptr &&
        Platform::GrabX11Input(m_display, xWindow, grab == PopupWindows::EGrab::kPointerAndKeyboard))
        m_grabbing = window;
    m_display.Flush();
    return true;
}

void CX11PopupPresenter::Withdraw(Windows::WindowHandle window)
{
    if (window == m_grabbing) {
        Platform::UngrabX11Input(m_display);
        m_grabbing = nullptr;
    }
    m_host.Detach(window);
    m_display.Flush();
}

} // namespace Corvel::GUI
