// Selections: the CLIPBOARD we own or read, the XdndSelection of our drag to another program, and
// the transfer of large content in parts (INCR), both ways. Reads wait a bounded time for each
// step and refuse content over the size cap whole.

#include "platform/windowing/X11Display.h"

#include "X11Private.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace Corvel::Platform {

using namespace X11Detail;

namespace {

// A program that stops taking our parts is forgotten after this long.
constexpr auto kOutgoingIdle = std::chrono::seconds(5);

using Clock = std::chrono::steady_clock;

void LogRefusedSize(const char* what)
{
    std::fprintf(stderr, "Corvel: %s over %ld MiB refused\n", what, CX11Display::kMaxClipboardBytes >> 20);
}

// Waits for the connection up to the deadline; false once it passed.
bool WaitUntil(Display* display, Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
        return false;
    pollfd ready{ConnectionNumber(display), POLLIN, 0};
    poll(&ready, 1, static_cast<int>(left.count()) + 1);
    XEventsQueued(display, QueuedAfterReading);
    return true;
}

} // namespace

X11Window CX11Display::ClipboardOwnerWindow()
{
    if (m_clipboardWindow == 0 && m_display != nullptr) {
        Display* display = Dpy(m_display);
        m_clipboardWindow = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
        XSelectInput(display, m_clipboardWindow, PropertyChangeMask);
    }
    return m_clipboardWindow;
}

std::size_t CX11Display::MaxPropertyBytes()
{
    // The core request limit, not the extended one: readers that know no big requests take it, and
    // what exceeds it goes in parts as the conventions between clients ask. Room for the header.
    const long units = XMaxRequestSize(Dpy(m_display));
    return static_cast<std::size_t>(std::max(units * 4 - 100, 1024L));
}

void CX11Display::WatchForeignWindow(X11Window window)
{
    if (window == 0 || window == m_clipboardWindow || IsOwnWindow(window))
        return;
    // One event mask per window and connection: what the transfers and the drag need together.
    long mask = NoEventMask;
    if (std::any_of(m_outgoing.begin(), m_outgoing.end(), [&](const COutgoingTransfer& transfer) { return transfer.requestor == window; }))
        mask |= PropertyChangeMask;
    const bool watchedAncestor = IsWatchedAncestor(window);
    if (window == m_dragSource || watchedAncestor)
        mask |= StructureNotifyMask;
    if (watchedAncestor)
        mask |= FocusChangeMask;
    if (window == DefaultRootWindow(Dpy(m_display)) && m_stackingWatched)
        mask |= PropertyChangeMask;
    CErrorTrap trap(Dpy(m_display)); // the window may be gone
    XSelectInput(Dpy(m_display), window, mask);
}

bool CX11Display::SetClipboard(const std::vector<std::pair<std::string, std::string>>& targets)
{
    long total = 0;
    for (const auto& [target, bytes] : targets)
        total += static_cast<long>(bytes.size());
    if (m_display == nullptr)
        return false;
    if (total > kMaxClipboardBytes) {
        LogRefusedSize("clipboard content to publish");
        return false;
    }
    Display* display = Dpy(m_display);
    const X11Window owner = ClipboardOwnerWindow();
    XSetSelectionOwner(display, InternAtom("CLIPBOARD"), owner, CurrentTime);
    if (XGetSelectionOwner(display, InternAtom("CLIPBOARD")) != owner)
        return false;
    m_clipboardData = targets;
    m_ownsClipboard = true;
    XFlush(display);
    return true;
}

bool CX11Display::SetClipboardText(const std::string& utf8)
{
    return SetClipboard({{"UTF8_STRING", utf8}, {"text/plain;charset=utf-8", utf8}});
}

const std::string* CX11Display::OwnClipboardData(const char* target) const
{
    for (const auto& [name, bytes] : m_clipboardData)
        if (name == target)
            return &bytes;
    return nullptr;
}

