#pragma once

// The window a desktop host shows a plug-in's editor in, made as GTK 2 makes it for hosts such as
// Ardour: a top-level window that takes the keyboard focus into a hidden 1x1 child of its own when
// the window manager offers it (WM_TAKE_FOCUS), and below it a socket window that the editor's
// window is created in. The host answers the editor's map and size requests (it redirects its
// socket's substructure), hands the keys that reach its own windows on to the editor's window with
// XSendEvent (at 0, 0, whatever the pointer), and tells it with XEMBED messages whether the host's
// window is active and whether the editor has the host's keyboard focus.
//
// The window has an X connection of its own, served by the run loop it registers with, as a
// host's toolkit reads its connection apart from the plug-in's. A plain window instead is the
// view's parent itself and does nothing of the above, as a host without a toolkit makes it.

#include "vst3host/EditorFrame.h"

#include <string>

namespace Corvel::Tools::VST3Host {

class CEditorHostWindow {
public:
    enum class EKind { kToolkit, kPlain };
    // On the display of the environment, at (x, y) with the size given, mapped.
    CEditorHostWindow(CRunLoop* runLoop, const std::string& title, int x, int y, int width, int height,
                      EKind kind = EKind::kToolkit);
    ~CEditorHostWindow();
    CEditorHostWindow(const CEditorHostWindow&) = delete;
    CEditorHostWindow& operator=(const CEditorHostWindow&) = delete;

    bool IsOpen() const { return m_top != 0; }
    // The top-level window, which the window manager and the user know.
    unsigned long GetWindow() const { return m_top; }
    // The window handed to the view (IPlugView::attached).
    unsigned long GetParent() const { return m_socket; }
    // The editor's window once the view made one in the socket; 0 before.
    unsigned long GetEmbedded() const { return m_plug; }
    // The window and the editor's window in it take the size. A size the window manager gives
    // the window reaches the editor's window as well.
    void Resize(int width, int height);
    // The user closed the window (the window manager's close button) or it went.
    bool IsClosed() const { return m_closed; }
    // Whether the host's window has the keyboard focus as its toolkit counts it.
    bool HasFocus() const { return m_hasFocus || m_hasPointerFocus; }
    // Serves the events that arrived (the run loop does when the connection has some); how many.
    int ProcessEvents();
    // One turn of the run loop (CHostRunLoop::RunOnce) for a host that shows this window. A
    // request that waits for the server's answer outside the loop (a resize the editor asks for
    // from a timer) reads the events before the answer off the connection, where the loop's poll
    // no longer sees them: those are served first, or the loop would sleep with them unheard, and
    // the turn then does not wait. How many events and calls.
    int RunLoopOnce(int timeoutMs);

private:
    class CEvents;
    void Handle(void* event);
    void HandleFocus(void* event);
    void ForwardKey(void* event);
    void Adopt(unsigned long window);
    // The socket and the editor's window in it take the window's size (FollowSize: when it
    // changed).
    void FollowSize(int width, int height);
    void ResizeContent(int width, int height);
    // XEMBED's activation and focus messages to the editor's window, on each change.
    void TellEmbedded();
    void SendEmbedMessage(long message, long detail);

    CRunLoop* m_runLoop; // one reference
    EKind m_kind;
    void* m_display = nullptr;
    CEvents* m_events = nullptr; // one reference, registered while the window is open
    unsigned long m_top = 0;
    unsigned long m_focusWindow = 0;
    unsigned long m_socket = 0;
    unsigned long m_plug = 0;
    unsigned m_width = 0; // the size the socket and the editor's window last took
    unsigned m_height = 0;
    bool m_closed = false;
    // The toolkit's account of the keyboard focus: X's focus in the window (a keyboard grab takes
    // it away), in it apart from grabs, and the pointer's share while the focus is around it.
    bool m_hasFocus = false;
    bool m_hasFocusWindow = false;
    bool m_hasPointer = false;
    bool m_hasPointerFocus = false;
    // What the editor's window was told last.
    bool m_toldActive = false;
    bool m_toldFocus = false;
};

} // namespace Corvel::Tools::VST3Host
