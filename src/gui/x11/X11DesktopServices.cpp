#include "gui/x11/X11DesktopServices.h"

#include "graphics/Cursors.h"
#include "gui/dialogs/MessageBox.h"
#include "gui/windows/WindowTable.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace Corvel::GUI {

namespace {

// The X state bits of the pointer buttons, primary first.
constexpr unsigned kX11ButtonBits[] = {Platform::X11State::kButton1, Platform::X11State::kButton3,
                                       Platform::X11State::kButton2};

} // namespace

CX11DesktopServices::CX11DesktopServices(Platform::CX11Display& display, CX11WindowHost& host)
    : m_display(display), m_host(host), m_thread(Platform::GetCurrentThreadId()), m_popups(display, host),
      m_previousScreenSize(Windows::GetScreenSize())
{
    const Core::C2DRectangle screen = GetVirtualScreen();
    if (screen.size.width > 0 && screen.size.height > 0)
        Windows::SetScreenSize(Core::C2DSize(screen.GetRight(), screen.GetBottom()));
}

CX11DesktopServices::~CX11DesktopServices()
{
    // Popups placed later must not keep to a screen that is gone.
    Windows::SetScreenSize(m_previousScreenSize);
    for (Platform::NativeCursor cursor : m_fileCursors)
        Platform::DestroyNativeCursor(cursor);
}

bool CX11DesktopServices::OpenMessageBox(void* owner, const char* text, const char* caption, int icon,
                                         const std::vector<std::string>& buttons, int timeoutSeconds,
                                         std::function<void(int)> onAnswer)
{
    if (!m_display.IsOpen() || Platform::GetCurrentThreadId() != m_thread)
        return false;
    // No owner given: the active window, as the kit takes the last active pop-up.
    if (owner == nullptr)
        owner = Windows::GetActiveWindow();
    if (owner != nullptr && (!Windows::IsWindow(owner) || Windows::GetWindowThreadId(owner) != m_thread))
        owner = nullptr;
    CMessageBoxRequest request;
    request.owner = owner;
    request.message = text != nullptr ? text : "";
    request.title = caption != nullptr ? caption : "";
    request.icon = icon;
    request.buttons = buttons;
    request.timeoutSeconds = timeoutSeconds;
    const Core::C2DRectangle screen = GetVirtualScreen();
    auto box = std::make_unique<CMessageBox>(request, Core::C2DSize(screen.GetRight(), screen.GetBottom()));
    const Windows::WindowHandle window = box->GetWindow();
    if (window == nullptr)
        return false;
    // An owner embedded in a host's window is where X says, not where the table has it.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    if (const Platform::X11Window ownerWindow = m_host.GetXWindow(box->GetOwner());
        ownerWindow != 0 && m_display.GetGeometry(ownerWindow, x, y, width, height))
        box->CentreOn(Core::C2DRectangle(x, y, width, height), Core::C2DSize(screen.GetRight(), screen.GetBottom()));
    // The box reaches X as every shown top-level window does.
    if (!m_host.Present(window))
        return false;
    const Platform::X11Window xWindow = m_host.GetXWindow(window);
    m_display.SetTitle(xWindow, request.title.c_str());
    m_display.SetFixedSize(xWindow, box->GetLayout().clientSize.width, box->GetLayout().clientSize.height);
    // The box keeps the arrow whatever cursor a widget set.
    m_display.DefineCursor(xWindow, m_display.GetStandardCursor(0));
    CMessageBox* open = box.get();
    const std::weak_ptr<bool> alive = m_alive;
    const bool opened = open->Open([this, alive, open, onAnswer = std::move(onAnswer)](int answer) {
        // The box goes first: what the answer does may open another one.
        if (!alive.expired()) {
            std::erase_if(m_boxes, [open](const std::unique_ptr<CMessageBox>& kept) { return kept.get() == open; });
            m_display.Flush();
        }
        if (onAnswer)
            onAnswer(answer);
    });
    if (!opened)
        return false;
    m_boxes.push_back(std::move(box));
    m_display.Flush();
    return true;
}

int CX11DesktopServices::ShowMessage(void* parent, const char* text, const char* caption, int icon)
{
    if (!OpenMessageBox(parent, text, caption, icon, {}, -1, nullptr))
        std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
    // A box with only an OK button answers OK however it is closed.
    return System::kMessageBoxOK;
}

void CX11DesktopServices::ShowMessageBox(const System::MessageBoxInfo& info, std::function<void(int)> onAnswer)
{
    std::vector<std::string> buttons;
    for (int i = 0; i < std::clamp(info.buttonCount, 0, kMaxMessageBoxButtons); ++i)
        buttons.emplace_back(info.buttonLabels[i] != nullptr ? info.buttonLabels[i] : "");
    const auto told = [onAnswer](int answer) {
        if (onAnswer)
            onAnswer(ButtonIndexOfAnswer(answer));
    };
    if (!OpenMessageBox(info.owner, info.message, info.title, info.style, buttons, info.timeout, told)) {
        std::fprintf(stderr, "%s: %s\n", info.title != nullptr ? info.title : "", info.message != nullptr ? info.message : "");
        if (onAnswer)
            onAnswer(0);
    }
}

