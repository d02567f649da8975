/*
 * Owns one Xlib connection with the windows, cursors and atoms made on it, and turns raw X events
 * into CX11Event values for a caller's loop. The map m_windows ties the parts together:
 * CreateWindow adds an entry, Present hangs a cairo surface on it when needed, and DestroyWindow
 * or a DestroyNotify takes it out. A loop turn drains NextEvent until it returns false, presents
 * images, calls Flush so the requests leave the process, and then waits in WaitForEvents. A
 * connection that cannot be opened leaves m_display null, and calls then do nothing or return an
 * empty result. Two free functions at the end convert between file paths and file URIs.
 */
#include "platform/windowing/X11Display.h"

#include "X11FramePut.h"
#include "X11Private.h"
#include "platform/modules/Module.h"
#include "platform/windowing/NativeCursors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <cairo-xcb.h>
#include <cairo.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>

namespace Corvel::Platform {

using namespace X11Detail;

namespace {

// X coordinates and sizes are 16-bit on the wire.
int ClampCoordinate(int value) { return std::clamp(value, -32767, 32767); }
// The lower bound is 1 because the server rejects a window of zero width or height. So 0 becomes 1
// and 40000 becomes 32767.
unsigned ClampSize(int value) { return static_cast<unsigned>(std::clamp(value, 1, 32767)); }

CX11Event::EFocusDetail FocusDetailOf(int detail)
{
    switch (detail) {
    case NotifyAncestor: return CX11Event::kFocusAncestor;
    case NotifyVirtual: return CX11Event::kFocusVirtual;
    case NotifyInferior: return CX11Event::kFocusInferior;
    case NotifyNonlinear: return CX11Event::kFocusNonlinear;
    case NotifyNonlinearVirtual: return CX11Event::kFocusNonlinearVirtual;
    case NotifyPointer: return CX11Event::kFocusPointer;
    case NotifyPointerRoot: return CX11Event::kFocusPointerRoot;
    // Takes NotifyDetailNone and whatever value has no case above, so an unknown detail still
    // yields a valid enumerator.
    default: return CX11Event::kFocusDetailNone;
    }
}

CX11Event::EFocusMode FocusModeOf(int mode)
{
    switch (mode) {
    case NotifyNormal: return CX11Event::kFocusNormal;
    case NotifyGrab: return CX11Event::kFocusGrab;
    case NotifyUngrab: return CX11Event::kFocusUngrab;
    default: return CX11Event::kFocusWhileGrabbed;
    }
}

// Copies the fields of a key, button, motion or crossing event into one common form. The caller
// must pass only those types: the default branch reads the event as a crossing, and a type other
// than EnterNotify comes out as kLeave.
CX11InputEvent InputOf(XEvent& event)
{
    CX11InputEvent input;
    switch (event.type) {
    case KeyPress:
    case KeyRelease: {
        input.kind = event.type == KeyPress ? CX11InputEvent::kKeyPress : CX11InputEvent::kKeyRelease;
        input.state = event.xkey.state;
        input.timeMs = event.xkey.time;
        input.x = event.xkey.x;
        input.y = event.xkey.y;
        input.rootX = event.xkey.x_root;
        input.rootY = event.xkey.y_root;
        char text[8];
        KeySym keysym = 0;
        // XLookupString applies the modifiers, writes Latin-1 bytes without a terminating zero and
        // returns their number, so text may be read only as far as length says.
        const int length = XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
        input.keysym = static_cast<std::uint32_t>(keysym);
        // A Latin-1 byte equals its Unicode code point, so 0xE9 can be stored directly as U+00E9.
        // Control characters are kept out: Ctrl+A yields the byte 0x01, which leaves codePoint
        // untouched while keysym still names the key.
        if (length == 1 && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7F)
            input.codePoint = static_cast<unsigned char>(text[0]);
        break;
    }
    case ButtonPress:
    case ButtonRelease:
        input.kind = event.type == ButtonPress ? CX11InputEvent::kButtonPress : CX11InputEvent::kButtonRelease;
        input.state = event.xbutton.state;
        input.button = event.xbutton.button;
        input.x = event.xbutton.x;
        input.y = event.xbutton.y;
        input.rootX = event.xbutton.x_root;
        input.rootY = event.xbutton.y_root;
        input.timeMs = event.xbutton.time;
        break;
    case MotionNotify:
        input.kind = CX11InputEvent::kMotion;
        input.state = event.xmotion.state;
        input.x = event.xmotion.x;
        input.y = event.xmotion.y;
        input.rootX = event.xmotion.x_root;
        input.rootY = event.xmotion.y_root;
        input.timeMs = event.xmotion.time;
        break;
    default:
        input.kind = event.type == EnterNotify ? CX11InputEvent::kEnter : CX11InputEvent::kLeave;
        input.state = event.xcrossing.state;
        input.x = event.xcrossing.x;
        input.y = event.xcrossing.y;
        input.rootX = event.xcrossing.x_root;
        input.rootY = event.xcrossing.y_root;
        input.timeMs = event.xcrossing.time;
        break;
    }
    return input;
}

// The class of our top-level windows, for window managers and their rules: the module's file name
// without its extension ("ZR TAV Player VST3" in a host), its instance name in lower case.
const std::pair<std::string, std::string>& WindowClassNames()
{
    // Worked out once, on first use, and kept for the life of the process, so pointers into the
    // two strings stay valid for SetClassAndInputHints.
    static const std::pair<std::string, std::string> names = [] {
        const void* base = nullptr;
        std::string path;
        std::string name = FindModuleOfAddress(GetThisModuleAddress(), base, path) ? path : GetExecutablePath();
        // With no slash, find_last_of returns npos, and npos + 1 wraps to 0, which keeps the whole
        // name.
        name = name.substr(name.find_last_of('/') + 1);
        // Only the last extension goes, and a leading dot does not count as one: "My.Plug.so"
        // becomes "My.Plug", while ".plug" stays as it is.
        if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
            name.resize(dot);
        if (name.empty())
            name = "Corvel";
        std::string instance = name;
        // Lowers ASCII letters by hand, so the result does not depend on the locale, and turns
        // spaces into hyphens: "My Plug" gives the instance "my-plug".
        for (char& c : instance)
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c == ' ' ? '-' : c;
        return std::make_pair(instance, name);
    }();
    return names;
}

// WM_CLASS, and WM_HINTS saying the window takes the keyboard focus when given it and starts in
// its normal state.
void SetClassAndInputHints(Display* display, X11Window window)
{
    const auto& [instance, className] = WindowClassNames();
    XClassHint classHint{};
    // The Xlib struct has non-const pointers, but XSetClassHint only reads the strings and copies
    // them into the property, so the shared static strings are not altered.
    classHint.res_name = const_cast<char*>(instance.c_str());
    classHint.res_class = const_cast<char*>(className.c_str());
    XSetClassHint(display, window, &classHint);
    XWMHints wmHints{};
    wmHints.flags = InputHint | StateHint;
    wmHints.input = True;
    wmHints.initial_state = NormalState;
    XSetWMHints(display, window, &wmHints);
}

// Changes some of a top-level window's size hints and keeps the others.
template <class Change>
void ChangeNormalHints(Display* display, X11Window window, Change change)
{
    CErrorTrap trap(display);
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(display, window, &hints, &supplied);
    change(hints);
    XSetWMNormalHints(display, window, &hints);
}

} // namespace

// Failure is shown by a null m_display, not by an exception. A connection whose errors cannot be
// kept apart is closed again, so an open display implies that the error handling is in place.
CX11Display::CX11Display(const char* name)
{
    m_display = XOpenDisplay(name);
    if (m_display == nullptr)
        return;
    if (!KeepErrorsToConnection(Dpy(m_display))) {
        XCloseDisplay(Dpy(m_display));
        m_display = nullptr;
        return;
    }
    WatchClipboard();
}

CX11Display::~CX11Display()
{
    if (m_display == nullptr)
        return;
    // A surface holds server resources tied to its window, so it is released before the window is
    // destroyed, and both before the connection closes.
    for (auto& [window, surface] : m_windows) {
        if (surface != nullptr)
            cairo_surface_destroy(surface);
        XDestroyWindow(Dpy(m_display), window);
    }
    for (auto& [shape, cursor] : m_cursors)
        XFreeCursor(Dpy(m_display), cursor);
    if (m_openHand != 0)
        XFreeCursor(Dpy(m_display), m_openHand);
    if (m_clipboardWindow != 0)
        XDestroyWindow(Dpy(m_display), m_clipboardWindow);
    ReleaseX11Cursors(m_display);
    // Built on this connection, so it has to go while the connection is open; left to the member
    // destructors, it would be destroyed only after XCloseDisplay.
    m_framePut.reset();
    ForgetWindowSurfaces(Dpy(m_display));
    // Errors met while the connection closes (windows gone with a host's parent) are ours still.
    XCloseDisplay(Dpy(m_display));
}

// The -1 returned without a connection is a descriptor that poll ignores.
int CX11Display::GetFd() const { return m_display != nullptr ? ConnectionNumber(Dpy(m_display)) : -1; }

unsigned long CX11Display::InternAtom(const char* name)
{
    // A connection that never opened (no memory for it, say) has no atoms.
    if (m_display == nullptr || name == nullptr)
        return 0;
    // A new entry starts at 0, which is no valid atom, so 0 means not asked yet. Each name costs
    // one round trip to the server; after a failed request the entry stays 0 and the next call
    // asks again.
    auto& atom = m_atoms[name];
    if (atom == 0)
        atom = XInternAtom(Dpy(m_display), name, False);
    return atom;
}

// Creates an unmapped window and returns its id, or 0 on failure. A parent of 0 asks for a
// top-level window on the root; another parent embeds the window at that parent's origin, whatever
// x and y say, and leaves out the properties meant for the window manager. Show has to be called
// before anything is visible.
X11Window CX11Display::CreateWindow(X11Window parent, int x, int y, int width, int height)
{
    if (m_display == nullptr)
        return 0;
    Display* display = Dpy(m_display);
    const bool embedded = parent != 0;
    CErrorTrap trap(display);
    if (embedded) {
        // A foreign parent that is gone answers with an error instead of attributes.
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, parent, &attributes) == 0)
            return 0;
        x = 0;
        y = 0;
    } else {
        parent = DefaultRootWindow(display);
    }
    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
    // Keeps the old pixels at the top left when the size changes; with the default gravity the
    // server may discard the whole content at each resize.
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask;
    const X11Window window =
        XCreateWindow(display, parent, ClampCoordinate(x), ClampCoordinate(y), ClampSize(width), ClampSize(height), 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWBitGravity | CWEventMask, &attributes);
    // XCreateWindow hands out an id before the server has processed the request, so a non-zero id
    // alone proves nothing and the trap is asked as well.
    if (window == 0 || trap.Failed())
        return 0;
    if (!embedded) {
        ::Atom protocols[] = {InternAtom("WM_DELETE_WINDOW")};
        // Having this protocol makes the window manager send a message on close, which NextEvent
        // reports as kClose. Without it the manager may cut the whole connection instead.
        XSetWMProtocols(display, window, protocols, 1);
        XSizeHints hints{};
        // Marks position and size as chosen by the user, which window managers tend to respect
        // where they would otherwise place the window themselves.
        hints.flags = USPosition | USSize;
        hints.x = x;
        hints.y = y;
        hints.width = width;
        hints.height = height;
        XSetWMNormalHints(display, window, &hints);
        SetClassAndInputHints(display, window);
    }
    // Other programs may drop files and text on every window of ours.
    const long version = kDragVersion;
    // Xlib reads format 32 data as an array of long, even where a long has 64 bits, so version
    // must be a long and not a 32-bit integer.
    XChangeProperty(display, window, InternAtom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    // Registers the window as ours with no cairo surface yet; Present creates one only if its
    // faster path refuses an image.
    m_windows[window] = nullptr;
    return window;
}

