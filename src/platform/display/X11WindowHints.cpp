#include "platform/windowing/X11WindowHints.h"

#include "X11Private.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

namespace Corvel::Platform {

namespace {

// The Motif hints record: flags, functions, decorations, input mode, status.
constexpr long kMotifHintsFunctions = 1L << 0;
constexpr long kMotifFunctionAll = 1L << 0;
constexpr long kMotifFunctionClose = 1L << 5; // with "all": every function but this one
constexpr int kNetWmStateRemove = 0;
constexpr int kNetWmStateAdd = 1;
constexpr long kNormalApplication = 1; // the source of a request: not a pager
constexpr long kPager = 2;             // a request about another client's window, as pagers make
// Deeper trees are no host's.
constexpr int kMaxDepth = 64;

void SetAtomList(Display* x, Window window, Atom property, const std::vector<Atom>& atoms)
{
    if (atoms.empty()) {
        XDeleteProperty(x, window, property);
        return;
    }
    XChangeProperty(x, window, property, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(atoms.data()),
                    static_cast<int>(atoms.size()));
}

// A request to the window manager about one of our windows: a client message to the root window.
void SendToWindowManager(Display* x, Window window, Atom type, long first, long second, long third, long fourth)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    event.xclient.data.l[2] = third;
    event.xclient.data.l[3] = fourth;
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

} // namespace

bool ApplyX11WindowHints(CX11Display& display, X11Window window, const CX11WindowHints& hints)
{
    auto* x = static_cast<Display*>(display.GetNativeDisplay());
    if (x == nullptr || !display.IsOwnWindow(window))
        return false;
    const Atom type = XInternAtom(x, "_NET_WM_WINDOW_TYPE", False);
    const Atom utility = XInternAtom(x, "_NET_WM_WINDOW_TYPE_UTILITY", False);
    const Atom normal = XInternAtom(x, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    SetAtomList(x, window, type, {hints.toolWindow ? utility : normal});

    const Atom motif = XInternAtom(x, "_MOTIF_WM_HINTS", False);
    if (hints.noClose) {
        const long record[5] = {kMotifHintsFunctions, kMotifFunctionAll | kMotifFunctionClose, 0, 0, 0};
        XChangeProperty(x, window, motif, motif, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(record), 5);
    } else {
        XDeleteProperty(x, window, motif);
    }

    // The state: a property before the window is mapped, requests to the window manager after.
    const Atom state = XInternAtom(x, "_NET_WM_STATE", False);
    const Atom skipTaskbar = XInternAtom(x, "_NET_WM_STATE_SKIP_TASKBAR", False);
    const Atom skipPager = XInternAtom(x, "_NET_WM_STATE_SKIP_PAGER", False);
    const Atom above = XInternAtom(x, "_NET_WM_STATE_ABOVE", False);
    XWindowAttributes attributes{};
    const bool mapped = XGetWindowAttributes(x, window, &attributes) != 0 && attributes.map_state != IsUnmapped;
    if (!mapped) {
        std::vector<Atom> atoms;
        if (hints.toolWindow) {
            atoms.push_back(skipTaskbar);
            atoms.push_back(skipPager);
        }
        if (hints.topMost)
            atoms.push_back(above);
        SetAtomList(x, window, state, atoms);
        return true;
    }
    const auto request = [&](bool add, Atom first, Atom second) {
        SendToWindowManager(x, window, state, add ? kNetWmStateAdd : kNetWmStateRemove, static_cast<long>(first),
                            static_cast<long>(second), kNormalApplication);
    };
    request(hints.toolWindow, skipTaskbar, skipPager);
    request(hints.topMost, above, 0);
    return true;
}

bool FocusX11Window(CX11Display& display, X11Window window)
{
    auto* x = static_cast<Display*>(display.GetNativeDisplay());
    if (x == nullptr || !display.IsOwnWindow(window))
        return false;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return false;
    // A window manager that leaves a new utility window unfocused (openbox) activates it when the
    // application asks; without one, the focus is set directly.
    SendToWindowManager(x, window, XInternAtom(x, "_NET_ACTIVE_WINDOW", False), kNormalApplication, CurrentTime, 0, 0);
    XSetInputFocus(x, window, RevertToParent, CurrentTime);
    return true;
}

bool FocusX11HostWindow(CX11Display& display, X11Window embedded)
{
    auto* x = static_cast<Display*>(display.GetNativeDisplay());
    if (x == nullptr || !display.IsOwnWindow(embedded))
        return false;
    const X11Window host = display.GetClientTopLevel(embedded);
    if (host == 0 || host == embedded || !display.IsMappedToScreen(host))
        return false;
    ::Window focus = None;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    for (int depth = 0; depth < kMaxDepth && focus != None && focus != PointerRoot; ++depth) {
        if (focus == host)
            return true;
        focus = display.GetParent(focus);
    }
    // The window is another client's: activating it is a pager's request, which window managers
    // grant without the checks they make on an application's requests for its own windows.
    SendToWindowManager(x, host, XInternAtom(x, "_NET_ACTIVE_WINDOW", False), kPager, CurrentTime, 0, 0);
    X11Detail::CErrorTrap trap(x); // the host may take its window away any time
    XSetInputFocus(x, host, RevertToParent, CurrentTime);
    return true;
}

bool ReceivesX11Keys(CX11Display& display, X11Window window)
{
    auto* x = static_cast<Display*>(display.GetNativeDisplay());
    if (x == nullptr || !display.IsOwnWindow(window))
        return false;
    ::Window focus = None;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    if (focus == PointerRoot)
        return true;
    if (focus == None)
        return false;
    // The focus on the window or around it: keys go to the window the pointer is in.
    X11Window around = window;
    for (int depth = 0; depth < kMaxDepth && around != 0; ++depth, around = display.GetParent(around))
        if (around == focus)
            return true;
    // The focus on a window inside it (an OpenGL view), or inside the host's window that holds an
    // embedded one: a toolkit reads keys in a hidden window of its own (GTK's focus window) and
    // hands them on to the window embedded in it.
    const X11Window host = display.GetClientTopLevel(window);
    X11Window inside = focus;
    for (int depth = 0; depth < kMaxDepth && inside != 0; ++depth, inside = display.GetParent(inside))
        if (inside == window || (inside == host && host != window))
            return true;
    return false;
}

} // namespace Corvel::Platform
