// X errors of our connection under a private Xvfb: a host that destroys its window before the
// plug-in lets go of what it put inside must not end the process, and the host's own connections
// keep the error handler the host chose.

#include "support/XDisplayFixture.h"

#include "platform/windowing/X11Display.h"
#include "platform/windowing/X11GLView.h"
#include "platform/windowing/NativeCursors.h"

#include <gtest/gtest.h>

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <string>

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
    }
    // With our last connection closed, the host's handler is the one installed again.
    EXPECT_EQ(XSetErrorHandler(nullptr), &CountHostError);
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
