// Where the keyboard focus goes around editors embedded in windows of a host of the test's own,
// with xdotool's pointer and keys under openbox (and bare where a window manager plays no part):
// back to the host's window holding the editor once a file dialog the editor opened ended, even when
// the desktop put it on another of the host's windows; never to one editor's About from a click into
// another editor; to the About of an editor whose window the host raises, focuses or activates.

#include "vst3/EditorWindowsX11TestSupport.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_VST3HOST_EXE)

namespace EditorWindowsTesting {

// MENU opens the main menu, LOAD the preset file dialog.
constexpr const char* kFocusSkin = R"(<SKIN width="240" height="80" background_color="#203040" text_color="#FFFFFF">
  <ROW spacing="0" h_margin="0" v_margin="0">
    <LAYER_STACK width="80" height="40"><TEXT value="MENU" width="80" height="40"/>
      <INVISIBLE_ACTION_BUTTON action_id="OpenMenu" width="80" height="40"/></LAYER_STACK>
    <LAYER_STACK width="80" height="40"><TEXT value="LOAD" width="80" height="40"/>
      <INVISIBLE_ACTION_BUTTON action_id="LoadPreset" width="80" height="40"/></LAYER_STACK>
  </ROW>
</SKIN>)";
// Below the buttons: a press there reaches the editor and runs nothing.
constexpr int kEmptyX = 200, kEmptyY = 70;

class EditorFocusX11 : public EditorWindowsX11 {
protected:
    const char* Skin() const override { return kFocusSkin; }
    void TearDown() override
    {
        for (const ::Window window : m_windows)
            XDestroyWindow(m_display, window);
        if (m_display != nullptr)
            XSync(m_display, False);
        if (m_savedPath) {
            ::setenv("PATH", m_savedPath->c_str(), 1);
            std::filesystem::remove_all(m_programFolder);
        }
        EditorWindowsX11::TearDown();
    }

    // A folder ahead of the others in PATH for the programs the test plays; gone after the test.
    std::filesystem::path ProgramFolder()
    {
        if (!m_savedPath) {
            m_savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
            m_programFolder = std::filesystem::temp_directory_path() / ("corvel-dialog-" + std::to_string(::getpid()));
            std::filesystem::create_directories(m_programFolder);
            ::setenv("PATH", (m_programFolder.string() + ":" + *m_savedPath).c_str(), 1);
        }
        return m_programFolder;
    }

    // A top-level window of another program (or of the host besides the editor's), mapped.
    std::string NewWindow(const char* name)
    {
        const ::Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 600, 300, 120, 90, 0, 0, 0);
        XStoreName(m_display, window, name);
        XMapWindow(m_display, window);
        XSync(m_display, False);
        m_windows.push_back(window);
        return std::to_string(window);
    }
    void Close(const std::string& window)
    {
        const ::Window id = std::stoul(window);
        std::erase(m_windows, id);
        XDestroyWindow(m_display, id);
        XSync(m_display, False);
    }
    bool Viewable(const std::string& window) const
    {
        return X("xwininfo -id " + window).find("IsViewable") != std::string::npos;
    }

    std::vector<::Window> m_windows;
    std::optional<std::string> m_savedPath;
    std::filesystem::path m_programFolder;
};

