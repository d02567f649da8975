#pragma once

// The window system of the editors of one GUI thread: the X connection and its window host when a
// display is there (with the X clipboard and desktop services installed while it is open), nothing
// but the window table otherwise. Editors of several instances on one thread share it; it goes
// with the last of them.

#include <memory>

namespace Corvel::Platform {
class CX11Display;
}
namespace Corvel::GUI {
class CX11WindowHost;
class CX11Clipboard;
class CX11DesktopServices;
} // namespace Corvel::GUI

namespace CorvelExt::VST3Plugin {

class CVST3EditorDisplay {
public:
    // The calling thread's display, opened on first use (DISPLAY of the environment).
    static std::shared_ptr<CVST3EditorDisplay> Acquire();
    ~CVST3EditorDisplay();
    CVST3EditorDisplay(const CVST3EditorDisplay&) = delete;
    CVST3EditorDisplay& operator=(const CVST3EditorDisplay&) = delete;

    // Null when headless.
    Corvel::GUI::CX11WindowHost* GetHost() const { return m_host.get(); }
    // The X connection's descriptor; -1 when headless.
    int GetFd() const;
    // Serves the X connection (when open) and the thread's queue; how many events and messages ran.
    // Without readConnection, only the events Xlib read off the connection already: no system call
    // when nothing happens.
    int Pump(bool readConnection = true);
    // Events of the X connection that wait to be pumped, read off the descriptor or not yet.
    bool HasPendingEvents() const;
    // Events read off the connection already or data on its descriptor, at most one poll: what a
    // host's call for the descriptor has to look at before serving it.
    bool HasEventsToRead() const;
    // Events read off the connection already, which no descriptor announces: no system call.
    bool HasQueuedEvents() const;

private:
    CVST3EditorDisplay();

    std::unique_ptr<Corvel::Platform::CX11Display> m_display;
    std::unique_ptr<Corvel::GUI::CX11WindowHost> m_host;
    std::unique_ptr<Corvel::GUI::CX11Clipboard> m_clipboard;
    std::unique_ptr<Corvel::GUI::CX11DesktopServices> m_services;
};

} // namespace CorvelExt::VST3Plugin
