#pragma once

// One connection to an X server and the few things the window system asks of it: our own windows
// (top-level, or embedded into a foreign window such as a host's editor parent), their geometry,
// title and opacity, copying a back buffer to them, the events that concern them as plain values,
// the CLIPBOARD selection, drags from and to other programs (XDND) and the screen. No Xlib type leaves this file pair. One thread (the GUI
// thread) uses a connection.

#include "platform/windowing/X11Input.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace Corvel::Platform {

namespace X11Detail {
class CX11FramePut;
}

using X11Window = unsigned long;

struct CX11Event {
    enum EKind {
        kNone, kExpose, kConfigure, kInput, kClose, kFocusIn, kFocusOut, kDestroyed,
        // Another program drags over one of our windows (XDND): it entered with its types, the
        // pointer moved (x, y on the screen), it left or went away, it dropped.
        kDragEnter, kDragPosition, kDragLeave, kDragDrop,
        // A window around one of our embedded windows (see WatchAncestors) was mapped, unmapped,
        // reparented, destroyed, restacked or took the keyboard focus; window is that ancestor.
        kAncestorChanged
    };
    EKind kind = kNone;
    X11Window window = 0;
    int x = 0; // expose: the area; configure: the position on the screen and the size
    int y = 0;
    int width = 0;
    int height = 0;
    CX11InputEvent input;
    X11Window dragSource = 0;
    unsigned long dragTime = 0;     // position and drop: the source's time stamp for reading its data
    int dragOperation = 0;          // position: the operation the source proposes (kDragCopy ...)
    std::vector<std::string> dragTypes; // enter: the X targets the source offers, at most kMaxDragTypes
    bool restacked = false;             // ancestor changes: it went up or down among its siblings
    bool focused = false;               // ancestor changes: the keyboard focus came into it from outside

    // Focus in and out: how the focus moved, relative to the window (the X protocol's detail), and
    // why (a plain change, or a keyboard grab starting, ending or running).
    enum EFocusDetail {
        kFocusAncestor, kFocusVirtual, kFocusInferior, kFocusNonlinear, kFocusNonlinearVirtual,
        kFocusPointer, kFocusPointerRoot, kFocusDetailNone
    };
    enum EFocusMode { kFocusNormal, kFocusGrab, kFocusUngrab, kFocusWhileGrabbed };
    EFocusDetail focusDetail = kFocusNonlinear;
    EFocusMode focusMode = kFocusNormal;

    // Whether a focus event says that the window itself gained or lost the keyboard focus. The
    // pointer details only tell that the focus follows the pointer around the window, and grabs move
    // keystrokes for a while without moving the focus.
    bool IsFocusChangeOfWindow() const
    {
        return focusMode == kFocusNormal && focusDetail != kFocusPointer && focusDetail != kFocusPointerRoot &&
               focusDetail != kFocusDetailNone;
    }
};

// The operations of a drag, as bits of a mask.
inline constexpr int kDragCopy = 1;
inline constexpr int kDragMove = 2;
inline constexpr int kDragLink = 4;

// An area of the screen in pixels.
struct CX11Rectangle {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const CX11Rectangle& other) const = default;
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

// Another program's window that takes drags (XdndAware), as found under the pointer.
struct CX11DragTarget {
    X11Window window = 0; // 0: no such window there
    X11Window proxy = 0;  // where the messages go (the window itself without a proxy)
    int version = 0;      // the protocol version both sides speak
    bool own = false;     // the point is over one of our windows
    bool operator==(const CX11DragTarget& other) const = default;
};

// What the target of our drag answered so far.
struct CX11DragReply {
    bool awaitingStatus = false; // a position went out and has no answer yet
    bool accepted = false;
    int operation = 0;           // kDragCopy ...: what the target would do
    bool finished = false;       // after the drop: the target is done
    int finishedOperation = 0;   // what it did (0: nothing)
};

// Learns that the CLIPBOARD selection changed hands (another program copied, or we did).
class IX11ClipboardListener {
public:
    virtual void OnClipboardChanged() = 0;

protected:
    ~IX11ClipboardListener() = default;
};

class CX11Display {
public:
    // null: the DISPLAY of the environment.
    explicit CX11Display(const char* name = nullptr);
    ~CX11Display();
    CX11Display(const CX11Display&) = delete;
    CX11Display& operator=(const CX11Display&) = delete;

    bool IsOpen() const { return m_display != nullptr; }
    // The descriptor a loop polls to learn that events arrived; -1 when closed.
    int GetFd() const;
    // The Xlib Display*, for the drawing code that needs it.
    void* GetNativeDisplay() const { return m_display; }

