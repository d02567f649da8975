// The command-line host's window hears every event of its connection, those too that a request of
// the host made outside the loop's wait read off the connection (a resize the editor asked for from
// its idle tick): the loop's poll no longer sees those, and a window the user closed meanwhile kept
// the host waiting for good.

#include "support/HangLimit.h"
#include "support/XDisplayFixture.h"
#include "vst3host/EditorFrame.h"
#include "vst3host/EditorHostWindow.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>

namespace {

using Corvel::Tools::VST3Host::CEditorHostWindow;
using Corvel::Tools::VST3Host::CRunLoop;
using CorvelExt::VST3Interfaces::TInterfacePtr;

class EditorHostWindowX11 : public CorvelTest::CXDisplayTest {};

TEST_F(EditorHostWindowX11, AWindowClosedWhileTheHostWaitedForAnAnswerEndsTheNextTurnOfTheLoop)
{
    const CorvelTest::CScopedDisplayVariable display(s_server->GetDisplayName().c_str());
    auto runLoop = TInterfacePtr<CRunLoop>::Adopt(CRunLoop::Create());
    for (const auto kind : {CEditorHostWindow::EKind::kToolkit, CEditorHostWindow::EKind::kPlain}) {
        CEditorHostWindow window(runLoop.Get(), "Host", 0, 0, 200, 100, kind);
        ASSERT_TRUE(window.IsOpen());
        // The user closes the window (xdotool windowclose, another client)...
        XDestroyWindow(m_display, window.GetWindow());
        XSync(m_display, False);
        // ...while the host resizes it and waits for the server's answer, which comes after the
        // notice of the window's end.
        window.Resize(300, 150);
        // Nothing else wakes the loop: a turn that missed the notice waits out its whole time.
        const auto start = std::chrono::steady_clock::now();
        window.RunLoopOnce(2 * TestSupport::kHangLimitMs);
        EXPECT_LT(std::chrono::steady_clock::now() - start, TestSupport::kHangLimit) << "the turn slept with the notice unheard";
        EXPECT_TRUE(window.IsClosed());
    }
}

} // namespace