void CX11Display::WatchClipboard()
{
    Display* display = Dpy(m_display);
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // Selection events came with version 1; the version must be asked before any other request.
    if (!XFixesQueryExtension(display, &eventBase, &errorBase) || !XFixesQueryVersion(display, &major, &minor) ||
        major < 1)
        return;
    XFixesSelectSelectionInput(display, DefaultRootWindow(display), InternAtom("CLIPBOARD"),
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    // Sent now: a loop that only waits would never flush it, and no change would ever arrive.
    XFlush(display);
    m_fixesEventBase = eventBase;
}

void CX11Display::AddClipboardListener(IX11ClipboardListener* listener)
{
    if (listener != nullptr && std::find(m_clipboardListeners.begin(), m_clipboardListeners.end(), listener) ==
                                   m_clipboardListeners.end())
        m_clipboardListeners.push_back(listener);
}

void CX11Display::RemoveClipboardListener(IX11ClipboardListener* listener) { std::erase(m_clipboardListeners, listener); }

void CX11Display::NotifyClipboardChange()
{
    // A listener that reads the clipboard or runs a modal loop comes back here: it hears of later
    // changes when it is done.
    if (!m_clipboardChangePending || m_notifyingClipboard)
        return;
    m_clipboardChangePending = false;
    m_notifyingClipboard = true;
    const auto listeners = m_clipboardListeners;
    for (IX11ClipboardListener* listener : listeners)
        if (std::find(m_clipboardListeners.begin(), m_clipboardListeners.end(), listener) != m_clipboardListeners.end())
            listener->OnClipboardChanged();
    m_notifyingClipboard = false;
}

bool CX11Display::HandleSelectionEvent(void* data)
{
    XEvent& x = *static_cast<XEvent*>(data);
    if (m_fixesEventBase >= 0 && x.type == m_fixesEventBase + XFixesSelectionNotify) {
        if (reinterpret_cast<const XFixesSelectionNotifyEvent&>(x).selection == InternAtom("CLIPBOARD")) {
            ++m_clipboardChanges;
            m_clipboardChangePending = true;
        }
        return true;
    }
    switch (x.type) {
    case SelectionRequest:
        AnswerSelectionRequest(&x);
        return true;
    case SelectionClear:
        if (x.xselectionclear.selection == InternAtom("CLIPBOARD")) {
            m_ownsClipboard = false;
            m_clipboardData.clear();
        } else if (x.xselectionclear.selection == InternAtom("XdndSelection") && m_dragOutWindow != 0 &&
                   XGetSelectionOwner(Dpy(m_display), x.xselectionclear.selection) != m_dragOutWindow) {
            // Another drag took it (not the notice of our last drag's end): ours has nothing more to give.
            m_dragOutData.clear();
        }
        return true;
    case ClientMessage:
        return HandleDragReply(&x);
    case PropertyNotify:
        // The root's belong to the watch of the stacking order (TranslateAncestorEvent).
        if (x.xproperty.window == DefaultRootWindow(Dpy(m_display)))
            return false;
        // Our reading window's notices belong to reads that gave up; others ask for our parts.
        if (x.xproperty.window != m_clipboardWindow)
            SendNextPart(&x);
        return true;
    default:
        return false;
    }
}

void CX11Display::AnswerSelectionRequest(const void* data)
{
    Display* display = Dpy(m_display);
    const XSelectionRequestEvent& request = static_cast<const XEvent*>(data)->xselectionrequest;
    XSelectionEvent answer{};
    answer.type = SelectionNotify;
    answer.display = display;
    answer.requestor = request.requestor;
    answer.selection = request.selection;
    answer.target = request.target;
    answer.time = request.time;
    answer.property = None;
    CErrorTrap trap(display);
    // Obsolete clients name no property: the target's name serves.
    const ::Atom property = request.property != None ? request.property : request.target;
    if (const auto* data = OwnSelectionData(request.selection)) {
        if (request.target == InternAtom("TARGETS")) {
            std::vector<::Atom> targets{InternAtom("TARGETS")};
            for (const auto& [name, bytes] : *data)
                targets.push_back(InternAtom(name.c_str()));
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(targets.data()), static_cast<int>(targets.size()));
            answer.property = property;
        } else {
            for (const auto& [name, bytes] : *data) {
                if (request.target != InternAtom(name.c_str()))
                    continue;
                // A new request into the same property replaces a transfer that was going there.
                ForgetIdleTransfers();
                std::erase_if(m_outgoing, [&](const COutgoingTransfer& transfer) {
                    return transfer.requestor == request.requestor && transfer.property == property;
                });
                if (bytes.size() <= MaxPropertyBytes()) {
                    XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
                    answer.property = property;
                } else if (m_outgoing.size() < kMaxOutgoingTransfers) {
                    // In parts: the size first; each deletion of the property by the reader asks
                    // for the next part, an empty part ends the transfer.
                    const long size = static_cast<long>(bytes.size());
                    XChangeProperty(display, request.requestor, property, InternAtom("INCR"), 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(&size), 1);
                    m_outgoing.push_back({request.requestor, property, request.target,
                                          std::make_shared<const std::string>(bytes), 0, Clock::now()});
                    WatchForeignWindow(request.requestor);
                    answer.property = property;
                } else {
                    std::fprintf(stderr, "Corvel: too many clipboard transfers at once; a request was refused\n");
                }
                break;
            }
        }
    }
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
}

