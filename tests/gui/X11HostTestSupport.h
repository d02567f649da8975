#pragma once

// Tests of our X connection under a private Xvfb: one server per suite; per test a connection of
// the test's own (m_display), ours (m_x) and the window host over it. The test skips with the reason
// when Xvfb is missing. Commands such as xdotool, xprop and xclip run on the test's display.

#include "support/CommandOutput.h"
#include "support/XDisplayFixture.h"
#include "gui/windows/WindowTable.h"
#include "gui/x11/X11WindowHost.h"
#include "platform/windowing/X11Display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <memory>
#include <string>

namespace CorvelTest {

// Serves host for ms, then handles every event the server had sent it by then: a round trip brings
// those in, so that what the test did on a connection of its own (and synchronised) has reached
// the windows however busy the machine is.
inline void SettleHost(Corvel::GUI::CX11WindowHost& host, int ms)
{
    host.RunUntil([] { return false; }, ms);
    host.GetDisplay().Sync();
    host.Pump();
}

class CX11HostTest : public CXDisplayTest {
protected:
    void SetUp() override
    {
        CXDisplayTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_x = std::make_unique<Corvel::Platform::CX11Display>(s_server->GetDisplayName().c_str());
        ASSERT_TRUE(m_x->IsOpen());
        m_host = std::make_unique<Corvel::GUI::CX11WindowHost>(*m_x);
    }

    void TearDown() override
    {
        m_host.reset();
        m_x.reset();
        CXDisplayTest::TearDown();
    }

    // The command line prefixed so that it runs on the test's display.
    static std::string OnTestDisplay(const std::string& command)
    {
        return "DISPLAY=" + s_server->GetDisplayName() + " " + command;
    }

    // A command's standard output, run on the test's display.
    static std::string Run(const std::string& command) { return CommandOutput(OnTestDisplay(command)); }

    // The same while the host serves X (xclip needs an owner that answers): a message to waker, a
    // window of ours, wakes the host's loop when the command ends.
    std::string RunWhileServing(const std::string& command, Corvel::Platform::WindowHandle waker, int timeoutMs)
    {
        const std::string line = OnTestDisplay(command);
        auto finished = std::make_shared<std::atomic<bool>>(false);
        auto output = std::async(std::launch::async, [line, finished, waker] {
            std::string text = CommandOutput(line);
            finished->store(true);
            Corvel::GUI::Windows::PostMessage(waker, Corvel::GUI::Windows::Messages::kApp, 0, 0);
            return text;
        });
        m_host->RunUntil([&] { return finished->load(); }, timeoutMs);
        return output.get();
    }

    std::unique_ptr<Corvel::Platform::CX11Display> m_x;
    std::unique_ptr<Corvel::GUI::CX11WindowHost> m_host;
};

} // namespace CorvelTest
