// The editor's own windows as a user opens them, on the built bundle under a private Xvfb with
// xdotool's pointer and keys: MENU → About, Preset Settings…, Global Settings…, and a control's setup
// window from a button of the skin. In the command-line host (once bare, once under a window
// manager) each is a new window on the screen within a second, titled and transient for the
// editor's window; it closes with Escape (the settings with Return too), the editor takes no
// input while a modal one is up but the host's own loop goes on, and the MENU opens again after.
// In a host of the test's own, the editor closed with its windows up takes them along and opens
// again whole; a skin chosen in the preset settings shows after Ok, at the size
// the view asks the host for.

#include "vst3/editor/EditorWindowsX11TestSupport.h"
#include "vst3/VST3RunLoopBinding.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_VST3HOST_EXE)

namespace EditorWindowsTesting {

TEST_F(EditorWindowsX11, EachWindowOfTheMenuAndTheSkinOpensOnTheScreenAndClosesByKey)
{
    OpensEveryWindowAndClosesIt();
}

TEST_F(EditorWindowsX11, UnderAWindowManagerEachWindowOpensOnTheScreenAndClosesByKey)
{
    if (!StartWindowManager())
        GTEST_SKIP() << "openbox is not installed or did not start";
    OpensEveryWindowAndClosesIt();
}

// The About window is modal over the editor, not over the host: the host's own window still
// closes, and the host ends, while it is up.
TEST_F(EditorWindowsX11, WhileTheAboutWindowIsUpTheHostGoesOn)
{
    const std::string editor = StartHost();
    ASSERT_FALSE(editor.empty()) << "the editor's window never appeared: " << m_host->Output();
    ASSERT_FALSE(Open(editor, false, kAboutY, kAboutName).empty());
    X("xdotool windowclose " + editor);
    EXPECT_EQ(m_host->WaitForExit(TestSupport::kHangLimitMs), 0) << "the host's loop was held: " << m_host->Output();
}

// A host of the test's own, as a DAW: the preset's skin chosen in the preset settings (its own
// skin instead of the global one) shows after Ok, and the view asks the host for the new size
// through its frame; after Escape (Cancel) nothing changed.
TEST_F(EditorWindowsX11, ASkinChosenInThePresetSettingsShowsAfterOkAndTheHostResizesTheView)
{
    using namespace Corvel::Tools::VST3Host;
    CVST3Module module;
    CPluginInstance plugin;
    std::string error;
    ASSERT_TRUE(OpenPlugin(m_bundle->Bundle().string(), module, plugin, error)) << error;
    IEditController* controller = plugin.GetController();
    ASSERT_NE(controller, nullptr);
    const Window parent = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 100, 100, 240, 80, 0, 0, 0);
    XMapWindow(m_display, parent);
    XSync(m_display, False);
    auto runLoop = TInterfacePtr<CRunLoop>::Adopt(CRunLoop::Create());
    auto frame = TInterfacePtr<CPlugFrame>::Adopt(CPlugFrame::Create(runLoop.Get()));
    const std::string dark = (m_bundle->DataFolder() / "Skins" / "Dark" / "dark.xml").string();
    {
        auto view = TInterfacePtr<IPlugView>::Adopt(controller->createView(kEditorViewType));
        ASSERT_TRUE(view);
        ASSERT_EQ(view->setFrame(frame.Get()), kResultOk);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)), kPlatformTypeX11EmbedWindowID), kResultOk);
        runLoop->RunUntil([] { return false; }, 300);
        const std::string host = std::to_string(parent);
        for (const char* key : {"Escape", "Return"}) {
            SCOPED_TRACE(key);
            const int resizes = frame->GetResizeCount();
            std::atomic<bool> done{false};
            // The user's clicks and keys, while the host's run loop serves the editor: "Use global
            // skin" off, the dark skin's path typed over the one shown, then the key.
            auto user = std::async(std::launch::async, [&] {
                const std::string window = Open(host, false, kPresetSettingsY, "^Tone Shaper Current Preset Settings$");
                if (!window.empty()) {
                    CheckWindow(window, host);
                    X("xdotool mousemove --window " + window + " 30 42 click 1 mousemove --window " + window +
                      " 270 95 click 1 key Home shift+End type " + ShellQuoted(dark));
                    X("xdotool key " + std::string(key));
                    EXPECT_TRUE(IsGone("^Tone Shaper Current Preset Settings$")) << "the window stayed";
                }
                done = true;
            });
            EXPECT_TRUE(runLoop->RunUntil([&] { return done.load(); }, TestSupport::kHangLimitMs));
            user.wait();
            if (std::string(key) == "Escape") {
                runLoop->RunUntil([] { return false; }, 300);
                EXPECT_EQ(frame->GetResizeCount(), resizes) << "Cancel changed the skin";
                continue;
            }
            EXPECT_TRUE(runLoop->RunUntil([&] { return frame->GetResizeCount() > resizes; }, TestSupport::kHangLimitMs)) << "the view asked for no new size";
            EXPECT_EQ(frame->GetLastSize().getWidth(), 420);
            EXPECT_EQ(frame->GetLastSize().getHeight(), 240);
            ViewRect size{};
            ASSERT_EQ(view->getSize(&size), kResultOk);
            EXPECT_EQ(size.getWidth(), 420) << "the dark skin shows";
        }
        EXPECT_EQ(view->removed(), kResultOk);
        view->setFrame(nullptr);
    }
    XDestroyWindow(m_display, parent);
    XSync(m_display, False);
}

} // namespace EditorWindowsTesting