// The host's window holding the editor has the keys again once the file dialog the editor opened
// ended, though the desktop gave them to the host's main window meanwhile. The dialog program is
// played by a script that answers as cancelled once the test closed the dialog's window.
TEST_F(EditorFocusX11, TheHostsWindowOfTheEditorHasTheFocusAgainAfterAFileDialog)
{
    const std::filesystem::path folder = ProgramFolder();
    const std::filesystem::path started = folder / "started", answer = folder / "answer", program = folder / "zenity";
    std::ofstream(program) << "#!/bin/sh\n: > '" << started.string() << "'\ni=0; while [ ! -e '" << answer.string()
                           << "' ] && [ $i -lt " << TestSupport::kHangLimitMs / 10 << " ]; do sleep 0.01; i=$((i+1)); done\nexit 1\n";
    ::chmod(program.c_str(), 0755);
    BareAndManaged([&](bool) {
        std::filesystem::remove(started);
        std::filesystem::remove(answer);
        const std::string main = NewWindow("Host Main");
        CTestHost testHost(m_bundle->Bundle().string(), m_display);
        ASSERT_TRUE(testHost.IsOpen());
        const std::string host = testHost.WindowId();
        testHost.RunWhile([&] {
            if (FindWindow("^Test Host$").empty())
                ADD_FAILURE() << "the host's window never showed";
            X("xdotool windowfocus " + host + " mousemove --window " + host + " " + std::to_string(kSetupX) + " " +
              std::to_string(kSetupY) + " click 1");
            for (const auto giveUp = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
                 !std::filesystem::exists(started) && std::chrono::steady_clock::now() < giveUp;)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!std::filesystem::exists(started)) {
                ADD_FAILURE() << "the dialog program never started";
                return;
            }
            const std::string dialog = NewWindow("Load Preset");
            X("xdotool windowfocus " + dialog);
            EXPECT_TRUE(HasFocus(dialog)) << "the dialog never had the keys";
            // The dialog goes, and the desktop gives the keys to another of the host's windows.
            X("xdotool windowfocus " + main);
            EXPECT_TRUE(HasFocus(main));
            Close(dialog);
            std::ofstream(answer).put('x');
            EXPECT_TRUE(HasFocus(host)) << "the keys stayed with " << X("xdotool getwindowfocus -f");
        });
        Close(main);
    });
}

// Two editors on one host loop, About open over the first: a click into the second leaves the
// keys there (an Escape then closes nothing of the first's), and About is still up and focusable.
TEST_F(EditorFocusX11, AClickIntoOneEditorLeavesTheKeysThereWhileAnotherEditorsAboutIsUp)
{
    if (!StartWindowManager())
        GTEST_SKIP() << "openbox is not installed or did not start";
    using Corvel::Tools::VST3Host::CRunLoop;
    auto loop = TInterfacePtr<CRunLoop>::Adopt(CRunLoop::Create());
    CTestHost first(m_bundle->Bundle().string(), m_display, loop.Get());
    CTestHost second(m_bundle->Bundle().string(), m_display, loop.Get());
    ASSERT_TRUE(first.IsOpen() && second.IsOpen());
    const std::string a = first.WindowId(), b = second.WindowId();
    first.RunWhile([&] {
        X("xdotool windowmove --sync " + b + " 500 100");
        const std::string about = Open(a, false, kAboutY, kAboutName);
        if (about.empty())
            return;
        EXPECT_TRUE(HasFocus(about));
        for (int click = 0; click < 3; ++click) {
            SCOPED_TRACE(click);
            X("xdotool mousemove --window " + b + " " + std::to_string(kEmptyX) + " " + std::to_string(kEmptyY) + " click 1");
            EXPECT_TRUE(HasFocus(b)) << "the keys went to " << X("xdotool getwindowfocus -f");
            X("xdotool key Escape");
            // The second editor still takes clicks (its menu opens), which also waits until
            // whatever the click and the key caused has been done.
            EXPECT_TRUE(ClickForMenu(b, kMenuX, kMenuY)) << "the second editor's menu did not open";
            X("xdotool key Escape");
            EXPECT_TRUE(HasFocus(b)) << "the keys went to " << X("xdotool getwindowfocus -f");
            EXPECT_TRUE(Viewable(about)) << "a key typed into the second editor closed the first one's About";
        }
        X("xdotool windowfocus " + a);
        EXPECT_TRUE(HasFocus(about)) << "the first editor's window let its About wait unfocused";
        X("xdotool key Escape");
        EXPECT_TRUE(IsGone(kAboutName));
    });
}

// The host raises, focuses or activates the window of an editor whose About is up, the keys being
// in another program's window: About has them, as after a click into the waiting editor.
TEST_F(EditorFocusX11, WhenTheHostRaisesOrActivatesTheEditorsWindowItsAboutTakesTheFocus)
{
    if (!StartWindowManager())
        GTEST_SKIP() << "openbox is not installed or did not start";
    CTestHost testHost(m_bundle->Bundle().string(), m_display);
    ASSERT_TRUE(testHost.IsOpen());
    const std::string host = testHost.WindowId();
    const std::string other = NewWindow("Other Program");
    testHost.RunWhile([&] {
        if (FindWindow("^Test Host$").empty())
            ADD_FAILURE() << "the host's window never showed";
        const std::string about = Open(host, false, kAboutY, kAboutName);
        if (about.empty())
            return;
        // Raised twice: openbox may raise it by moving the windows above it under it instead, of
        // which the host's window itself hears nothing.
        for (const char* command : {"windowraise", "windowfocus", "windowactivate", "windowraise"}) {
            SCOPED_TRACE(command);
            X("xdotool windowactivate " + other);
            EXPECT_TRUE(HasFocus(other));
            X("xdotool " + std::string(command) + " " + host);
            EXPECT_TRUE(HasFocus(about)) << "the keys went to " << X("xdotool getwindowfocus -f");
        }
        X("xdotool key Escape");
        EXPECT_TRUE(IsGone(kAboutName)) << "Escape did not reach About";
    });
}