const std::vector<std::pair<std::string, std::string>>* CX11Display::OwnSelectionData(unsigned long selection)
{
    if (m_ownsClipboard && selection == InternAtom("CLIPBOARD"))
        return &m_clipboardData;
    if (m_dragOutWindow != 0 && !m_dragOutData.empty() && selection == InternAtom("XdndSelection"))
        return &m_dragOutData;
    return nullptr;
}

void CX11Display::ForgetIdleTransfers()
{
    const auto now = Clock::now();
    std::erase_if(m_outgoing, [&](const COutgoingTransfer& transfer) { return now - transfer.lastStep > kOutgoingIdle; });
}

void CX11Display::SendNextPart(const void* data)
{
    const XPropertyEvent& event = static_cast<const XEvent*>(data)->xproperty;
    Display* display = Dpy(m_display);
    const auto now = Clock::now();
    ForgetIdleTransfers();
    if (event.state != PropertyDelete)
        return;
    const auto found = std::find_if(m_outgoing.begin(), m_outgoing.end(), [&](const COutgoingTransfer& transfer) {
        return transfer.requestor == event.window && transfer.property == event.atom;
    });
    if (found == m_outgoing.end())
        return;
    CErrorTrap trap(display);
    const std::size_t part = std::min(MaxPropertyBytes(), found->bytes->size() - found->offset);
    XChangeProperty(display, found->requestor, found->property, found->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(found->bytes->data() + found->offset), static_cast<int>(part));
    found->offset += part;
    found->lastStep = now;
    if (part == 0) {
        // The empty part went: done. The reader's window is left alone once no transfer to it remains.
        const X11Window requestor = found->requestor;
        m_outgoing.erase(found);
        WatchForeignWindow(requestor);
    }
}

