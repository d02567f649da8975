// The audio I/O window as a real X window under a private Xvfb: modal over the window of its owner
// (transient for it, the owner disabled meanwhile), titled, and closed by the key a user presses:
// Return confirms, Escape cancels. Skipped without Xvfb.

#include "../FakeAudioPlugin.h"

#include "audio/pluginhost/windows/AudioPluginIOWindow.h"
#include "gui/ControlKitSupport.h"
#include "gui/X11HostTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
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
        std::string transientFor;
        std::string title;
        bool ownerEnabledMeanwhile = true;
        bool timedOut = false;
        std::future<std::string> typed;
        CorvelTest::CFunctionCommand timeout([&] {
            timedOut = true;
            window.EndModal();
        });
        // Inside the modal run: look at the X window, then let the user press the key.
        CorvelTest::CFunctionCommand user([&] {
            m_host->Pump();
            m_x->Sync();
            const std::string xWindow = std::to_string(m_host->GetXWindow(window.GetHandle()));
            transientFor = Run("xprop -id " + xWindow + " WM_TRANSIENT_FOR");
            title = Run("xprop -id " + xWindow + " WM_NAME");
            ownerEnabledMeanwhile = W::IsWindowEnabled(owner.top);
            W::SetFocus(window.GetOkButton().GetHandle());
            window.GetTimerProvider().AddTimer(10000, &timeout);
            typed = std::async(std::launch::async, [xWindow, key] { return Run("xdotool key --window " + xWindow + " " + key); });
        });
        owner.host->GetThreadInvoker().InvokeAsync(&user, false);
        const bool confirmed = window.Run(owner.host.get());
        if (typed.valid())
            typed.get();
        EXPECT_FALSE(timedOut);
        EXPECT_EQ(confirmed, std::string(key) == "Return");
        EXPECT_NE(transientFor.find(ownerId), std::string::npos) << transientFor;
        EXPECT_NE(title.find("Delay Audio I/O"), std::string::npos) << title;
        EXPECT_FALSE(ownerEnabledMeanwhile);
        EXPECT_TRUE(W::IsWindowEnabled(owner.top));
        m_host->Pump();
        EXPECT_EQ(m_host->GetXWindows().size(), 1u) << "only the owner's X window is left";
    }
}

} // namespace
