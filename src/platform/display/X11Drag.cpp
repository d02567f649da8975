// Drags between other programs and ours (XDND, versions 3 to 5). Drops from them: the source's
// client messages become drag events of our windows, the source's window is watched so that a
// source that vanishes mid-drag ends the drag, and our answers go back as client messages. Type
// lists are bounded; a malformed message is ignored with a log line. Drags to them: the target
// under the pointer is found by walking down the window tree, our messages go to it (or its
// proxy), and its answers are kept for the drag loop, which waits for them a bounded time.

#include "platform/windowing/X11Display.h"

#include "X11Private.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace Corvel::Platform {

using namespace X11Detail;

namespace {

constexpr int kOldestDragVersion = 3;

void LogIgnored(const char* why) { std::fprintf(stderr, "Corvel: a drag message was ignored: %s\n", why); }

} // namespace

bool CX11Display::TranslateDragEvent(void* data, CX11Event& out)
{
    XEvent& x = *static_cast<XEvent*>(data);
    Display* display = Dpy(m_display);
    if (x.type == DestroyNotify && m_dragSource != 0 && x.xdestroywindow.window == m_dragSource) {
        // The source went mid-drag: for the window under it, the drag left.
        out.kind = CX11Event::kDragLeave;
        out.window = m_dragWindow;
        out.dragSource = m_dragSource;
        m_dragSource = 0;
        m_dragWindow = 0;
        return IsOwnWindow(out.window);
    }
    if (x.type != ClientMessage)
        return false;
    const ::Atom type = x.xclient.message_type;
    const bool enter = type == InternAtom("XdndEnter");
    const bool position = type == InternAtom("XdndPosition");
    const bool leave = type == InternAtom("XdndLeave");
    const bool drop = type == InternAtom("XdndDrop");
    if (!(enter || position || leave || drop) || !IsOwnWindow(x.xclient.window))
        return false;
    const long* l = x.xclient.data.l;
    const auto source = static_cast<X11Window>(l[0]);
    if (x.xclient.format != 32 || source == 0) {
        LogIgnored("malformed");
        return false;
    }
    out.window = x.xclient.window;
    out.dragSource = source;
    if (enter) {
        const int version = static_cast<int>((static_cast<unsigned long>(l[1]) >> 24) & 0xFF);
        if (version < kOldestDragVersion) {
            LogIgnored("protocol version too old");
            return false;
        }
        std::vector<::Atom> atoms;
        CErrorTrap trap(display);
        if ((l[1] & 1) != 0) {
            // More than three types: the source lists them in a property, read up to the bound.
            ::Atom actualType = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long remaining = 0;
            unsigned char* list = nullptr;
            if (XGetWindowProperty(display, source, InternAtom("XdndTypeList"), 0, kMaxDragTypes, False, XA_ATOM, &actualType,
                                   &format, &count, &remaining, &list) == Success &&
                list != nullptr && format == 32)
                atoms.assign(reinterpret_cast<const ::Atom*>(list), reinterpret_cast<const ::Atom*>(list) + count);
            if (list != nullptr)
                XFree(list);
            if (actualType == XA_ATOM && remaining > 0)
                std::fprintf(stderr, "Corvel: a drag offered more than %d types; the first ones were taken\n", kMaxDragTypes);
        } else {
            for (int i = 2; i < 5; ++i)
                if (l[i] != None)
                    atoms.push_back(static_cast<::Atom>(l[i]));
        }
        std::vector<char*> names(atoms.size(), nullptr);
        if (!atoms.empty() && XGetAtomNames(display, atoms.data(), static_cast<int>(atoms.size()), names.data()) != 0) {
            for (char* name : names)
                if (name != nullptr)
                    out.dragTypes.emplace_back(name);
        }
        for (char* name : names)
            if (name != nullptr)
                XFree(name);
        if (trap.Failed()) {
            LogIgnored("its source or its types could not be read");
            return false;
        }
        // The source is watched so that its end ends the drag.
        const X11Window previous = std::exchange(m_dragSource, source);
        m_dragWindow = out.window;
        if (previous != source)
            WatchForeignWindow(previous);
        WatchForeignWindow(source);
        // A source that is gone already is no drag.
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, source, &attributes) == 0 || trap.Failed()) {
            EndDragTracking();
            LogIgnored("the source is gone");
            return false;
        }
        out.kind = CX11Event::kDragEnter;
        return true;
    }
    if (source != m_dragSource) {
        LogIgnored("from a source that did not enter");
        return false;
    }
    m_dragWindow = out.window;
    if (position) {
        const auto packed = static_cast<std::uint32_t>(l[2]);
        out.x = static_cast<std::int16_t>(packed >> 16);
        out.y = static_cast<std::int16_t>(packed & 0xFFFF);
        out.dragTime = static_cast<unsigned long>(l[3]);
        const auto action = static_cast<::Atom>(l[4]);
        // What the source cannot name (ask, private, none) is offered as a copy.
        out.dragOperation = action == InternAtom("XdndActionMove")   ? kDragMove
                            : action == InternAtom("XdndActionLink") ? kDragLink
                                                                      : kDragCopy;
        out.kind = CX11Event::kDragPosition;
        return true;
    }
    out.dragTime = drop ? static_cast<unsigned long>(l[2]) : 0;
    out.kind = drop ? CX11Event::kDragDrop : CX11Event::kDragLeave;
    EndDragTracking();
    return true;
}

