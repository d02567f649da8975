// Drops from other programs (XDND, versions 3 to 5): the source's client messages become drag
// events of our windows, the source's window is watched so that a source that vanishes mid-drag
// ends the drag, and our answers go back as client messages. Type lists are bounded; a malformed
// message is ignored with a log line.

#include "platform/X11Display.h"

#include "X11Private.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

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

void SendToSource(Display* display, X11Window source, ::Atom type, const long (&values)[5])
{
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.display = display;
    message.xclient.window = source;
    message.xclient.message_type = type;
    message.xclient.format = 32;
    for (int i = 0; i < 5; ++i)
        message.xclient.data.l[i] = values[i];
    CErrorTrap trap(display); // the source may be gone
    XSendEvent(display, source, False, NoEventMask, &message);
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
