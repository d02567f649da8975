#pragma once

// Real X windows for the window table's top-level windows: each attached window gets an X window
// of its own (or one embedded into a foreign window, such as the parent a host gives a plug-in's
// editor). The table's windows are where X shows them (what X reports of their place, and each
// pointer event, move them there). Expose invalidates, the window manager's sizes resize the table's window, X input goes
// through the X11 translation into the table's input injection, the window manager's close button
// arrives as the close system command, and what the table paints is copied to the screen.
// The host lives on the GUI thread that owns the windows; Pump serves both the X connection and
// that thread's queue, RunUntil is the table's loop (Windows::RunMessagesUntil). The host is that thread's event
// source, so the table's own loops serve the X connection too. Title,
// opacity and the window-manager hints of the table's styles (tool window, no close button,
// topmost) follow the table's windows; the close button of a window without close does nothing.
// Other programs' drags over the windows reach the framework's drop targets (CX11DropTarget), and
// our drags go on over other programs' windows (CX11DragSource).
// The windows an embedded editor owns follow the host's window around it: unmapped while the host
// hides it, mapped again above it when it shows; a modal window holding the editor comes to the
// front with the focus then, and when the host raises or activates its window or the user presses
// the editor. An editor activated again has the keys through the host's window.

#include "gui/windows/WindowTable.h"
#include "gui/x11/X11DragDrop.h"
#include "platform/windowing/X11Display.h"
#include "platform/windowing/X11Input.h"
#include "platform/windowing/X11WindowHints.h"
#include <string>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace Corvel::GUI {

class CX11WindowHost final : public Windows::ITopLevelPresenter {
public:
    explicit CX11WindowHost(Platform::CX11Display& display);
    ~CX11WindowHost();
    CX11WindowHost(const CX11WindowHost&) = delete;
    CX11WindowHost& operator=(const CX11WindowHost&) = delete;

    // A top-level window of the calling thread gets an X window of its size, shown when the window
    // is visible; foreignParent not 0 embeds it there at the parent's origin. A window attached
    // already keeps its X window (one of another kind is replaced). False for a child window, a
    // window of another thread, or when X refuses.
    bool Attach(Windows::WindowHandle window, Platform::X11Window foreignParent = 0);
    // Attach for a popup window (menu, tooltip): the window manager never sees it, and it neither
    // takes the focus nor follows its editor as the windows it owns do.
    bool AttachPopup(Windows::WindowHandle window);
    // The X window goes; the table's window stays.
    void Detach(Windows::WindowHandle window);
    Platform::X11Window GetXWindow(Windows::WindowHandle window) const;
    Windows::WindowHandle FindWindow(Platform::X11Window xWindow) const;
    bool IsEmbedded(Windows::WindowHandle window) const;
    std::vector<Platform::X11Window> GetXWindows() const;

    // The one rule for every top-level window of the thread that is shown (dialogs, tool and setup
    // windows, About, message boxes, hosted editors' windows ...): it gets its X window there,
    // placed on the screen and transient for the editor's top-level window. Windows attached
    // already (popups, the editor embedded in a host's window) and null windows are left alone.
    void OnTopLevelShown(Windows::WindowHandle window) override;
    bool Present(Windows::WindowHandle window) override;

    // Handles the pending X events, runs the thread's queue and presents what was painted;
    // returns how many events and messages ran. Without readConnection, only the events Xlib read
    // off the connection already: a loop that knows its descriptor has no data then makes no
    // system call while nothing happens.
    int Pump(bool readConnection = true);

