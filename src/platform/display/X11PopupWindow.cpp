#include "platform/windowing/X11PopupWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>

namespace Corvel::Platform {

bool MakeX11PopupWindow(CX11Display& display, X11Window window, EX11PopupKind kind)
{
    auto* x = static_cast<Display*>(display.GetNativeDisplay());
    if (x == nullptr || !display.IsOwnWindow(window))
        return false;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.save_under = True;
    XChangeWindowAttributes(x, window, CWOverrideRedirect | CWSaveUnder, &attributes);
    // For compositors and tools that look: what the window is.
    const Atom type = XInternAtom(x, "_NET_WM_WINDOW_TYPE", False);
    const Atom value = XInternAtom(x, kind == EX11PopupKind::kMenu ? "_NET_WM_WINDOW_TYPE_POPUP_MENU" : "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
    XChangeProperty(x, window, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
    return true;
}

bool GrabX11Input(CX11Display& display, X11Window window, bool keyboard)
{
    auto* x = static_cast<Display*>(display.GetNativeDisplay());
    if (x == nullptr || !display.IsOwnWindow(window))
        return false;
    // Not reported as usual to our other windows: everything comes relative to this one, whose
    // place on the screen is known, also where another of ours is embedded in a host's window.
    const unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;
    const int pointer = XGrabPointer(x, window, False, mask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    const int keys = pointer == GrabSuccess && keyboard ? XGrabKeyboard(x, window, False, GrabModeAsync, GrabModeAsync, CurrentTime)
                                                        : GrabSuccess;
    if (pointer == GrabSuccess && keys == GrabSuccess)
        return true;
    std::fprintf(stderr, "Corvel: Warning: another program holds the pointer or keyboard; the menu cannot hold them\n");
    UngrabX11Input(display);
    return false;
}

void UngrabX11Input(CX11Display& display)
{
    auto* x = static_cast<Display*>(display.GetNativeDisplay());
    if (x == nullptr)
        return;
    XUngrabKeyboard(x, CurrentTime);
    XUngrabPointer(x, CurrentTime);
}

} // namespace Corvel::Platform
