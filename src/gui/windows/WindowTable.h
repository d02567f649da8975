#pragma once

// The window table: window records (parent, children in Z order, style, rectangle, procedure
// chain, properties, update region, timers, owning thread) and one message queue per GUI thread.
// Child windows are rectangles composed, in Z order, into the back buffer of their top-level
// window; nothing here knows a display, so the same table runs headless with injected input and
// PNG snapshots. A send on the window's own thread calls its procedure; from another thread it
// queues and waits while that thread's loop runs. Records are touched on their owning thread only,
// except where a function says "any thread".

#include "core/Geometry.h"
#include "platform/windowing/NativeCursors.h"
#include "platform/threads/Threads.h"
#include "platform/windowing/WindowMessages.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_region cairo_region_t;

namespace Corvel::GUI::Windows {

using Core::C2DPoint;
using Core::C2DRectangle;
using Core::C2DSize;
using Platform::MessageLParam;
using Platform::MessageParam;
using Platform::MessageResult;
using Platform::WindowHandle;

using WindowProcedure = MessageResult (*)(WindowHandle window, unsigned message, MessageParam wParam,
                                          MessageLParam lParam);

namespace Styles {
inline constexpr unsigned kChild = 0x40000000;
inline constexpr unsigned kVisible = 0x10000000;
inline constexpr unsigned kDisabled = 0x08000000;
inline constexpr unsigned kClipSiblings = 0x04000000;
inline constexpr unsigned kClipChildren = 0x02000000;
inline constexpr unsigned kTabStop = 0x00010000;
// Frame styles of top-level windows (the window manager's decorations on X).
inline constexpr unsigned kPopup = 0x80000000;
inline constexpr unsigned kCaption = 0x00C00000;
inline constexpr unsigned kBorder = 0x00800000;
inline constexpr unsigned kSysMenu = 0x00080000;
inline constexpr unsigned kThickFrame = 0x00040000;
inline constexpr unsigned kMinimizeBox = 0x00020000;
inline constexpr unsigned kMaximizeBox = 0x00010000;
inline constexpr unsigned kOverlappedWindow = 0x00CF0000;
} // namespace Styles

namespace ClassStyles {
inline constexpr unsigned kDoubleClicks = 0x0008;
// The window manager offers no close button and the close command does nothing.
inline constexpr unsigned kNoClose = 0x0200;
} // namespace ClassStyles

// Extended styles of top-level windows; the X11 back end turns them into window-manager hints.
namespace ExStyles {
inline constexpr unsigned kTopMost = 0x00000008;
inline constexpr unsigned kToolWindow = 0x00000080;
inline constexpr unsigned kLayered = 0x00080000;
} // namespace ExStyles

// The message numbers the table itself sends, beside those of platform/WindowMessages.h.
namespace Messages {
inline constexpr unsigned kDestroy = 0x0002;
inline constexpr unsigned kSetFocus = 0x0007;
inline constexpr unsigned kKillFocus = 0x0008;
inline constexpr unsigned kPaint = 0x000F;
inline constexpr unsigned kClose = 0x0010;
// wParam: the paint context (cairo_t*); an answer not 0 says the background is erased.
inline constexpr unsigned kEraseBackground = 0x0014;
// wParam: the window under the mouse; lParam: hit-test answer (low word), mouse message (high word).
// An answer not 0 says the cursor is set.
inline constexpr unsigned kSetCursor = 0x0020;
inline constexpr unsigned kNcDestroy = 0x0082;
inline constexpr unsigned kNcHitTest = 0x0084;
inline constexpr unsigned kSysCommand = 0x0112;
inline constexpr unsigned kTimer = 0x0113;
inline constexpr unsigned kCaptureChanged = 0x0215;
// wParam: a context (cairo_t*) with the window's client origin at (0, 0), clipped to what is asked.
inline constexpr unsigned kPrintClient = 0x0318;
inline constexpr unsigned kApp = 0x8000;
} // namespace Messages

// The system command (wParam of SysCommand) of the window manager's close button.
inline constexpr MessageParam kSysCommandClose = 0xF060;

// The print-client flag (lParam) that asks for the client area.
inline constexpr MessageLParam kPrintClientArea = 0x0004;

// Flags of TrackMouseEvent.
namespace TrackFlags {
inline constexpr unsigned kHover = 0x1;
inline constexpr unsigned kLeave = 0x2;
inline constexpr unsigned kCancel = 0x80000000;
} // namespace TrackFlags
// A hover time of TrackMouseEvent that stands for the desktop's (GetHoverTime).
inline constexpr unsigned kHoverDefault = 0xFFFFFFFF;
// How far the pointer may move (each way, in pixels) and still count as resting for hover.
inline constexpr int kHoverDistance = 2;

// Answers of the hit-test message.
inline constexpr MessageResult kHitTransparent = -1;
inline constexpr MessageResult kHitClient = 1;

// What the lParam of the create message points to: the rectangle, then the rest.
struct CCreateParams : Platform::CWindowCreateData {
    unsigned style = 0;
    WindowHandle parent = nullptr;
    void* createParam = nullptr;
};

struct CWindowClass {
    std::string name;
    WindowProcedure procedure = nullptr;
    unsigned style = 0;
    const void* instance = nullptr;
};

// Any thread. False when a class of that name exists already.
bool RegisterWindowClass(const CWindowClass& windowClass);
// False when no class of that name and instance exists.
bool UnregisterWindowClass(const char* name, const void* instance);
bool IsWindowClassRegistered(const char* name);

// Creates a window on the calling thread: the class procedure gets the create message (lParam:
// CCreateParams*), and an answer of -1 destroys the window again (null is returned). A child
// goes on top of its siblings. The rectangle of a child is in its parent's client coordinates,
// that of a top-level window on the virtual screen; a top-level window gets a back buffer of its
// size.
// For a top-level window, parent is its owner.
WindowHandle CreateWindow(const char* className, unsigned style, const C2DRectangle& rectangle,
                          WindowHandle parent, void* createParam, unsigned exStyle = 0);
// Destroy then NcDestroy go to the window and its descendants (parents first for Destroy,
// children first for NcDestroy); its posted messages and timers go with it. False for a window
// of another thread or no window.
bool DestroyWindow(WindowHandle window);
// Any thread. Handles are never reused, so a destroyed window stays invalid.
bool IsWindow(WindowHandle window);
// Any thread; 0 for no window.
Platform::ThreadId GetWindowThreadId(WindowHandle window);

// Subclassing: returns the procedure replaced (null for no window).
WindowProcedure SetWindowProcedure(WindowHandle window, WindowProcedure procedure);
WindowProcedure GetWindowProcedure(WindowHandle window);
// procedure null: the default procedure.
MessageResult CallWindowProcedure(WindowProcedure procedure, WindowHandle window, unsigned message,
                                  MessageParam wParam, MessageLParam lParam);
// Validates on paint, hit tests client, turns the close system command into Close and destroys
// the window on Close, hands the set-cursor message to the parent first and shows the arrow when
// no window up the chain set a cursor; erases nothing (classes have no background) and prints
// nothing; answers 0 otherwise.
MessageResult DefaultWindowProcedure(WindowHandle window, unsigned message, MessageParam wParam,
                                     MessageLParam lParam);

// Any thread. 0 when the window is gone or could not be reached.
MessageResult SendMessage(WindowHandle window, unsigned message, MessageParam wParam, MessageLParam lParam);
// Any thread. False when the message was not delivered: no window, or (from another thread) the
// window's thread serves no loop and so cannot answer now. Waiting, the caller answers messages
// sent to its own thread, so two threads sending to each other do not dead-lock.
bool SendMessageChecked(WindowHandle window, unsigned message, MessageParam wParam, MessageLParam lParam,
                        MessageResult* result);
// Any thread; never blocks. False for no window.
bool PostMessage(WindowHandle window, unsigned message, MessageParam wParam, MessageLParam lParam);

// The calling thread's queue. A loop that serves it (ours, or a host's run loop polling the
// descriptor) says so, so that other threads may wait for its answers; before then sends from
// other threads fail and posts wait in the queue.
int GetQueueWakeupFd();
// Without a system call: whether that descriptor may be readable (it was woken and not drained
// since, or it watches descriptors of others). False means there is nothing to run.
bool MayQueueHaveWork();
void SetQueueServed(bool served);
// A descriptor of someone else (a hosted plug-in's editor) served with the calling thread's queue:
// every loop that serves the queue (ours, a modal one, or a host's run loop through the queue's
// descriptor) wakes while it is readable, and ProcessMessages calls onReady on this thread as
// long as it stays readable. False for an invalid descriptor, one watched already (its watcher
// keeps it) or one the system refuses.
bool WatchDescriptor(int fd, std::function<void()> onReady);
void UnwatchDescriptor(int fd);
std::size_t CountWatchedDescriptors();
// Any thread.
bool IsThreadQueueServed(Platform::ThreadId thread);
// Runs the calling thread's sent and posted messages and due timers, then paints windows with
// pending updates; returns how many messages and timers ran.
int ProcessMessages();
// Waits until the queue has work or the time-out (negative: none) passed, without running it.
bool WaitForMessages(int timeoutMs);
// Milliseconds to the next timer of the calling thread, -1 without timers.
int GetNextTimerDelay();
// The same among the timers that a tick every tickMs does not serve, and the pointer's hover: what
// a loop that runs the timers of the grid (TimerGrid.h) of that period and slower on a tick of its
// own must wake for in between (faster timers, delays and time-outs off the grid).
int GetNextTimerDelayBetweenTicks(int tickMs);
// The shortest period (milliseconds) among the calling thread's timers, -1 without timers: how
// often a loop must run to keep up with them.
int GetShortestTimerPeriod();
// Our own loop: serves the calling thread's queue (sends, posts, timers, paints) until done()
// holds or the time-out (negative: none) passed; answers done(). Modal loops run here too.
bool RunMessagesUntil(const std::function<bool()>& done, int timeoutMs);
// The same for a condition that another thread makes true, which wakes no message here: done() is
// looked at again at least every checkEveryMs.
bool RunMessagesUntilPolled(const std::function<bool()>& done, int timeoutMs, int checkEveryMs);
// A loop that waits for a window to be done (tests drive menus and message boxes with it; the
// product's dialogs and menus answer through callbacks instead): serves the calling thread's queue (and its
// event source) while `running` stays true and `window`, when given, exists; waits for messages
// in between, never spins, and never enters a host's run loop. Clear the flag from a handler
// (or destroy the window) to end it; it returns at once then. Answers whether the window still
// exists (true without a window).
bool PumpMessagesWhile(const bool& running, WindowHandle window = nullptr);
// A second source of events served with the calling thread's queue, such as the X connection:
// the loops above also wait on its descriptor and call pump in place of ProcessMessages (the pump
// runs ProcessMessages itself). hasPending tells of events read already and waiting off the
// descriptor (Xlib's own queue). One per thread; a null pump removes it.
void SetThreadEventSource(int fd, std::function<int()> pump, std::function<bool()> hasPending = nullptr);

// Where the calling thread's top-level windows reach a screen (the X11 back end): it hears of
// every top-level window that is shown, so that each one gets its native window in one place. The
// native window may come a little later (what the caller sets right after showing goes with it),
// but no later than the thread's loop runs again or Present asks for it.
class ITopLevelPresenter {
public:
    virtual void OnTopLevelShown(WindowHandle window) = 0;
    // The window's native window, made now when it is due; false when it has none.
    virtual bool Present(WindowHandle window) = 0;

protected:
    ~ITopLevelPresenter() = default;
};
// One per thread (not owned); null removes it. Returns the one set before.
ITopLevelPresenter* SetTopLevelPresenter(ITopLevelPresenter* presenter);
// Whether a visible window is on a screen: its top-level window presented by the thread's
// presenter, or, without one (headless), the table itself is the screen.
bool IsOnScreen(WindowHandle window);
// Runs task on the calling thread from its queue, after what runs now; what a closing window
// hands to its opener goes this way, so that the opener may delete the window.
void PostTask(std::function<void()> task);

WindowHandle GetParent(WindowHandle window);
// Moves a child window to the top of another parent of the same thread.
bool SetParent(WindowHandle window, WindowHandle parent);
// Bottom of the Z order first.
std::vector<WindowHandle> GetChildren(WindowHandle window);
// The window and, while it has the child style, its parents: the first without the child style.
WindowHandle GetTopLevelWindow(WindowHandle window);
unsigned GetStyle(WindowHandle window);
void SetStyle(WindowHandle window, unsigned style);
unsigned GetExStyle(WindowHandle window);
void SetExStyle(WindowHandle window, unsigned exStyle);
// The class the window was made of: its name ("" for no window) and its class style.
std::string GetClassName(WindowHandle window);
unsigned GetClassStyle(WindowHandle window);
// Any thread. The owner of a top-level window; null for a child window or none.
WindowHandle GetOwner(WindowHandle window);
// A top-level window gets another owner (null: none). False for a child window, or an owner that
// is the window itself or a window it owns (directly or further down).
bool SetOwner(WindowHandle window, WindowHandle owner);
// The window's text (a top-level window's title), UTF-8.
bool SetWindowText(WindowHandle window, const char* text);
std::string GetWindowText(WindowHandle window);
// The alpha (0-255) a top-level window with the layered extended style is shown with.
bool SetLayeredAlpha(WindowHandle window, int alpha);
int GetLayeredAlpha(WindowHandle window);
// The window rectangle whose client area is the given rectangle. Windows of the table have no
// frame of their own (the window manager draws it outside the X window), so it is the same one.
C2DRectangle AdjustWindowRectangle(const C2DRectangle& client, unsigned style, unsigned exStyle);

enum class EZOrder { kTop, kBottom, kAbove, kBelow };
// kAbove and kBelow place the window next to a sibling.
bool SetZOrder(WindowHandle window, EZOrder where, WindowHandle sibling = nullptr);

// In the parent's client coordinates (screen coordinates for a top-level window).
C2DRectangle GetWindowRectangle(WindowHandle window);
C2DPoint GetScreenPosition(WindowHandle window);
C2DPoint ClientToScreen(WindowHandle window, const C2DPoint& point);
C2DPoint ScreenToClient(WindowHandle window, const C2DPoint& point);
// Sends Move and Size when they change; the area left and the area taken are repainted.
bool MoveWindow(WindowHandle window, const C2DRectangle& rectangle);
bool ShowWindow(WindowHandle window, bool show);
// The window and all its parents are shown.
bool IsWindowVisible(WindowHandle window);
// Sends Enable when it changes; returns whether the window was enabled before.
bool EnableWindow(WindowHandle window, bool enable);
bool IsWindowEnabled(WindowHandle window);

bool SetProperty(WindowHandle window, const char* name, void* value);
void* GetProperty(WindowHandle window, const char* name);
void* RemoveProperty(WindowHandle window, const char* name);

// Any thread. An empty or missing rectangle: the whole client area. The thread's loop paints.
void InvalidateRectangle(WindowHandle window, const C2DRectangle* rectangle);
// A copy of the update region (client coordinates) for the caller, null when there is none.
cairo_region_t* GetUpdateRegion(WindowHandle window);
void ValidateWindow(WindowHandle window);
// Sends Paint to the window and then its descendants whose update region is not empty.
void UpdateWindow(WindowHandle window);

// What painting draws on: the top-level back buffer, moved to the window's client origin and
// clipped to its update region, minus the visible siblings above it and its visible children.
struct CPaintContext {
    cairo_t* context = nullptr;
    cairo_region_t* region = nullptr; // client coordinates
    C2DRectangle bounds;

