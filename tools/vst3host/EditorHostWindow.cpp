#include "vst3host/EditorHostWindow.h"

#include "vst3host/RefCounted.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>

// Last: it defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace Corvel::Tools::VST3Host {

using namespace CorvelExt::VST3Interfaces;

namespace {

Display* Dpy(void* display) { return static_cast<Display*>(display); }

// The XEMBED protocol's messages and focus detail.
constexpr long kEmbeddedNotify = 0;
constexpr long kWindowActivate = 1;
constexpr long kWindowDeactivate = 2;
constexpr long kFocusIn = 4;
constexpr long kFocusOut = 5;
constexpr long kFocusCurrent = 0;

// Requests about a window the other side destroyed meanwhile fail harmlessly. Those errors are
// dropped by the connection itself: the process's handler is never swapped for them, since another
// thread (a plug-in's, a test's) may be swapping it at the same moment and put back a stale one.
thread_local int t_ignoring = 0;

Bool DropIgnoredError(Display*, XErrorEvent*, xError*) { return t_ignoring > 0 ? False : True; }

void DropIgnoredErrorsOf(Display* display)
{
    for (int code = 1; code <= LastExtensionError; ++code)
        XESetWireToError(display, code, &DropIgnoredError);
}

class CErrorsIgnored {
public:
    explicit CErrorsIgnored(Display* display) : m_display(display) { ++t_ignoring; }
    ~CErrorsIgnored()
    {
        XSync(m_display, False);
        --t_ignoring;
    }
    CErrorsIgnored(const CErrorsIgnored&) = delete;
    CErrorsIgnored& operator=(const CErrorsIgnored&) = delete;

private:
    Display* m_display;
};

} // namespace

class CEditorHostWindow::CEvents : public TRefCounted<Linux::IEventHandler> {
public:
    explicit CEvents(CEditorHostWindow& window) : m_window(window) {}
    void onFDIsSet(Linux::FileDescriptor) override { m_window.ProcessEvents(); }

private:
    CEditorHostWindow& m_window;
};

