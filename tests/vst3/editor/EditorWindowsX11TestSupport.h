#pragma once

// Editors of the built bundle under a private Xvfb, driven with xdotool's pointer and keys: the
// command-line host showing a copy of the bundle with a skin of the tests (MENU opens the main menu,
// the second button an action of the skin), optionally under openbox; the menus' rows; and a host of
// the test's own that embeds the editor in a window of its own, as a DAW does.

#include "platform/processes/Process.h"
#include "support/ChildProcess.h"
#include "support/CommandOutput.h"
#include "support/HangLimit.h"
#include "support/XRootWatch.h"
#include "vst3/BundleX11TestSupport.h"
#include "vst3/interfaces/IEditController.h"
#include "vst3host/AudioFiles.h"
#include "vst3host/EditorFrame.h"
#include "vst3host/EditorHostWindow.h"
#include "vst3host/FactoryInfo.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/ProcessorDriver.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_VST3HOST_EXE)

namespace EditorWindowsTesting {

using namespace CorvelExt::VST3Interfaces;
using CorvelTest::ShellQuoted;
namespace fs = std::filesystem;

// The skin of the tests: MENU opens the main menu, SETUP the first input's MIDI menu.
constexpr const char* kSkin = R"(<SKIN width="240" height="80" background_color="#203040" text_color="#FFFFFF">
  <ROW spacing="0" h_margin="0" v_margin="0">
    <LAYER_STACK width="80" height="40"><TEXT value="MENU" width="80" height="40"/>
      <INVISIBLE_ACTION_BUTTON action_id="OpenMenu" width="80" height="40"/></LAYER_STACK>
    <LAYER_STACK width="80" height="40"><TEXT value="SETUP" width="80" height="40"/>
      <INVISIBLE_ACTION_BUTTON action_id="Show_dsp.input0_ControlSetup" width="80" height="40"/></LAYER_STACK>
  </ROW>
</SKIN>)";
// The row sits in the middle of the skin: MENU spans 40 to 120 across and 20 to 60 down.
constexpr int kMenuX = 80, kMenuY = 40, kSetupX = 160, kSetupY = 40;

// Rows of the framework's menus: a border of 1, 4 above the first item, 24 per item, 9 per
// separator. The example's main menu: Presets, the preset's skin, Undo, Redo, the two settings
// windows, About, with separators between the groups.
inline int MenuItemY(int itemsAbove, int separatorsAbove) { return 1 + 4 + 24 * itemsAbove + 9 * separatorsAbove + 12; }
const int kPresetSettingsY = MenuItemY(4, 3);
const int kGlobalSettingsY = MenuItemY(5, 3);
// The MIDI menu of a control: MIDI Learn, MIDI Unlearn, Enable Automation, Control Settings…, All …
const int kControlSettingsY = MenuItemY(3, 0);
// About, the last item, counted from the menu's bottom.
constexpr int kAboutY = -(1 + 4 + 12);
constexpr const char* kAboutName = "^About Tone Shaper$";
constexpr const char* kControlSettingsName = "MIDI & Automation Input Settings$";

// Where the next popup of ours (an override-redirect window) is mapped, on the screen, and its size.
class CPopupWatch : public CorvelTest::CRootWatch {
public:
    using CRootWatch::CRootWatch;

    struct SPlace {
        int x = -1, y = -1, width = 0, height = 0;
    };
    std::optional<SPlace> WaitForPopup(int timeoutMs)
    {
        SPlace place;
        const bool mapped = WaitForEvent(timeoutMs, [&](const XEvent& event) {
            if (event.type != MapNotify || !event.xmap.override_redirect)
                return false;
            ::Window child = 0;
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(m_display, event.xmap.window, &attributes) ||
                !XTranslateCoordinates(m_display, event.xmap.window, DefaultRootWindow(m_display), 0, 0, &place.x, &place.y, &child))
                return false;
            place.width = attributes.width;
            place.height = attributes.height;
            return true;
        });
        return mapped ? std::optional<SPlace>(place) : std::nullopt;
    }
    // Whether a window of the screen (the popup shown) goes within the time.
    bool WaitForUnmap(int timeoutMs)
    {
        return WaitForEvent(timeoutMs, [](const XEvent& event) { return event.type == UnmapNotify || event.type == DestroyNotify; });
    }
};