void* CX11DesktopServices::GetDialogParentWindow() { return Windows::GetActiveWindow(); }

void CX11DesktopServices::SetCursor(void* cursor)
{
    m_cursor = cursor;
    for (Platform::X11Window window : m_host.GetXWindows())
        m_display.DefineCursor(window, reinterpret_cast<std::uintptr_t>(cursor));
    m_display.Flush();
}

Core::C2DPoint CX11DesktopServices::GetCursorPosition()
{
    int x = 0;
    int y = 0;
    unsigned state = 0;
    m_display.GetPointer(x, y, state);
    return Core::C2DPoint(x, y);
}

void* CX11DesktopServices::GetSystemCursor(int kind)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(m_display.GetStandardCursor(kind)));
}

void* CX11DesktopServices::LoadCursorFile(const char* path)
{
    // The file's frames (logged when unreadable) become an X cursor kept until we go; each load
    // makes a cursor of its own, as loading from a file does on every desktop.
    Platform::NativeCursor cursor = Graphics::LoadCursorFromFile(path);
    if (cursor == nullptr)
        return nullptr;
    const unsigned long xCursor = Platform::GetX11Cursor(cursor, m_display.GetNativeDisplay());
    if (xCursor == 0) {
        std::fprintf(stderr, "Corvel: Warning: the X server refused the cursor of %s\n", path);
        Platform::DestroyNativeCursor(cursor);
        return nullptr;
    }
    m_fileCursors.push_back(cursor);
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(xCursor));
}

System::CSystemColor CX11DesktopServices::GetSystemColor(int kind)
{
    return kind >= 1 && kind <= 3 ? System::kThemeWindowColor : System::kThemeWindowTextColor;
}

bool CX11DesktopServices::IsKeyDown(int key)
{
    const unsigned modifiers = Platform::GetThreadModifiers();
    switch (key) {
    case 0:
        return (modifiers & Platform::Modifiers::kAlt) != 0;
    case 1:
        return (modifiers & Platform::Modifiers::kShift) != 0;
    case 3:
        return (modifiers & Platform::Modifiers::kControl) != 0;
    default:
        return false;
    }
}

bool CX11DesktopServices::IsMouseButtonDown(int button)
{
    if (button < 0 || button > 2)
        return false;
    int x = 0;
    int y = 0;
    unsigned state = 0;
    return m_display.GetPointer(x, y, state) && (state & kX11ButtonBits[button]) != 0;
}

void* CX11DesktopServices::GetParentWindow(void* window) { return Windows::GetParent(window); }

void CX11DesktopServices::SetParentWindow(void* window, void* parent) { Windows::SetParent(window, parent); }

Core::C2DSize CX11DesktopServices::GetWindowSize(void* window) { return Windows::GetWindowRectangle(window).size; }

Core::C2DPoint CX11DesktopServices::GetWindowPosition(void* window) { return Windows::GetScreenPosition(window); }

Core::C2DSize CX11DesktopServices::GetWindowOuterSize(void* window)
{
    // Frames belong to the window manager; the table's windows have none of their own.
    return Windows::GetWindowRectangle(window).size;
}

bool CX11DesktopServices::IsWindowVisible(void* window) { return Windows::IsWindowVisible(window); }

bool CX11DesktopServices::IsWindowOpaque(void* window) { return m_opacities.count(window) == 0; }

void CX11DesktopServices::SetWindowOpacity(void* window, float opacity)
{
    const Platform::X11Window xWindow = m_host.GetXWindow(window);
    if (xWindow == 0 || m_host.IsEmbedded(window))
        return;
    if (!m_display.SetOpacity(xWindow, opacity))
        return;
    if (opacity >= 1.0f || opacity != opacity)
        m_opacities.erase(window);
    else
        m_opacities[window] = opacity;
    m_display.Flush();
}

void CX11DesktopServices::ClientToScreen(void* window, Core::C2DPoint& point) { point = Windows::ClientToScreen(window, point); }

Core::C2DRectangle CX11DesktopServices::GetVirtualScreen()
{
    const std::vector<Platform::CX11Rectangle> monitors = m_display.GetMonitors();
    if (monitors.empty())
        return {};
    int left = INT_MAX;
    int top = INT_MAX;
    int right = INT_MIN;
    int bottom = INT_MIN;
    for (const Platform::CX11Rectangle& monitor : monitors) {
        left = std::min(left, monitor.x);
        top = std::min(top, monitor.y);
        right = std::max(right, monitor.x + monitor.width);
        bottom = std::max(bottom, monitor.y + monitor.height);
    }
    return Core::C2DRectangle(left, top, right - left, bottom - top);
}

} // namespace Corvel::GUI