    // A window of ours, unmapped: top-level (closing through the window manager arrives as a
    // kClose event), or a child of a foreign window (parent not 0) at (0, 0). 0 on failure.
    X11Window CreateWindow(X11Window parent, int x, int y, int width, int height);
    void DestroyWindow(X11Window window);
    bool IsOwnWindow(X11Window window) const { return m_windows.count(window) != 0; }
    void Show(X11Window window, bool show);
    void SetGeometry(X11Window window, int x, int y, int width, int height);
    // The position on the screen and the size; false for a window that is gone.
    bool GetGeometry(X11Window window, int& x, int& y, int& width, int& height);
    X11Window GetParent(X11Window window);
    // The top-level window the window manager knows that holds window (a host's window around the
    // window a plug-in's editor is embedded in): the outermost ancestor with the window manager's
    // state, else the ancestor just below the root; 0 when window is gone or is the root.
    X11Window GetClientTopLevel(X11Window window);
    // The windows around one of our embedded windows (a host's window and the frame a window manager
    // put around it): their mapping, unmapping, reparenting, restacking (theirs, or the window
    // manager's order of its clients that puts the host's window above another) and the keyboard
    // focus coming into them arrive from now on as kAncestorChanged events, so that what belongs to
    // the embedded window can follow a host that hides, raises or activates its own. Called again
    // after such an event, it follows the new chain; the watch ends with the window.
    void WatchAncestors(X11Window window);
    // Whether ancestor is among the watched windows around our embedded window.
    bool IsWatchedAncestorOf(X11Window ancestor, X11Window window) const;
    // Whether the window and all its ancestors are mapped.
    bool IsMappedToScreen(X11Window window);
    // One of our top-level windows goes above its siblings.
    void Raise(X11Window window);
    // Titles are UTF-8 (_NET_WM_NAME) with the Latin-1 WM_NAME beside them.
    void SetTitle(X11Window window, const char* utf8);
    void SetTransientFor(X11Window window, X11Window owner);
    // Asks the window manager to keep a top-level window at its size (dialogs laid out once).
    void SetFixedSize(X11Window window, int width, int height);
    // Positions asked for a top-level window are then those of the window itself, as X reports
    // them back, not of the frame a window manager puts around it (ICCCM's static gravity): a
    // place read and asked for again stays where it was. Before the window is mapped.
    void SetPlacedByClientArea(X11Window window);
    // Only our own windows: a foreign window (a host's) never changes. Opacity in [0, 1].
    bool SetOpacity(X11Window window, float opacity);
    // Copies the area (x, y, width, height) of the image to the same place of the window.
    void Present(X11Window window, cairo_surface_t* image, int x, int y, int width, int height);
    // An X font cursor of the cursor-font shape (XC_*), made once; DefineCursor(window, 0) resets.
    unsigned long GetFontCursor(unsigned shape);
    // The cursor of a desktop cursor kind (0 arrow ... 13 open hand, as System::GetSystemCursor
    // numbers them); 0 for other kinds.
    unsigned long GetStandardCursor(int kind);
    static constexpr int kOpenHandCursor = 13;
    void DefineCursor(X11Window window, unsigned long cursor);
    bool GetPointer(int& x, int& y, unsigned& state);
    void GetScreenSize(int& width, int& height);
    // The monitors of the screen as RandR knows them; the whole screen as one monitor when the
    // server has no RandR 1.5 or lists none. Empty when the connection is closed.
    std::vector<CX11Rectangle> GetMonitors();
    // Sends the requests made since the last flush; nothing, without a system call, when there are
    // none.
    void Flush();
    // Returns once the server has handled every request sent so far.
    void Sync();

    // The next event of one of our windows; false when none is pending. Clipboard requests of other
    // programs are answered on the way, and our transfers in parts go on. Without readConnection
    // only events read off the connection already count: no system call when there are none.
    bool NextEvent(CX11Event& event, bool readConnection = true);
    // Waits for the connection's descriptor up to the time-out (negative: no limit).
    bool WaitForEvents(int timeoutMs);
    // Events read off the connection already, or data on its descriptor, without flushing or
    // reading it: at most one poll.
    bool HasEventsToRead() const;
    // Events read off the connection already (along with the replies Xlib waited for): no system
    // call. Data on the descriptor is not looked at.
    bool HasQueuedEvents() const;

