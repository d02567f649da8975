// Where the keyboard focus goes around editors embedded in windows of a host of the test's own,
// with xdotool's pointer and keys under openbox (and bare where a window manager plays no part):
// back to the host's window holding the editor once a file dialog the editor opened ended, even when
// the desktop put it on another of the host's windows; never to one editor's About from a click into
// another editor; to the About of an editor whose window the host raises, focuses or activates.

#include "vst3/editor/EditorWindowsX11TestSupport.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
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

// Whether the file a fake dialog program writes when it starts came (a hang guard only).
bool DialogProgramStarted(const std::filesystem::path& started)
{
    for (const auto giveUp = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
         !std::filesystem::exists(started) && std::chrono::steady_clock::now() < giveUp;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::filesystem::exists(started);
}

// Whether the fake dialog program has ended and the editor has taken its answer (a hang guard only):
// the editor reaps it, and takes the answer, in the same call of the host's loop; until then the
// editor is disabled as under any dialog, and keys sent to it would be dropped.
bool DialogProgramTaken()
{
    const auto ours = std::to_string(::getpid());
    for (const auto giveUp = std::chrono::steady_clock::now() + TestSupport::kHangLimit; std::chrono::steady_clock::now() < giveUp;
         std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
        bool running = false;
        std::error_code unreadable;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", unreadable)) {
            std::ifstream stat(entry.path() / "stat");
            std::string pid, comm, state, parent;
            if (stat >> pid >> comm >> state >> parent && comm == "(zenity)" && parent == ours)
                running = true;
        }
        if (!running)
            return true;
    }
    return false;
}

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
        CTestHost testHost(m_bundle->Bundle().string());
        ASSERT_TRUE(testHost.IsOpen());
        const std::string host = testHost.WindowId();
        testHost.RunWhile([&] {
            if (FindWindow("^Test Host$").empty())
                ADD_FAILURE() << "the host's window never showed";
            X("xdotool windowfocus " + host + " mousemove --window " + host + " " + std::to_string(kSetupX) + " " +
              std::to_string(kSetupY) + " click 1");
            if (!DialogProgramStarted(started)) {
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
    CTestHost first(m_bundle->Bundle().string(), loop.Get());
    CTestHost second(m_bundle->Bundle().string(), loop.Get());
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
    CTestHost testHost(m_bundle->Bundle().string());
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

// MENU, and the gain knob beside it (its centre where the tests' second button is). A mark in MENU
// shows once the values changed after a preset load, as the example's skin marks the preset's name:
// the first change after a load shows a widget, and the tree looks again for what is under the
// pointer.
constexpr const char* kKnobSkin = R"(<SKIN width="240" height="80" background_color="#203040" text_color="#FFFFFF">
  <PARAM_LINK from="current_preset.modified" to="modified_mark.display"/>
  <ROW spacing="0" h_margin="0" v_margin="0">
    <LAYER_STACK width="80" height="40"><TEXT value="MENU" width="80" height="40"/>
      <TEXT id="modified_mark" value="*" display="false" width="12" height="20"/>
      <INVISIBLE_ACTION_BUTTON action_id="OpenMenu" width="80" height="40"/></LAYER_STACK>
    <IMAGE_PARAM_KNOB param_id="dsp.input1" image="knob.png" images_count="61" pixel_range="150"/>
  </ROW>
</SKIN>)";
constexpr ParamID kGainId = 1;

// The knob's centre, in the host's window, and a point of the editor beside the controls.
const std::string kOnTheKnob = " " + std::to_string(kSetupX) + " " + std::to_string(kSetupY);
constexpr int kBesideX = 225, kBesideY = 40;
const std::string kOnNothing = " " + std::to_string(kBesideX) + " " + std::to_string(kBesideY);
// Items of the example's Presets menu, counted from its bottom: Load... has Revert, Save, Save
// As, Copy, Paste, Save as Default and Clear Default below it, with two separators.
constexpr int kLoadPresetY = -(1 + 4 + 24 * 7 + 9 * 2 + 12);

// The editor in each host's window, bare and under openbox: a GTK host's (as Ardour shows
// plug-ins: the window manager's focus goes to a hidden window of the host's, which hands the keys
// on) and a plain window that holds the view itself.
class EditorKeysX11 : public EditorFocusX11 {
protected:
    using EKind = CTestHost::EKind;
    const char* Skin() const override { return kKnobSkin; }

    void ForEachHost(const std::function<void(EKind kind, bool managed)>& run)
    {
        for (const EKind kind : {EKind::kToolkit, EKind::kPlain}) {
            SCOPED_TRACE(kind == EKind::kToolkit ? "a GTK host's window" : "a plain window");
            // Each host's window on a display without a window manager first.
            m_windowManager.reset();
            BareAndManaged([&](bool managed) { run(kind, managed); });
            if (HasFatalFailure())
                return;
        }
    }
    // The user brings the host's window to the front: without a window manager X gives it the
    // keys; a window manager offers them to the window, as a click on it does.
    void Activate(const std::string& host, bool managed)
    {
        X(managed ? "xdotool windowactivate --sync " + host : "xdotool windowfocus " + host);
    }
    // Up three times with the pointer where it is; whether the gain then rises (by at least
    // minimumRise).
    bool UpRaisesTheGain(CTestHost& testHost, double minimumRise = 0)
    {
        const double before = testHost.GetParameter(kGainId);
        testHost.RunWhile([&] { X("xdotool key Up Up Up"); });
        return testHost.RunUntil([&] { return testHost.GetParameter(kGainId) - before > minimumRise; },
                                 TestSupport::kHangLimitMs);
    }
    // The host's window brought to the front, the pointer onto the knob (and a click on it, when
    // asked), and the keys reach it.
    void PointAtTheKnob(CTestHost& testHost, const std::string& host, bool managed, bool click)
    {
        testHost.RunWhile([&] {
            if (FindWindow("^Test Host$").empty())
                ADD_FAILURE() << "the host's window never showed";
            Activate(host, managed);
            X("xdotool mousemove --window " + host + kOnTheKnob + (click ? " click 1" : ""));
        });
        EXPECT_TRUE(UpRaisesTheGain(testHost)) << "the keys did not reach the knob " << (click ? "clicked" : "under the pointer");
    }
    // The main menu, by MENU (whose press takes the keys) or by a right click beside the controls
    // (which leaves them where they were).
    std::optional<CPopupWatch::SPlace> OpenMainMenu(const std::string& host, bool byMenuButton)
    {
        const auto menu = byMenuButton ? ClickForMenu(host, kMenuX, kMenuY)
                                       : ClickForMenu(host, kBesideX, kBesideY, TestSupport::kHangLimitMs, 3);
        if (!menu)
            ADD_FAILURE() << "the main menu did not open";
        return menu;
    }
    // The main menu, Presets, Load...: the file dialog (the test's program) starts, its window takes the
    // keys and goes, and the program answers as cancelled.
    void CancelTheLoadDialog(const std::string& host, bool managed, bool byMenuButton, const std::filesystem::path& started,
                             const std::filesystem::path& answer)
    {
        std::filesystem::remove(started);
        std::filesystem::remove(answer);
        const auto menu = OpenMainMenu(host, byMenuButton);
        if (!menu)
            return;
        CPopupWatch presetsWatch(s_server->GetDisplayName());
        X("xdotool mousemove " + std::to_string(menu->x + 40) + " " + std::to_string(menu->y + MenuItemY(0, 0)) + " click 1");
        const auto presets = presetsWatch.WaitForPopup(TestSupport::kHangLimitMs);
        if (!presets) {
            ADD_FAILURE() << "the Presets menu did not open";
            return;
        }
        X("xdotool mousemove " + std::to_string(presets->x + 40) + " " + std::to_string(presets->y + presets->height + kLoadPresetY) +
          " click 1");
        if (!DialogProgramStarted(started)) {
            ADD_FAILURE() << "the dialog program never started";
            return;
        }
        const std::string dialog = NewWindow("Load Preset");
        Activate(dialog, managed);
        EXPECT_TRUE(HasFocus(dialog)) << "the dialog never had the keys";
        Close(dialog);
        std::ofstream(answer).put('x');
        EXPECT_TRUE(DialogProgramTaken()) << "the dialog program's answer was never taken";
    }
    // The main menu, About, and About closed: by Escape, or by its close button, which lies over
    // MENU first when asked (the pointer then stays over MENU as About vanishes).
    void OpenAndCloseAbout(const std::string& host, bool byMenuButton, bool byCloseButton, bool overMenu = false)
    {
        const auto menu = OpenMainMenu(host, byMenuButton);
        if (!menu)
            return;
        X("xdotool mousemove " + std::to_string(menu->x + 40) + " " + std::to_string(menu->y + menu->height + kAboutY) + " click 1");
        const std::string about = FindWindow(kAboutName);
        if (about.empty()) {
            ADD_FAILURE() << "About never appeared";
            return;
        }
        EXPECT_TRUE(HasFocus(about));
        if (overMenu && !PutCloseButtonOver(about, host, kMenuX - 15, kMenuY - 8)) {
            ADD_FAILURE() << "About's close button could not be put over MENU";
            X("xdotool key Escape");
        } else if (byCloseButton)
            ClickCloseButton(about);
        else
            X("xdotool key Escape");
        EXPECT_TRUE(IsGone(kAboutName)) << "About did not close";
    }
    // The frame the window manager put around a window: its corner on the screen and its width.
    std::optional<std::pair<int, int>> FrameOf(const std::string& window, int* width = nullptr)
    {
        ::Window frame = std::stoul(window);
        for (int depth = 0; depth < 16; ++depth) {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (XQueryTree(m_display, frame, &root, &parent, &children, &count) == 0)
                return std::nullopt;
            if (children != nullptr)
                XFree(children);
            if (parent == root)
                break;
            frame = parent;
        }
        XWindowAttributes attributes;
        if (XGetWindowAttributes(m_display, frame, &attributes) == 0)
            return std::nullopt;
        if (width != nullptr)
            *width = attributes.width;
        return std::pair(attributes.x, attributes.y);
    }
    // The close button of openbox's title bar around a window: the last of the bar, at its right;
    // its place on the screen.
    std::optional<std::pair<int, int>> CloseButton(const std::string& window)
    {
        int width = 0;
        const auto frame = FrameOf(window, &width);
        if (!frame)
            return std::nullopt;
        return std::pair(frame->first + width - kCloseButtonFromRight, frame->second + kCloseButtonFromTop);
    }
    void ClickCloseButton(const std::string& window)
    {
        if (const auto button = CloseButton(window))
            X("xdotool mousemove " + std::to_string(button->first) + " " + std::to_string(button->second) + " click 1");
    }
    // Moves the window so that its close button lies at the point of the other window; whether it
    // does. The window manager places the frame or the window itself where it is asked: each try
    // corrects the place asked for by how far the button is still off.
    bool PutCloseButtonOver(const std::string& window, const std::string& other, int x, int y)
    {
        int wantedX = 0, wantedY = 0;
        ::Window child = 0;
        if (!XTranslateCoordinates(m_display, std::stoul(other), DefaultRootWindow(m_display), x, y, &wantedX, &wantedY, &child))
            return false;
        auto button = CloseButton(window);
        const auto frame = FrameOf(window);
        if (!button || !frame)
            return false;
        int askX = frame->first, askY = frame->second;
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (*button == std::pair(wantedX, wantedY))
                return true;
            askX += wantedX - button->first;
            askY += wantedY - button->second;
            X("xdotool windowmove --sync " + window + " " + std::to_string(askX) + " " + std::to_string(askY));
            button = CloseButton(window);
            if (!button)
                return false;
        }
        return *button == std::pair(wantedX, wantedY);
    }
    static constexpr int kCloseButtonFromRight = 12;
    static constexpr int kCloseButtonFromTop = 10;
};

// In a DAW's plug-in window the keys reach the editor while the pointer is in it. The knob under the
// pointer has the keys without a click; once the main menu opened (MENU took the keys with its press) and closed, by Escape
// or by a click beside it, the control under the pointer has them without a click, as in an editor
// of its own window: the knob as the pointer comes back to it, MENU (Return opens the menu again)
// where the pointer stayed on it.
TEST_F(EditorKeysX11, AfterTheMenuClosedTheControlUnderThePointerHasTheKeysWithoutAClick)
{
    ForEachHost([&](EKind kind, bool managed) {
        CTestHost testHost(m_bundle->Bundle().string(), nullptr, kind);
        ASSERT_TRUE(testHost.IsOpen());
        const std::string host = testHost.WindowId();
        PointAtTheKnob(testHost, host, managed, false);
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
                if (std::string(closing) == "key Escape") {
                    // MENU, pressed last, has the keys again: Return opens the menu once more.
                    CPopupWatch again(s_server->GetDisplayName());
                    X("xdotool key Return");
                    EXPECT_TRUE(again.WaitForPopup(TestSupport::kHangLimitMs)) << "Return did not reach MENU";
                    CPopupWatch closed(s_server->GetDisplayName());
                    X("xdotool key Escape");
                    EXPECT_TRUE(closed.WaitForUnmap(TestSupport::kHangLimitMs)) << "the menu did not close";
                }
                X("xdotool mousemove --window " + host + kOnTheKnob);
            });
            EXPECT_TRUE(UpRaisesTheGain(testHost)) << "the keys did not reach the knob under the pointer";
        }
    });
}