// Ignores ids that are not in m_windows, so a second call for the same window, or one after
// NextEvent reported kDestroyed, does nothing. The entry is erased first, while the local copy of
// the surface pointer remains for freeing.
void CX11Display::DestroyWindow(X11Window window)
{
    const auto found = m_windows.find(window);
    if (found == m_windows.end())
        return;
    cairo_surface_t* surface = found->second;
    m_windows.erase(found);
    ForgetAncestors(window);
    // A window gone with a host's parent took along what cairo made on it, which cairo frees.
    CErrorTrap trap(Dpy(m_display));
    if (surface != nullptr)
        cairo_surface_destroy(surface);
    XDestroyWindow(Dpy(m_display), window);
}

void CX11Display::Show(X11Window window, bool show)
{
    if (!IsOwnWindow(window))
        return;
    if (show)
        XMapWindow(Dpy(m_display), window);
    else
        XUnmapWindow(Dpy(m_display), window);
}

void CX11Display::SetGeometry(X11Window window, int x, int y, int width, int height)
{
    const auto found = m_windows.find(window);
    if (found == m_windows.end())
        return;
    Display* display = Dpy(m_display);
    CErrorTrap trap(display);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0)
        return;
    // An embedded window stays at its parent's origin.
    if (attributes.root != GetParent(window))
        XResizeWindow(display, window, ClampSize(width), ClampSize(height));
    else
        XMoveResizeWindow(display, window, ClampCoordinate(x), ClampCoordinate(y), ClampSize(width), ClampSize(height));
}