    // The CLIPBOARD selection: we own it with text (UTF-8) until another program takes it.
    bool SetClipboardText(const std::string& utf8);
    // Several targets at once (X target names such as "UTF8_STRING" or "text/uri-list" with their
    // bytes); false when another program keeps the selection or the bytes are too many.
    // Content larger than one X request goes to the reading program in parts (INCR).
    bool SetClipboard(const std::vector<std::pair<std::string, std::string>>& targets);
    bool OwnsClipboard() const { return m_ownsClipboard; }
    // X has no clipboard sequence number: with the XFixes extension the server tells us whenever
    // the CLIPBOARD changes owner. False without it (the caller must poll instead).
    bool WatchesClipboard() const { return m_fixesEventBase >= 0; }
    // How many changes arrived so far; listeners hear of them from NextEvent, once the events that
    // came with them were read, never from within a clipboard read.
    unsigned GetClipboardChanges() const { return m_clipboardChanges; }
    void AddClipboardListener(IX11ClipboardListener* listener);
    void RemoveClipboardListener(IX11ClipboardListener* listener);
    // Reads the clipboard as UTF-8 text or as a text/uri-list, waiting for the owner up to
    // timeoutMs, and as long again for each further part of a transfer in parts; false when it has
    // none in time. Content over kMaxClipboardBytes is refused whole, with a log line.
    bool GetClipboardText(std::string& utf8, int timeoutMs = kClipboardWaitMs);
    bool GetClipboardUriList(std::string& list, int timeoutMs = kClipboardWaitMs);
    static constexpr int kClipboardWaitMs = 90;
    static constexpr long kMaxClipboardBytes = 4L << 20;
    // A transfer in parts that takes longer than this in all is given up.
    static constexpr int kMaxTransferMs = 3000;

    // Drops from other programs: every window of ours says it takes them (XdndAware). The drag's
    // events arrive through NextEvent; a source that vanishes mid-drag arrives as kDragLeave.
    // Answers to the source of the drag over the window: the operation the drop would do (0
    // refuses), and after a drop the operation done (0: nothing was taken).
    void SendDragStatus(X11Window window, X11Window source, int operation);
    void SendDragFinished(X11Window window, X11Window source, int operation);
    // The data of the drag in progress as X target type (such as "text/uri-list"), with the time
    // stamp of its last position or drop; the same size bounds as clipboard reads. The source is
    // busy with the drag and answers at once, but a drop is the user's last word: each step may
    // take longer than a paste's.
    bool ReadDragData(const char* type, unsigned long time, std::string& bytes, int timeoutMs = kDragWaitMs);
    static constexpr int kDragWaitMs = 500;
    static constexpr int kDragVersion = 5;
    static constexpr int kMaxDragTypes = 64;

    // Drags from our windows to other programs. The target window under a point of the screen.
    CX11DragTarget FindDragTargetAt(int rootX, int rootY);
    // Owns XdndSelection with the drag's data (X targets with their bytes) until EndDragOut, and
    // takes the keyboard to grabWindow so that Escape reaches the drag over other programs' windows.
    bool BeginDragOut(const std::vector<std::pair<std::string, std::string>>& data, X11Window grabWindow);
    void EndDragOut();
    bool IsDraggingOut() const { return m_dragOutWindow != 0; }
    // The messages to the target; its answers arrive through NextEvent into GetDragReply. A position
    // waits for the answer to the previous one (only the newest waiting is sent on), and none goes
    // while the pointer stays in the area the target said it needs no positions for.
    void SendDragEnter(const CX11DragTarget& target, const std::vector<std::string>& types);
    void SendDragPosition(const CX11DragTarget& target, int rootX, int rootY, int operation);
    void SendDragLeave(const CX11DragTarget& target);
    void SendDragDrop(const CX11DragTarget& target);
    const CX11DragReply& GetDragReply() const { return m_dragReply; }
    // How long a drop waits for the target's last status and for its end.
    static constexpr int kDragStatusWaitMs = 500;
    static constexpr int kDragFinishWaitMs = 2000;

private:
    void WatchClipboard();
    void NotifyClipboardChange();
    bool ReadSelection(const char* selection, const char* target, unsigned long time, std::string& bytes, int timeoutMs);
    bool ReadInParts(X11Window window, unsigned long property, std::string& bytes, int timeoutMs);
    // Ours while we own the selection, else the owner's.
    bool ReadClipboard(const char* target, std::string& bytes, int timeoutMs);
    void AnswerSelectionRequest(const void* request);
    // Selection traffic and answers to our drag met while reading events; true when the event was one.
    bool HandleSelectionEvent(void* event);
    bool HandleDragReply(const void* event);
    void SendPositionNow(int rootX, int rootY, int operation);
    // The data served for a selection we own, null for none.
    const std::vector<std::pair<std::string, std::string>>* OwnSelectionData(unsigned long selection);
    void SendNextPart(const void* propertyEvent);
    void ForgetIdleTransfers();
    // Selects on a foreign window the events our transfers to it, a drag from it and the watch of
    // our embedded windows' ancestors need.
    void WatchForeignWindow(X11Window window);
    bool IsWatchedAncestor(X11Window window) const;
    void ForgetAncestors(X11Window window);
    // Events of watched ancestors; true when the event was one of them for the caller.
    bool TranslateAncestorEvent(void* event, CX11Event& out);
    // XDND client messages and the end of a drag's source; true when the event was one of them.
    bool TranslateDragEvent(void* event, CX11Event& out);
    void EndDragTracking();
    unsigned long DragAction(int operation); // None for no single operation
    // The largest property one request may write.
    std::size_t MaxPropertyBytes();
    X11Window ClipboardOwnerWindow();
    unsigned long InternAtom(const char* name);
    unsigned long CreateOpenHandCursor();