bool CX11Display::ReadSelection(const char* selectionName, const char* target, unsigned long time, std::string& bytes,
                                int timeoutMs)
{
    bytes.clear();
    if (m_display == nullptr)
        return false;
    Display* display = Dpy(m_display);
    const X11Window window = ClipboardOwnerWindow();
    const ::Atom selection = InternAtom(selectionName);
    const ::Atom targetAtom = InternAtom(target);
    // Each read takes its answer in a property of its own (one of a few, in turn): an owner still
    // sending the parts of a read that gave up writes into another, never into this read's.
    static std::atomic<unsigned> readCount{0};
    char propertyName[32];
    std::snprintf(propertyName, sizeof propertyName, "CORVEL_SELECTION_%u", readCount.fetch_add(1) % 16);
    const ::Atom property = InternAtom(propertyName);
    XDeleteProperty(display, window, property);
    XConvertSelection(display, selection, targetAtom, property, window, time);
    XFlush(display);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    XEvent event;
    for (;;) {
        // Requests for our own selection are answered while we wait, so reading what we own works.
        if (XCheckTypedEvent(display, SelectionRequest, &event)) {
            AnswerSelectionRequest(&event);
            continue;
        }
        // An answer to an earlier read that gave up is not this one's.
        if (XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
            if (event.xselection.selection == selection && event.xselection.target == targetAtom)
                break;
            continue;
        }
        if (!WaitUntil(display, deadline))
            return false;
    }
    if (event.xselection.property == None)
        return false;
    ::Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, kMaxClipboardBytes / 4, True, AnyPropertyType,
                                          &type, &format, &count, &remaining, &data);
    bool read = false;
    if (status == Success && type == InternAtom("INCR")) {
        const long size = data != nullptr && format == 32 && count == 1 ? *reinterpret_cast<const long*>(data) : -1;
        if (data != nullptr)
            XFree(data);
        // The size announced is a lower bound; what arrives is counted as well.
        if (size > kMaxClipboardBytes) {
            LogRefusedSize("selection content");
            return false;
        }
        return ReadInParts(window, property, bytes, timeoutMs);
    }
    if (status == Success && remaining > 0) {
        XDeleteProperty(display, window, property);
        LogRefusedSize("selection content");
    } else if (status == Success && data != nullptr && format == 8) {
        bytes.assign(reinterpret_cast<const char*>(data), count);
        read = true;
    }
    if (data != nullptr)
        XFree(data);
    return read;
}

bool CX11Display::ReadInParts(X11Window window, unsigned long property, std::string& bytes, int timeoutMs)
{
    Display* display = Dpy(m_display);
    const auto end = Clock::now() + std::chrono::milliseconds(kMaxTransferMs);
    auto deadline = std::min(end, Clock::now() + std::chrono::milliseconds(timeoutMs));
    XEvent event;
    for (;;) {
        if (XCheckTypedEvent(display, SelectionRequest, &event)) {
            AnswerSelectionRequest(&event);
            continue;
        }
        if (!XCheckTypedWindowEvent(display, window, PropertyNotify, &event)) {
            if (!WaitUntil(display, deadline)) {
                std::fprintf(stderr, "Corvel: a selection transfer in parts stopped arriving; nothing was taken\n");
                break;
            }
            continue;
        }
        if (event.xproperty.atom != property || event.xproperty.state != PropertyNewValue)
            continue;
        ::Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        // One unit more than the cap leaves so that too much shows.
        const long units = static_cast<long>((kMaxClipboardBytes - static_cast<long>(bytes.size())) / 4 + 1);
        const int status = XGetWindowProperty(display, window, property, 0, units, True, AnyPropertyType, &type, &format,
                                              &count, &remaining, &data);
        const std::string part = data != nullptr && format == 8 ? std::string(reinterpret_cast<const char*>(data), count) : "";
        if (data != nullptr)
            XFree(data);
        if (status != Success || type == None)
            continue; // the notice of a value already taken
        if (format != 8) {
            std::fprintf(stderr, "Corvel: a selection transfer in parts sent no bytes; nothing was taken\n");
            break;
        }
        if (count == 0)
            return true;
        if (remaining > 0 || static_cast<long>(bytes.size() + part.size()) > kMaxClipboardBytes) {
            // The property is left as it is: deleting it would ask the owner for the next part.
            LogRefusedSize("selection content");
            break;
        }
        bytes += part;
        deadline = std::min(end, Clock::now() + std::chrono::milliseconds(timeoutMs));
    }
    bytes.clear();
    return false;
}

bool CX11Display::ReadClipboard(const char* target, std::string& bytes, int timeoutMs)
{
    if (m_ownsClipboard) {
        const std::string* own = OwnClipboardData(target);
        bytes = own != nullptr ? *own : std::string();
        return own != nullptr;
    }
    return ReadSelection("CLIPBOARD", target, CurrentTime, bytes, timeoutMs);
}

bool CX11Display::GetClipboardText(std::string& utf8, int timeoutMs) { return ReadClipboard("UTF8_STRING", utf8, timeoutMs); }

bool CX11Display::GetClipboardUriList(std::string& list, int timeoutMs)
{
    return ReadClipboard("text/uri-list", list, timeoutMs);
}

} // namespace Corvel::Platform
