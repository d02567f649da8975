// A host's own loop goes on while the editor's popup menu or file dialog is open. A host of the
// test's own runs the built bundle's editor in a window of its own on a private Xvfb, with a timer
// of its own on the run loop it gives the editor; xdotool plays the user. While the menu of a
// parameter (or zenity, from the skin's "Load preset" button) is up, the host's timer goes on
// firing; the item chosen (the preset file typed into zenity) then reaches the parameter.

// Before Xlib, as XRootWatch.h says.
#include <gtest/gtest.h>

#include "audio/pluginhost/vst3/VST3RefCounted.h"
#include "platform/processes/Process.h"
#include "support/HangLimit.h"
#include "support/XRootWatch.h"
#include "vst3/BundleX11TestSupport.h"
#include "vst3/interfaces/IEditController.h"
#include "vst3host/EditorFrame.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_VST3HOST_EXE)

namespace HostLoopTesting {

using namespace CorvelExt::VST3Interfaces;
using Clock = std::chrono::steady_clock;
using CorvelTest::ShellQuoted;

// FILTER opens the menu of the filter switch's two values; LOAD asks for a preset file.
constexpr const char* kSkin = R"(<SKIN width="240" height="80" background_color="#203040" text_color="#FFFFFF">
  <ROW spacing="0" h_margin="0" v_margin="0">
    <LAYER_STACK width="80" height="40"><TEXT value="FILTER" width="80" height="40"/>
      <INVISIBLE_PARAM_MENU_BUTTON param_id="dsp.input3" width="80" height="40"/></LAYER_STACK>
    <LAYER_STACK width="80" height="40"><TEXT value="LOAD" width="80" height="40"/>
      <INVISIBLE_ACTION_BUTTON action_id="LoadPreset" width="80" height="40"/></LAYER_STACK>
  </ROW>
</SKIN>)";
// The row sits in the middle of the skin: FILTER spans 40 to 120 across, LOAD 120 to 200.
constexpr int kFilterX = 80, kLoadX = 160, kButtonY = 40;
// The host's timer, and how many of its ticks the test waits for while the menu or the dialog is
// open.
constexpr unsigned kTimerMs = 20;
constexpr int kTicksWhileOpen = 10;

// The host's own timer: how often it fired.
class CHostTimer : public Corvel::Audio::VST3Host::TRefCounted<Linux::ITimerHandler> {
public:
    void onTimer() override { m_ticks.fetch_add(1); }
    int Count() const { return m_ticks.load(); }

private:
    std::atomic<int> m_ticks{0};
};

class HostLoopX11 : public BundleCopyTesting::CBundleX11Test {
protected:
    void SetUp() override
    {
        CBundleX11Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (Corvel::Platform::RunShellCommand("command -v xdotool >/dev/null 2>&1", nullptr) != 0)
            GTEST_SKIP() << "xdotool is not installed";
        CopyBundle("host-loop", kSkin);
        std::string error;
        ASSERT_TRUE(Corvel::Tools::VST3Host::OpenPlugin(m_bundle->Bundle().string(), m_module, m_plugin, error)) << error;
        m_controller = m_plugin.GetController();
        ASSERT_NE(m_controller, nullptr);
        m_parent = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 100, 100, 240, 80, 0, 0, 0);
        XStoreName(m_display, m_parent, "The host's window");
        XMapWindow(m_display, m_parent);
        XSync(m_display, False);
        m_runLoop = TInterfacePtr<Corvel::Tools::VST3Host::CRunLoop>::Adopt(Corvel::Tools::VST3Host::CRunLoop::Create());
        m_frame = TInterfacePtr<Corvel::Tools::VST3Host::CPlugFrame>::Adopt(Corvel::Tools::VST3Host::CPlugFrame::Create(m_runLoop.Get()));
        m_timer = TInterfacePtr<CHostTimer>::Adopt(new CHostTimer);
        ASSERT_EQ(m_runLoop->registerTimer(m_timer.Get(), kTimerMs), kResultOk);
        m_view = TInterfacePtr<IPlugView>::Adopt(m_controller->createView(kEditorViewType));
        ASSERT_TRUE(m_view);
        ASSERT_EQ(m_view->setFrame(m_frame.Get()), kResultOk);
        ASSERT_EQ(m_view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(m_parent)), kPlatformTypeX11EmbedWindowID),
                  kResultOk);
        m_runLoop->RunUntil([] { return false; }, 300);
    }
    void TearDown() override
    {
        if (m_view) {
            m_view->removed();
            m_view->setFrame(nullptr);
            m_view.Reset();
        }
        if (m_runLoop && m_timer)
            m_runLoop->unregisterTimer(m_timer.Get());
        if (m_parent != 0) {
            XDestroyWindow(m_display, m_parent);
            XSync(m_display, False);
        }
        CBundleX11Test::TearDown();
    }

    // The parameter of the script's input whose title is name, by its normalized value.
    std::optional<ParamID> FindParameter(const std::u16string& name) const
    {
        for (int32 i = 0; i < m_controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            if (m_controller->getParameterInfo(i, info) == kResultOk && std::u16string(info.title) == name)
                return info.id;
        }
        return std::nullopt;
    }

    // Plays the user on another thread while the host's loop runs here, until the user is done.
    void WhileTheHostRuns(const std::function<void()>& user)
    {
        std::atomic<bool> done{false};
        auto playing = std::async(std::launch::async, [&] {
            user();
            done = true;
        });
        EXPECT_TRUE(m_runLoop->RunUntil([&] { return done.load(); }, TestSupport::kHangLimitMs));
        playing.wait();
    }

    // From the user's thread while a window is open: whether the host's timer fired a few more
    // times meanwhile (a loop of the editor's own that held the host's would stop it for good).
    bool HostsTimerRunsWhileOpen() const
    {
        const int from = m_timer->Count();
        for (auto end = Clock::now() + TestSupport::kHangLimit; Clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(kTimerMs)))
            if (m_timer->Count() >= from + kTicksWhileOpen)
                return true;
        return false;
    }

    Corvel::Tools::VST3Host::CVST3Module m_module;
    Corvel::Tools::VST3Host::CPluginInstance m_plugin;
    IEditController* m_controller = nullptr;
    Window m_parent = 0;
    TInterfacePtr<Corvel::Tools::VST3Host::CRunLoop> m_runLoop;
    TInterfacePtr<Corvel::Tools::VST3Host::CPlugFrame> m_frame;
    TInterfacePtr<CHostTimer> m_timer;
    TInterfacePtr<IPlugView> m_view;
};

} // namespace HostLoopTesting

