// Clipboard changes under a private Xvfb: whoever takes the CLIPBOARD (another program, we, or the
// owner's window going away), our connection's listeners hear of it from the event loop.

#include "support/HangLimit.h"
#include "support/XDisplayFixture.h"

#include "platform/windowing/X11Display.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <string>

namespace {

using Corvel::Platform::CX11Display;

struct CCountingListener : Corvel::Platform::IX11ClipboardListener {
    void OnClipboardChanged() override { ++calls; }
    int calls = 0;
};

class X11ClipboardWatchTest : public CorvelTest::CXDisplayTest {
protected:
    // Runs our event loop until the listener heard calls changes (or the hang limit passed).
    static bool PumpUntil(CX11Display& ours, const CCountingListener& listener, int calls)
    {
        // The deadline turns a notification that never comes into a failed expectation instead of
        // a hanging test.
        const auto deadline = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
        Corvel::Platform::CX11Event event;
        while (listener.calls < calls && std::chrono::steady_clock::now() < deadline) {
            ours.WaitForEvents(100);
            // The events themselves are not needed. Fetching them until none is left is what lets
            // the connection handle them and call its listeners.
            while (ours.NextEvent(event)) {
            }
        }
        return listener.calls >= calls;
    }

    Window TakeClipboard()
    {
        // The window belongs to the fixture's own connection, so to the connection under test this
        // is another program. It need not be mapped to own a selection.
        const Window owner = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(m_display, XInternAtom(m_display, "CLIPBOARD", False), owner, CurrentTime);
        // The server has to process the new ownership before the caller starts to wait for its
        // notification.
        XSync(m_display, False);
        return owner;
    }
};

TEST_F(X11ClipboardWatchTest, EveryChangeOfOwnerReachesTheListeners)
{
    CX11Display ours(s_server->GetDisplayName().c_str());
    ASSERT_TRUE(ours.IsOpen());
    ASSERT_TRUE(ours.WatchesClipboard()) << "Xvfb offers XFixes";
    CCountingListener listener;
    ours.AddClipboardListener(&listener);
    // The exact count after the first change proves this: a listener registered twice would hear
    // of it twice.
    ours.AddClipboardListener(&listener); // once is enough

    Window other = 0;
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"another program copies", [&] { other = TakeClipboard(); }},
        {"we copy", [&] { ASSERT_TRUE(ours.SetClipboardText("ours")); }},
        {"another program copies again", [&] { other = TakeClipboard(); }},
        {"its owning window goes", [&] {
             // Nobody claims the clipboard here. The server drops the ownership together with the
             // window that the previous change created, so the order of the changes matters.
             XDestroyWindow(m_display, other);
             XSync(m_display, False);
         }},
    };
    int expected = 0;
    for (const auto& [what, change] : changes) {
        const unsigned before = ours.GetClipboardChanges();
        change();
        ++expected;
        EXPECT_TRUE(PumpUntil(ours, listener, expected)) << what;
        // The listener must hear exactly once per change, while the connection's own counter below
        // only has to grow.
        EXPECT_EQ(listener.calls, expected) << what;
        EXPECT_GT(ours.GetClipboardChanges(), before) << what;
    }
    EXPECT_FALSE(ours.OwnsClipboard());

    ours.RemoveClipboardListener(&listener);
    TakeClipboard();
    // The second listener proves that the change was delivered. Without it, an unchanged count in
    // the removed one could just mean that the event had not arrived yet.
    CCountingListener still;
    ours.AddClipboardListener(&still);
    EXPECT_TRUE(PumpUntil(ours, still, 1));
    EXPECT_EQ(listener.calls, expected); // removed: not told any more
}

} // namespace