CEditorHostWindow::CEditorHostWindow(CRunLoop* runLoop, const std::string& title, int x, int y, int width, int height,
                                     EKind kind)
    : m_runLoop(runLoop), m_kind(kind)
{
    m_runLoop->addRef();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    DropIgnoredErrorsOf(display);
    m_display = display;
    const ::Window root = DefaultRootWindow(display);
    const auto w = static_cast<unsigned>(std::max(width, 1));
    const auto h = static_cast<unsigned>(std::max(height, 1));
    m_top = XCreateSimpleWindow(display, root, x, y, w, h, 0, 0, 0);
    m_width = w;
    m_height = h;
    XStoreName(display, m_top, title.c_str());
    XChangeProperty(display, m_top, XInternAtom(display, "_NET_WM_NAME", False), XInternAtom(display, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    Atom protocols[] = {XInternAtom(display, "WM_DELETE_WINDOW", False), XInternAtom(display, "WM_TAKE_FOCUS", False)};
    if (m_kind == EKind::kPlain) {
        XSelectInput(display, m_top, StructureNotifyMask);
        XSetWMProtocols(display, m_top, protocols, 1);
        m_socket = m_top;
    } else {
        XSelectInput(display, m_top,
                     KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask | EnterWindowMask | LeaveWindowMask);
        // Focus given by the window manager goes on to the hidden child, where the toolkit reads keys.
        XSetWMProtocols(display, m_top, protocols, 2);
        XWMHints hints{};
        hints.flags = InputHint | StateHint;
        hints.input = True;
        hints.initial_state = NormalState;
        XSetWMHints(display, m_top, &hints);
        m_focusWindow = XCreateSimpleWindow(display, m_top, -1, -1, 1, 1, 0, 0, 0);
        XSelectInput(display, m_focusWindow, KeyPressMask | KeyReleaseMask | FocusChangeMask);
        XMapWindow(display, m_focusWindow);
        m_socket = XCreateSimpleWindow(display, m_top, 0, 0, w, h, 0, 0, 0);
        XSelectInput(display, m_socket, SubstructureNotifyMask | SubstructureRedirectMask);
        XMapWindow(display, m_socket);
    }
    XMapWindow(display, m_top);
    XSync(display, False);
    m_events = new CEvents(*this);
    m_runLoop->registerEventHandler(m_events, ConnectionNumber(display));
}

CEditorHostWindow::~CEditorHostWindow()
{
    if (m_events != nullptr) {
        m_runLoop->unregisterEventHandler(m_events);
        m_events->release();
    }
    if (m_display != nullptr) {
        {
            const CErrorsIgnored ignored(Dpy(m_display));
            if (m_top != 0)
                XDestroyWindow(Dpy(m_display), m_top);
        }
        XCloseDisplay(Dpy(m_display));
    }
    m_runLoop->release();
}

void CEditorHostWindow::Resize(int width, int height)
{
    if (m_display == nullptr || m_top == 0)
        return;
    XResizeWindow(Dpy(m_display), m_top, static_cast<unsigned>(std::max(width, 1)), static_cast<unsigned>(std::max(height, 1)));
    ResizeContent(width, height);
}

void CEditorHostWindow::FollowSize(int width, int height)
{
    if (static_cast<unsigned>(std::max(width, 1)) != m_width || static_cast<unsigned>(std::max(height, 1)) != m_height)
        ResizeContent(width, height);
}

void CEditorHostWindow::ResizeContent(int width, int height)
{
    m_width = static_cast<unsigned>(std::max(width, 1));
    m_height = static_cast<unsigned>(std::max(height, 1));
    const CErrorsIgnored ignored(Dpy(m_display));
    if (m_socket != m_top)
        XResizeWindow(Dpy(m_display), m_socket, m_width, m_height);
    if (m_plug != 0)
        XMoveResizeWindow(Dpy(m_display), m_plug, 0, 0, m_width, m_height);
}

int CEditorHostWindow::ProcessEvents()
{
    if (m_display == nullptr)
        return 0;
    Display* display = Dpy(m_display);
    int served = 0;
    for (; XPending(display) > 0; ++served) {
        XEvent event;
        XNextEvent(display, &event);
        Handle(&event);
    }
    XFlush(display);
    return served;
}

int CEditorHostWindow::RunLoopOnce(int timeoutMs)
{
    // Events served here may have closed the window: the caller looks before the loop sleeps. A
    // call of the loop may well make such a request again; the next turn serves what it read.
    if (const int served = ProcessEvents(); served > 0)
        return served + m_runLoop->RunOnce(0);
    return m_runLoop->RunOnce(timeoutMs);
}

void CEditorHostWindow::Handle(void* raw)
{
    XEvent& event = *static_cast<XEvent*>(raw);
    Display* display = Dpy(m_display);
    switch (event.type) {
    case CreateNotify:
        if (event.xcreatewindow.parent == m_socket && m_plug == 0)
            Adopt(event.xcreatewindow.window);
        break;
    case MapRequest:
        if (event.xmaprequest.parent != m_socket)
            break;
        if (m_plug == 0)
            Adopt(event.xmaprequest.window);
        if (event.xmaprequest.window == m_plug) {
            const CErrorsIgnored ignored(display);
            XMapWindow(display, m_plug);
        }
        break;
    case ConfigureRequest: {
        // The editor's window stays at the socket's origin and takes the size it asks for, as a
        // host that sizes its window to the view does.
        const XConfigureRequestEvent& request = event.xconfigurerequest;
        if (request.parent != m_socket)
            break;
        if (m_plug == 0)
            Adopt(request.window);
        if (request.window == m_plug && (request.value_mask & (CWWidth | CWHeight)) != 0) {
            XWindowAttributes attributes;
            const CErrorsIgnored ignored(display);
            if (XGetWindowAttributes(display, m_plug, &attributes) != 0) {
                const int width = (request.value_mask & CWWidth) != 0 ? request.width : attributes.width;
                const int height = (request.value_mask & CWHeight) != 0 ? request.height : attributes.height;
                XMoveResizeWindow(display, m_plug, 0, 0, static_cast<unsigned>(std::max(width, 1)),
                                  static_cast<unsigned>(std::max(height, 1)));
            }
        }
        break;
    }
    case ConfigureNotify:
        // The window manager or the user sized the window: the socket takes the window's size and
        // gives it to the editor's window, as a toolkit's socket sizes what it holds to itself.
        if (event.xconfigure.window == m_top && m_kind == EKind::kToolkit)
            FollowSize(event.xconfigure.width, event.xconfigure.height);
        break;
    case DestroyNotify:
        if (event.xdestroywindow.window == m_plug) {
            m_plug = 0;
            m_toldActive = m_toldFocus = false;
        } else if (event.xdestroywindow.window == m_top) {
            m_top = 0;
            m_closed = true;
        }
        break;
    case ReparentNotify:
        if (event.xreparent.window == m_plug && event.xreparent.parent != m_socket) {
            m_plug = 0;
            m_toldActive = m_toldFocus = false;
        }
        break;
    case ClientMessage:
        if (event.xclient.window != m_top || event.xclient.message_type != XInternAtom(display, "WM_PROTOCOLS", False))
            break;
        if (static_cast<Atom>(event.xclient.data.l[0]) == XInternAtom(display, "WM_DELETE_WINDOW", False)) {
            m_closed = true;
        } else if (static_cast<Atom>(event.xclient.data.l[0]) == XInternAtom(display, "WM_TAKE_FOCUS", False)) {
            const CErrorsIgnored ignored(display); // the window may be unmapped meanwhile
            XSetInputFocus(display, m_focusWindow, RevertToParent, static_cast<Time>(event.xclient.data.l[1]));
        }
        break;
    case FocusIn:
    case FocusOut:
        if (event.xfocus.window == m_top)
            HandleFocus(&event);
        break;
    case EnterNotify:
    case LeaveNotify:
        // The pointer in the window gives it the keys while the focus is around it (the root,
        // or the pointer's root without a window manager).
        if (event.xcrossing.window == m_top && event.xcrossing.detail != NotifyInferior) {
            m_hasPointer = event.type == EnterNotify;
            if (event.xcrossing.focus && !m_hasFocusWindow)
                m_hasPointerFocus = m_hasPointer;
            TellEmbedded();
        }
        break;
    case KeyPress:
    case KeyRelease:
        if (event.xkey.window == m_top || event.xkey.window == m_focusWindow)
            ForwardKey(&event);
        break;
    default:
        break;
    }
}

void CEditorHostWindow::HandleFocus(void* raw)
{
    // As the toolkit counts it: a keyboard grab elsewhere takes the focus from the window for as
    // long as it lasts, while the window keeps it apart from grabs; the pointer's share counts
    // only outside grabs.
    const XFocusChangeEvent& focus = static_cast<XEvent*>(raw)->xfocus;
    const bool in = focus.type == FocusIn;
    const bool grabbing = focus.mode == NotifyGrab || focus.mode == NotifyUngrab;
    switch (focus.detail) {
    case NotifyAncestor:
    case NotifyVirtual:
        if (m_hasPointer && !grabbing)
            m_hasPointerFocus = !in;
        [[fallthrough]];
    case NotifyNonlinear:
    case NotifyNonlinearVirtual:
        if (!grabbing)
            m_hasFocusWindow = in;
        if (focus.mode != NotifyWhileGrabbed)
            m_hasFocus = in;
        break;
    case NotifyPointer:
        if (!grabbing)
            m_hasPointerFocus = in;
        break;
    default:
        break;
    }
    TellEmbedded();
}

void CEditorHostWindow::ForwardKey(void* raw)
{
    // The socket holds the toolkit's focus (the window has no other widget): keys the window gets
    // go to the editor's window, placed nowhere.
    if (m_plug == 0)
        return;
    const XKeyEvent& key = static_cast<XEvent*>(raw)->xkey;
    XEvent forwarded{};
    forwarded.xkey.type = key.type;
    forwarded.xkey.window = m_plug;
    forwarded.xkey.root = key.root;
    forwarded.xkey.subwindow = None;
    forwarded.xkey.time = key.time;
    forwarded.xkey.state = key.state;
    forwarded.xkey.keycode = key.keycode;
    forwarded.xkey.same_screen = True;
    const CErrorsIgnored ignored(Dpy(m_display));
    XSendEvent(Dpy(m_display), m_plug, False, NoEventMask, &forwarded);
}

void CEditorHostWindow::Adopt(unsigned long window)
{
    Display* display = Dpy(m_display);
    m_plug = window;
    const CErrorsIgnored ignored(display);
    XSelectInput(display, m_plug, StructureNotifyMask | PropertyChangeMask);
    SendEmbedMessage(kEmbeddedNotify, 0);
    TellEmbedded();
}

void CEditorHostWindow::TellEmbedded()
{
    if (m_plug == 0)
        return;
    // The toolkit tells the focus before the activation, both when they come and when they go.
    const bool focused = HasFocus();
    if (focused != m_toldFocus) {
        m_toldFocus = focused;
        SendEmbedMessage(focused ? kFocusIn : kFocusOut, kFocusCurrent);
    }
    if (focused != m_toldActive) {
        m_toldActive = focused;
        SendEmbedMessage(focused ? kWindowActivate : kWindowDeactivate, 0);
    }
}

void CEditorHostWindow::SendEmbedMessage(long message, long detail)
{
    Display* display = Dpy(m_display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = m_plug;
    event.xclient.message_type = XInternAtom(display, "_XEMBED", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = message;
    event.xclient.data.l[2] = detail;
    event.xclient.data.l[3] = message == kEmbeddedNotify ? static_cast<long>(m_socket) : 0;
    event.xclient.data.l[4] = 0;
    const CErrorsIgnored ignored(display);
    XSendEvent(display, m_plug, False, NoEventMask, &event);
}

} // namespace Corvel::Tools::VST3Host