    CPaintContext() = default;
    CPaintContext(const CPaintContext&) = delete;
    CPaintContext& operator=(const CPaintContext&) = delete;
    // A paint that a failure cut short before EndPaint still lets go of the back buffer.
    ~CPaintContext();
};
// False (and no context) when there is nothing to paint; the update region is cleared in any case.
// With a context, the window first gets EraseBackground with it.
bool BeginPaint(WindowHandle window, CPaintContext& paint);
// What a control with a see-through background paints first: its parent's content under it. The
// parent gets EraseBackground and, when that did not erase, PrintClient, each with context moved
// to the parent's client origin and clipped to the window's area. context has the window's
// client origin at (0, 0); it is left as it was. False without a parent.
bool DrawParentBackground(WindowHandle window, cairo_t* context);
void EndPaint(WindowHandle window, CPaintContext& paint);
// The top-level back buffer the window is composed into (borrowed), null without one.
cairo_surface_t* GetBackBuffer(WindowHandle window);
// How many paints went into a top-level window's back buffer so far: a display that shows the
// buffer copies it again when the count moved.
unsigned GetPaintCount(WindowHandle topLevel);
// Writes the window's area of its back buffer to a PNG file.
bool WriteSnapshot(WindowHandle window, const char* path);

// Timers fire as Timer messages with the identifier as wParam; setting one again restarts it.
bool SetTimer(WindowHandle window, std::uintptr_t id, unsigned periodMs);
bool KillTimer(WindowHandle window, std::uintptr_t id);

// Keyboard focus, mouse capture and the active window, per thread.
WindowHandle SetFocus(WindowHandle window);
WindowHandle GetFocus();
WindowHandle SetCapture(WindowHandle window);
bool ReleaseCapture();
WindowHandle GetCapture();
void SetActiveWindow(WindowHandle window);
WindowHandle GetActiveWindow();
// Mouse tracking, one window per thread: with kLeave the window gets one MouseLeave when the
// pointer goes onto another window or out of its top-level window; with kHover one MouseHover
// (wParam: mouse flags, lParam: client position) once the pointer rested over it for the hover
// time (kHoverDefault: GetHoverTime) within kHoverDistance; moving farther starts the wait again.
// Each request gives each message once; asking again for a window whose hover is pending keeps
// its wait. kCancel with flags ends those. The loops wake for the hover like for a timer. False
// for no window of the calling thread.
bool TrackMouseEvent(WindowHandle window, unsigned flags, unsigned hoverTimeMs = kHoverDefault);
// TrackMouseEvent with kLeave.
void TrackMouseLeave(WindowHandle window);
// The desktop's hover time in milliseconds (400 to begin with).
unsigned GetHoverTime();
void SetHoverTime(unsigned milliseconds);

// The pointer's cursor over the calling thread's windows. Before each mouse message that no
// capture holds, the window under the pointer gets SetCursor; its answer sets the cursor here.
// Setting the current cursor again does nothing. Null: no cursor.
void SetCurrentCursor(Platform::NativeCursor cursor);
Platform::NativeCursor GetCurrentCursor();
// Told when the cursor changes, with the top-level window the pointer was last over (so a display
// shows it there). One per thread; null removes it.
void SetCursorHandler(std::function<void(WindowHandle topLevel, Platform::NativeCursor cursor)> handler);
// The last injected pointer position on the screen.
C2DPoint GetCursorPosition();

// Input injection. A mouse message goes to the capture window, else to the deepest visible,
// enabled window under the point that does not answer the hit test transparently; positions are
// client coordinates of the top-level window and arrive in the receiver's client coordinates.
// A double click arrives as one only at a window whose class has ClassStyles::kDoubleClicks and
// that got the press before it; any other window gets the button's press instead.
// keyState holds Platform::MouseFlags. Returns the window that got the message.
WindowHandle InjectMouse(WindowHandle topLevel, unsigned message, const C2DPoint& position, unsigned keyState = 0,
                         int wheelDelta = 0);
// The deepest window of the calling thread under a screen point, as InjectMouse finds it; the
// newest top-level window first.
WindowHandle WindowFromPoint(const C2DPoint& screen);
// The pointer left the top-level window (the window system's leave): the window tracked for leave
// in it gets MouseLeave and a pending hover ends.
void InjectMouseExit(WindowHandle topLevel);
// A key message to the focus window, exactly that message; null when none has the focus. The X11
// translation makes its own character messages and injects each of them this way.
WindowHandle InjectKey(unsigned message, unsigned virtualKey, MessageLParam lParam = 0);
// A key typed as the system's key translation does it: KeyDown (SysKeyDown while Alt is held) to
// the focus window, then one Char with the key's character (Platform::CharacterOfVirtualKey with
// the thread's modifiers) to that same window when the key types one and Alt is not held.
WindowHandle InjectKeyPress(unsigned virtualKey, MessageLParam lParam = 1);

// The virtual screen: where top-level windows are placed and centred.
C2DSize GetScreenSize();
void SetScreenSize(const C2DSize& size);

// The number of windows in the table (every thread).
std::size_t CountWindows();

} // namespace Corvel::GUI::Windows
