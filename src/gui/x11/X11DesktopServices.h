#pragma once

// The desktop services on X: message boxes of our own kit in top-level X windows, menus and
// tooltips in popup X windows, the screen as the monitors span it, cursors (the X cursor font, the
// open hand, cursor files), pointer and modifier state, window geometry and parenting from the
// window table, and opacity for the windows the host holds. Installed with
// System::SetDesktopServices on the GUI thread once the X connection is open. Message boxes are
// modal to their owner's window without a loop of their own: shown, they return at once and tell
// their answer when they close, so that no caller (a host's call, a callback of its run loop)
// waits for the user. A box asked for on another thread, or one X refuses, is written to stderr
// and answered with its default, as without a display.

#include "core/desktop/Desktop.h"
#include "gui/dialogs/MessageBox.h"
#include "gui/x11/X11PopupPresenter.h"
#include "gui/x11/X11WindowHost.h"
#include "platform/windowing/NativeCursors.h"
#include "platform/threads/Threads.h"
#include "platform/windowing/X11Display.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace Corvel::GUI {

class CX11DesktopServices : public System::IDesktopServices {
public:
    // Both outlive the services. The window table's screen takes the X screen's size.
    CX11DesktopServices(Platform::CX11Display& display, CX11WindowHost& host);
    ~CX11DesktopServices() override;
    CX11DesktopServices(const CX11DesktopServices&) = delete;
    CX11DesktopServices& operator=(const CX11DesktopServices&) = delete;

    int ShowMessage(void* parent, const char* text, const char* caption, int icon) override;
    void ShowMessageBox(const System::MessageBoxInfo& info, std::function<void(int)> onAnswer) override;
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
    // The bounding box of all monitors.
    Core::C2DRectangle GetVirtualScreen() override;

private:
    // Opens a box of the kit; onAnswer hears the kit's answer when it closes. False (and onAnswer
    // never runs) when it cannot be shown here.
    bool OpenMessageBox(void* owner, const char* text, const char* caption, int icon, const std::vector<std::string>& buttons,
                        int timeoutSeconds, std::function<void(int)> onAnswer);

    Platform::CX11Display& m_display;
    CX11WindowHost& m_host;
    void* m_cursor = nullptr;
    std::map<void*, float> m_opacities; // windows made translucent
    std::vector<Platform::NativeCursor> m_fileCursors; // loaded from files, kept for our lifetime
    Platform::ThreadId m_thread;        // the GUI thread, the only one that uses the connection
    CX11PopupPresenter m_popups;        // menus and tooltips in X windows of their own
    Core::C2DSize m_previousScreenSize; // the window table's screen before ours, given back at the end
    std::vector<std::unique_ptr<CMessageBox>> m_boxes; // open, or answered and not told yet
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace Corvel::GUI
