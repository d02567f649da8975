// Our X windows as other programs see them under a private Xvfb: top-level windows carry their
// class and input hints for window managers, and the windows around an embedded window of ours
// (a host's window) report being shown, hidden, raised and reparented.

#include "support/HangLimit.h"
#include "support/XDisplayFixture.h"

#include "platform/windowing/X11Display.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <string>

namespace {

using Corvel::Platform::CX11Display;
using Corvel::Platform::CX11Event;

class X11WindowPropertiesTest : public CorvelTest::CXDisplayTest {
protected:
    // The next ancestor event of ours (kind kNone when none came before the hang limit).
    static CX11Event NextAncestorEvent(CX11Display& ours)
    {
        const auto deadline = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
        CX11Event event;
        while (std::chrono::steady_clock::now() < deadline) {
            ours.WaitForEvents(20);
            while (ours.NextEvent(event))
                if (event.kind == CX11Event::kAncestorChanged)
                    return event;
        }
        return CX11Event();
    }
    // The next ancestor event of what the test's connection did so far (it synchronised after),
    // without waiting: once our own connection has synchronised too, every event the server sent
    // us for it is queued. Kind kNone without one.
    static CX11Event QueuedAncestorEvent(CX11Display& ours)
    {
        ours.Sync();
        CX11Event event;
        while (ours.NextEvent(event))
            if (event.kind == CX11Event::kAncestorChanged)
                return event;
        return CX11Event();
    }
};

TEST_F(X11WindowPropertiesTest, TopLevelWindowsCarryTheirClassAndInputHints)
{
    CX11Display ours(s_server->GetDisplayName().c_str());
    ASSERT_TRUE(ours.IsOpen());
    const Window host = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 50, 50, 0, 0, 0);
    XSync(m_display, False);
    const auto topLevel = ours.CreateWindow(0, 10, 10, 40, 40);
    const auto embedded = ours.CreateWindow(host, 0, 0, 40, 40);
    ASSERT_NE(topLevel, 0u);
    ASSERT_NE(embedded, 0u);
    ours.Sync();

    // The class is the program's (this test's) file name; the instance name its lower case.
    XClassHint classHint{};
    ASSERT_NE(XGetClassHint(m_display, topLevel, &classHint), 0);
    EXPECT_STREQ(classHint.res_class, "test_platform_display");
    EXPECT_STREQ(classHint.res_name, "test_platform_display");
    XFree(classHint.res_name);
    XFree(classHint.res_class);
    XWMHints* hints = XGetWMHints(m_display, topLevel);
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE((hints->flags & InputHint) != 0 && hints->input == True);
    EXPECT_TRUE((hints->flags & StateHint) != 0 && hints->initial_state == NormalState);
    XFree(hints);
    // A window inside a host's window is the host's business.
    EXPECT_EQ(XGetClassHint(m_display, embedded, &classHint), 0);
    EXPECT_EQ(XGetWMHints(m_display, embedded), nullptr);
    XDestroyWindow(m_display, host);
    XSync(m_display, False);
}

TEST_F(X11WindowPropertiesTest, TheWindowsAroundAnEmbeddedWindowTellOfShowingHidingRaisingAndReparenting)
{
    CX11Display ours(s_server->GetDisplayName().c_str());
    ASSERT_TRUE(ours.IsOpen());
    const Window root = DefaultRootWindow(m_display);
    // A host's top-level window with a socket inside, and another top-level window beside it.
    const Window host = XCreateSimpleWindow(m_display, root, 0, 0, 100, 100, 0, 0, 0);
    const Window socket = XCreateSimpleWindow(m_display, host, 0, 0, 60, 60, 0, 0, 0);
    const Window other = XCreateSimpleWindow(m_display, root, 20, 20, 100, 100, 0, 0, 0);
    for (const Window window : {socket, host, other})
        XMapWindow(m_display, window);
    XSync(m_display, False);
    const auto embedded = ours.CreateWindow(socket, 0, 0, 40, 40);
    ASSERT_NE(embedded, 0u);
    ours.Show(embedded, true);
    ours.WatchAncestors(embedded);
    ours.Sync();
    EXPECT_TRUE(ours.IsMappedToScreen(embedded));

    XUnmapWindow(m_display, host);
    XSync(m_display, False);
    CX11Event event = NextAncestorEvent(ours);
    EXPECT_EQ(event.kind, CX11Event::kAncestorChanged);
    EXPECT_EQ(event.window, host);
    EXPECT_FALSE(ours.IsMappedToScreen(embedded)) << "hidden with the host's window";
    XMapWindow(m_display, host);
    XSync(m_display, False);
    event = NextAncestorEvent(ours);
    EXPECT_EQ(event.kind, CX11Event::kAncestorChanged);
    EXPECT_TRUE(ours.IsMappedToScreen(embedded));

    // A move keeps the stacking and says nothing; a raise over the other window does.
    XMoveWindow(m_display, host, 5, 5);
    XSync(m_display, False);
    EXPECT_EQ(QueuedAncestorEvent(ours).kind, CX11Event::kNone) << "a move told as a change";
    XRaiseWindow(m_display, host);
    XSync(m_display, False);
    event = NextAncestorEvent(ours);
    EXPECT_EQ(event.kind, CX11Event::kAncestorChanged);
    EXPECT_TRUE(event.restacked);

    // Framed anew (as a window manager does), the chain is followed from the new frame on.
    const Window frame = XCreateSimpleWindow(m_display, root, 0, 0, 120, 120, 0, 0, 0);
    XMapWindow(m_display, frame);
    XReparentWindow(m_display, host, frame, 10, 10);
    XSync(m_display, False);
    // (X unmaps and maps a window it reparents: told as well.)
    EXPECT_EQ(NextAncestorEvent(ours).kind, CX11Event::kAncestorChanged);
    while (QueuedAncestorEvent(ours).kind != CX11Event::kNone) {
    }
    ours.WatchAncestors(embedded);
    XUnmapWindow(m_display, frame);
    XSync(m_display, False);
    event = NextAncestorEvent(ours);
    EXPECT_EQ(event.window, frame);
    EXPECT_FALSE(ours.IsMappedToScreen(embedded));

    // Once our window is gone nothing more is told.
    ours.DestroyWindow(embedded);
    XMapWindow(m_display, frame);
    XSync(m_display, False);
    EXPECT_EQ(QueuedAncestorEvent(ours).kind, CX11Event::kNone);
    for (const Window window : {frame, other})
        XDestroyWindow(m_display, window);
    XSync(m_display, False);
}

} // namespace
