#pragma once

// What the X11 sources of the display module share: the Xlib display of a connection and the trap
// for errors of requests on windows that may be gone.

#include <X11/Xlib.h>

namespace Corvel::Platform::X11Detail {

inline Display* Dpy(void* display) { return static_cast<Display*>(display); }

// While one of our connections is open, X errors on it are logged and ignored instead of going to
// Xlib's default handler, which ends the process; errors of other connections (a host's) go on to
// the handler installed before ours. The last connection closed puts that handler back.
void RegisterConnection(Display* display);
void UnregisterConnection(Display* display);

// X errors of requests on windows that may be gone (a host's window, a requestor or drag source
// that quit, our embedded window after its parent went) are caught for the span of the calls
// and counted instead of logged: they are expected there. The handler before the trap comes back after.
inline thread_local int t_trappedErrors = 0;

inline int CountError(Display*, XErrorEvent*)
{
    ++t_trappedErrors;
    return 0;
}

class CErrorTrap {
public:
    explicit CErrorTrap(Display* display) : m_display(display)
    {
        XSync(m_display, False);
        t_trappedErrors = 0;
        m_previous = XSetErrorHandler(&CountError);
    }
    ~CErrorTrap()
    {
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
    }
    CErrorTrap(const CErrorTrap&) = delete;
    CErrorTrap& operator=(const CErrorTrap&) = delete;
    bool Failed()
    {
        XSync(m_display, False);
        return t_trappedErrors != 0;
    }

private:
    Display* m_display;
    int (*m_previous)(Display*, XErrorEvent*) = nullptr;
};

} // namespace Corvel::Platform::X11Detail
