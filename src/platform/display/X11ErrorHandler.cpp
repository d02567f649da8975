#include "X11Private.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace Corvel::Platform::X11Detail {

namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);

// Our connections and the handler that was installed before ours. The handler runs inside Xlib on
// whichever thread met the error; the lock is never held around an Xlib call that may report one.
std::mutex s_lock;
std::vector<Display*> s_connections;
ErrorHandler s_previous = nullptr;
std::atomic<int> s_logged{0};

// A window whose parent went away keeps failing each frame: the first errors tell what happened,
// the rest would only flood the host's log.
constexpr int kMaxLoggedErrors = 32;

void LogError(Display* display, const XErrorEvent& error)
{
    const int logged = s_logged.fetch_add(1);
    if (logged > kMaxLoggedErrors)
        return;
    if (logged == kMaxLoggedErrors) {
        std::fprintf(stderr, "Corvel: further X errors are ignored without a log line\n");
        return;
    }
    // Only the local error database is read: no request may go to the server from here.
    char text[160] = "";
    XGetErrorText(display, error.error_code, text, sizeof text);
    std::fprintf(stderr, "Corvel: X error ignored: %s (code %d, request %d.%d, resource 0x%lx)\n", text,
                 error.error_code, error.request_code, error.minor_code, error.resourceid);
}

// Errors of our connections are logged and the process goes on: a plug-in's requests on a window
// its host destroyed must never end the host. Errors of the host's own connections still go to the
// handler the host installed (or Xlib's), so the host keeps the behaviour it chose for itself.
int HandleError(Display* display, XErrorEvent* error)
{
    ErrorHandler previous = nullptr;
    {
        std::lock_guard guard(s_lock);
        if (std::find(s_connections.begin(), s_connections.end(), display) == s_connections.end())
            previous = s_previous;
    }
    if (previous != nullptr)
        return previous(display, error);
    LogError(display, *error);
    return 0;
}

} // namespace

void RegisterConnection(Display* display)
{
    std::lock_guard guard(s_lock);
    if (s_connections.empty()) {
        const ErrorHandler previous = XSetErrorHandler(&HandleError);
        if (previous != &HandleError)
            s_previous = previous;
    }
    s_connections.push_back(display);
}

void UnregisterConnection(Display* display)
{
    std::lock_guard guard(s_lock);
    const auto found = std::find(s_connections.begin(), s_connections.end(), display);
    if (found == s_connections.end())
        return;
    s_connections.erase(found);
    if (!s_connections.empty())
        return;
    // The library may be unloaded next: the host's handler comes back unless the host replaced ours
    // meanwhile, in which case its own choice stays.
    const ErrorHandler current = XSetErrorHandler(s_previous);
    if (current != &HandleError)
        XSetErrorHandler(current);
    s_previous = nullptr;
}

} // namespace Corvel::Platform::X11Detail
