#pragma once

// Window-manager hints of our own top-level X windows, from the styles the framework gives them:
// a tool window is a utility window kept out of the task bar and pager, a window without close
// offers no close button (Motif functions hint), a topmost window stays above the others.

#include "platform/windowing/X11Display.h"

namespace Corvel::Platform {

struct CX11WindowHints {
    bool toolWindow = false;
    bool noClose = false;
    bool topMost = false;

    bool operator==(const CX11WindowHints&) const = default;
};

// False for a window that is not one of the display's own top-level windows.
bool ApplyX11WindowHints(CX11Display& display, X11Window window, const CX11WindowHints& hints);
// Gives one of the display's own top-level windows the keyboard focus (and asks the window manager
// to activate it); false, doing nothing, while the window is not viewable yet.
bool FocusX11Window(CX11Display& display, X11Window window);
// The same for the host's top-level window that one of the display's embedded windows is in (see
// CX11Display::GetClientTopLevel); true, doing nothing, when the keyboard focus is in it already.
bool FocusX11HostWindow(CX11Display& display, X11Window embedded);
// Whether keys typed with the pointer in one of the display's windows reach it: the keyboard focus
// is the window, in it, in a window around it or anywhere in the host's window that holds an
// embedded one, or follows the pointer.
bool ReceivesX11Keys(CX11Display& display, X11Window window);

} // namespace Corvel::Platform
