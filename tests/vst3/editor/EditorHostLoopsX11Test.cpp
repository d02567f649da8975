// The built bundle's editor in run loops of every kind Linux hosts give it (see
// HostLoopKindsTestSupport.h), on a private Xvfb: ten drags of the gain knob, each sent through
// the X test extension as one burst (a press, ten motions of three pixels, a release) while the
// host is not running its loop, land in each once the loop has run a bounded number of turns; and
// an idle editor's timer call makes at most one system call, counted on the thread that plays the
// host.

#include "support/SystemCalls.h"
#include "vst3/BundleX11TestSupport.h"
#include "vst3/DefaultSkinTestSupport.h"
#include "vst3/HostLoopKindsTestSupport.h"
#include "vst3/interfaces/IEditController.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>

#if defined(CORVEL_BUNDLE_DIR)

namespace EditorHostLoopsTesting {

using namespace CorvelExt::VST3Interfaces;
using namespace DefaultSkinTesting;
using HostLoopKinds::CKindedRunLoop;
using HostLoopKinds::CLoopFrame;
using HostLoopKinds::EKind;

// A turn of a host's loop waits this long at most; the turns a host runs after each burst, and
// before the first one for the editor to show.
constexpr int kTurnMs = 10;
constexpr int kTurnsAfterBurst = 20;
constexpr int kTurnsToShow = 40;
constexpr int kDrags = 10;
// 150 pixels span the knob's range: 30 pixels move it by a fifth.
constexpr int kDragPixels = 30;
constexpr double kDragStep = 0.2;

// The X test extension's two calls the test makes, from the library xdotool brings.
class CXTest {
public:
    CXTest()
        : m_library(dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL)),
          m_motion(m_library ? reinterpret_cast<Motion>(dlsym(m_library, "XTestFakeMotionEvent")) : nullptr),
          m_button(m_library ? reinterpret_cast<Button>(dlsym(m_library, "XTestFakeButtonEvent")) : nullptr)
    {
    }
    ~CXTest()
    {
        if (m_library)
            dlclose(m_library);
    }
    CXTest(const CXTest&) = delete;
    CXTest& operator=(const CXTest&) = delete;

    bool IsThere() const { return m_motion != nullptr && m_button != nullptr; }
    void MoveTo(Display* display, int x, int y) const { m_motion(display, -1, x, y, 0); }
    void PressButton(Display* display, bool press) const { m_button(display, 1, press ? True : False, 0); }

private:
    using Motion = int (*)(Display*, int, int, int, unsigned long);
    using Button = int (*)(Display*, unsigned, int, unsigned long);
    void* m_library;
    Motion m_motion;
    Button m_button;
};

class EditorHostLoopsX11 : public BundleCopyTesting::CBundleX11Test {
protected:
    void SetUp() override
    {
        CBundleX11Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!m_xtest.IsThere())
            GTEST_SKIP() << "the X test extension's library (libXtst.so.6) is not installed";
    }

    // The bundle's editor in a window of the host's at the screen's corner, on runLoop; null with
    // a failure when it does not open.
    TInterfacePtr<IPlugView> OpenEditor(Corvel::Tools::VST3Host::CPluginInstance& plugin, CLoopFrame& frame)
    {
        m_parent = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, kSkinWidth, kSkinHeight, 0, 0, 0);
        XMapWindow(m_display, m_parent);
        XSync(m_display, False);
        return AttachEditor(plugin.GetController(), &frame, m_parent);
    }
    void CloseEditor(TInterfacePtr<IPlugView>& view)
    {
        if (view) {
            view->removed();
            view->setFrame(nullptr);
            view.Reset();
        }
        if (m_parent != 0)
            XDestroyWindow(m_display, m_parent);
        m_parent = 0;
        XSync(m_display, False);
    }

    // One drag as one burst of the X server's own pointer and button: a press at (x, y), ten
    // steps of a tenth of dy, the release. Done once the server has made its events.
    void Drag(int x, int y, int dy)
    {
        m_xtest.MoveTo(m_display, x, y);
        m_xtest.PressButton(m_display, true);
        for (int step = 1; step <= 10; ++step)
            m_xtest.MoveTo(m_display, x, y + dy * step / 10);
        m_xtest.PressButton(m_display, false);
        XSync(m_display, False);
    }

    CXTest m_xtest;
    Window m_parent = 0;
};

} // namespace EditorHostLoopsTesting

using namespace EditorHostLoopsTesting;

