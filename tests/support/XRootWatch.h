#pragma once

// What another program on the display (a user, a window manager) sees of the screen: a connection
// of its own that watches the root window's children from its making on, so that a window mapped by
// an action taken after it is never missed.

// Before Xlib: its None and Bool macros break gtest's templates in whichever test includes this first.
#include <gtest/gtest.h>

#include "support/XConnectionErrors.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <string>

namespace CorvelTest {

class CRootWatch {
public:
    explicit CRootWatch(const std::string& display) : m_display(XOpenDisplay(display.c_str()))
    {
        if (m_display != nullptr) {
            // Windows come and go while a user looks: a request on one that went simply fails.
            DropErrorsOf(m_display);
            XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
            XSync(m_display, False);
        }
    }
    ~CRootWatch()
    {
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }
    CRootWatch(const CRootWatch&) = delete;
    CRootWatch& operator=(const CRootWatch&) = delete;

    // Where the next override-redirect window (a popup of ours) is mapped, on the screen; false when
    // none is mapped within the time.
    bool WaitForPopup(int timeoutMs, int& x, int& y)
    {
        XEvent mapped{};
        if (!WaitForEvent(timeoutMs, [&](const XEvent& event) {
                mapped = event;
                return event.type == MapNotify && event.xmap.override_redirect;
            }))
            return false;
        ::Window child = 0;
        return XTranslateCoordinates(m_display, mapped.xmap.window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child) != 0;
    }

protected:
    // The first event that match accepts; false when none came within the time.
    template <class Match>
    bool WaitForEvent(int timeoutMs, Match match)
    {
        if (m_display == nullptr)
            return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (match(event))
                    return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            pollfd ready{ConnectionNumber(m_display), POLLIN, 0};
            if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0)
                return false;
        }
    }

    Display* m_display;
};

} // namespace CorvelTest
