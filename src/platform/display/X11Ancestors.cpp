// The windows around our embedded windows. A host that hides its window unmaps it (or the window
// manager's frame around it), which tells nothing to the windows inside; only the ancestors' own
// structure events say it. Those are selected on each ancestor, the chain is followed when a
// window manager reparents the host's window, and a restack shows as a new sibling below. The
// focus coming into the host's window (a host that activates it) is selected there too.

#include "platform/windowing/X11Display.h"

#include "X11Private.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

namespace Corvel::Platform {

using namespace X11Detail;

namespace {

// Deeper chains are no host's; the walk stops there rather than follow one for ever.
constexpr std::size_t kMaxAncestors = 64;
// More clients than a desktop holds: the list is read no further.
constexpr long kMaxClients = 4096;

// Whether the window went above one that was above it (one raised, or the other lowered); windows
// that came or went meanwhile do not count.
bool WentAbove(const std::vector<X11Window>& before, const std::vector<X11Window>& now, X11Window window)
{
    const auto was = std::find(before.begin(), before.end(), window);
    const auto is = std::find(now.begin(), now.end(), window);
    if (was == before.end() || is == now.end())
        return false;
    return std::any_of(was + 1, before.end(), [&](X11Window other) { return std::find(now.begin(), is, other) != is; });
}

// The sibling just below the window in its parent's stacking order; None at the bottom or when
// the window is gone.
::Window SiblingBelow(Display* display, ::Window window, ::Window parent)
{
    ::Window root = 0;
    ::Window parentOfParent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    CErrorTrap trap(display);
    if (XQueryTree(display, parent, &root, &parentOfParent, &children, &count) == 0)
        return None;
    ::Window below = None;
    for (unsigned i = 1; i < count; ++i)
        if (children[i] == window)
            below = children[i - 1];
    if (children != nullptr)
        XFree(children);
    return below;
}

} // namespace

void CX11Display::WatchAncestors(X11Window window)
{
    if (!IsOwnWindow(window))
        return;
    Display* display = Dpy(m_display);
    const X11Window root = DefaultRootWindow(display);
    std::vector<X11Window> chain;
    for (X11Window at = GetParent(window); at != 0 && at != root && chain.size() < kMaxAncestors;) {
        const X11Window parent = GetParent(at);
        chain.push_back(at);
        if (m_ancestorBelow.count(at) == 0)
            m_ancestorBelow[at] = SiblingBelow(display, at, parent);
        at = parent;
    }
    const std::vector<X11Window> previous = std::exchange(m_ancestors[window], chain);
    for (const X11Window ancestor : chain)
        WatchForeignWindow(ancestor);
    if (!std::exchange(m_stackingWatched, true)) {
        WatchForeignWindow(root);
        m_clientStacking = ReadClientStacking();
    }
    for (const X11Window ancestor : previous) {
        if (IsWatchedAncestor(ancestor))
            continue;
        m_ancestorBelow.erase(ancestor);
        WatchForeignWindow(ancestor);
    }
}

void CX11Display::ForgetAncestors(X11Window window)
{
    const auto found = m_ancestors.find(window);
    if (found == m_ancestors.end())
        return;
    const std::vector<X11Window> previous = std::move(found->second);
    m_ancestors.erase(found);
    if (m_ancestors.empty() && std::exchange(m_stackingWatched, false)) {
        WatchForeignWindow(DefaultRootWindow(Dpy(m_display)));
        m_clientStacking.clear();
    }
    for (const X11Window ancestor : previous) {
        if (IsWatchedAncestor(ancestor))
            continue;
        m_ancestorBelow.erase(ancestor);
        WatchForeignWindow(ancestor);
    }
}

bool CX11Display::IsWatchedAncestor(X11Window window) const
{
    return std::any_of(m_ancestors.begin(), m_ancestors.end(), [&](const auto& entry) {
        return std::find(entry.second.begin(), entry.second.end(), window) != entry.second.end();
    });
}

bool CX11Display::IsWatchedAncestorOf(X11Window ancestor, X11Window window) const
{
    const auto found = m_ancestors.find(window);
    return found != m_ancestors.end() && std::find(found->second.begin(), found->second.end(), ancestor) != found->second.end();
}

bool CX11Display::IsMappedToScreen(X11Window window)
{
    if (m_display == nullptr || window == 0)
        return false;
    CErrorTrap trap(Dpy(m_display));
    XWindowAttributes attributes;
    return XGetWindowAttributes(Dpy(m_display), window, &attributes) != 0 && attributes.map_state == IsViewable;
}

void CX11Display::Raise(X11Window window)
{
    if (IsOwnWindow(window))
        XRaiseWindow(Dpy(m_display), window);
}

std::vector<X11Window> CX11Display::ReadClientStacking()
{
    Display* display = Dpy(m_display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<X11Window> clients;
    if (XGetWindowProperty(display, DefaultRootWindow(display), InternAtom("_NET_CLIENT_LIST_STACKING"), 0, kMaxClients, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && data != nullptr) {
        const auto* windows = reinterpret_cast<const unsigned long*>(data);
        clients.assign(windows, windows + count);
    }
    if (data != nullptr)
        XFree(data);
    return clients;
}

bool CX11Display::TranslateStackingChange(CX11Event& out)
{
    const std::vector<X11Window> now = ReadClientStacking();
    const std::vector<X11Window> before = std::exchange(m_clientStacking, now);
    for (const auto& [window, chain] : m_ancestors) {
        // The host's window is the one of the chain the window manager lists.
        const auto client = std::find_if(chain.begin(), chain.end(), [&](X11Window ancestor) {
            return std::find(now.begin(), now.end(), ancestor) != now.end();
        });
        if (client == chain.end() || !WentAbove(before, now, *client))
            continue;
        CX11Event event;
        event.kind = CX11Event::kAncestorChanged;
        event.window = *client;
        event.restacked = true;
        m_pendingEvents.push_back(event);
    }
    if (m_pendingEvents.empty())
        return false;
    out = m_pendingEvents.front();
    m_pendingEvents.erase(m_pendingEvents.begin());
    return true;
}

bool CX11Display::TranslateAncestorEvent(void* data, CX11Event& out)
{
    const XEvent& x = *static_cast<const XEvent*>(data);
    const X11Window window = x.xany.window;
    if (m_ancestors.empty())
        return false;
    if (x.type == PropertyNotify && window == DefaultRootWindow(Dpy(m_display)))
        return x.xproperty.atom == InternAtom("_NET_CLIENT_LIST_STACKING") && TranslateStackingChange(out);
    if (!IsWatchedAncestor(window))
        return false;
    switch (x.type) {
    case MapNotify:
    case UnmapNotify:
    case ReparentNotify:
    case DestroyNotify:
        break;
    case FocusIn:
        // Only a change of the focus itself, from outside the window: not the pointer's share, a
        // grab, nor a move between the windows inside (the frame and the host's window around it
        // each hear of the same change; the receiver takes them as one).
        if (x.xfocus.mode != NotifyNormal || x.xfocus.detail == NotifyInferior || x.xfocus.detail > NotifyNonlinearVirtual)
            return false;
        out.focused = true;
        break;
    case ConfigureNotify: {
        // A move or a resize keeps the sibling below; our own windows' sizes go the usual way.
        X11Window& below = m_ancestorBelow[window];
        if (x.xconfigure.above == static_cast<::Window>(below))
            return false;
        below = x.xconfigure.above;
        if (IsOwnWindow(window))
            return false;
        out.restacked = true;
        break;
    }
    default:
        return false;
    }
    out.kind = CX11Event::kAncestorChanged;
    out.window = window;
    return true;
}

} // namespace Corvel::Platform