#endif

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_VST3HOST_EXE)

namespace EditorWindowsTesting {

// A host hides the editor's window and shows it again, the view attached all along, with About
// open: About hides with it and comes back above it with the keyboard focus; it comes to the front
// again when the host raises its window over it and when the user clicks the waiting editor. Once
// Escape closed it, the editor takes the user's clicks. Bare and under a window manager.
TEST_F(EditorWindowsX11, WindowsOfTheEditorFollowItWhenItsHostHidesShowsOrRaisesIt)
{
    BareAndManaged([&](bool managed) {
        CTestHost testHost(m_bundle->Bundle().string());
        ASSERT_TRUE(testHost.IsOpen());
        const std::string host = testHost.WindowId();
        testHost.RunWhile([&] {
            // A window manager frames and maps the host's window a while after the host asked.
            if (FindWindow("^Test Host$").empty())
                ADD_FAILURE() << "the host's window never showed" << (managed ? " under openbox" : " bare");
            const std::string about = Open(host, false, kAboutY, kAboutName);
            if (about.empty())
                return;
            X("xdotool windowunmap --sync " + host);
            EXPECT_TRUE(IsGone(kAboutName)) << "About stayed on the screen without its editor";
            X("xdotool windowmap --sync " + host);
            EXPECT_FALSE(FindWindow(kAboutName).empty()) << "About did not come back with its editor";
            EXPECT_TRUE(IsAbove(about, host, TestSupport::kHangLimitMs)) << "About came back under the host's window";
            EXPECT_TRUE(HasFocus(about)) << "About came back without the focus";

            // About aside, off the editor, so that the user can click the editor.
            X("xdotool windowmove --sync " + about + " 500 400");
            X("xdotool windowraise " + host);
            EXPECT_TRUE(IsAbove(about, host, TestSupport::kHangLimitMs)) << "the host's window stayed over About";
            X("xdotool windowfocus " + host);
            X("xdotool mousemove --window " + host + " " + std::to_string(kSetupX) + " " + std::to_string(kSetupY) + " click 1");
            EXPECT_TRUE(HasFocus(about)) << "a click into the waiting editor left About unfocused";

            X("xdotool key Escape");
            EXPECT_TRUE(IsGone(kAboutName)) << "Escape did not close About";
            const auto menu = ClickForMenu(host, kMenuX, kMenuY);
            EXPECT_TRUE(menu) << "the editor took no click after About closed";
            X("xdotool key Escape");
        });
    });
}

} // namespace EditorWindowsTesting

#endif

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_VST3HOST_EXE)

namespace EditorWindowsTesting {

// The host closes the editor while the user has a control's setup window and the modal preset
// settings up, each with controls of its own: both leave the screen with the editor and nothing of
// it stays in the host's window. Opened again on the same instance, the editor paints its skin and
// opens its menu at the user's click.
TEST_F(EditorWindowsX11, TheHostClosesTheEditorWithItsWindowsUpAndItOpensAgainWhole)
{
    const char* presetSettingsName = "^Tone Shaper Current Preset Settings$";
    CTestHost testHost(m_bundle->Bundle().string());
    ASSERT_TRUE(testHost.IsOpen());
    const std::string host = testHost.WindowId();
    bool bothUp = false;
    testHost.RunWhile([&] {
        const std::string setup = Open(host, true, kControlSettingsY, kControlSettingsName);
        if (setup.empty())
            return;
        // Aside, so that the next click reaches the editor's MENU.
        X("xdotool windowmove --sync " + setup + " 500 400");
        bothUp = !Open(host, false, kPresetSettingsY, presetSettingsName).empty();
    });
    ASSERT_TRUE(bothUp);

    testHost.CloseEditor();
    testHost.RunWhile([&] {
        EXPECT_TRUE(IsGone(kControlSettingsName)) << "the setup window outlived its editor";
        EXPECT_TRUE(IsGone(presetSettingsName)) << "the preset settings outlived their editor";
    });
    EXPECT_TRUE(ChildrenOf(testHost.ParentId()).empty()) << "the editor left a window in the host's";

    testHost.OpenEditor();
    ASSERT_TRUE(testHost.IsOpen());
    testHost.RunWhile([&] {
        // The skin's background, beside its row of buttons.
        unsigned long pixel = 0;
        const auto giveUp = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
        for (int tries = 0; pixel != 0x203040 && std::chrono::steady_clock::now() < giveUp; ++tries) {
            if (tries > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            XImage* image = XGetImage(m_display, std::stoul(host), 4, 4, 1, 1, AllPlanes, ZPixmap);
            if (image != nullptr) {
                pixel = XGetPixel(image, 0, 0) & 0xFFFFFFul;
                XDestroyImage(image);
            }
        }
        EXPECT_EQ(pixel, 0x203040ul) << "the editor opened again shows no skin";
        EXPECT_TRUE(ClickForMenu(host, kMenuX, kMenuY)) << "the editor opened again took no click";
        X("xdotool key Escape");
    });
}

} // namespace EditorWindowsTesting

#endif

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_VST3HOST_EXE)