    void* m_display = nullptr;
    unsigned long m_nextRequestAtFlush = 0; // Xlib's next request number at the last flush
    bool m_presentedSinceFlush = false;
    std::map<X11Window, cairo_surface_t*> m_windows; // our windows, with cairo's surface once one is drawn with it
    std::unique_ptr<X11Detail::CX11FramePut> m_framePut; // made at the first present
    std::map<unsigned, unsigned long> m_cursors;
    unsigned long m_openHand = 0;
    std::map<std::string, unsigned long> m_atoms;
    X11Window m_clipboardWindow = 0;
    const std::string* OwnClipboardData(const char* target) const;

    std::vector<std::pair<std::string, std::string>> m_clipboardData; // while we own the selection
    bool m_ownsClipboard = false;
    int m_fixesEventBase = -1; // -1: the server has no XFixes
    unsigned m_clipboardChanges = 0;
    bool m_clipboardChangePending = false;
    bool m_notifyingClipboard = false;
    std::vector<IX11ClipboardListener*> m_clipboardListeners;

    // Our content going to another program in parts.
    struct COutgoingTransfer {
        X11Window requestor = 0;
        unsigned long property = 0;
        unsigned long type = 0;
        std::shared_ptr<const std::string> bytes;
        std::size_t offset = 0;
        std::chrono::steady_clock::time_point lastStep;
    };
    std::vector<COutgoingTransfer> m_outgoing;
    static constexpr std::size_t kMaxOutgoingTransfers = 8;

    // The drag over one of our windows.
    X11Window m_dragSource = 0;
    X11Window m_dragWindow = 0;

    // Our drag over another program's window.
    X11Window m_dragOutWindow = 0; // ours, the source of the messages; 0 when no drag goes out
    std::vector<std::pair<std::string, std::string>> m_dragOutData;
    bool m_keyboardGrabbed = false;
    CX11DragTarget m_dragOutTarget;
    CX11DragReply m_dragReply;
    CX11Rectangle m_quietArea; // no positions needed while the pointer stays inside
    struct CPendingPosition {
        bool waiting = false;
        int x = 0;
        int y = 0;
        int operation = 0;
    } m_pendingPosition;
    int m_lastOperation = 0;

    // The ancestors watched for each embedded window of ours, and the sibling each one was last
    // seen above (its restacking changes that).
    std::map<X11Window, std::vector<X11Window>> m_ancestors;
    std::map<X11Window, X11Window> m_ancestorBelow;
    // The window manager's stacking order of its clients, bottom first, as last read. A raise
    // of a host's window may move only the windows above it, whose order the window manager
    // publishes on the root.
    std::vector<X11Window> m_clientStacking;
    bool m_stackingWatched = false; // the root's property changes are selected
    std::vector<CX11Event> m_pendingEvents; // ancestor changes found together, handed out one by one
    std::vector<X11Window> ReadClientStacking();
    // A change of the stacking order: each embedded window whose host's window went above a
    // window it was below hears of a restack.
    bool TranslateStackingChange(CX11Event& out);
};

// The local paths of a text/uri-list: "file://" URIs with their %XX escapes decoded; comments,
// other schemes, other hosts and paths holding a NUL are skipped.
std::vector<std::string> DecodeFileUriList(const std::string& list);
// The "file://" URI of an absolute path, bytes outside the unreserved ones escaped.
std::string EncodeFileUri(const std::string& path);

} // namespace Corvel::Platform
