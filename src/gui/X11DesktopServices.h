#pragma once

// The desktop services on X: the screen, cursors, pointer and modifier state, window geometry and
// parenting from the window table, and opacity for the windows the host holds. Installed with
// System::SetDesktopServices on the GUI thread once the X connection is open. Message boxes are
// still written to stderr and answered with their default until the control kit draws them.

#include "core/Desktop.h"
#include "gui/X11WindowHost.h"
#include "platform/X11Display.h"

#include <map>

namespace Corvel::GUI {

class CX11DesktopServices : public System::IDesktopServices {
public:
    // Both outlive the services. The window table's screen takes the X screen's size.
    CX11DesktopServices(Platform::CX11Display& display, CX11WindowHost& host);

    int ShowMessage(void* parent, const char* text, const char* caption, int icon) override;
    int ShowMessageBox(const System::MessageBoxInfo& info) override;
    void* GetDialogParentWindow() override;

    void* GetCurrentCursor() override { return m_cursor; }
    void SetCursor(void* cursor) override;
    Core::C2DPoint GetCursorPosition() override;
    void* GetSystemCursor(int kind) override;
    void* LoadCursorFile(const char* path) override;
    System::CSystemColor GetSystemColor(int kind) override;

    bool IsKeyDown(int key) override;
    bool IsMouseButtonDown(int button) override;

    void* GetParentWindow(void* window) override;
    void SetParentWindow(void* window, void* parent) override;
    Core::C2DSize GetWindowSize(void* window) override;
    Core::C2DPoint GetWindowPosition(void* window) override;
    Core::C2DSize GetWindowOuterSize(void* window) override;
    bool IsWindowVisible(void* window) override;
    bool IsWindowOpaque(void* window) override;
    // Top-level windows of ours only: an embedded window would ask the host's window to change.
    void SetWindowOpacity(void* window, float opacity) override;
    void ClientToScreen(void* window, Core::C2DPoint& point) override;
    Core::C2DRectangle GetVirtualScreen() override;

private:
    Platform::CX11Display& m_display;
    CX11WindowHost& m_host;
    void* m_cursor = nullptr;
    std::map<void*, float> m_opacities; // windows made translucent
};

} // namespace Corvel::GUI