using namespace HostLoopTesting;

TEST_F(HostLoopX11, TheHostsTimerRunsWhileAParameterMenuIsOpenAndTheChosenValueReachesTheParameter)
{
    const std::optional<ParamID> filter = FindParameter(u"Filter");
    ASSERT_TRUE(filter);
    ASSERT_DOUBLE_EQ(m_controller->getParamNormalized(*filter), 1.0) << "the filter is on by default";
    const std::string host = std::to_string(m_parent);
    bool opened = false, ticked = false;
    WhileTheHostRuns([&] {
        CorvelTest::CRootWatch watch(s_server->GetDisplayName());
        X("xdotool mousemove --window " + host + " " + std::to_string(kFilterX) + " " + std::to_string(kButtonY) + " click 1");
        int x = 0, y = 0;
        if (!watch.WaitForPopup(TestSupport::kHangLimitMs, x, y)) {
            ADD_FAILURE() << "no menu opened";
            return;
        }
        opened = true;
        ticked = HostsTimerRunsWhileOpen();
        // The first item (the filter's first value) sits below the border and the padding.
        X("xdotool mousemove " + std::to_string(x + 40) + " " + std::to_string(y + 1 + 4 + 12) + " click 1");
    });
    ASSERT_TRUE(opened);
    EXPECT_TRUE(ticked) << "the host's timer stalled while the menu was open";
    EXPECT_TRUE(m_runLoop->RunUntil([&] { return m_controller->getParamNormalized(*filter) == 0.0; }, TestSupport::kHangLimitMs))
        << "the chosen value never reached the parameter: " << m_controller->getParamNormalized(*filter);
}

TEST_F(HostLoopX11, TheHostsTimerRunsWhileAFileDialogIsOpenAndTheChosenPresetLoads)
{
    if (Corvel::Platform::RunShellCommand("command -v zenity >/dev/null 2>&1", nullptr) != 0)
        GTEST_SKIP() << "zenity is not installed";
    const std::optional<ParamID> cutoff = FindParameter(u"Cutoff");
    ASSERT_TRUE(cutoff);
    const double before = m_controller->getParamNormalized(*cutoff);
    const std::string preset = (m_bundle->DataFolder() / "Presets" / "Dark.preset").string();
    const std::string host = std::to_string(m_parent);
    bool opened = false, ticked = false;
    std::string dialog;
    WhileTheHostRuns([&] {
        X("xdotool mousemove --window " + host + " " + std::to_string(kLoadX) + " " + std::to_string(kButtonY) + " click 1");
        // zenity takes a while to come up on a cold start.
        for (auto end = Clock::now() + TestSupport::kHangLimit; dialog.empty() && Clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
            const std::string found = X("xdotool search --onlyvisible --name '^Load Preset$' | head -1");
            dialog = found.substr(0, found.find('\n'));
        }
        if (dialog.empty()) {
            ADD_FAILURE() << "zenity's window never appeared";
            return;
        }
        opened = true;
        ticked = HostsTimerRunsWhileOpen();
        // The file chooser takes a typed path in its location field (Ctrl+L).
        X("xdotool windowfocus --sync " + dialog);
        X("xdotool key ctrl+l");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        X("xdotool type " + ShellQuoted(preset));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        X("xdotool key Return");
        for (auto end = Clock::now() + TestSupport::kHangLimit; Clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(50)))
            if (X("xdotool search --onlyvisible --name '^Load Preset$'").empty())
                return;
        ADD_FAILURE() << "the dialog did not take the path";
        X("xdotool key Escape");
    });
    ASSERT_TRUE(opened);
    EXPECT_TRUE(ticked) << "the host's timer stalled while the file dialog was open";
    EXPECT_TRUE(m_runLoop->RunUntil([&] { return m_controller->getParamNormalized(*cutoff) != before; }, TestSupport::kHangLimitMs))
        << "the chosen preset never loaded";
    EXPECT_NEAR(m_controller->getParamNormalized(*cutoff), 0.4337, 0.001);
}

#endif
