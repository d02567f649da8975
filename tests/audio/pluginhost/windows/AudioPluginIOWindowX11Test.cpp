// The audio I/O window as a real X window under a private Xvfb: modal over the window of its owner
// (transient for it, the owner disabled meanwhile) without a loop of its own, titled, and closed by
// the key a user presses: Return confirms, Escape cancels. Skipped without Xvfb.

#include "../FakeAudioPlugin.h"

#include "audio/pluginhost/windows/AudioPluginIOWindow.h"
#include "gui/ControlKitSupport.h"
#include "gui/X11HostTestSupport.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <optional>
#include <string>

namespace {

using namespace Corvel;
using Audio::PluginHost::CAudioPluginIOWindow;

class AudioPluginIOWindowX11 : public CorvelTest::CX11HostTest {};

TEST_F(AudioPluginIOWindowX11, RunsModalOverItsOwnerAndClosesWithTheUsersKeys)
{
    CorvelTest::CControlWindow owner(300, 200);
    ASSERT_TRUE(m_host->Attach(owner.top));
    m_host->Pump();
    char ownerId[40];
    std::snprintf(ownerId, sizeof ownerId, "window id # 0x%lx", m_host->GetXWindow(owner.top));

    for (const char* key : {"Return", "Escape"}) {
        SCOPED_TRACE(key);
        Audio::DSP::CProcessorIOMap routing;
        PluginHostTesting::CFakeProcessor processor(2, 2, 0);
        CAudioPluginIOWindow window(routing, processor, 2, 2);
        window.SetTitle("Delay Audio I/O");
        std::optional<bool> answer;
        ASSERT_TRUE(window.Run(owner.host.get(), [&answer](bool confirmed) { answer = confirmed; }));
        // Run came back with the window up and the user yet to answer: look at the X window, then
        // let the user press the key while the thread's own loop serves it.
        EXPECT_FALSE(answer.has_value());
        m_host->Pump();
        m_x->Sync();
        const std::string xWindow = std::to_string(m_host->GetXWindow(window.GetHandle()));
        const std::string transientFor = Run("xprop -id " + xWindow + " WM_TRANSIENT_FOR");
        const std::string title = Run("xprop -id " + xWindow + " WM_NAME");
        EXPECT_FALSE(W::IsWindowEnabled(owner.top)) << "the owner waits for the window";
        W::SetFocus(window.GetOkButton().GetHandle());
        std::future<std::string> typed =
            std::async(std::launch::async, [xWindow, key] { return Run("xdotool key --window " + xWindow + " " + key); });
        const bool answered = m_host->RunUntil([&answer] { return answer.has_value(); }, TestSupport::kHangLimitMs);
        typed.get();
        ASSERT_TRUE(answered) << "the key closed the window";
        EXPECT_EQ(*answer, std::string(key) == "Return");
        EXPECT_EQ(window.GetHandle(), nullptr);
        EXPECT_NE(transientFor.find(ownerId), std::string::npos) << transientFor;
        EXPECT_NE(title.find("Delay Audio I/O"), std::string::npos) << title;
        EXPECT_TRUE(W::IsWindowEnabled(owner.top));
        m_host->Pump();
        EXPECT_EQ(m_host->GetXWindows().size(), 1u) << "only the owner's X window is left";
    }
}

} // namespace