void CX11Display::EndDragTracking()
{
    const X11Window source = std::exchange(m_dragSource, 0);
    m_dragWindow = 0;
    WatchForeignWindow(source);
}

namespace {

// A message about `window` to `to` (the same window, or the proxy that takes its messages).
void SendXdndMessage(Display* display, X11Window to, X11Window window, ::Atom type, const long (&values)[5])
{
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.display = display;
    message.xclient.window = window;
    message.xclient.message_type = type;
    message.xclient.format = 32;
    for (int i = 0; i < 5; ++i)
        message.xclient.data.l[i] = values[i];
    CErrorTrap trap(display); // the other program may be gone
    XSendEvent(display, to, False, NoEventMask, &message);
}

void SendToSource(Display* display, X11Window source, ::Atom type, const long (&values)[5])
{
    SendXdndMessage(display, source, source, type, values);
}

} // namespace

unsigned long CX11Display::DragAction(int operation)
{
    switch (operation) {
    case kDragCopy:
        return InternAtom("XdndActionCopy");
    case kDragMove:
        return InternAtom("XdndActionMove");
    case kDragLink:
        return InternAtom("XdndActionLink");
    default:
        return None;
    }
}

void CX11Display::SendDragStatus(X11Window window, X11Window source, int operation)
{
    if (m_display == nullptr || source == 0)
        return;
    const ::Atom action = DragAction(operation);
    // Bit 0: the drop is accepted; bit 1: every move is reported (no area without positions).
    const long values[5] = {static_cast<long>(window), (action != None ? 1L : 0L) | 2L, 0, 0, static_cast<long>(action)};
    SendToSource(Dpy(m_display), source, InternAtom("XdndStatus"), values);
}

void CX11Display::SendDragFinished(X11Window window, X11Window source, int operation)
{
    if (m_display == nullptr || source == 0)
        return;
    const ::Atom action = DragAction(operation);
    const long values[5] = {static_cast<long>(window), action != None ? 1L : 0L, static_cast<long>(action), 0, 0};
    SendToSource(Dpy(m_display), source, InternAtom("XdndFinished"), values);
}

bool CX11Display::ReadDragData(const char* type, unsigned long time, std::string& bytes, int timeoutMs)
{
    return ReadSelection("XdndSelection", type, time, bytes, timeoutMs);
}

} // namespace Corvel::Platform

