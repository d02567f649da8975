// The keyboard and mouse interface of skin scripts on a private Xvfb: what scripts read follows the
// pointer and keys that xdotool puts in. Skipped with the reason without Xvfb or xdotool.

#include "appengine/script/ScriptModelTypes.h"
#include "core/desktop/Desktop.h"
#include "gui/X11HostTestSupport.h"
#include "gui/WindowTestSupport.h"
#include "gui/x11/X11DesktopServices.h"
#include "platform/windowing/X11Input.h"
#include "scripting/engine/ASEngine.h"

#include "support/HangLimit.h"
#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace ScriptInputX11Test {

using namespace Corvel;
namespace W = GUI::Windows;

class ScriptInputX11 : public CorvelTest::CX11HostTest {
protected:
    void SetUp() override
    {
        CX11HostTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (CorvelTest::CommandOutput("command -v xdotool").empty())
            GTEST_SKIP() << "X11 input tests skipped: xdotool is not installed";
        m_screen = W::GetScreenSize();
        m_services = std::make_unique<GUI::CX11DesktopServices>(*m_x, *m_host);
        m_previous = System::SetDesktopServices(m_services.get());
        host.SetMessageLog(&log);
        ASSERT_TRUE(host.Setup());
        ASSERT_TRUE(host.ImportNamespace("Zq::GUI"));
    }

    void TearDown() override
    {
        host.Shutdown();
        if (m_services) {
            System::SetDesktopServices(m_previous);
            W::SetScreenSize(m_screen);
        }
        m_services.reset();
        Platform::SetThreadModifiers(0);
        CX11HostTest::TearDown();
    }

    int Int(const std::string& expression)
    {
        int value = -1;
        EXPECT_TRUE(host.Evaluate(("return " + expression + ";").c_str(), &value, AngelScript::asTYPEID_INT32))
            << TestSupport::AllMessages(log);
        return value;
    }
    bool Holds(const std::string& expression) { return Int("(" + expression + ") ? 1 : 0") == 1; }

    CoreUtilities::CMemMessageLog log;
    AngelScriptEngine::CASEngine host;

private:
    std::unique_ptr<GUI::CX11DesktopServices> m_services;
    System::IDesktopServices* m_previous = nullptr;
    Core::C2DSize m_screen;
};

TEST_F(ScriptInputX11, PointerButtonsAndKeysFollowWhatXdotoolPutsIn)
{
    const W::WindowHandle top = CorvelTest::NewTopLevelWindow(120, 90);
    ASSERT_TRUE(m_host->Attach(top));
    CorvelTest::SettleHost(*m_host, 50);

    // The position is on the screen and read anew at each call.
    Run("xdotool mousemove 37 21");
    EXPECT_EQ(Int("Zq::Mouse::GetXPosition()"), 37);
    EXPECT_EQ(Int("Zq::Mouse::GetYPosition()"), 21);
    Run("xdotool mousemove 52 64");
    EXPECT_EQ(Int("Zq::Mouse::GetXPosition() * 1000 + Zq::Mouse::GetYPosition()"), 52064);

    // Buttons are read at the moment of the call; the extra buttons have no X11 state.
    Run("xdotool mousedown 3");
    EXPECT_FALSE(Holds("Zq::Mouse::IsButtonDown(0)"));
    EXPECT_TRUE(Holds("Zq::Mouse::IsButtonDown(1)"));
    EXPECT_FALSE(Holds("Zq::Mouse::IsButtonDown(3) || Zq::Mouse::IsButtonDown(4)"));
    Run("xdotool mouseup 3");
    EXPECT_FALSE(Holds("Zq::Mouse::IsButtonDown(1)"));

    // With the buttons swapped for a left hand, the right physical button is the primary one.
    unsigned char normal[32];
    const int buttons = XGetPointerMapping(m_display, normal, 32);
    ASSERT_GE(buttons, 3);
    unsigned char swapped[32];
    std::copy(normal, normal + buttons, swapped);
    std::swap(swapped[0], swapped[2]);
    ASSERT_EQ(XSetPointerMapping(m_display, swapped, buttons), MappingSuccess);
    XSync(m_display, False);
    Run("xdotool mousedown 3");
    EXPECT_TRUE(Holds("Zq::Mouse::IsButtonDown(0)"));
    EXPECT_FALSE(Holds("Zq::Mouse::IsButtonDown(1)"));
    Run("xdotool mouseup 3");
    XSetPointerMapping(m_display, normal, buttons);
    XSync(m_display, False);

    // Keys are as the last input message our window took left them.
    Run("xdotool keydown shift");
    EXPECT_TRUE(m_host->RunUntil([&] { return Platform::GetThreadModifiers() != 0; }, TestSupport::kHangLimitMs));
    EXPECT_TRUE(Holds("Zq::Keyboard::IsShiftKeyDown()"));
    EXPECT_FALSE(Holds("Zq::Keyboard::IsCtrlKeyDown() || Zq::Keyboard::IsAltKeyDown() || Zq::Keyboard::IsCmdKeyDown()"));
    Run("xdotool keyup shift keydown ctrl");
    EXPECT_TRUE(m_host->RunUntil([&] { return Holds("Zq::Keyboard::IsCtrlKeyDown()"); }, TestSupport::kHangLimitMs));
    EXPECT_FALSE(Holds("Zq::Keyboard::IsShiftKeyDown()"));
    Run("xdotool keyup ctrl");
    EXPECT_TRUE(m_host->RunUntil([&] { return Platform::GetThreadModifiers() == 0; }, TestSupport::kHangLimitMs));

    m_host->Detach(top);
    W::DestroyWindow(top);
}

} // namespace ScriptInputX11Test