TEST_F(EditorHostLoopsX11, DragsSentWhileTheHostIsBusyLandInEveryKindOfRunLoop)
{
    for (const EKind kind : {EKind::kWellBehaved, EKind::kDescriptorsOnce, EKind::kTimersOnly, EKind::kSelectBelowHighest}) {
        SCOPED_TRACE(HostLoopKinds::KindName(kind));
        Corvel::Tools::VST3Host::CVST3Module module;
        Corvel::Tools::VST3Host::CPluginInstance plugin;
        std::string error;
        ASSERT_TRUE(Corvel::Tools::VST3Host::OpenPlugin(CORVEL_BUNDLE_DIR, module, plugin, error)) << error;
        IEditController* controller = plugin.GetController();
        CKindedRunLoop runLoop(kind);
        CLoopFrame frame(runLoop);
        TInterfacePtr<IPlugView> view = OpenEditor(plugin, frame);
        ASSERT_TRUE(view);
        for (int turn = 0; turn < kTurnsToShow; ++turn)
            runLoop.Turn(kTurnMs);
        const SPoint knob = GainKnobOf(view.Get());
        ASSERT_GE(knob.x, kRingRadius) << "no gain knob in the editor";

        // Up, down, up ...: the gain goes a fifth up and back from the middle. Presses alternate
        // left and right of the centre, so that none is the second half of a double click.
        int landed = 0;
        std::string moves;
        for (int drag = 0; drag < kDrags; ++drag) {
            const double before = controller->getParamNormalized(kGainId);
            const int sign = drag % 2 == 0 ? -1 : 1;
            Drag(knob.x + (drag % 2 == 0 ? -6 : 6), knob.y, sign * kDragPixels);
            for (int turn = 0; turn < kTurnsAfterBurst; ++turn)
                runLoop.Turn(kTurnMs);
            const double moved = controller->getParamNormalized(kGainId) - before;
            landed += std::abs(moved + sign * kDragStep) < 0.01 ? 1 : 0;
            moves += " " + std::to_string(moved);
        }
        EXPECT_EQ(landed, kDrags) << "the gain moved by" << moves;
        CloseEditor(view);
        plugin.Terminate();
    }
}

// The host's timer finds nothing to do in an idle editor: with a host that calls every handler at
// each turn it makes no system call, and with one that calls the connection's handler only when
// the connection is readable (or never again), one: a poll of the connection, which no handler
// looked at since.
TEST_F(EditorHostLoopsX11, AnIdleEditorsTimerCallMakesAtMostOneSystemCall)
{
    constexpr std::size_t kQuietTimerCalls = 5;
    constexpr std::size_t kMostTimerCallsToQuiet = 100;
    for (const EKind kind : {EKind::kWellBehaved, EKind::kSelectBelowHighest, EKind::kDescriptorsOnce}) {
        SCOPED_TRACE(HostLoopKinds::KindName(kind));
        bool traced = false;
        // A thread of its own for each: threads made on a traced thread are traced, and a traced
        // thread cannot end. The plug-in's threads start before the counting does.
        BenchSupport::RunOnThreadThatStaysToTheEnd([&] {
            Corvel::Tools::VST3Host::CVST3Module module;
            Corvel::Tools::VST3Host::CPluginInstance plugin;
            std::string error;
            ASSERT_TRUE(Corvel::Tools::VST3Host::OpenPlugin(CORVEL_BUNDLE_DIR, module, plugin, error)) << error;
            CKindedRunLoop runLoop(kind);
            CLoopFrame frame(runLoop);
            TInterfacePtr<IPlugView> view = OpenEditor(plugin, frame);
            ASSERT_TRUE(view);
            // Shown, and the second of quiet after its opening over, after which its refreshes
            // slow down: idle from then on (a wait at least that long, however busy the machine).
            const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (std::chrono::steady_clock::now() < settled)
                runLoop.Turn(kTurnMs);
            traced = BenchSupport::TraceSystemCallsOfThisThread();
            if (traced) {
                // A busy machine may still deliver an event of the opening (a read more) after the
                // wait: idle is five timer calls in a row with nothing to read, which an editor
                // that makes more at each call never reaches.
                runLoop.CountTimerSystemCalls();
                const std::vector<long>& calls = runLoop.TimerSystemCalls();
                const auto quietRun = [&calls] {
                    return calls.size() >= kQuietTimerCalls &&
                           std::all_of(calls.end() - kQuietTimerCalls, calls.end(), [](long n) { return n <= 1; });
                };
                while (!quietRun() && calls.size() < kMostTimerCallsToQuiet)
                    runLoop.Turn(kTurnMs);
                EXPECT_TRUE(quietRun()) << "system calls of the timer's calls: " << testing::PrintToString(calls);
            }
            CloseEditor(view);
            plugin.Terminate();
        });
        if (!traced)
            GTEST_SKIP() << "the system refused the filter that counts system calls";
    }
}

#endif