// The knob clicked has the keys; a window the editor opened from its main menu (by MENU, or by a
// right click beside the controls) and closed again (the preset file dialog cancelled, About closed by Escape
// or by the window manager's close button) gives them back to it: wherever the pointer is in a GTK
// host's window, which hands on every key it gets; in the plain window with the pointer in the
// editor beside the controls. About vanishing from under the pointer over MENU, which takes the
// keys as the pointer comes to it, leaves them with the knob: the pointer did not move.
TEST_F(EditorKeysX11, AfterADialogClosedTheControlThatHadTheKeysHasThemAgain)
{
    const std::filesystem::path folder = ProgramFolder();
    const std::filesystem::path started = folder / "started", answer = folder / "answer", program = folder / "zenity";
    std::ofstream(program) << "#!/bin/sh\n: > '" << started.string() << "'\ni=0; while [ ! -e '" << answer.string()
                           << "' ] && [ $i -lt " << TestSupport::kHangLimitMs / 10 << " ]; do sleep 0.01; i=$((i+1)); done\nexit 1\n";
    ::chmod(program.c_str(), 0755);
    enum EDialog { kLoadPreset, kAboutByEscape, kAboutByCloseButton, kAboutByCloseButtonOverMenu };
    ForEachHost([&](EKind kind, bool managed) {
        CTestHost testHost(m_bundle->Bundle().string(), nullptr, kind);
        ASSERT_TRUE(testHost.IsOpen());
        const std::string host = testHost.WindowId();
        PointAtTheKnob(testHost, host, managed, true);
        for (const bool byMenuButton : {true, false})
            for (const EDialog dialog : {kLoadPreset, kAboutByEscape, kAboutByCloseButton, kAboutByCloseButtonOverMenu}) {
                const bool overMenu = dialog == kAboutByCloseButtonOverMenu;
                if ((dialog == kAboutByCloseButton || overMenu) && !managed)
                    continue; // no window manager, no close button
                SCOPED_TRACE(byMenuButton ? "the menu by MENU" : "the menu by a right click");
                SCOPED_TRACE(dialog == kLoadPreset           ? "Presets > Load... cancelled"
                             : dialog == kAboutByEscape       ? "About, Escape"
                             : dialog == kAboutByCloseButton ? "About, close button"
                                                              : "About, close button over MENU");
                testHost.RunWhile([&] {
                    if (dialog == kLoadPreset)
                        CancelTheLoadDialog(host, managed, byMenuButton, started, answer);
                    else
                        OpenAndCloseAbout(host, byMenuButton, dialog != kAboutByEscape, overMenu);
                    // Over MENU the pointer stays where About vanished from under it.
                    if (kind == EKind::kPlain && !overMenu)
                        X("xdotool mousemove --window " + host + kOnNothing);
                });
                EXPECT_TRUE(UpRaisesTheGain(testHost)) << "the keys did not go back to the knob";
            }
    });
}