// MENU, and the gain knob beside it (its centre where the tests' second button is).
constexpr const char* kKnobSkin = R"(<SKIN width="240" height="80" background_color="#203040" text_color="#FFFFFF">
  <ROW spacing="0" h_margin="0" v_margin="0">
    <LAYER_STACK width="80" height="40"><TEXT value="MENU" width="80" height="40"/>
      <INVISIBLE_ACTION_BUTTON action_id="OpenMenu" width="80" height="40"/></LAYER_STACK>
    <IMAGE_PARAM_KNOB param_id="dsp.input1" image="knob.png" images_count="61" pixel_range="150"/>
  </ROW>
</SKIN>)";
constexpr ParamID kGainId = 1;

class EditorKeysX11 : public EditorFocusX11 {
protected:
    const char* Skin() const override { return kKnobSkin; }
};

// In a DAW's plug-in window the host's window holds the X focus and the keys reach the editor
// while the pointer is in it. The knob clicked has the keys; once the main menu opened (MENU took
// the keys with its press) and closed, by Escape or by a click beside it, the control under the
// pointer has them without a click, as in an editor of its own window: the knob as the pointer
// comes back to it, MENU (Return opens the menu again) where the pointer stayed on it. Bare and
// under a window manager.
TEST_F(EditorKeysX11, AfterTheMenuClosedTheControlUnderThePointerHasTheKeysWithoutAClick)
{
    BareAndManaged([&](bool) {
        CTestHost testHost(m_bundle->Bundle().string(), m_display);
        ASSERT_TRUE(testHost.IsOpen());
        const std::string host = testHost.WindowId();
        const std::string knob = " " + std::to_string(kSetupX) + " " + std::to_string(kSetupY);
        // The pointer onto the knob and Up: whether the gain then rises, within a generous time.
        const auto upRaisesTheGain = [&](const char* when) {
            const double before = testHost.GetParameter(kGainId);
            testHost.RunWhile([&] { X("xdotool mousemove --window " + host + knob + " key Up"); });
            EXPECT_TRUE(testHost.RunUntil([&] { return testHost.GetParameter(kGainId) > before; }, TestSupport::kHangLimitMs))
                << "the key did not reach the knob " << when;
        };
        testHost.RunWhile([&] {
            if (FindWindow("^Test Host$").empty())
                ADD_FAILURE() << "the host's window never showed";
            X("xdotool windowfocus " + host + " mousemove --window " + host + knob + " click 1");
        });
        upRaisesTheGain("after a click on it");
        for (const char* closing : {"key Escape", "click elsewhere"}) {
            SCOPED_TRACE(closing);
            testHost.RunWhile([&] {
                const auto menu = ClickForMenu(host, kMenuX, kMenuY);
                ASSERT_TRUE(menu) << "the menu did not open";
                CPopupWatch gone(s_server->GetDisplayName());
                if (std::string(closing) == "key Escape")
                    X("xdotool key Escape");
                else // left of the row, above the menu that opened at MENU
                    X("xdotool mousemove --window " + host + " 10 10 click 1");
                EXPECT_TRUE(gone.WaitForUnmap(TestSupport::kHangLimitMs)) << "the menu did not close";
                if (std::string(closing) != "key Escape")
                    return;
                // MENU, pressed last, has the keys again: Return opens the menu once more.
                CPopupWatch again(s_server->GetDisplayName());
                X("xdotool key Return");
                EXPECT_TRUE(again.WaitForPopup(TestSupport::kHangLimitMs)) << "Return did not reach MENU";
                CPopupWatch closed(s_server->GetDisplayName());
                X("xdotool key Escape");
                EXPECT_TRUE(closed.WaitForUnmap(TestSupport::kHangLimitMs)) << "the menu did not close";
            });
            upRaisesTheGain("after the menu closed");
        }
    });
}

} // namespace EditorWindowsTesting

#endif
