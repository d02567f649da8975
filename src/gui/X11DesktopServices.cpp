/*
 * Answers the toolkit's desktop questions on X. Pointer, cursor, screen and opacity requests go to
 * the display connection, while parent, size and position questions are answered by the window
 * table. The window host translates between the table's handles and X windows. Messages are
 * written to stderr, as no dialog is shown.
 */
#include "gui/X11DesktopServices.h"

#include "gui/WindowTable.h"

#include <cstdint>
#include <cstdio>

namespace Corvel::GUI {

namespace {

// The X state bits of the pointer buttons, primary first.
constexpr unsigned kX11ButtonBits[] = {Platform::X11State::kButton1, Platform::X11State::kButton3,
                                       Platform::X11State::kButton2};

} // namespace

CX11DesktopServices::CX11DesktopServices(Platform::CX11Display& display, CX11WindowHost& host)
    : m_display(display), m_host(host)
{
    const Core::C2DRectangle screen = GetVirtualScreen();
    // The window table is given the screen size only when the display reports a usable one.
    if (screen.size.width > 0 && screen.size.height > 0)
        Windows::SetScreenSize(screen.size);
}

int CX11DesktopServices::ShowMessage(void*, const char* text, const char* caption, int)
{
    std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
    // Nobody is asked, so the answer is OK at once, whatever buttons the caller wanted.
    return System::kMessageBoxOK;
}

int CX11DesktopServices::ShowMessageBox(const System::MessageBoxInfo& info)
{
    std::fprintf(stderr, "%s: %s\n", info.title != nullptr ? info.title : "", info.message != nullptr ? info.message : "");
    return 0;
}

void* CX11DesktopServices::GetDialogParentWindow() { return Windows::GetActiveWindow(); }

void CX11DesktopServices::SetCursor(void* cursor)
{
    m_cursor = cursor;
    // The pointer carries an X cursor id as a number and is never dereferenced. X keeps a cursor
    // per window, so each of the host's windows is given it.
    for (Platform::X11Window window : m_host.GetXWindows())
        m_display.DefineCursor(window, reinterpret_cast<std::uintptr_t>(cursor));
    m_display.Flush();
}

Core::C2DPoint CX11DesktopServices::GetCursorPosition()
{
    int x = 0;
    int y = 0;
    unsigned state = 0;
    // The result is not checked: if the query fills in nothing, the position is (0, 0).
    m_display.GetPointer(x, y, state);
    return Core::C2DPoint(x, y);
}

void* CX11DesktopServices::GetSystemCursor(int kind)
{
    // The id is widened to pointer size to fit the interface; SetCursor turns it back into a
    // number.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(m_display.GetStandardCursor(kind)));
}

void* CX11DesktopServices::LoadCursorFile(const char* path)
{
    std::fprintf(stderr, "Corvel: Warning: cursor files are not read on X: %s\n", path != nullptr ? path : "");
    return nullptr;
}

System::CSystemColor CX11DesktopServices::GetSystemColor(int kind)
{
    // The one light theme: black text on white windows.
    return kind >= 1 && kind <= 3 ? System::CSystemColor{255, 255, 255} : System::CSystemColor{0, 0, 0};
}

bool CX11DesktopServices::IsKeyDown(int key)
{
    // Uses the modifier state kept for this thread, so only the three modifier keys below can be
    // reported as down; any other key reads as up.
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
    // Guards the index into the three-entry button table.
    if (button < 0 || button > 2)
        return false;
    int x = 0;
    int y = 0;
    unsigned state = 0;
    // X numbers the middle button 2 and the right one 3, so button 1 here tests kButton3. A failed
    // query counts as not pressed.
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

// m_opacities holds only windows set below full opacity, so a window missing from it is opaque.
bool CX11DesktopServices::IsWindowOpaque(void* window) { return m_opacities.count(window) == 0; }

void CX11DesktopServices::SetWindowOpacity(void* window, float opacity)
{
    const Platform::X11Window xWindow = m_host.GetXWindow(window);
    // A window without an X window, or one embedded in another, keeps its opacity and gets no
    // entry.
    if (xWindow == 0 || m_host.IsEmbedded(window))
        return;
    // The map is changed only after the display has accepted the value, so IsWindowOpaque does not
    // report an opacity that was refused.
    if (!m_display.SetOpacity(xWindow, opacity))
        return;
    // NaN is the one value unequal to itself and is recorded as opaque. Thus 1.0 and NaN remove
    // the entry, while 0.5 stores one.
    if (opacity >= 1.0f || opacity != opacity)
        m_opacities.erase(window);
    else
        m_opacities[window] = opacity;
    m_display.Flush();
}

// The point is converted in place.
void CX11DesktopServices::ClientToScreen(void* window, Core::C2DPoint& point) { point = Windows::ClientToScreen(window, point); }

Core::C2DRectangle CX11DesktopServices::GetVirtualScreen()
{
    // The zeros stand if the display writes no size, and the constructor then skips the empty
    // rectangle.
    int width = 0;
    int height = 0;
    m_display.GetScreenSize(width, height);
    return Core::C2DRectangle(0, 0, width, height);
}

} // namespace Corvel::GUI