// Gives the position relative to the root window and the size without borders, for windows of
// other programs too. On failure the outputs are zero, so a caller never sees old values.
bool CX11Display::GetGeometry(X11Window window, int& x, int& y, int& width, int& height)
{
    x = y = width = height = 0;
    if (m_display == nullptr)
        return false;
    Display* display = Dpy(m_display);
    CErrorTrap trap(display);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0)
        return false;
    ::Window child = 0;
    // The attributes hold a position relative to the parent, which for a framed or embedded window
    // is not the root. Translating the window's own point (0, 0) yields the place on the screen.
    XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child);
    width = attributes.width;
    height = attributes.height;
    return true;
}

X11Window CX11Display::GetParent(X11Window window)
{
    if (m_display == nullptr || window == 0)
        return 0;
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    CErrorTrap trap(Dpy(m_display));
    if (XQueryTree(Dpy(m_display), window, &root, &parent, &children, &count) == 0)
        return 0;
    // Xlib allocates the list of children even though only the parent is wanted here.
    if (children != nullptr)
        XFree(children);
    return parent;
}

// Walks from window up towards the root and returns the outermost window carrying WM_STATE, the
// property a window manager puts on the client windows it manages. If none has it, the result is
// the last window visited, normally the direct child of the root.
X11Window CX11Display::GetClientTopLevel(X11Window window)
{
    if (m_display == nullptr || window == 0)
        return 0;
    Display* display = Dpy(m_display);
    const Atom wmState = InternAtom("WM_STATE");
    X11Window belowRoot = 0;
    X11Window managed = 0;
    // Deep trees are no host's; the walk stops rather than follow one for ever.
    for (int depth = 0; depth < 64 && window != 0; ++depth) {
        const X11Window parent = GetParent(window);
        // The root has no parent, so the walk ends here before the root could be recorded as a
        // result. A window that vanished midway ends it the same way.
        if (parent == 0)
            break;
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        CErrorTrap trap(display);
        // A requested length of 0 fetches no data; the returned type alone tells whether the
        // property exists. The assignment overwrites an inner match, so the outermost one wins.
        if (XGetWindowProperty(display, window, wmState, 0, 0, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
                Success && type != None)
            managed = window;
        if (data != nullptr)
            XFree(data);
        belowRoot = window;
        window = parent;
    }
    return managed != 0 ? managed : belowRoot;
}

void CX11Display::SetTitle(X11Window window, const char* utf8)
{
    if (!IsOwnWindow(window))
        return;
    // A null title is treated as an empty one. The text is written twice, to the UTF-8 property
    // _NET_WM_NAME and to the older WM_NAME for programs that know only that.
    const std::string text = utf8 != nullptr ? utf8 : "";
    Display* display = Dpy(m_display);
    XChangeProperty(display, window, InternAtom("_NET_WM_NAME"), InternAtom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    XStoreName(display, window, text.c_str());
}

void CX11Display::SetTransientFor(X11Window window, X11Window owner)
{
    if (IsOwnWindow(window) && owner != 0)
        XSetTransientForHint(Dpy(m_display), window, owner);
}

void CX11Display::SetFixedSize(X11Window window, int width, int height)
{
    if (!IsOwnWindow(window))
        return;
    // Equal minimum and maximum sizes tell the window manager not to offer resizing. The hints do
    // not change the present size; SetGeometry does that.
    ChangeNormalHints(Dpy(m_display), window, [&](XSizeHints& hints) {
        hints.flags |= PMinSize | PMaxSize;
        hints.min_width = hints.max_width = static_cast<int>(ClampSize(width));
        hints.min_height = hints.max_height = static_cast<int>(ClampSize(height));
    });
}

void CX11Display::SetPlacedByClientArea(X11Window window)
{
    if (!IsOwnWindow(window))
        return;
    ChangeNormalHints(Dpy(m_display), window, [](XSizeHints& hints) {
        // With static gravity the window manager takes a requested position as that of the client
        // area, so adding a frame does not shift the content.
        hints.flags |= PWinGravity;
        hints.win_gravity = StaticGravity;
    });
}

// Stores the opacity as a 32-bit fraction for a compositor to apply: 0.5 becomes 2147483647 and
// negative values become 0. Full opacity removes the property instead, and NaN takes that path
// too, since converting it to an integer would be undefined. True means the request was made, not
// that something honours it.
bool CX11Display::SetOpacity(X11Window window, float opacity)
{
    if (!IsOwnWindow(window))
        return false;
    Display* display = Dpy(m_display);
    if (std::isnan(opacity) || opacity >= 1.0f) {
        XDeleteProperty(display, window, InternAtom("_NET_WM_WINDOW_OPACITY"));
        return true;
    }
    const unsigned long value =
        static_cast<unsigned long>(static_cast<double>(std::max(opacity, 0.0f)) * 0xFFFFFFFFu);
    XChangeProperty(display, window, InternAtom("_NET_WM_WINDOW_OPACITY"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    return true;
}

// Copies a rectangle of image to the same coordinates of the window, so image is laid out like the
// whole window and not like the rectangle. m_framePut is tried first, and cairo draws what it
// refuses. The pixels may wait in the output buffer until Flush or Sync.
void CX11Display::Present(X11Window window, cairo_surface_t* image, int x, int y, int width, int height)
{
    const auto found = m_windows.find(window);
    if (found == m_windows.end() || image == nullptr)
        return;
    int windowX = 0;
    int windowY = 0;
    int windowWidth = 0;
    int windowHeight = 0;
    if (!GetGeometry(window, windowX, windowY, windowWidth, windowHeight))
        return;
    Display* display = Dpy(m_display);
    CErrorTrap trap(display);
    if (m_framePut == nullptr)
        m_framePut = std::make_unique<CX11FramePut>(display);
    if (m_framePut->Put(window, image, x, y, width, height, windowWidth, windowHeight)) {
        m_presentedSinceFlush = true;
        return;
    }
    // Another visual or format: cairo converts.
    if (found->second == nullptr)
        found->second = CreateWindowSurface(display, window, DefaultVisual(display, DefaultScreen(display)), windowWidth, windowHeight);
    if (found->second == nullptr)
        return;
    // The surface is kept between calls and cairo does not notice that the window was resized, so
    // without this it would go on clipping to the old size.
    cairo_xcb_surface_set_size(found->second, windowWidth, windowHeight);
    cairo_t* context = cairo_create(found->second);
    // Replaces the window's pixels instead of blending translucent image pixels over what is
    // already there.
    cairo_set_operator(context, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(context, image, 0, 0);
    cairo_rectangle(context, x, y, width, height);
    cairo_fill(context);
    cairo_destroy(context);
    cairo_surface_flush(found->second);
    m_presentedSinceFlush = true;
}

unsigned long CX11Display::GetFontCursor(unsigned shape)
{
    if (m_display == nullptr)
        return 0;
    // One cursor per shape is created and kept until the destructor frees it, so callers must not
    // free the returned id.
    auto& cursor = m_cursors[shape];
    if (cursor == 0)
        cursor = XCreateFontCursor(Dpy(m_display), shape);
    return cursor;
}

namespace {

// The open hand: a palm, four spread fingers and a thumb, 32 x 32 with the hot spot at (15, 15).
// Outline black, inside white; mask and picture are drawn here rather than kept as data.
constexpr int kHandSize = 32;

// Tells whether a pixel belongs to the white inside of the hand. The fingers are three pixels wide
// with one free column between them: 9 to 11, 13 to 15 and so on. The thumb moves right one pixel
// every two rows, from columns 4 to 7 at row 12 to columns 8 to 11 at row 21, where it runs into
// the palm.
bool IsInOpenHand(int x, int y)
{
    if (x >= 9 && x <= 23 && y >= 14 && y <= 25)
        return !(y >= 24 && (x == 9 || x == 23)); // a palm with rounded lower corners
    static constexpr int kFingerX[] = {9, 13, 17, 21};
    static constexpr int kFingerTop[] = {8, 5, 6, 9};
    for (int finger = 0; finger < 4; ++finger)
        if (x >= kFingerX[finger] && x <= kFingerX[finger] + 2 && y >= kFingerTop[finger] && y < 14)
            return true;
    // The thumb, slanting down from the left to the palm.
    return y >= 12 && y <= 21 && x >= 4 + (y - 12) / 2 && x <= 7 + (y - 12) / 2;
}

// Rows take 4 bytes and the lowest bit is the leftmost pixel, the layout XCreateBitmapFromData
// expects. Pixel (10, 2) is bit 2 of byte 9. Both coordinates must lie within 0 to 31, as nothing
// is checked here.
void SetBit(unsigned char* bits, int x, int y) { bits[y * (kHandSize / 8) + x / 8] |= static_cast<unsigned char>(1u << (x % 8)); }

} // namespace

// Builds two bitmaps: the mask is the hand grown by one pixel in all eight directions, and the
// picture holds just that added rim. Set picture bits are drawn black, clear ones inside the mask
// white, and everything outside the mask is transparent. Needs an open connection, which
// GetStandardCursor checks first.
unsigned long CX11Display::CreateOpenHandCursor()
{
    unsigned char picture[kHandSize * kHandSize / 8] = {};
    unsigned char mask[kHandSize * kHandSize / 8] = {};
    for (int y = 0; y < kHandSize; ++y)
        for (int x = 0; x < kHandSize; ++x) {
            bool near = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    near = near || IsInOpenHand(x + dx, y + dy);
            if (near)
                SetBit(mask, x, y);
            // The single free column between two fingers touches both of them, so it becomes one
            // black line.
            if (near && !IsInOpenHand(x, y))
                SetBit(picture, x, y); // the outline
        }
    Display* display = Dpy(m_display);
    const ::Window root = DefaultRootWindow(display);
    const Pixmap source = XCreateBitmapFromData(display, root, reinterpret_cast<const char*>(picture), kHandSize, kHandSize);
    const Pixmap shape = XCreateBitmapFromData(display, root, reinterpret_cast<const char*>(mask), kHandSize, kHandSize);
    XColor black{};
    XColor white{};
    white.red = white.green = white.blue = 0xFFFF;
    const Cursor cursor = XCreatePixmapCursor(display, source, shape, &black, &white, 15, 15);
    // The cursor does not need the pixmaps once it has been created, so they can be freed at once.
    XFreePixmap(display, source);
    XFreePixmap(display, shape);
    return cursor;
}

unsigned long CX11Display::GetStandardCursor(int kind)
{
    // Handled before the table, because this cursor is drawn here and is cached in m_openHand
    // rather than in m_cursors.
    if (kind == kOpenHandCursor) {
        if (m_display == nullptr)
            return 0;
        if (m_openHand == 0)
            m_openHand = CreateOpenHandCursor();
        return m_openHand;
    }
    // Arrow, hand, cross, wait, up arrow, size all, the four sizing directions, no, working in
    // the background, text beam, open hand.
    static constexpr unsigned kShapes[] = {XC_left_ptr,          XC_hand2,           XC_crosshair,
                                           XC_watch,             XC_sb_up_arrow,     XC_fleur,
                                           XC_sb_h_double_arrow, XC_sb_v_double_arrow, XC_bottom_right_corner,
                                           XC_bottom_left_corner, XC_X_cursor,       XC_watch,
                                           XC_xterm};
    // kind is an index into the table, so its order is part of the interface: 0 gives the arrow
    // and 12 the text beam. Other values yield 0, which DefineCursor takes as a request to drop
    // the window's own cursor.
    if (kind < 0 || kind >= static_cast<int>(sizeof kShapes / sizeof kShapes[0]))
        return 0;
    return GetFontCursor(kShapes[kind]);
}

void CX11Display::DefineCursor(X11Window window, unsigned long cursor)
{
    if (!IsOwnWindow(window))
        return;
    // Without a cursor of its own the window shows that of its parent.
    if (cursor == 0)
        XUndefineCursor(Dpy(m_display), window);
    else
        XDefineCursor(Dpy(m_display), window, cursor);
}

bool CX11Display::GetPointer(int& x, int& y, unsigned& state)
{
    x = y = 0;
    state = 0;
    if (m_display == nullptr)
        return false;
    Display* display = Dpy(m_display);
    ::Window root = 0;
    ::Window child = 0;
    int windowX = 0;
    int windowY = 0;
    // Position is relative to the root of the default screen. The result is false when the pointer
    // is on another screen.
    return XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX, &windowY, &state) != 0;
}

void CX11Display::GetScreenSize(int& width, int& height)
{
    width = height = 0;
    if (m_display == nullptr)
        return;
    Display* display = Dpy(m_display);
    width = DisplayWidth(display, DefaultScreen(display));
    height = DisplayHeight(display, DefaultScreen(display));
}

std::vector<CX11Rectangle> CX11Display::GetMonitors()
{
    std::vector<CX11Rectangle> monitors;
    if (m_display == nullptr)
        return monitors;
    Display* display = Dpy(m_display);
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // Monitors came with RandR 1.5; older servers and those without the extension have the screen.
    if (XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        int count = 0;
        // True asks for active monitors only. Entries without an area are skipped, and if nothing
        // remains the fallback below applies.
        if (XRRMonitorInfo* info = XRRGetMonitors(display, DefaultRootWindow(display), True, &count)) {
            for (int i = 0; i < count; ++i)
                if (info[i].width > 0 && info[i].height > 0)
                    monitors.push_back({info[i].x, info[i].y, info[i].width, info[i].height});
            XRRFreeMonitors(info);
        }
    }
    // With a connection the caller always gets at least one rectangle, here the whole default
    // screen; without one the list is empty.
    if (monitors.empty()) {
        int width = 0;
        int height = 0;
        GetScreenSize(width, height);
        monitors.push_back({0, 0, width, height});
    }
    return monitors;
}

void CX11Display::Flush()
{
    if (m_display == nullptr)
        return;
    // Xlib reads the connection at every flush, even one with nothing to send: a loop that flushes
    // after each turn would make system calls while nothing happens. Requests bump the sequence
    // number; cairo's for a presented image are counted apart, as cairo may send them on its own.
    Display* display = Dpy(m_display);
    // If the next request number was 120 after the last flush and still is, Xlib has queued
    // nothing since, and the call ends without touching the connection.
    if (XNextRequest(display) == m_nextRequestAtFlush && !m_presentedSinceFlush)
        return;
    XFlush(display);
    m_nextRequestAtFlush = XNextRequest(display);
    m_presentedSinceFlush = false;
}

void CX11Display::Sync()
{
    if (m_display == nullptr)
        return;
    // Waits until the server has processed everything sent so far. False keeps the queued events.
    // As this also sends the buffer, the bookkeeping of Flush is brought up to date, so that a
    // Flush right after it has nothing to do.
    XSync(Dpy(m_display), False);
    m_nextRequestAtFlush = XNextRequest(Dpy(m_display));
    m_presentedSinceFlush = false;
}

bool CX11Display::WaitForEvents(int timeoutMs)
{
    if (m_display == nullptr)
        return false;
    // XPending sends buffered requests and moves arrived events into Xlib's queue. It has to come
    // before poll, which sees only the socket and would sleep while events already read wait in
    // the queue.
    if (XPending(Dpy(m_display)) > 0)
        return true;
    pollfd ready{GetFd(), POLLIN, 0};
    // A negative timeout waits without limit. A timeout or an interrupted poll returns false, and
    // true says only that the descriptor needs attention, so NextEvent may still find no event for
    // the caller.
    return poll(&ready, 1, timeoutMs) > 0;
}

bool CX11Display::HasEventsToRead() const
{
    if (m_display == nullptr)
        return false;
    if (HasQueuedEvents())
        return true;
    // A timeout of 0 merely looks at the socket: nothing is read and the call does not block.
    pollfd ready{GetFd(), POLLIN, 0};
    return poll(&ready, 1, 0) > 0;
}

bool CX11Display::HasQueuedEvents() const
{
    // QueuedAlready counts what Xlib has already read, without a system call.
    return m_display != nullptr && (!m_pendingEvents.empty() || XEventsQueued(Dpy(m_display), QueuedAlready) > 0);
}

// Fills event with the next one of interest and returns true, or returns false when none is left.
// With readConnection false the loop runs only on what Xlib has already queued. Selection events,
// and events for windows that are not ours, are consumed without being returned.
bool CX11Display::NextEvent(CX11Event& event, bool readConnection)
{
    event = CX11Event();
    if (m_display == nullptr)
        return false;
    NotifyClipboardChange();
    // Events held back earlier are delivered first and in their order of arrival, ahead of
    // anything in Xlib's queue.
    if (!m_pendingEvents.empty()) {
        event = m_pendingEvents.front();
        m_pendingEvents.erase(m_pendingEvents.begin());
        return true;
    }
    Display* display = Dpy(m_display);
    while (readConnection ? XPending(display) > 0 : XEventsQueued(display, QueuedAlready) > 0) {
        XEvent x;
        XNextEvent(display, &x);
        if (HandleSelectionEvent(&x))
            continue;
        // Must come before the test for our own windows, which would drop an event that concerns
        // some other window.
        if (TranslateDragEvent(&x, event) || TranslateAncestorEvent(&x, event))
            return true;
        const X11Window window = x.xany.window;
        if (!IsOwnWindow(window))
            continue;
        event.window = window;
        switch (x.type) {
        case Expose:
            event.kind = CX11Event::kExpose;
            event.x = x.xexpose.x;
            event.y = x.xexpose.y;
            event.width = x.xexpose.width;
            event.height = x.xexpose.height;
            return true;
        case ConfigureNotify: {
            // Only the newest size counts.
            XEvent later;
            // Takes later size changes of this window out of the queue, even from behind other
            // events, so a fast resize results in a single kConfigure.
            while (XCheckTypedWindowEvent(display, window, ConfigureNotify, &later))
                x = later;
            event.kind = CX11Event::kConfigure;
            // The event's own position may be relative to a parent, so the position on the screen
            // is asked for. The size is then taken from the event again, which also keeps it valid
            // if the window is already gone and the query returned zeros.
            GetGeometry(window, event.x, event.y, event.width, event.height);
            event.width = x.xconfigure.width;
            event.height = x.xconfigure.height;
            return true;
        }
        case KeyPress:
        case KeyRelease:
        case ButtonPress:
        case ButtonRelease:
        case MotionNotify:
        case EnterNotify:
        case LeaveNotify:
            event.kind = CX11Event::kInput;
            event.input = InputOf(x);
            return true;
        case FocusIn:
        case FocusOut:
            event.kind = x.type == FocusIn ? CX11Event::kFocusIn : CX11Event::kFocusOut;
            event.focusDetail = FocusDetailOf(x.xfocus.detail);
            event.focusMode = FocusModeOf(x.xfocus.mode);
            return true;
        case ClientMessage:
            // The format is checked before data.l is read, since the same bytes can hold 8-bit or
            // 16-bit values. Reporting kClose leaves the window alive; destroying it is up to the
            // caller.
            if (x.xclient.message_type == InternAtom("WM_PROTOCOLS") && x.xclient.format == 32 &&
                static_cast<unsigned long>(x.xclient.data.l[0]) == InternAtom("WM_DELETE_WINDOW")) {
                event.kind = CX11Event::kClose;
                return true;
            }
            break;
        case DestroyNotify:
            // A window can also be told of the end of a child, and then the two ids differ. Only
            // the end of the window itself counts.
            if (x.xdestroywindow.window != window)
                break;
            if (auto found = m_windows.find(window); found != m_windows.end()) {
                if (found->second != nullptr) {
                    // What cairo made on the window went with it: freeing it fails.
                    CErrorTrap trap(display);
                    cairo_surface_destroy(found->second);
                }
                m_windows.erase(found);
            }
            ForgetAncestors(window);
            event.kind = CX11Event::kDestroyed;
            return true;
        default:
            break;
        }
    }
    // Events handled in the loop may have changed the clipboard state since the call at the top.
    // When the loop returns early, the next NextEvent call makes up for it.
    NotifyClipboardChange();
    return false;
}

std::vector<std::string> DecodeFileUriList(const std::string& list)
{
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find('\n', start);
        if (end == std::string::npos)
            end = list.size();
        std::string line = list.substr(start, end - start);
        // For a last line without a newline this is one past the end of the list, which ends the
        // loop.
        start = end + 1;
        // Lines of such lists end in CR LF; a CR left in place would become part of the file name.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        static constexpr char kScheme[] = "file://";
        if (line.empty() || line[0] == '#' || line.compare(0, sizeof kScheme - 1, kScheme) != 0)
            continue;
        std::string rest = line.substr(sizeof kScheme - 1);
        const std::size_t slash = rest.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost")
            continue;
        std::string path;
        bool valid = true;
        for (std::size_t i = slash; i < rest.size(); ++i) {
            if (rest[i] != '%') {
                path += rest[i];
                continue;
            }
            auto digit = [](char c) {
                return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            };
            // Both digits must lie within the string, so a "%4" at the very end counts as
            // malformed rather than being read past the end.
            const int high = i + 2 < rest.size() ? digit(rest[i + 1]) : -1;
            const int low = i + 2 < rest.size() ? digit(rest[i + 2]) : -1;
            // A malformed escape drops the whole entry, as half a path could name a different
            // file. "%00" is refused too, because a zero byte would cut the path short wherever it
            // is used as a C string.
            if (high < 0 || low < 0 || (high == 0 && low == 0)) {
                valid = false;
                break;
            }
            path += static_cast<char>(high * 16 + low);
            // Skips the two digits, and the loop's own increment steps over the percent sign.
            i += 2;
        }
        if (valid)
            paths.push_back(path);
    }
    return paths;
}

} // namespace Corvel::Platform

namespace Corvel::Platform {

std::string EncodeFileUri(const std::string& path)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : path) {
        // A plain char may be negative, and shifting it would then give an index outside kDigits;
        // as an unsigned byte, both halves lie within 0 to 15.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            std::strchr("/-._~", c) != nullptr) {
            uri += c;
        } else {
            uri += '%';
            uri += kDigits[byte >> 4];
            uri += kDigits[byte & 0xF];
        }
    }
    return uri;
}

} // namespace Corvel::Platform
