// X errors of our connection under a private Xvfb: a host that destroys its window before the
// plug-in lets go of what it put inside must not end the process, and the process's error handler
// stays the one the host chose, whichever of its threads sets it when.

#include "support/XDisplayFixture.h"

#include "platform/windowing/X11Display.h"
#include "platform/windowing/X11GLView.h"
#include "platform/windowing/NativeCursors.h"

#include <gtest/gtest.h>

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using Corvel::Platform::CX11Display;
using Corvel::Platform::CX11GLView;
using Corvel::Platform::X11Window;

int g_hostErrors = 0;
int CountHostError(Display*, XErrorEvent*)
{
    ++g_hostErrors;
    return 0;
}

class X11ErrorsTest : public CorvelTest::CXDisplayTest {
protected:
    // A mapped window of the host's connection, the parent our windows embed into.
    Window NewHostWindow()
    {
        const Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 120, 80, 0, 0, 0);
        XMapWindow(m_display, window);
        XSync(m_display, False);
        return window;
    }

    void DestroyHostWindow(Window window)
    {
        XDestroyWindow(m_display, window);
        XSync(m_display, False);
    }
};

TEST_F(X11ErrorsTest, TearingDownAfterTheHostsWindowWentLogsAndLives)
{
    CX11Display ours(s_server->GetDisplayName().c_str());
    ASSERT_TRUE(ours.IsOpen());
    const Window parent = NewHostWindow();
    const X11Window embedded = ours.CreateWindow(parent, 0, 0, 120, 80);
    ASSERT_NE(embedded, 0u);
    ours.Show(embedded, true);
    CX11GLView view;
    int errorBase = 0;
    int eventBase = 0;
    const bool withGL = glXQueryExtension(m_display, &errorBase, &eventBase) &&
                        view.Create(ours, embedded, 10, 10, 50, 40, false);
    if (withGL)
        view.Show(true);
    ours.Sync();

    DestroyHostWindow(parent);
    testing::internal::CaptureStderr();
    // Every request here names a window that is gone with the host's.
    ours.Show(embedded, false);
    ours.SetTitle(embedded, "gone");
    ours.SetOpacity(embedded, 0.5f);
    if (withGL) {
        view.SetGeometry(5, 5, 30, 30);
        view.Show(false);
        if (view.MakeCurrent()) {
            view.SwapBuffers();
            view.DoneCurrent();
        }
        view.Destroy();
    }
    ours.DestroyWindow(embedded);
    ours.Sync();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("X error ignored: BadWindow"), std::string::npos) << log;
    if (!withGL)
        GTEST_SKIP() << "the OpenGL view was not torn down: the X server offers no GLX context";
}

TEST_F(X11ErrorsTest, HostConnectionsKeepTheHandlerTheHostInstalled)
{
    g_hostErrors = 0;
    XSetErrorHandler(&CountHostError);
    const Window parent = NewHostWindow();
    {
        CX11Display ours(s_server->GetDisplayName().c_str());
        ASSERT_TRUE(ours.IsOpen());
        const X11Window embedded = ours.CreateWindow(parent, 0, 0, 120, 80);
        ASSERT_NE(embedded, 0u);
        ours.Sync();
        // Our connection's errors never needed the process's handler.
        EXPECT_EQ(XSetErrorHandler(&CountHostError), &CountHostError);

        // An error of the host's own connection reaches the host's handler ...
        XUnmapWindow(m_display, embedded + 0x1000);
        XSync(m_display, False);
        EXPECT_EQ(g_hostErrors, 1);

        // ... and one of ours is only logged.
        DestroyHostWindow(parent);
        testing::internal::CaptureStderr();
        ours.Show(embedded, false);
        ours.Sync();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("X error ignored"), std::string::npos) << log;
        EXPECT_EQ(g_hostErrors, 1);
        // A size asked of a window that is gone is a failure the caller sees, not a log line.
        testing::internal::CaptureStderr();
        int x = 0, y = 0, width = 0, height = 0;
        EXPECT_FALSE(ours.GetGeometry(embedded, x, y, width, height));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    EXPECT_EQ(XSetErrorHandler(nullptr), &CountHostError);
}

std::atomic<int> g_swappedHostErrors{0};
int CountSwappedHostError(Display*, XErrorEvent*)
{
    ++g_swappedHostErrors;
    return 0;
}

// A host's thread that sets a handler of its own around a request that fails, the way toolkits
// trap errors, while our connection meets errors on another thread: every one of the host's errors
// reaches the handler it set, and none of them Xlib's default one, which would end the process.
TEST_F(X11ErrorsTest, AHostThreadTrappingErrorsOfItsOwnNeverMeetsOurHandler)
{
    constexpr int kHostRounds = 3000;
    const Window parent = NewHostWindow();
    CX11Display ours(s_server->GetDisplayName().c_str());
    ASSERT_TRUE(ours.IsOpen());
    const X11Window embedded = ours.CreateWindow(parent, 0, 0, 120, 80);
    ASSERT_NE(embedded, 0u);
    ours.Sync();
    DestroyHostWindow(parent);

    g_swappedHostErrors = 0;
    std::atomic<bool> hostDone{false};
    std::thread host([&, name = s_server->GetDisplayName()] {
        Display* connection = XOpenDisplay(name.c_str());
        for (int round = 0; connection != nullptr && round < kHostRounds; ++round) {
            const XErrorHandler previous = XSetErrorHandler(&CountSwappedHostError);
            XWindowAttributes attributes{};
            XGetWindowAttributes(connection, parent, &attributes);
            XSetErrorHandler(previous);
        }
        if (connection != nullptr)
            XCloseDisplay(connection);
        hostDone = true;
    });
    testing::internal::CaptureStderr();
    int x = 0, y = 0, width = 0, height = 0;
    while (!hostDone) {
        ours.GetGeometry(embedded, x, y, width, height); // trapped
        ours.Show(embedded, true);                       // logged
        ours.Sync();
    }
    host.join();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_swappedHostErrors, kHostRounds);
}

// An editor that opens and closes opens and closes its connection each time: a cursor shown in the
// last one is made again in the next, whatever address Xlib gives the new connection.
TEST_F(X11ErrorsTest, CursorsOfAClosedConnectionAreNeverShownInTheNextOne)
{
    namespace P = Corvel::Platform;
    P::CCursorFrame frame;
    frame.width = 2;
    frame.height = 2;
    frame.pixels.assign(4, 0xFF000000u);
    const P::NativeCursor file = P::CreateNativeCursor({frame});
    ASSERT_NE(file, nullptr);
    testing::internal::CaptureStderr();
    for (int round = 0; round < 40; ++round) {
        CX11Display ours(s_server->GetDisplayName().c_str());
        ASSERT_TRUE(ours.IsOpen());
        const X11Window window = ours.CreateWindow(0, 0, 0, 40, 30);
        ASSERT_NE(window, 0u);
        for (P::NativeCursor cursor : {P::GetSystemCursor(P::kCursorHand), P::GetSystemCursor(P::kCursorIBeam), file})
            ours.DefineCursor(window, P::GetX11Cursor(cursor, ours.GetNativeDisplay()));
        ours.Sync();
    }
    P::DestroyNativeCursor(file);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("BadCursor"), std::string::npos) << log;
}

} // namespace
