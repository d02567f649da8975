// A file dialog the editor opened (MENU > Presets > Load..., zenity itself) never outlives what it
// belongs to: the program and its window are gone once the editor closed, once the host dropped the
// instance with its editor open, and once the host ended: the command-line host whose window was
// closed, and a host that quits with ModuleExit and dlclose, with a plain exit() that unloads
// nothing, or killed. xdotool plays the user on a private Xvfb.

#include "vst3/editor/EditorWindowsX11TestSupport.h"
#include "support/HangLimit.h"
#include "support/RunningPrograms.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_VST3HOST_EXE) && defined(CORVEL_QUITTING_HOST_EXE)

namespace DialogProgramEndTesting {

using EditorWindowsTesting::CPopupWatch;
using EditorWindowsTesting::CTestHost;
using EditorWindowsTesting::MenuItemY;
using Clock = std::chrono::steady_clock;

// Load... in the example's Presets menu, counted from its bottom: Revert, Save, Save As, Copy,
// Paste, Save as Default and Clear Default below it, with two separators.
constexpr int kLoadY = -(1 + 4 + 24 * 7 + 9 * 2 + 12);
constexpr const char* kDialogName = "^Load Preset$";

struct SDialog {
    std::string window;
    long pid = -1;
};

class DialogProgramEndX11 : public EditorWindowsTesting::EditorWindowsX11 {
protected:
    void SetUp() override
    {
        EditorWindowsX11::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (Corvel::Platform::RunShellCommand("command -v zenity >/dev/null 2>&1", nullptr) != 0)
            GTEST_SKIP() << "zenity is not installed";
    }

    // MENU, Presets, Load... in the editor shown in window: zenity's window and process, once its
    // window shows (nothing when it did not).
    SDialog OpenLoadDialog(const std::string& window)
    {
        const auto menu = ClickForMenu(window, EditorWindowsTesting::kMenuX, EditorWindowsTesting::kMenuY);
        if (!menu) {
            ADD_FAILURE() << "the main menu did not open";
            return {};
        }
        CPopupWatch presetsWatch(s_server->GetDisplayName());
        X("xdotool mousemove " + std::to_string(menu->x + 40) + " " + std::to_string(menu->y + MenuItemY(0, 0)) + " click 1");
        const auto presets = presetsWatch.WaitForPopup(TestSupport::kHangLimitMs);
        if (!presets) {
            ADD_FAILURE() << "the Presets menu did not open";
            return {};
        }
        X("xdotool mousemove " + std::to_string(presets->x + 40) + " " + std::to_string(presets->y + presets->height + kLoadY) +
          " click 1");
        SDialog dialog;
        dialog.window = FindWindow(kDialogName); // zenity takes a while to come up on a cold start
        if (dialog.window.empty()) {
            ADD_FAILURE() << "zenity's window never appeared";
            return {};
        }
        const std::string pid = X("xdotool getwindowpid " + dialog.window);
        dialog.pid = std::strtol(pid.c_str(), nullptr, 10);
        EXPECT_GT(dialog.pid, 0) << "zenity's window names no process: " << pid;
        return dialog;
    }

    // Whether the process has ended (a zombie nobody reaped yet has too) and its window is off the
    // screen, within the hang limit; how long that took is printed.
    bool IsGone(const SDialog& dialog) const
    {
        const auto ended = [&] { return TestSupport::ProcessHasEnded(dialog.pid); };
        const auto start = Clock::now();
        for (const auto giveUp = start + TestSupport::kHangLimit; Clock::now() < giveUp;
             std::this_thread::sleep_for(std::chrono::milliseconds(10)))
            if (ended() && X("xwininfo -id " + dialog.window).find("IsViewable") == std::string::npos) {
                std::printf("the dialog was gone %lld ms after\n",
                            static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
                return true;
            }
        return false;
    }
};

// The command-line host's window closed with the dialog open: the host ends, and the dialog with it.
TEST_F(DialogProgramEndX11, TheDialogEndsWithTheCommandLineHostsWindow)
{
    const std::string editor = StartHost();
    ASSERT_FALSE(editor.empty()) << "the editor's window never appeared: " << m_host->Output();
    const SDialog dialog = OpenLoadDialog(editor);
    ASSERT_GT(dialog.pid, 0);
    X("xdotool windowclose " + editor);
    EXPECT_EQ(m_host->WaitForExit(TestSupport::kHangLimitMs), 0) << m_host->Output();
    EXPECT_TRUE(IsGone(dialog)) << "zenity outlived the host";
}

// A host that quits while the dialog is open, unloading the module or not, or is killed.
TEST_F(DialogProgramEndX11, TheDialogEndsWithAHostThatQuits)
{
    const struct {
        const char* what;
        const char* quit;
        int signal;
    } cases[] = {
        {"removed, released, ModuleExit and dlclose", "unload", SIGTERM},
        {"exit() with the editor open and the module loaded", "exit", SIGTERM},
        {"killed", "exit", SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The host leaves to the leak checker what a host that quits leaves.
        const char* asan = std::getenv("ASAN_OPTIONS");
        CorvelTest::CChildProcess host({"/usr/bin/env", "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0",
                                        CORVEL_QUITTING_HOST_EXE, m_bundle->Bundle().string(), "--quit", c.quit});
        ASSERT_TRUE(host.WaitFor("Editor open: ", TestSupport::kHangLimitMs)) << host.Output();
        ASSERT_TRUE(host.WaitFor("\n", TestSupport::kHangLimitMs)) << host.Output();
        const std::string window = FindWindow("^Quitting Host$");
        ASSERT_FALSE(window.empty());
        const SDialog dialog = OpenLoadDialog(window);
        ASSERT_GT(dialog.pid, 0);
        if (c.signal == SIGKILL) {
            EXPECT_EQ(host.Stop(SIGKILL, TestSupport::kHangLimitMs), -1);
        } else {
            EXPECT_EQ(host.Stop(c.signal, TestSupport::kHangLimitMs), 0) << host.Output();
            EXPECT_NE(host.Output().find("quitting"), std::string::npos) << host.Output();
        }
        EXPECT_TRUE(IsGone(dialog)) << "zenity outlived the host";
    }
}

// The host goes on, the dialog's editor does not: closed by the host, or the instance dropped with
// its editor open.
TEST_F(DialogProgramEndX11, TheDialogEndsWithTheEditorAndWithTheInstance)
{
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "the instance dropped with its editor open" : "the editor closed");
        CTestHost testHost(m_bundle->Bundle().string());
        ASSERT_TRUE(testHost.IsOpen());
        SDialog dialog;
        testHost.RunWhile([&] { dialog = OpenLoadDialog(testHost.WindowId()); });
        ASSERT_GT(dialog.pid, 0);
        if (dropped)
            testHost.ReleaseWithEditorOpen();
        else
            testHost.CloseEditor();
        EXPECT_TRUE(IsGone(dialog)) << "zenity outlived the editor";
    }
}

} // namespace DialogProgramEndTesting

#endif
