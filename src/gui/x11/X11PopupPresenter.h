#pragma once

// The X back end's presenter of popup windows (PopupWindows.h): each menu or tooltip the table
// shows gets an X window of its own through the window host, which the window manager leaves
// alone; the first menu of a menu holds the pointer and keyboard while it is open. Installed for
// the calling thread (the GUI thread) while it lives.

#include "gui/menus/PopupWindows.h"
#include "gui/x11/X11WindowHost.h"
#include "platform/windowing/X11Display.h"

namespace Corvel::GUI {

class CX11PopupPresenter : public PopupWindows::IPresenter {
public:
    // Both outlive the presenter.
    CX11PopupPresenter(Platform::CX11Display& display, CX11WindowHost& host);
    ~CX11PopupPresenter() override;
    CX11PopupPresenter(const CX11PopupPresenter&) = delete;
    CX11PopupPresenter& operator=(const CX11PopupPresenter&) = delete;

    bool Present(Windows::WindowHandle window, PopupWindows::EKind kind, PopupWindows::EGrab grab) override;
    void Withdraw(Windows::WindowHandle window) override;

private:
    Platform::CX11Display& m_display;
    CX11WindowHost& m_host;
    PopupWindows::IPresenter* m_previous;
    Windows::WindowHandle m_grabbing = nullptr;
};

} // namespace Corvel::GUI