    // The host serving the calling thread's windows on an open connection, null for none (no
    // display: headless). Views that need an X window of their own (OpenGL) find the display here.
    static CX11WindowHost* GetThreadHost();
    Platform::CX11Display& GetDisplay() { return m_display; }
    // Pumps until done() holds or the time-out (negative: none) passed, waiting on the X
    // connection and the queue in between; answers done().
    bool RunUntil(const std::function<bool()>& done, int timeoutMs);

private:
    struct CBinding {
        Platform::X11Window xWindow = 0;
        bool embedded = false;
        bool shown = false;
        Core::C2DSize size;          // last size both sides agreed on
        Core::C2DSize requestedSize; // asked of X and not answered yet
        bool requested = false;
        Core::C2DSize refusedSize;   // a size the window manager answered with another one
        bool damaged = true;
        unsigned paints = 0; // the table's paint count last shown
        // What was last given to X of the table's window state.
        std::string title;
        int alpha = 255;
        Platform::CX11WindowHints hints;
        bool hintsSet = false;
        Windows::WindowHandle owner = nullptr;
        bool active = false;       // the table's active window at the last sync
        bool focusPending = false; // activated or shown, waiting to be viewable for the X focus (embedded: the host's)
        bool popup = false;
        unsigned showOrder = 0;    // when the table last showed it, among the thread's windows
        // Embedded: the host's window around it is on the screen. Others: unmapped while the
        // editor that owns them is hidden.
        bool hostShown = true;
        bool withdrawn = false;
    };

    void HandleEvent(const Platform::CX11Event& event);
    // An embedded window's activity follows the keys the host's window lets through to it.
    void FollowHostKeyboard(Windows::WindowHandle window, CBinding& binding, const Platform::CX11InputEvent& input);
    void HandleInput(Windows::WindowHandle window, const Platform::CX11InputEvent& input);
    // The table's screen is X's: each pointer event says where X shows the window.
    void FollowScreenPosition(Windows::WindowHandle window, const Platform::CX11InputEvent& input);
    // Whether a key event belongs to the window: a release, or a repeat of a held key, whose press
    // went to another window (one that closed on the press) does not.
    bool IsKeyOfWindow(Windows::WindowHandle window, const Platform::CX11InputEvent& input);
    void HandleConfigure(Windows::WindowHandle window, CBinding& binding, const Platform::CX11Event& event);
    void SyncToX(Windows::WindowHandle window, CBinding& binding);
    void ShowCursor(Windows::WindowHandle topLevel, Platform::NativeCursor cursor);
    // The X window an owned window is transient for: the owner's top-level X window, or for an
    // editor embedded in a host's window, the host's top-level window.
    Platform::X11Window TransientOwnerOf(Windows::WindowHandle owner);
    // Moves the window inside the monitor that holds most of it (or the first one).
    void KeepOnScreen(Windows::WindowHandle window);
    // Gives a shown window its X window (see OnTopLevelShown); false when it has none.
    bool AttachShown(Windows::WindowHandle window);

    static Platform::CX11WindowHints HintsOf(Windows::WindowHandle window);

    // Windows follow their editor: hidden while the host hides the editor's window, back above it
    // when it shows again, and a modal one to the front with the focus when the host raises or
    // activates its window. A change around an embedded window (see CX11Display::WatchAncestors).
    void FollowHostWindows(const Platform::CX11Event& event);
    // Whether the editor that owns the window (through its owners) is hidden by its host.
    bool IsEditorHidden(Windows::WindowHandle window) const;
    // The window that disables topLevel (a modal window over it, or one over that) goes to the
    // front and takes the focus; nothing when topLevel is enabled or has none.
    void BringModalToFront(Windows::WindowHandle topLevel);

    Platform::CX11Display& m_display;
    bool m_eventSource = false;
    Platform::CX11InputTranslator m_translator;
    std::map<Windows::WindowHandle, CBinding> m_bindings;
    bool m_configuring = false; // a size from X is being applied to the table
    CX11DropTarget m_drops;     // drags of other programs over our windows
    CX11DragSource m_dragsOut;  // our drags over other programs' windows
    Windows::ITopLevelPresenter* m_previousPresenter = nullptr;
    std::vector<Windows::WindowHandle> m_shown; // shown, their X windows not made yet
    unsigned m_showCount = 0;
    std::vector<Windows::WindowHandle> m_frontPending; // editors whose modal window comes to the front
    // Keys belong to the window their press went to: where each key held was pressed, and the last
    // release (X repeats a held key as a release and a press at the same time).
    std::map<std::uint32_t, Windows::WindowHandle> m_keyPressedIn;
    std::uint32_t m_releasedKey = 0;
    std::uint64_t m_releaseTime = 0;
};

} // namespace Corvel::GUI