namespace Corvel::Platform {

namespace {

constexpr int kMaxWindowDepth = 32;

// The one 32-bit value of a window's property of the given type, 0 when it has none.
unsigned long SingleValueProperty(Display* display, X11Window window, ::Atom name, ::Atom expectedType)
{
    ::Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    unsigned long value = 0;
    if (XGetWindowProperty(display, window, name, 0, 1, False, expectedType, &type, &format, &count, &remaining, &data) ==
            Success &&
        data != nullptr && type == expectedType && format == 32 && count == 1)
        value = *reinterpret_cast<const unsigned long*>(data);
    if (data != nullptr)
        XFree(data);
    return value;
}

// The XDND version a window announces (XdndAware), 0 for none.
int AwareVersion(Display* display, ::Atom aware, X11Window window)
{
    return static_cast<int>(SingleValueProperty(display, window, aware, XA_ATOM));
}

X11Window WindowProperty(Display* display, X11Window window, ::Atom name)
{
    return static_cast<X11Window>(SingleValueProperty(display, window, name, XA_WINDOW));
}

// Screen coordinates travel as two 16-bit halves.
long PackPoint(int x, int y)
{
    const auto clamp = [](int value) { return static_cast<long>(std::clamp(value, 0, 0x7FFF)); };
    return (clamp(x) << 16) | clamp(y);
}

} // namespace

CX11DragTarget CX11Display::FindDragTargetAt(int rootX, int rootY)
{
    CX11DragTarget found;
    if (m_display == nullptr)
        return found;
    Display* display = Dpy(m_display);
    const ::Atom aware = InternAtom("XdndAware");
    const X11Window root = DefaultRootWindow(display);
    CErrorTrap trap(display); // windows come and go while we look
    // Down the tree to the deepest window at the point: the first one that takes drags is the
    // target (a top-level window, under a window manager inside its frame), unless one of ours lies
    // at the point inside it (our editor embedded in a host's window that takes drags itself).
    X11Window window = root;
    for (int depth = 0; depth < kMaxWindowDepth; ++depth) {
        int x = 0;
        int y = 0;
        ::Window child = None;
        if (XTranslateCoordinates(display, root, window, rootX, rootY, &x, &y, &child) == 0 || child == None)
            break;
        window = child;
        if (IsOwnWindow(window) || window == m_clipboardWindow) {
            found = CX11DragTarget();
            found.own = true;
            return found;
        }
        if (found.window == 0) {
            const int version = AwareVersion(display, aware, window);
            if (version >= kOldestDragVersion) {
                found.window = window;
                found.version = std::min(version, kDragVersion);
            }
        }
    }
    if (found.window == 0)
        return found;
    // A proxy takes the messages when it names itself as well.
    found.proxy = found.window;
    const X11Window proxy = WindowProperty(display, found.window, InternAtom("XdndProxy"));
    if (proxy != 0 && WindowProperty(display, proxy, InternAtom("XdndProxy")) == proxy)
        found.proxy = proxy;
    if (trap.Failed())
        return CX11DragTarget();
    return found;
}

bool CX11Display::BeginDragOut(const std::vector<std::pair<std::string, std::string>>& data, X11Window grabWindow)
{
    if (m_display == nullptr)
        return false;
    EndDragOut();
    std::size_t total = 0;
    for (const auto& [name, bytes] : data)
        total += bytes.size();
    if (total > static_cast<std::size_t>(kMaxClipboardBytes)) {
        std::fprintf(stderr, "Corvel: drag content over %ld MiB is not offered to other programs\n", kMaxClipboardBytes >> 20);
        return false;
    }
    Display* display = Dpy(m_display);
    const X11Window source = ClipboardOwnerWindow();
    XSetSelectionOwner(display, InternAtom("XdndSelection"), source, CurrentTime);
    if (XGetSelectionOwner(display, InternAtom("XdndSelection")) != source)
        return false;
    m_dragOutWindow = source;
    m_dragOutData = data;
    std::vector<::Atom> types;
    for (const auto& [name, bytes] : data)
        types.push_back(InternAtom(name.c_str()));
    XChangeProperty(display, source, InternAtom("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(types.data()), static_cast<int>(types.size()));
    // The keyboard follows the drag, so that Escape cancels it over any window.
    m_keyboardGrabbed = grabWindow != 0 && IsOwnWindow(grabWindow) &&
                        XGrabKeyboard(display, grabWindow, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    m_dragOutTarget = CX11DragTarget();
    m_dragReply = CX11DragReply();
    m_pendingPosition = CPendingPosition();
    m_quietArea = CX11Rectangle();
    XFlush(display);
    return true;
}

void CX11Display::EndDragOut()
{
    if (m_dragOutWindow == 0 || m_display == nullptr)
        return;
    Display* display = Dpy(m_display);
    if (std::exchange(m_keyboardGrabbed, false))
        XUngrabKeyboard(display, CurrentTime);
    if (XGetSelectionOwner(display, InternAtom("XdndSelection")) == m_dragOutWindow)
        XSetSelectionOwner(display, InternAtom("XdndSelection"), None, CurrentTime);
    m_dragOutWindow = 0;
    m_dragOutData.clear();
    m_dragOutTarget = CX11DragTarget();
    m_dragReply = CX11DragReply();
    m_pendingPosition = CPendingPosition();
    XFlush(display);
}

void CX11Display::SendDragEnter(const CX11DragTarget& target, const std::vector<std::string>& types)
{
    if (m_dragOutWindow == 0 || target.window == 0)
        return;
    m_dragOutTarget = target;
    m_dragReply = CX11DragReply();
    m_pendingPosition = CPendingPosition();
    m_quietArea = CX11Rectangle();
    long values[5] = {static_cast<long>(m_dragOutWindow), static_cast<long>(target.version) << 24, None, None, None};
    // More than three types: the target reads them all from our XdndTypeList.
    if (types.size() > 3)
        values[1] |= 1;
    for (std::size_t i = 0; i < types.size() && i < 3; ++i)
        values[2 + i] = static_cast<long>(InternAtom(types[i].c_str()));
    SendXdndMessage(Dpy(m_display), target.proxy, target.window, InternAtom("XdndEnter"), values);
}

void CX11Display::SendDragPosition(const CX11DragTarget& target, int rootX, int rootY, int operation)
{
    if (m_dragOutWindow == 0 || target.window == 0 || !(target == m_dragOutTarget))
        return;
    // One position at a time: the newest waits for the answer to the one before.
    if (m_dragReply.awaitingStatus) {
        m_pendingPosition = {true, rootX, rootY, operation};
        return;
    }
    if (operation == m_lastOperation && m_quietArea.Contains(rootX, rootY))
        return;
    SendPositionNow(rootX, rootY, operation);
}

void CX11Display::SendPositionNow(int rootX, int rootY, int operation)
{
    const ::Atom action = DragAction(operation);
    const long values[5] = {static_cast<long>(m_dragOutWindow), 0, PackPoint(rootX, rootY), CurrentTime,
                            static_cast<long>(action != None ? action : InternAtom("XdndActionCopy"))};
    m_dragReply.awaitingStatus = true;
    m_lastOperation = operation;
    SendXdndMessage(Dpy(m_display), m_dragOutTarget.proxy, m_dragOutTarget.window, InternAtom("XdndPosition"), values);
}

void CX11Display::SendDragLeave(const CX11DragTarget& target)
{
    if (m_dragOutWindow == 0 || target.window == 0)
        return;
    const long values[5] = {static_cast<long>(m_dragOutWindow), 0, 0, 0, 0};
    SendXdndMessage(Dpy(m_display), target.proxy, target.window, InternAtom("XdndLeave"), values);
    if (target == m_dragOutTarget) {
        m_dragOutTarget = CX11DragTarget();
        m_dragReply = CX11DragReply();
        m_pendingPosition = CPendingPosition();
    }
    XFlush(Dpy(m_display));
}

void CX11Display::SendDragDrop(const CX11DragTarget& target)
{
    if (m_dragOutWindow == 0 || target.window == 0 || !(target == m_dragOutTarget))
        return;
    m_pendingPosition = CPendingPosition();
    const long values[5] = {static_cast<long>(m_dragOutWindow), 0, CurrentTime, 0, 0};
    SendXdndMessage(Dpy(m_display), target.proxy, target.window, InternAtom("XdndDrop"), values);
    XFlush(Dpy(m_display));
}

bool CX11Display::HandleDragReply(const void* data)
{
    const XClientMessageEvent& message = static_cast<const XEvent*>(data)->xclient;
    const bool status = message.message_type == InternAtom("XdndStatus");
    const bool finished = message.message_type == InternAtom("XdndFinished");
    if (m_dragOutWindow == 0 || message.window != m_dragOutWindow || !(status || finished))
        return false;
    const long* l = message.data.l;
    // Answers of a target the drag has left, or malformed ones, are not this drag's.
    if (message.format != 32 || m_dragOutTarget.window == 0 || static_cast<X11Window>(l[0]) != m_dragOutTarget.window)
        return true;
    const auto action = static_cast<::Atom>(l[status ? 4 : 2]);
    // An action the target cannot name (private, ask) is the one we proposed.
    const int named = action == InternAtom("XdndActionCopy")   ? kDragCopy
                      : action == InternAtom("XdndActionMove") ? kDragMove
                      : action == InternAtom("XdndActionLink") ? kDragLink
                                                                : m_lastOperation;
    if (status) {
        m_dragReply.awaitingStatus = false;
        m_dragReply.accepted = (l[1] & 1) != 0;
        m_dragReply.operation = m_dragReply.accepted ? named : 0;
        // Bit 1 clear: no positions are needed while the pointer stays in the area given.
        m_quietArea = CX11Rectangle();
        if ((l[1] & 2) == 0) {
            const auto packed = static_cast<unsigned long>(l[2]);
            const auto size = static_cast<unsigned long>(l[3]);
            m_quietArea = {static_cast<int>((packed >> 16) & 0xFFFF), static_cast<int>(packed & 0xFFFF),
                           static_cast<int>((size >> 16) & 0xFFFF), static_cast<int>(size & 0xFFFF)};
        }
        if (const CPendingPosition pending = std::exchange(m_pendingPosition, CPendingPosition()); pending.waiting)
            SendDragPosition(m_dragOutTarget, pending.x, pending.y, pending.operation);
        XFlush(Dpy(m_display));
    } else {
        m_dragReply.finished = true;
        // Before version 5 the end says nothing of success: the last status holds.
        if (m_dragOutTarget.version >= 5)
            m_dragReply.finishedOperation = (l[1] & 1) != 0 ? (action != None ? named : m_dragReply.operation) : 0;
        else
            m_dragReply.finishedOperation = m_dragReply.operation;
    }
    return true;
}

} // namespace Corvel::Platform
