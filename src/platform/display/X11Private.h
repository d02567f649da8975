#pragma once

// What the X11 sources of the display module share: the Xlib display of a connection and the trap
// for errors of requests on windows that may be gone.

#include <X11/Xlib.h>

typedef struct _cairo_surface cairo_surface_t;

namespace Corvel::Platform::X11Detail {

inline Display* Dpy(void* display) { return static_cast<Display*>(display); }

// X errors of our connection stay with it: they are logged and ignored, and never reach the
// process's error handler. That handler is the host's (Xlib's default one ends the process), and
// swapping it, even for a moment, races with the host's threads that swap it too. False when Xlib
// had no memory for it: such a connection is not used.
bool KeepErrorsToConnection(Display* display);

// A cairo surface on window (of visual, the size given), drawn through the XCB side of display's
// connection: cairo's Xlib surfaces swap the process's error handler when they first meet a
// connection and when it closes, its XCB ones never do, and the errors of their requests reach the
// connection's own converter like those of ours. Null when cairo refuses. What cairo keeps of the
// connection goes with the last surface made here on it, or at ForgetWindowSurfaces; a surface must
// not outlive its connection.
cairo_surface_t* CreateWindowSurface(Display* display, unsigned long window, Visual* visual, int width, int height);
// Lets cairo forget display's connection before it closes; surfaces left on it draw nothing more.
void ForgetWindowSurfaces(Display* display);

// Errors met by this thread while a trap is set, counted instead of logged.
inline thread_local int t_trapsSet = 0;
inline thread_local unsigned long t_trappedErrors = 0;

// X errors of requests on windows that may be gone (a host's window, a requestor or drag source
// that quit, our embedded window after its parent went) are expected for the span of the calls:
// they are counted instead of logged.
class CErrorTrap {
public:
    explicit CErrorTrap(Display* display) : m_display(display)
    {
        // Errors of earlier requests belong to no trap.
        XSync(m_display, False);
        ++t_trapsSet;
        m_errorsBefore = t_trappedErrors;
    }
    ~CErrorTrap()
    {
        XSync(m_display, False);
        --t_trapsSet;
    }
    CErrorTrap(const CErrorTrap&) = delete;
    CErrorTrap& operator=(const CErrorTrap&) = delete;
    bool Failed()
    {
        XSync(m_display, False);
        return t_trappedErrors != m_errorsBefore;
    }

private:
    Display* m_display;
    unsigned long m_errorsBefore = 0;
};

} // namespace Corvel::Platform::X11Detail