// Right after a preset load (a fresh session's), the first change marks the preset as modified,
// which shows the mark in MENU and has the tree look again for the control under the pointer. The
// knob clicked keeps the keys it got back when About vanished from under the pointer over MENU:
// each of three Ups reaches it, not only the first (the rise of one Up measured beforehand in an
// editor of its own).
TEST_F(EditorKeysX11, RightAfterAPresetLoadTheKeysGivenBackStayWithTheKnobThroughTheFirstChange)
{
    if (!StartWindowManager())
        GTEST_SKIP() << "openbox is not installed or did not start";
    double oneUp = 0;
    {
        CTestHost reference(m_bundle->Bundle().string());
        ASSERT_TRUE(reference.IsOpen());
        const std::string host = reference.WindowId();
        const double before = reference.GetParameter(kGainId);
        reference.RunWhile([&] {
            Activate(host, true);
            X("xdotool mousemove --window " + host + kOnTheKnob + " click 1 key Up");
        });
        ASSERT_TRUE(reference.RunUntil([&] { return reference.GetParameter(kGainId) > before; }, TestSupport::kHangLimitMs))
            << "Up did not reach the knob";
        oneUp = reference.GetParameter(kGainId) - before;
    }
    for (const EKind kind : {EKind::kToolkit, EKind::kPlain})
        for (const bool byMenuButton : {true, false}) {
            SCOPED_TRACE(kind == EKind::kToolkit ? "a GTK host's window" : "a plain window");
            SCOPED_TRACE(byMenuButton ? "the menu by MENU" : "the menu by a right click");
            CTestHost testHost(m_bundle->Bundle().string(), nullptr, kind);
            ASSERT_TRUE(testHost.IsOpen());
            const std::string host = testHost.WindowId();
            testHost.RunWhile([&] {
                Activate(host, true);
                X("xdotool mousemove --window " + host + kOnTheKnob + " click 1");
                OpenAndCloseAbout(host, byMenuButton, true, true);
            });
            EXPECT_TRUE(UpRaisesTheGain(testHost, 2.5 * oneUp)) << "not every Up reached the knob";
        }
}

} // namespace EditorWindowsTesting

#endif
