// Focus events of our X connection under a private Xvfb: they carry how and why the focus moved,
// so that the window system can tell the window's own focus changes from the pointer's share of
// the focus and from grabs.

#include "support/HangLimit.h"
#include "support/XDisplayFixture.h"

#include "platform/windowing/X11Display.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>

namespace {

using Corvel::Platform::CX11Display;
using Corvel::Platform::CX11Event;

class X11FocusEventsTest : public CorvelTest::CXDisplayTest {
protected:
    // The next focus event of ours (kind kNone when none came before the hang limit).
    static CX11Event NextFocusEvent(CX11Display& ours)
    {
        const auto deadline = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
        CX11Event event;
        while (std::chrono::steady_clock::now() < deadline) {
            ours.WaitForEvents(100);
            while (ours.NextEvent(event))
                if (event.kind == CX11Event::kFocusIn || event.kind == CX11Event::kFocusOut)
                    return event;
        }
        return CX11Event();
    }
};

TEST_F(X11FocusEventsTest, DetailAndModeTellTheWindowsOwnChangesFromThePointersAndFromGrabs)
{
    CX11Display ours(s_server->GetDisplayName().c_str());
    ASSERT_TRUE(ours.IsOpen());
    const auto window = ours.CreateWindow(0, 0, 0, 40, 40);
    ASSERT_NE(window, 0u);
    ours.Show(window, true);
    ours.Sync();

    struct Case {
        int type, detail, mode;
        CX11Event::EFocusDetail focusDetail;
        CX11Event::EFocusMode focusMode;
        bool ownChange;
    };
    const Case cases[] = {
        {FocusOut, NotifyPointer, NotifyNormal, CX11Event::kFocusPointer, CX11Event::kFocusNormal, false},
        {FocusIn, NotifyPointerRoot, NotifyNormal, CX11Event::kFocusPointerRoot, CX11Event::kFocusNormal, false},
        {FocusOut, NotifyDetailNone, NotifyNormal, CX11Event::kFocusDetailNone, CX11Event::kFocusNormal, false},
        {FocusOut, NotifyNonlinear, NotifyGrab, CX11Event::kFocusNonlinear, CX11Event::kFocusGrab, false},
        {FocusIn, NotifyNonlinear, NotifyUngrab, CX11Event::kFocusNonlinear, CX11Event::kFocusUngrab, false},
        {FocusOut, NotifyAncestor, NotifyWhileGrabbed, CX11Event::kFocusAncestor, CX11Event::kFocusWhileGrabbed, false},
        {FocusOut, NotifyNonlinearVirtual, NotifyNormal, CX11Event::kFocusNonlinearVirtual, CX11Event::kFocusNormal, true},
        {FocusIn, NotifyInferior, NotifyNormal, CX11Event::kFocusInferior, CX11Event::kFocusNormal, true},
    };
    for (const Case& c : cases) {
        XEvent x{};
        x.xfocus.type = c.type;
        x.xfocus.display = m_display;
        x.xfocus.window = window;
        x.xfocus.detail = c.detail;
        x.xfocus.mode = c.mode;
        XSendEvent(m_display, window, False, FocusChangeMask, &x);
        XSync(m_display, False);
        const CX11Event event = NextFocusEvent(ours);
        EXPECT_EQ(event.kind, c.type == FocusIn ? CX11Event::kFocusIn : CX11Event::kFocusOut) << c.detail << "/" << c.mode;
        EXPECT_EQ(event.focusDetail, c.focusDetail) << c.detail << "/" << c.mode;
        EXPECT_EQ(event.focusMode, c.focusMode) << c.detail << "/" << c.mode;
        EXPECT_EQ(event.IsFocusChangeOfWindow(), c.ownChange) << c.detail << "/" << c.mode;
    }

    // The server's own event when another client gives our window the focus.
    XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
    XSync(m_display, False);
    const CX11Event focused = NextFocusEvent(ours);
    EXPECT_EQ(focused.kind, CX11Event::kFocusIn);
    EXPECT_TRUE(focused.IsFocusChangeOfWindow());
    ours.DestroyWindow(window);
}

} // namespace
