/*
 * Makes, moves and destroys one native X window that lies over a framework window. Create finds
 * the X window of the top-level ancestor, works out the offset inside it and keeps both offset and
 * display, which Resize and Destroy then use. m_window being 0 means there is no window, and both
 * do nothing in that state.
 */
#include "audio/pluginhost/vst3/VST3EditorWindow.h"

#include "gui/windows/WindowTable.h"
#include "gui/x11/X11WindowHost.h"
#include "platform/windowing/X11Display.h"

#include <cstdio>

namespace Corvel::Audio::VST3Host {

namespace Windows = GUI::Windows;

std::uintptr_t CVST3X11EditorWindow::Create(Platform::WindowHandle parent, int width, int height)
{
    // Lets Create be called again without leaking the window of the previous call.
    Destroy();
    GUI::CX11WindowHost* host = GUI::CX11WindowHost::GetThreadHost();
    if (host == nullptr) {
        std::fprintf(stderr, "Corvel: hosted VST3 editor: no X display serves the editor's window\n");
        return 0;
    }
    const Platform::WindowHandle topLevel = Windows::GetTopLevelWindow(parent);
    const Platform::X11Window xParent = host->GetXWindow(topLevel);
    if (xParent == 0) {
        std::fprintf(stderr, "Corvel: hosted VST3 editor: the window to open in has no X window\n");
        return 0;
    }
    // The parent may be a child window of the table: the X window goes where it lies in its top-level window.
    const Core::C2DPoint origin = Windows::ClientToScreen(parent, Core::C2DPoint(0, 0));
    const Core::C2DPoint topOrigin = Windows::ClientToScreen(topLevel, Core::C2DPoint(0, 0));
    Platform::CX11Display& display = host->GetDisplay();
    m_window = display.CreateWindow(xParent, 0, 0, width, height);
    if (m_window == 0) {
        std::fprintf(stderr, "Corvel: hosted VST3 editor: the X server refused the editor's window\n");
        return 0;
    }
    m_display = &display;
    // The difference of two screen positions is the place inside the top-level window: a parent at
    // (110, 95) in a top-level window at (100, 50) gives (10, 45).
    m_x = static_cast<int>(origin.x - topOrigin.x);
    m_y = static_cast<int>(origin.y - topOrigin.y);
    display.SetGeometry(m_window, m_x, m_y, width, height); // made at the parent's origin
    display.Show(m_window, true);
    // X requests are buffered on the client side. The plug-in may use the id over a connection of
    // its own, so the server must have heard of the window before the id is returned.
    display.Flush();
    return m_window;
}

void CVST3X11EditorWindow::Resize(int width, int height)
{
    if (m_window == 0)
        return;
    auto* display = static_cast<Platform::CX11Display*>(m_display);
    // X takes position and size together here, so the offset stored by Create is passed again to
    // keep the window in place.
    display->SetGeometry(m_window, m_x, m_y, width, height);
    display->Flush();
}

void CVST3X11EditorWindow::Destroy()
{
    if (m_window == 0)
        return;
    auto* display = static_cast<Platform::CX11Display*>(m_display);
    display->DestroyWindow(m_window);
    display->Flush();
    m_window = 0;
    m_display = nullptr;
}

} // namespace Corvel::Audio::VST3Host