// The command-line host showing a copy of the bundle whose skin is the tests' own, on the test's
// display, optionally under openbox.
class EditorWindowsX11 : public BundleCopyTesting::CBundleX11Test {
protected:
    void SetUp() override
    {
        CBundleX11Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (Corvel::Platform::RunShellCommand("command -v xdotool >/dev/null 2>&1", nullptr) != 0)
            GTEST_SKIP() << "xdotool is not installed";
        CopyBundle("editor-windows", Skin());
    }
    virtual const char* Skin() const { return kSkin; }
    void TearDown() override
    {
        m_host.reset();
        m_windowManager.reset();
        CBundleX11Test::TearDown();
    }
    // The first window whose name matches, once it is viewable; "" when none came before the hang
    // limit.
    std::string FindWindow(const std::string& name) const
    {
        const auto end = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
        for (;;) {
            const std::string found = X("xdotool search --onlyvisible --name " + ShellQuoted(name) + " | head -1");
            if (!found.empty() || std::chrono::steady_clock::now() > end)
                return found.substr(0, found.find('\n'));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Whether X gives the keys to the window or to a window in it (the hidden window a GTK host's
    // window reads keys in), before the hang limit.
    bool HasFocus(const std::string& window) const
    {
        const ::Window wanted = std::stoul(window);
        const auto focusIsIn = [&] {
            ::Window focus = None;
            int revert = 0;
            XGetInputFocus(m_display, &focus, &revert);
            for (int depth = 0; depth < 16 && focus != None && focus != PointerRoot; ++depth) {
                if (focus == wanted)
                    return true;
                ::Window root = 0, parent = 0, *children = nullptr;
                unsigned count = 0;
                if (XQueryTree(m_display, focus, &root, &parent, &children, &count) == 0)
                    return false;
                if (children != nullptr)
                    XFree(children);
                focus = parent;
            }
            return false;
        };
        const auto end = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
        while (!focusIsIn()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    bool IsGone(const std::string& name) const
    {
        const auto end = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
        while (!X("xdotool search --onlyvisible --name " + ShellQuoted(name)).empty())
            if (std::chrono::steady_clock::now() > end)
                return false;
        return true;
    }

    // Runs a case bare, then under openbox (skipped with a line when it cannot start), each with
    // its trace; a fatal failure ends the test.
    void BareAndManaged(const std::function<void(bool managed)>& run)
    {
        for (const bool managed : {false, true}) {
            SCOPED_TRACE(managed ? "under openbox" : "bare");
            if (managed && !StartWindowManager()) {
                std::printf("openbox is not installed or did not start: the managed case is skipped\n");
                return;
            }
            run(managed);
            if (HasFatalFailure())
                return;
        }
    }

    bool StartWindowManager()
    {
        if (Corvel::Platform::RunShellCommand("command -v openbox >/dev/null 2>&1", nullptr) != 0)
            return false;
        const std::string openbox = CorvelTest::CommandOutput("command -v openbox");
        // A manager killed by an earlier test leaves its mark on the root, which would say that
        // this one runs before it does.
        X("xprop -root -remove _NET_SUPPORTING_WM_CHECK");
        m_windowManager.emplace(std::vector<std::string>{openbox.substr(0, openbox.find('\n'))});
        // Running once it says so on the root window (a busy machine starts it late).
        for (const auto giveUp = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
             std::chrono::steady_clock::now() < giveUp;) {
            if (X("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos)
                return ManagesWindows();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Whether the window manager frames a window mapped now. It says it runs a while before it
    // takes the maps asked of it, and drops those asked meanwhile: the map is asked again until
    // it takes one.
    bool ManagesWindows()
    {
        const ::Window root = DefaultRootWindow(m_display);
        const ::Window probe = XCreateSimpleWindow(m_display, root, 0, 0, 10, 10, 0, 0, 0);
        bool framed = false;
        const auto giveUp = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
        for (int i = 0; !framed && std::chrono::steady_clock::now() < giveUp; ++i) {
            if (i % 10 == 0) {
                XUnmapWindow(m_display, probe);
                XMapWindow(m_display, probe);
                XSync(m_display, False);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::Window rootOf = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (XQueryTree(m_display, probe, &rootOf, &parent, &children, &count) != 0) {
                framed = parent != root;
                if (children != nullptr)
                    XFree(children);
            }
        }
        XDestroyWindow(m_display, probe);
        XSync(m_display, False);
        return framed;
    }

    // The host with its editor open; the editor's window.
    std::string StartHost()
    {
        m_host.emplace(std::vector<std::string>{CORVEL_VST3HOST_EXE, "editor", m_bundle->Bundle().string(), "--open-editor"});
        if (!m_host->WaitFor("Editor open", TestSupport::kHangLimitMs))
            return "";
        return FindWindow("^Tone Shaper$");
    }

    // Clicks at a point of a window (with the left button, or the one given); the menu it opens,
    // if one maps within the time.
    std::optional<CPopupWatch::SPlace> ClickForMenu(const std::string& window, int x, int y, int timeoutMs = TestSupport::kHangLimitMs,
                                                    int button = 1)
    {
        CPopupWatch watch(s_server->GetDisplayName());
        X("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click " +
          std::to_string(button));
        return watch.WaitForPopup(timeoutMs);
    }

    // MENU, then an item of the main menu (its centre's height in the menu; negative: from the
    // bottom) or of the control's MIDI menu; the window named name must come on the screen after the
    // click on the item, with nothing else done. Its id.
    std::string Open(const std::string& editor, bool setup, int itemY, const std::string& name)
    {
        const auto menu = setup ? ClickForMenu(editor, kSetupX, kSetupY) : ClickForMenu(editor, kMenuX, kMenuY);
        if (!menu) {
            ADD_FAILURE() << "no menu opened";
            return "";
        }
        const int y = menu->y + (itemY >= 0 ? itemY : menu->height + itemY);
        X("xdotool mousemove " + std::to_string(menu->x + 40) + " " + std::to_string(y) + " click 1");
        const std::string window = FindWindow(name);
        EXPECT_FALSE(window.empty()) << name << " never appeared";
        return window;
    }

    void CheckWindow(const std::string& window, const std::string& editor)
    {
        const std::string transient = X("xprop -id " + window + " WM_TRANSIENT_FOR");
        char editorId[40];
        std::snprintf(editorId, sizeof editorId, "0x%lx", std::strtoul(editor.c_str(), nullptr, 10));
        EXPECT_NE(transient.find(editorId), std::string::npos) << "transient for the editor's window: " << transient;
        const std::string info = X("xwininfo -id " + window);
        EXPECT_NE(info.find("IsViewable"), std::string::npos) << info;
    }

    // Whether window a shows above window b (the root's children that hold them, framed or not),
    // within the time.
    bool IsAbove(const std::string& a, const std::string& b, int timeoutMs)
    {
        const auto topOf = [&](unsigned long window) {
            for (int depth = 0; depth < 16; ++depth) {
                ::Window root = 0, parent = 0, *children = nullptr;
                unsigned count = 0;
                if (XQueryTree(m_display, window, &root, &parent, &children, &count) == 0)
                    return 0ul;
                if (children != nullptr)
                    XFree(children);
                if (parent == root)
                    return window;
                window = parent;
            }
            return 0ul;
        };
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const std::vector<unsigned long> stack = ChildrenOf(DefaultRootWindow(m_display));
            const auto upper = std::find(stack.begin(), stack.end(), topOf(std::stoul(a)));
            const auto lower = std::find(stack.begin(), stack.end(), topOf(std::stoul(b)));
            if ((upper != stack.end() && lower != stack.end() && upper > lower) || std::chrono::steady_clock::now() > end)
                return upper != stack.end() && lower != stack.end() && upper > lower;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::optional<CorvelTest::CChildProcess> m_windowManager;
    std::optional<CorvelTest::CChildProcess> m_host;

    // Each window the editor opens, and how it closes.
    void OpensEveryWindowAndClosesIt()
    {
        const std::string editor = StartHost();
        ASSERT_FALSE(editor.empty()) << "the editor's window never appeared: " << m_host->Output();
        const struct {
            const char* what;
            bool setup;
            int itemY;
            const char* name;
            const char* key;
            bool modal;
        } cases[] = {
            {"About", false, kAboutY, kAboutName, "Escape", true},
            {"Preset Settings", false, kPresetSettingsY, "^Tone Shaper Current Preset Settings$", "Escape", true},
            {"Preset Settings, Ok", false, kPresetSettingsY, "^Tone Shaper Current Preset Settings$", "Return", true},
            {"Global Settings", false, kGlobalSettingsY, "^Tone Shaper Global Settings$", "Escape", true},
            {"a control's setup window", true, kControlSettingsY, kControlSettingsName, "Escape", false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const std::string window = Open(editor, c.setup, c.itemY, c.name);
            if (window.empty())
                continue;
            CheckWindow(window, editor);
            if (c.modal) {
                EXPECT_FALSE(ClickForMenu(editor, kMenuX, kMenuY, 500)) << "the editor took a click while the window was up";
            }
            // Each window has the keyboard focus as it shows, with or without a window manager
            // (openbox leaves a tool window unfocused unless asked), the modeless one too.
            EXPECT_TRUE(HasFocus(window)) << "the keys go elsewhere";
            X(std::string("xdotool key ") + c.key);
            EXPECT_TRUE(IsGone(c.name)) << c.key << " did not close the window";
            const auto menu = ClickForMenu(editor, kMenuX, kMenuY);
            EXPECT_TRUE(menu) << "the MENU did not open again";
            X("xdotool key Escape");
        }
        X("xdotool windowclose " + editor);
        EXPECT_EQ(m_host->WaitForExit(TestSupport::kHangLimitMs), 0) << m_host->Output();
        EXPECT_EQ(m_host->Output().find("X error"), std::string::npos) << m_host->Output();
    }
};

// A tone whose loudness swells and fades twice a second, so that the plug-in's level output moves.
class CSwellingTone : public Corvel::Tools::VST3Host::IAudioSource {
public:
    int Read(float* const* channels, int numChannels, int frames) override
    {
        for (int i = 0; i < frames; ++i, ++m_frame) {
            const double t = m_frame / 48000.0;
            const auto sample = static_cast<float>(0.5 * (1.0 + std::sin(2 * M_PI * 2 * t)) * std::sin(2 * M_PI * 440 * t));
            for (int channel = 0; channel < numChannels; ++channel)
                channels[channel][i] = sample;
        }
        return frames;
    }

private:
    long m_frame = 0;
};

// Our plug-in's editor in a window of the test's own, as a DAW shows it: the host's run loop
// serves it on the test's thread while the user acts on another. The window is a GTK host's
// (Ardour's) unless the test asks for a plain window that the view is put straight into.
class CTestHost {
public:
    using EKind = Corvel::Tools::VST3Host::CEditorHostWindow::EKind;
    // A loop of its own, or the given one that other editors share.
    explicit CTestHost(const std::string& bundle, Corvel::Tools::VST3Host::CRunLoop* runLoop = nullptr, EKind kind = EKind::kToolkit)
    {
        using namespace Corvel::Tools::VST3Host;
        std::string error;
        if (!OpenPlugin(bundle, m_module, m_plugin, error) || m_plugin.GetController() == nullptr) {
            ADD_FAILURE() << error;
            return;
        }
        if (runLoop != nullptr)
            runLoop->addRef();
        m_runLoop = TInterfacePtr<CRunLoop>::Adopt(runLoop != nullptr ? runLoop : CRunLoop::Create());
        m_window = std::make_unique<CEditorHostWindow>(m_runLoop.Get(), "Test Host", 100, 100, 240, 80, kind);
        m_frame = TInterfacePtr<CPlugFrame>::Adopt(CPlugFrame::Create(m_runLoop.Get()));
        OpenEditor();
    }
    ~CTestHost()
    {
        if (m_audio.joinable()) {
            m_processing = false;
            m_audio.join();
            m_driver->Stop();
        }
        CloseEditor();
        m_window.reset();
    }
    CTestHost(const CTestHost&) = delete;
    CTestHost& operator=(const CTestHost&) = delete;

    bool IsOpen() const { return static_cast<bool>(m_view); }
    // A new view of the instance in the host's window, as a DAW opens the editor again.
    void OpenEditor()
    {
        using namespace Corvel::Tools::VST3Host;
        m_view = TInterfacePtr<IPlugView>::Adopt(m_plugin.GetController()->createView(kEditorViewType));
        if (!m_window || !m_window->IsOpen() || !m_view || m_view->setFrame(m_frame.Get()) != kResultOk ||
            m_view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(m_window->GetParent())),
                             kPlatformTypeX11EmbedWindowID) != kResultOk) {
            ADD_FAILURE() << "the editor did not open";
            m_view.Reset();
            return;
        }
        m_runLoop->RunUntil([] { return false; }, 300);
    }
    void CloseEditor()
    {
        if (!m_view)
            return;
        EXPECT_EQ(m_view->removed(), kResultOk);
        m_view->setFrame(nullptr);
        m_view.Reset();
    }
    // The host lets go of the view without removing it and of the instance, as a host that drops
    // the plug-in with its editor open.
    void ReleaseWithEditorOpen()
    {
        m_view.Reset();
        m_plugin.Terminate();
    }
    // Blocks of 256 samples at 48 kHz processed on a thread of their own, in real time, as a
    // DAW's engine does while the editor is open.
    bool StartProcessing()
    {
        using namespace Corvel::Tools::VST3Host;
        m_driver = std::make_unique<CProcessorDriver>(m_plugin);
        SProcessSettings settings;
        settings.sampleRate = 48000.0;
        settings.blockSize = 256;
        std::string error;
        if (!m_driver->Start(settings, error)) {
            ADD_FAILURE() << error;
            return false;
        }
        m_processing = true;
        m_audio = std::thread([this] {
            std::string error;
            CSwellingTone tone;
            for (auto due = std::chrono::steady_clock::now(); m_processing; std::this_thread::sleep_until(due)) {
                m_driver->Render(256, &tone, nullptr, error);
                due += std::chrono::microseconds(256 * 1000000 / 48000);
            }
        });
        return true;
    }
    // How many times the host's loop called the editor in the time, the editor left alone; and
    // (wakeups, when given) how many times the loop woke meanwhile, the wait that the end of the
    // time ended aside.
    int CountCallsWhileIdle(int ms, int* wakeups = nullptr)
    {
        int calls = 0;
        int turns = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now(), ++turns)
            // Rounded up: a wait of 0 for the last fraction of a millisecond would spin.
            calls += m_runLoop->RunOnce(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(end - now).count()));
        if (wakeups != nullptr)
            *wakeups = std::max(turns - 1, 0);
        return calls;
    }
    std::string WindowId() const { return std::to_string(m_window ? m_window->GetWindow() : 0); }
    // The host lays its window out anew: the window, the socket and the editor's window in it take
    // the size (a GTK socket sizes what it holds to itself), and the view hears of it.
    void Resize(int width, int height)
    {
        if (!m_window)
            return;
        m_window->Resize(width, height);
        ViewRect rect{0, 0, width, height};
        if (m_view) {
            EXPECT_EQ(m_view->onSize(&rect), kResultOk);
        }
    }
    // The window the view was attached to (the host's socket in a GTK host's window).
    unsigned long ParentId() const { return m_window ? m_window->GetParent() : 0; }
    // The controller's value of a parameter, read on the loop's thread.
    double GetParameter(ParamID id) { return m_plugin.GetController()->getParamNormalized(id); }
    // Serves the loop until done holds, read between its calls; false when the time ran out first.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs) { return m_runLoop->RunUntil(ServingTheWindow(done), timeoutMs); }
    // The user's part, served by the host's loop until it is done.
    void RunWhile(const std::function<void()>& user)
    {
        std::atomic<bool> done{false};
        auto acting = std::async(std::launch::async, [&] {
            user();
            done = true;
        });
        EXPECT_TRUE(m_runLoop->RunUntil(ServingTheWindow([&] { return done.load(); }), TestSupport::kHangLimitMs))
            << "the user's part did not end";
        while (!done.load()) {
            if (m_window)
                m_window->RunLoopOnce(20);
            else
                m_runLoop->RunOnce(20);
        }
        acting.wait();
    }

private:
    // done, looked at once the window heard what a request made in a call of the loop read off
    // its connection (CEditorHostWindow::RunLoopOnce).
    std::function<bool()> ServingTheWindow(std::function<bool()> done)
    {
        return [this, done = std::move(done)] {
            if (m_window)
                m_window->ProcessEvents();
            return done();
        };
    }

    Corvel::Tools::VST3Host::CVST3Module m_module;
    Corvel::Tools::VST3Host::CPluginInstance m_plugin;
    TInterfacePtr<Corvel::Tools::VST3Host::CRunLoop> m_runLoop;
    std::unique_ptr<Corvel::Tools::VST3Host::CEditorHostWindow> m_window;
    TInterfacePtr<Corvel::Tools::VST3Host::CPlugFrame> m_frame;
    TInterfacePtr<IPlugView> m_view;
    std::unique_ptr<Corvel::Tools::VST3Host::CProcessorDriver> m_driver;
    std::atomic<bool> m_processing{false};
    std::thread m_audio;
};

} // namespace EditorWindowsTesting

#endif