namespace EditorWindowsTesting {

// In a text field of a control's setup window a click puts the caret where it is, a double click
// selects the word under it and Ctrl+A all the text; each read back with Ctrl+C from the clipboard.
TEST_F(EditorWindowsX11, ATextFieldPutsTheCaretWhereClickedSelectsAWordOnADoubleClickAndAllOnCtrlA)
{
    if (Corvel::Platform::RunShellCommand("command -v xclip >/dev/null 2>&1", nullptr) != 0)
        GTEST_SKIP() << "xclip is not installed";
    const std::string editor = StartHost();
    ASSERT_FALSE(editor.empty()) << "the editor's window never appeared: " << m_host->Output();
    const std::string window = Open(editor, true, kControlSettingsY, kControlSettingsName);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(HasFocus(window));
    // The CC field, holding "0": its right part, and its left edge.
    const std::string field = "xdotool mousemove --window " + window + " ";
    const std::string right = field + "170 63 ", left = field + "157 63 ";
    const auto copied = [&] {
        X("xdotool key ctrl+a ctrl+c");
        return X("xclip -o -selection clipboard");
    };
    X(right + "click 1 type 25");
    EXPECT_EQ(copied(), "025") << "the caret was not where the click was";
    X("xdotool type 7");
    EXPECT_EQ(copied(), "7") << "Ctrl+A did not select the whole text";
    X("xdotool type '12 34'");
    X("xdotool key Home");
    X(left + "click --repeat 2 --delay 60 1 type 5");
    EXPECT_EQ(copied(), "5 34") << "a double click did not select the word";
    X("xdotool key Escape");
    EXPECT_TRUE(IsGone(kControlSettingsName));
}

} // namespace EditorWindowsTesting

#endif


#if defined(CORVEL_BUNDLE_DIR)

namespace EditorWindowsTesting {

// Four editors of the example on one host loop, audio flowing so that their level meters move:
// the loop calls into the editors no more often than the refresh rate of output data asks (50 a
// second), as one editor alone does, not once more for each editor.
TEST_F(EditorWindowsX11, EditorsOnOneHostLoopWakeItNoMoreOftenThanTheRefreshRateAsks)
{
    using Corvel::Tools::VST3Host::CRunLoop;
    auto loop = TInterfacePtr<CRunLoop>::Adopt(CRunLoop::Create());
    std::vector<std::unique_ptr<CTestHost>> hosts;
    for (int editors = 1; editors <= 4; ++editors) {
        hosts.push_back(std::make_unique<CTestHost>(CORVEL_BUNDLE_DIR, loop.Get()));
        ASSERT_TRUE(hosts.back()->IsOpen());
        ASSERT_TRUE(hosts.back()->StartProcessing());
        hosts.back()->CountCallsWhileIdle(500); // the new editor settles
        if (editors != 1 && editors != 4)
            continue;
        const int perSecond = hosts.back()->CountCallsWhileIdle(2000) / 2;
        EXPECT_LE(perSecond, 60) << editors << " editors";
    }
}

// One and four editors of the example on one host loop, nobody touching them and no audio: once
// their refreshes have gone quiet, the host's loop wakes for the host's timer alone, ten times a
// second (its period is the quiet period), however many editors there are. Seconds of the loop
// are counted until one is that quiet, each bounded over the time it took; the hang limit ends
// the count of editors that never are.
TEST_F(EditorWindowsX11, UntouchedEditorsWakeTheHostsLoopOnlyForItsTimer)
{
    using Corvel::Tools::VST3Host::CRunLoop;
    using CorvelExt::VST3Plugin::CVST3RunLoopBinding;
    auto loop = TInterfacePtr<CRunLoop>::Adopt(CRunLoop::Create());
    std::vector<std::unique_ptr<CTestHost>> hosts;
    for (int editors = 1; editors <= 4; ++editors) {
        hosts.push_back(std::make_unique<CTestHost>(CORVEL_BUNDLE_DIR, loop.Get()));
        ASSERT_TRUE(hosts.back()->IsOpen());
        if (editors != 1 && editors != 4)
            continue;
        int wakeups = 0;
        long long took = 0;
        bool quiet = false;
        for (const auto giveUp = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
             !quiet && std::chrono::steady_clock::now() < giveUp;) {
            const auto start = std::chrono::steady_clock::now();
            hosts.back()->CountCallsWhileIdle(1000, &wakeups);
            took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            quiet = wakeups <= took / static_cast<long long>(CVST3RunLoopBinding::kIdleTickMs) + 2;
        }
        EXPECT_TRUE(quiet) << editors << " editors woke the loop " << wakeups << " times in " << took << " ms";
    }
}

} // namespace EditorWindowsTesting

#endif
