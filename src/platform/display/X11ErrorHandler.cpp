#include "X11Private.h"

#include <atomic>
#include <cstdio>

// Last: it defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace Corvel::Platform::X11Detail {

namespace {

std::atomic<int> s_logged{0};

// A window whose parent went away keeps failing each frame: the first errors tell what happened,
// the rest would only flood the host's log.
constexpr int kMaxLoggedErrors = 32;

const char* CoreErrorName(int code)
{
    static const char* const kNames[] = {"",          "BadRequest", "BadValue",  "BadWindow",   "BadPixmap",
                                         "BadAtom",   "BadCursor",  "BadFont",   "BadMatch",    "BadDrawable",
                                         "BadAccess", "BadAlloc",   "BadColor",  "BadGC",       "BadIDChoice",
                                         "BadName",   "BadLength",  "BadImplementation"};
    return code > 0 && code < static_cast<int>(std::size(kNames)) ? kNames[code] : "extension error";
}

void LogError(const xError& error)
{
    const int logged = s_logged.fetch_add(1);
    if (logged > kMaxLoggedErrors)
        return;
    if (logged == kMaxLoggedErrors) {
        std::fprintf(stderr, "Corvel: further X errors are ignored without a log line\n");
        return;
    }
    std::fprintf(stderr, "Corvel: X error ignored: %s (code %d, request %d.%d, resource 0x%lx)\n",
                 CoreErrorName(error.errorCode), error.errorCode, error.majorCode, error.minorCode,
                 static_cast<unsigned long>(error.resourceID));
}

// Xlib asks a connection's own converter first for each error it reads, with the connection locked;
// answering False drops the error before the process's handler would see it. Nothing here may
// make a request.
Bool KeepError(Display*, XErrorEvent*, xError* error)
{
    if (t_trapsSet > 0)
        ++t_trappedErrors;
    else
        LogError(*error);
    return False;
}

} // namespace

bool KeepErrorsToConnection(Display* display)
{
    // Every code: a core error, and those of the extensions we use (GLX, RENDER, MIT-SHM).
    for (int code = 1; code <= LastExtensionError; ++code)
        XESetWireToError(display, code, &KeepError);
    // Xlib makes the table of converters on the first call; without memory for it none was set.
    return XESetWireToError(display, 1, &KeepError) == &KeepError;
}

} // namespace Corvel::Platform::X11Detail
