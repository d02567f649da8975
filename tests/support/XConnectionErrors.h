#pragma once

#include <X11/Xlib.h>

namespace CorvelTest {

// Errors of requests on this connection are dropped by the connection itself. The process's
// handler is never swapped for that: the plug-in's and the host's threads in the same process may
// be swapping it at the same moment, and one of the two would put back a stale handler.
void DropErrorsOf(Display* display);

} // namespace CorvelTest
