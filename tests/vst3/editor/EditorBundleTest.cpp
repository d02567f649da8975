// The built bundle's editor, with the example package's default skin: the host tool's snapshot
// without a display, its window under Xvfb, and under Xvfb in this process a knob dragged with
// the pointer that the host hears of, host automation that moves the knob, the main menu of an
// editor inside a host's window, and the host's timer an editor registers once, a drag included.

#include "vst3/BundleX11TestSupport.h"
#include "vst3/DefaultSkinTestSupport.h"
#include "vst3/BundleCopyTestSupport.h"
#include "platform/processes/Process.h"
#include "vst3/interfaces/IEditController.h"
#include "vst3/interfaces/IEditorSnapshot.h"
#include "vst3/VST3RunLoopBinding.h"
#include "vst3host/EditorFrame.h"
#include "vst3host/FactoryInfo.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"
#include "support/CommandOutput.h"
#include "support/HangLimit.h"
#include "support/XRootWatch.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <sys/timerfd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using CorvelTest::ShellQuoted;

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_VST3HOST_EXE)

using namespace CorvelExt::VST3Interfaces;
using namespace Corvel::Tools::VST3Host;
namespace fs = std::filesystem;

namespace EditorBundleTesting {

using BundleCopyTesting::CPicture;
using BundleCopyTesting::Near;
using BundleCopyTesting::ReadWholeFile;
using BundleCopyTesting::SColour;

using namespace DefaultSkinTesting;

} // namespace EditorBundleTesting

using namespace EditorBundleTesting;

TEST(EditorBundle, SnapshotWithoutADisplayShowsTheDefaultSkinAtItsSize)
{
    const fs::path png = fs::temp_directory_path() / "editor-bundle-snapshot.png";
    std::string output;
    const int status = Corvel::Platform::RunShellCommand(
        ("env -u DISPLAY " + ShellQuoted(CORVEL_VST3HOST_EXE) + " editor " + ShellQuoted(CORVEL_BUNDLE_DIR) + " --snapshot " +
         ShellQuoted(png.string()) + " 2>&1").c_str(),
        &output);
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("(420x240)"), std::string::npos) << output;
    CPicture picture(png.string());
    ASSERT_TRUE(picture.IsValid());
    EXPECT_EQ(picture.Width(), kSkinWidth);
    EXPECT_EQ(picture.Height(), kSkinHeight);
    EXPECT_TRUE(Near(picture.At(5, 5), kBackground, 0));
    EXPECT_TRUE(Near(picture.At(kSkinWidth - 3, kSkinHeight - 3), kBackground, 0));
    const SPoint knob = FindGainKnob(picture);
    ASSERT_GE(knob.x, kRingRadius) << "no gain knob in the picture";
    EXPECT_TRUE(Near(picture.At(knob.x, knob.y), kKnobBody));
    EXPECT_TRUE(Near(picture.At(knob.x - kRingRadius, knob.y), kKnobRing));
    EXPECT_TRUE(Near(picture.At(knob.x + kRingRadius, knob.y), kKnobTrack));
    fs::remove(png);
}

// A copy of the bundle whose default skin is the one given.
TEST(EditorBundle, PlayerSkinsSeeTheScriptsCountsAndTheScriptEditorsActionsDoNothing)
{
    const fs::path bundle = fs::temp_directory_path() / "editor-bundle-copy" / fs::path(CORVEL_BUNDLE_DIR).filename();
    fs::remove_all(bundle.parent_path());
    fs::create_directories(bundle.parent_path());
    fs::copy(CORVEL_BUNDLE_DIR, bundle, fs::copy_options::recursive);
    const fs::path skins = bundle / "Contents" / "x86_64-linux" / (bundle.stem().string() + " data") / "Skins";
    ASSERT_TRUE(fs::exists(skins / "default.xml"));
    // The width spells the script's parameter counts: 1, then the inputs, then the outputs.
    std::ofstream(skins / "default.xml") << R"(<SKIN width="1$SCRIPT_PARAMS_COUNT$$SCRIPT_OUT_PARAMS_COUNT$" height="50"
      background_color="#102030">
  <ACTION type="DisplayQuenvoMenu" id="menu"/>
  <ACTION type="ExportQuenvoPlugin" id="export"/>
  <ACTION type="GenerateQuenvoGUID" id="guid"/>
  <INVISIBLE_ACTION_BUTTON action_id="export" width="20" height="20"/>
</SKIN>)";
    const fs::path png = bundle.parent_path() / "counts.png";
    std::string output;
    const int status = Corvel::Platform::RunShellCommand(("env -u DISPLAY " + ShellQuoted(CORVEL_VST3HOST_EXE) + " editor " +
                                                          ShellQuoted(bundle.string()) + " --snapshot " + ShellQuoted(png.string()) + " 2>&1")
                                                             .c_str(),
                                                         &output);
    ASSERT_EQ(status, 0) << output;
    // Gain, Cutoff and Filter in, Level out.
    EXPECT_NE(output.find("(131x50)"), std::string::npos) << output;
    EXPECT_EQ(output.find("skin:"), std::string::npos) << output;
    fs::remove_all(bundle.parent_path());
}

namespace EditorBundleTesting {

// The bundle's plug-in, created from its module as a host does.
void CreateBundlePluginIn(CVST3Module& module, CPluginInstance& plugin, const std::string& bundle = CORVEL_BUNDLE_DIR)
{
    std::string error;
    ASSERT_TRUE(OpenPlugin(bundle, module, plugin, error)) << error;
}

class CEditorRecordingHandler : public TRefCounted<IComponentHandler> {
public:
    tresult beginEdit(ParamID id) override { return Record("begin", id, 0); }
    tresult performEdit(ParamID id, ParamValue value) override { return Record("perform", id, value); }
    tresult endEdit(ParamID id) override { return Record("end", id, 0); }
    tresult restartComponent(int32) override { return kResultOk; }

    struct SCall {
        std::string kind;
        ParamID id;
        double value;
    };
    std::vector<SCall> calls;

private:
    tresult Record(const char* kind, ParamID id, double value)
    {
        calls.push_back({kind, id, value});
        return kResultOk;
    }
};

class EditorBundleX11 : public BundleCopyTesting::CBundleX11Test {
protected:
    static void CreateBundlePlugin(CVST3Module& module, CPluginInstance& plugin) { CreateBundlePluginIn(module, plugin); }
    std::string OnDisplay(const std::string& command) const { return "DISPLAY=" + s_server->GetDisplayName() + " " + command; }

    // What a host gives the editor: a window of the skin's size in the screen's corner, shown, and
    // a frame with the host's run loop.
    struct SHostWindow {
        explicit SHostWindow(Display* display)
            : display(display), window(XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kSkinWidth, kSkinHeight, 0, 0, 0))
        {
            XMapWindow(display, window);
            XSync(display, False);
        }
        ~SHostWindow()
        {
            XDestroyWindow(display, window);
            XSync(display, False);
        }
        SHostWindow(const SHostWindow&) = delete;
        SHostWindow& operator=(const SHostWindow&) = delete;
        void* Parent() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)); }

        Display* display;
        Window window;
        TInterfacePtr<CRunLoop> runLoop = TInterfacePtr<CRunLoop>::Adopt(CRunLoop::Create());
        TInterfacePtr<CPlugFrame> frame = TInterfacePtr<CPlugFrame>::Adopt(CPlugFrame::Create(runLoop.Get()));
    };
};

} // namespace EditorBundleTesting

// At a host's scale of 8 the knob's strip of pictures would be taller than the largest bitmap: the
// editor still shows the skin at eight times its size. A failed load would have asked the user (a
// message box, a file dialog) on the host's thread; the size shows none was needed.
TEST(EditorBundle, AContentScaleOfEightShowsTheSkinAtEightTimesItsSize)
{
    CorvelTest::CScopedDisplayVariable noDisplay(nullptr);
    CVST3Module module;
    CPluginInstance plugin;
    ASSERT_NO_FATAL_FAILURE(CreateBundlePluginIn(module, plugin));
    {
        auto view = TInterfacePtr<IPlugView>::Adopt(plugin.GetController()->createView(kEditorViewType));
        ASSERT_TRUE(view);
        auto scaling = TInterfacePtr<IPlugViewContentScaleSupport>::Query(view.Get());
        ASSERT_TRUE(scaling);
        EXPECT_EQ(scaling->setContentScaleFactor(8.0f), kResultOk);
        auto snapshot = TInterfacePtr<IEditorSnapshot>::Query(view.Get());
        ASSERT_TRUE(snapshot);
        const std::string png = (fs::temp_directory_path() / "editor-bundle-scale8.png").string();
        ASSERT_EQ(snapshot->saveSnapshot(png.c_str()), kResultOk);
        ViewRect size{};
        ASSERT_EQ(view->getSize(&size), kResultOk);
        EXPECT_EQ(size.getWidth(), 8 * kSkinWidth);
        EXPECT_EQ(size.getHeight(), 8 * kSkinHeight);
        CPicture picture(png);
        ASSERT_TRUE(picture.IsValid());
        EXPECT_EQ(picture.Width(), 8 * kSkinWidth);
        EXPECT_TRUE(Near(picture.At(8 * kSkinWidth - 5, 8 * kSkinHeight - 5), kBackground, 0));
        fs::remove(png);
    }
}

namespace EditorBundleTesting {

// The files under folder whose name is name.
std::vector<fs::path> FindFiles(const fs::path& folder, const std::string& name)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file() && it->path().filename() == name)
            found.push_back(it->path());
    return found;
}

} // namespace EditorBundleTesting

// A script that does not compile hides the script's parameters, so the skin misses the objects it
// names: the editor still shows what the skin built, and the failed load's log outlives the
// instance until a script of the package loads. The module is a copy, not a link: the loader would
// take a link for the module another test of this program may have loaded.
TEST(EditorBundle, AScriptThatFailsToLoadStillShowsTheSkinAndKeepsItsLog)
{
    CorvelTest::CScopedDisplayVariable noDisplay(nullptr);
    const fs::path bundle = fs::temp_directory_path() / "editor-broken-script" / fs::path(CORVEL_BUNDLE_DIR).filename();
    fs::remove_all(bundle.parent_path());
    fs::create_directories(bundle.parent_path());
    fs::copy(CORVEL_BUNDLE_DIR, bundle, fs::copy_options::recursive);
    const fs::path script = bundle / "Contents" / "x86_64-linux" / (bundle.stem().string() + " data") / "Resources" /
                            "dsp-scripts" / "default.cxx";
    const std::string packaged = ReadWholeFile(script);
    std::ofstream(script, std::ios::trunc) << "void processSample(array<double>& ioSample)\n{\n    ioSample[0] = ;\n}\n";
    const fs::path documents = std::getenv("XDG_DOCUMENTS_DIR");

    CVST3Module module;
    {
        CPluginInstance plugin;
        ASSERT_NO_FATAL_FAILURE(CreateBundlePluginIn(module, plugin, bundle.string()));
        auto view = TInterfacePtr<IPlugView>::Adopt(plugin.GetController()->createView(kEditorViewType));
        ASSERT_TRUE(view);
        auto snapshot = TInterfacePtr<IEditorSnapshot>::Query(view.Get());
        ASSERT_TRUE(snapshot);
        const std::string png = (bundle.parent_path() / "broken.png").string();
        ASSERT_EQ(snapshot->saveSnapshot(png.c_str()), kResultOk);
        CPicture picture(png);
        ASSERT_TRUE(picture.IsValid());
        EXPECT_EQ(picture.Width(), kSkinWidth);
        EXPECT_EQ(picture.Height(), kSkinHeight);
        EXPECT_TRUE(Near(picture.At(5, 5), kBackground, 0));
        // The gain knob's body, unlit: its parameter is missing.
        int bodyPixels = 0;
        for (int y = 40; y < 200; ++y)
            for (int x = 0; x < 140; ++x)
                bodyPixels += Near(picture.At(x, y), kKnobBody, 2) ? 1 : 0;
        EXPECT_GT(bodyPixels, 200) << "the skin's knobs are not shown";
        // The status line, the only text below the knobs, is as wide as the failure and the
        // compiler's first error together ("...: default.cxx:3:19: Error: Expected expression
        // value", some 370 pixels); the failure alone ("Error: failed to initialize script") takes
        // about 130.
        int left = kSkinWidth, right = -1;
        for (int y = 200; y < kSkinHeight; ++y)
            for (int x = 0; x < kSkinWidth; ++x)
                if (!Near(picture.At(x, y), kBackground, 40)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        EXPECT_GT(right - left, 250) << "the status line does not show the compiler's error: " << left << " to " << right;
    }
    const std::vector<fs::path> kept = FindFiles(documents, "failed-load.txt");
    ASSERT_EQ(kept.size(), 1u);
    const std::string log = ReadWholeFile(kept[0]);
    EXPECT_NE(log.find("default.cxx:3:"), std::string::npos) << "the compiler's line is missing:\n" << log;
    EXPECT_NE(log.find("Error: failed to initialize script\n"), std::string::npos) << log;
    // The instance's own log went with it.
    for (const auto& entry : fs::directory_iterator(kept[0].parent_path()))
        EXPECT_EQ(entry.path().filename().string().rfind("dsplog-", 0), std::string::npos) << entry.path();

    std::ofstream(script, std::ios::trunc) << packaged;
    {
        CPluginInstance plugin;
        ASSERT_NO_FATAL_FAILURE(CreateBundlePluginIn(module, plugin, bundle.string()));
    }
    EXPECT_FALSE(fs::exists(kept[0])) << "a script of the package loaded since";
    fs::remove_all(bundle.parent_path());
}

TEST_F(EditorBundleX11, OpenEditorShowsTheSkinInAWindowUntilItIsClosed)
{
    auto host = std::async(std::launch::async, [this] {
        std::string output;
        const int status = Corvel::Platform::RunShellCommand(
            OnDisplay(ShellQuoted(CORVEL_VST3HOST_EXE) + " editor " + ShellQuoted(CORVEL_BUNDLE_DIR) + " --open-editor 2>&1").c_str(), &output);
        return std::make_pair(status, output);
    });
    const std::string found = CorvelTest::CommandOutput(OnDisplay(
        "timeout " + std::to_string(TestSupport::kHangLimit.count()) + " xdotool search --sync --name 'Tone Shaper' | head -1"));
    ASSERT_FALSE(found.empty()) << "the editor's window never appeared";
    const std::string window = found.substr(0, found.find('\n'));
    // The editor's window alone fills the window that the host made for it.
    const std::string children = CorvelTest::CommandOutput(OnDisplay("xwininfo -tree -id " + window));
    EXPECT_NE(children.find("1 child"), std::string::npos) << children;
    EXPECT_NE(children.find("420x240+0+0"), std::string::npos) << children;
    CorvelTest::CommandOutput(OnDisplay("xdotool windowclose " + window));
    ASSERT_EQ(host.wait_for(TestSupport::kHangLimit), std::future_status::ready) << "the host did not end with its window";
    const auto [status, output] = host.get();
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("Editor open (420x240)"), std::string::npos) << output;
}

TEST_F(EditorBundleX11, ADraggedKnobReachesTheHostAndAutomationMovesTheKnob)
{
    if (Corvel::Platform::RunShellCommand("command -v xdotool >/dev/null 2>&1", nullptr) != 0)
        GTEST_SKIP() << "xdotool is not installed";
    CVST3Module module;
    CPluginInstance plugin;
    ASSERT_NO_FATAL_FAILURE(CreateBundlePlugin(module, plugin));
    IEditController* controller = plugin.GetController();
    ASSERT_NE(controller, nullptr);
    auto handler = TInterfacePtr<CEditorRecordingHandler>::Adopt(new CEditorRecordingHandler());
    controller->setComponentHandler(handler.Get());

    Window parent = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, kSkinWidth, kSkinHeight, 0, 0, 0);
    XMapWindow(m_display, parent);
    XSync(m_display, False);
    auto runLoop = TInterfacePtr<CRunLoop>::Adopt(CRunLoop::Create());
    auto frame = TInterfacePtr<CPlugFrame>::Adopt(CPlugFrame::Create(runLoop.Get()));
    {
        auto view = TInterfacePtr<IPlugView>::Adopt(controller->createView(kEditorViewType));
        ASSERT_TRUE(view);
        ASSERT_EQ(view->setFrame(frame.Get()), kResultOk);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)), kPlatformTypeX11EmbedWindowID), kResultOk);
        runLoop->RunUntil([] { return false; }, 200); // the skin shows
        auto snapshot = TInterfacePtr<IEditorSnapshot>::Query(view.Get());
        ASSERT_TRUE(snapshot);
        const std::string png = (fs::temp_directory_path() / "editor-bundle-automation.png").string();
        ASSERT_EQ(snapshot->saveSnapshot(png.c_str()), kResultOk);
        const SPoint knob = FindGainKnob(CPicture(png));
        ASSERT_GE(knob.x, kRingRadius) << "no gain knob in the editor";
        const int knobX = knob.x, knobY = knob.y;

        // Up by 45 pixels from the gain knob's centre: the X server's own pointer and buttons.
        std::atomic<bool> dragged{false};
        auto drag = std::async(std::launch::async, [&] {
            CorvelTest::CommandOutput(OnDisplay("xdotool mousemove " + std::to_string(knobX) + " " + std::to_string(knobY) +
                                                " sleep 0.1 mousedown 1 sleep 0.1 mousemove " + std::to_string(knobX) + " " +
                                                std::to_string(knobY - 45) + " sleep 0.1 mouseup 1"));
            dragged = true;
        });
        const auto gainEdits = [&] {
            int count = 0;
            for (const auto& call : handler->calls)
                count += call.id == kGainId && call.kind == "end";
            return count;
        };
        EXPECT_TRUE(runLoop->RunUntil([&] { return dragged.load() && gainEdits() > 0; }, TestSupport::kHangLimitMs)) << "no edit of Gain reached the host";
        drag.wait();
        double last = -1;
        bool began = false;
        for (const auto& call : handler->calls) {
            if (call.id != kGainId)
                continue;
            began = began || call.kind == "begin";
            if (call.kind == "perform")
                last = call.value;
        }
        EXPECT_TRUE(began);
        EXPECT_GT(last, 0.6) << "dragging up raises the gain";
        EXPECT_NEAR(controller->getParamNormalized(kGainId), last, 1e-9);

        // The host's automation: Gain to its minimum darkens the arc left of the knob.
        controller->setParamNormalized(kGainId, 0.0);
        const bool moved = runLoop->RunUntil([&] {
            if (snapshot->saveSnapshot(png.c_str()) != kResultOk)
                return false;
            CPicture picture(png);
            return picture.IsValid() && Near(picture.At(knobX - kRingRadius, knobY), kKnobTrack);
        }, TestSupport::kHangLimitMs);
        EXPECT_TRUE(moved) << "the knob did not follow the host's value";
        fs::remove(png);

        EXPECT_EQ(view->removed(), kResultOk);
        view->setFrame(nullptr);
    }
    EXPECT_EQ(runLoop->GetHandlerCount(), 0u);
    EXPECT_EQ(runLoop->GetTimerCount(), 0u);
    controller->setComponentHandler(nullptr);
    XDestroyWindow(m_display, parent);
    XSync(m_display, False);
}

// Hosts' toolkits and window managers move the X focus around a press: the window hears of it as a
// focus-out with the pointer's detail and no focus-in after. The drag still moves the gain by its
// pixels (150 per range: 30 pixels up are +9.6 dB), the wheel still turns the knob, and a real
// focus loss in the middle of a drag still ends it with a matched begin and end.
TEST_F(EditorBundleX11, DragsAndTheWheelSurviveTheHostMovingTheFocus)
{
    if (Corvel::Platform::RunShellCommand("command -v xdotool >/dev/null 2>&1", nullptr) != 0)
        GTEST_SKIP() << "xdotool is not installed";
    CVST3Module module;
    CPluginInstance plugin;
    ASSERT_NO_FATAL_FAILURE(CreateBundlePlugin(module, plugin));
    IEditController* controller = plugin.GetController();
    ASSERT_NE(controller, nullptr);
    auto handler = TInterfacePtr<CEditorRecordingHandler>::Adopt(new CEditorRecordingHandler());
    controller->setComponentHandler(handler.Get());

    Window parent = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, kSkinWidth, kSkinHeight, 0, 0, 0);
    Window other = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 300, 50, 50, 0, 0, 0);
    XMapWindow(m_display, parent);
    XMapWindow(m_display, other);
    XSync(m_display, False);
    auto runLoop = TInterfacePtr<CRunLoop>::Adopt(CRunLoop::Create());
    auto frame = TInterfacePtr<CPlugFrame>::Adopt(CPlugFrame::Create(runLoop.Get()));
    {
        auto view = TInterfacePtr<IPlugView>::Adopt(controller->createView(kEditorViewType));
        ASSERT_TRUE(view);
        ASSERT_EQ(view->setFrame(frame.Get()), kResultOk);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)), kPlatformTypeX11EmbedWindowID), kResultOk);
        runLoop->RunUntil([] { return false; }, 200);
        const SPoint knob = GainKnobOf(view.Get());
        ASSERT_GE(knob.x, kRingRadius) << "no gain knob in the editor";
        Window root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        ASSERT_TRUE(XQueryTree(m_display, parent, &root, &up, &children, &count));
        ASSERT_EQ(count, 1u);
        const Window ours = children[0];
        XFree(children);

        const auto countOf = [&](const char* kind) {
            return std::count_if(handler->calls.begin(), handler->calls.end(),
                                 [&](const CEditorRecordingHandler::SCall& call) { return call.id == kGainId && call.kind == kind; });
        };
        const auto pointer = [&](const std::string& steps) { CorvelTest::CommandOutput(OnDisplay("xdotool " + steps)); };
        // Ten steps of three pixels up from the knob's centre, with what happens after the press.
        const auto drag = [&](const std::function<void()>& afterPress) {
            const long endsBefore = countOf("end");
            std::atomic<bool> done{false};
            auto gesture = std::async(std::launch::async, [&] {
                pointer("mousemove " + std::to_string(knob.x) + " " + std::to_string(knob.y) + " mousedown 1");
                afterPress();
                for (int step = 1; step <= 10; ++step)
                    pointer("mousemove " + std::to_string(knob.x) + " " + std::to_string(knob.y - 3 * step));
                pointer("mouseup 1");
                done = true;
            });
            EXPECT_TRUE(runLoop->RunUntil([&] { return done.load() && countOf("end") > endsBefore; }, TestSupport::kHangLimitMs))
                << "the drag never ended at the host";
            gesture.wait();
        };
        const auto focusOut = [&](int detail) {
            XEvent event{};
            event.xfocus.type = FocusOut;
            event.xfocus.display = m_display;
            event.xfocus.window = ours;
            event.xfocus.mode = NotifyNormal;
            event.xfocus.detail = detail;
            XSendEvent(m_display, ours, False, FocusChangeMask, &event);
            XSync(m_display, False);
        };

        const double start = controller->getParamNormalized(kGainId);
        drag([&] { focusOut(NotifyPointer); });
        const double dragged = controller->getParamNormalized(kGainId);
        EXPECT_NEAR(dragged - start, 0.2, 0.01) << "30 pixels up are +9.6 dB";

        const long endsBefore = countOf("end");
        pointer("click 4");
        EXPECT_TRUE(runLoop->RunUntil([&] { return countOf("end") > endsBefore; }, TestSupport::kHangLimitMs)) << "the wheel did nothing";
        EXPECT_GT(controller->getParamNormalized(kGainId), dragged);

        // Our window has the focus, and another window takes it for real while the button is held.
        // Each step waits until the one before arrived, never for a time: the press at the host (its
        // begin), the focus at the other window, then ten steps of three pixels down and the release.
        // Our window's events come in the order the server made them, the focus-out before the motions.
        // The press is away from the earlier ones, so that it is never the second press of a double
        // click (which opens the knob's fine-edit box), however fast the steps before it ran.
        XSetInputFocus(m_display, ours, RevertToParent, CurrentTime);
        XSync(m_display, False);
        const auto steps = [&](const std::string& commands, const std::function<bool()>& arrived) {
            std::atomic<bool> done{false};
            auto run = std::async(std::launch::async, [&] {
                pointer(commands);
                done = true;
            });
            const bool reached = runLoop->RunUntil([&] { return done.load() && arrived(); }, TestSupport::kHangLimitMs);
            run.wait();
            return reached;
        };
        const std::string pressX = std::to_string(knob.x + 8);
        const double beforeThird = controller->getParamNormalized(kGainId);
        const std::size_t firstCall = handler->calls.size();
        const long beginsBefore = countOf("begin");
        EXPECT_TRUE(steps("mousemove " + pressX + " " + std::to_string(knob.y) + " mousedown 1",
                          [&] { return countOf("begin") > beginsBefore; }))
            << "the press never reached the host";
        XSetInputFocus(m_display, other, RevertToParent, CurrentTime);
        XSync(m_display, False);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        EXPECT_EQ(focus, other);
        std::string motions;
        for (int step = 1; step <= 10; ++step)
            motions += "mousemove " + pressX + " " + std::to_string(knob.y + 3 * step) + " ";
        const long endsBeforeThird = countOf("end");
        EXPECT_TRUE(steps(motions + "mouseup 1", [&] { return countOf("end") > endsBeforeThird; })) << "the drag never ended at the host";
        EXPECT_NEAR(controller->getParamNormalized(kGainId) - beforeThird, -0.2, 0.01) << "a focus loss ended the drag";
        // The host heard one gesture: its begin, the values on the way, its end.
        std::string heard;
        for (std::size_t i = firstCall; i < handler->calls.size(); ++i)
            if (handler->calls[i].id == kGainId && (heard.empty() || heard.back() != handler->calls[i].kind[0]))
                heard += handler->calls[i].kind[0];
        EXPECT_EQ(heard, "bpe");
        EXPECT_EQ(countOf("begin"), countOf("end"));

        EXPECT_EQ(view->removed(), kResultOk);
        view->setFrame(nullptr);
    }
    controller->setComponentHandler(nullptr);
    XDestroyWindow(m_display, other);
    XDestroyWindow(m_display, parent);
    XSync(m_display, False);
}

// A DAW embeds the editor in a window of its toolkit (a socket) inside its plug-in window, away
// from the screen's corner, and X never tells the editor where that is: the MENU button still opens
// the main menu at the pointer, not displaced by the host window's place.
TEST_F(EditorBundleX11, TheMenuButtonOfAnEditorInAHostsWindowOpensTheMenuAtThePointer)
{
    if (Corvel::Platform::RunShellCommand("command -v xdotool >/dev/null 2>&1", nullptr) != 0)
        GTEST_SKIP() << "xdotool is not installed";
    CVST3Module module;
    CPluginInstance plugin;
    ASSERT_NO_FATAL_FAILURE(CreateBundlePlugin(module, plugin));
    constexpr int kHostX = 300, kHostY = 200, kSocketX = 20, kSocketY = 30;
    const Window host = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), kHostX, kHostY, kSkinWidth + 2 * kSocketX,
                                            kSkinHeight + 2 * kSocketY, 0, 0, 0);
    const Window socket = XCreateSimpleWindow(m_display, host, kSocketX, kSocketY, kSkinWidth, kSkinHeight, 0, 0, 0);
    XMapWindow(m_display, socket);
    XMapWindow(m_display, host);
    XSync(m_display, False);
    auto runLoop = TInterfacePtr<CRunLoop>::Adopt(CRunLoop::Create());
    auto frame = TInterfacePtr<CPlugFrame>::Adopt(CPlugFrame::Create(runLoop.Get()));
    {
        auto view = TInterfacePtr<IPlugView>::Adopt(plugin.GetController()->createView(kEditorViewType));
        ASSERT_TRUE(view);
        ASSERT_EQ(view->setFrame(frame.Get()), kResultOk);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(socket)), kPlatformTypeX11EmbedWindowID), kResultOk);
        runLoop->RunUntil([] { return false; }, 200);

        const int pointerX = kHostX + kSocketX + kMenuButtonX;
        const int pointerY = kHostY + kSocketY + kMenuButtonY;
        std::atomic<bool> done{false};
        bool shown = false;
        int menuX = -1;
        int menuY = -1;
        // The menu's loop runs on this thread, inside the run loop, until Escape ends it.
        auto click = std::async(std::launch::async, [&] {
            CorvelTest::CRootWatch watch(s_server->GetDisplayName());
            CorvelTest::CommandOutput(OnDisplay("xdotool mousemove " + std::to_string(pointerX) + " " + std::to_string(pointerY) + " click 1"));
            shown = watch.WaitForPopup(TestSupport::kHangLimitMs, menuX, menuY);
            CorvelTest::CommandOutput(OnDisplay("xdotool key Escape"));
            done = true;
        });
        EXPECT_TRUE(runLoop->RunUntil([&] { return done.load(); }, TestSupport::kHangLimitMs));
        click.wait();
        ASSERT_TRUE(shown) << "no menu was mapped";
        EXPECT_EQ(menuX, pointerX) << "the menu's corner is at the pointer";
        EXPECT_EQ(menuY, pointerY);

        EXPECT_EQ(view->removed(), kResultOk);
        view->setFrame(nullptr);
    }
    XDestroyWindow(m_display, host);
    XSync(m_display, False);
}

namespace {
// The timer descriptors of the process (the plug-in's editor makes one).
std::vector<int> TimerDescriptors()
{
    std::vector<int> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
        if (!linkError && target.find("timerfd") != std::string::npos)
            found.push_back(std::atoi(entry.path().filename().c_str()));
    }
    return found;
}

bool IsTimerArmed(int fd)
{
    itimerspec spec{};
    return ::timerfd_gettime(fd, &spec) == 0 && (spec.it_value.tv_sec != 0 || spec.it_value.tv_nsec != 0);
}
} // namespace

// An editor costs its host the quiet period's timer from its first moment: the host's timer is
// registered once, at the quiet period, and never again, however often the host's loop runs and
// while the knob is dragged; what the drag needs sooner wakes the host's loop through a timer
// descriptor of the plug-in's, set while the drag lasts and cleared once it is over.
TEST_F(EditorBundleX11, TheHostsTimerIsRegisteredOnceAtTheQuietPeriodAndADragSetsADescriptor)
{
    using CorvelExt::VST3Plugin::CVST3RunLoopBinding;
    CVST3Module module;
    CPluginInstance plugin;
    ASSERT_NO_FATAL_FAILURE(CreateBundlePlugin(module, plugin));
    SHostWindow host(m_display);
    CRunLoop* runLoop = host.runLoop.Get();
    const auto period = [&] {
        const std::vector<int> periods = runLoop->GetTimerPeriods();
        return periods.size() == 1 ? periods[0] : -1;
    };
    constexpr int idle = CVST3RunLoopBinding::kIdleTickMs;
    {
        auto view = TInterfacePtr<IPlugView>::Adopt(plugin.GetController()->createView(kEditorViewType));
        ASSERT_TRUE(view);
        ASSERT_EQ(view->setFrame(host.frame.Get()), kResultOk);
        ASSERT_EQ(view->attached(host.Parent(), kPlatformTypeX11EmbedWindowID), kResultOk);
        EXPECT_EQ(period(), idle) << "an opening editor registered a shorter timer";
        for (int round = 0; round < 10; ++round)
            runLoop->RunOnce(1000);
        EXPECT_EQ(period(), idle);
        EXPECT_EQ(runLoop->GetTimerRegistrationCount(), 1u) << "registered again";
        const std::vector<int> timers = TimerDescriptors();
        ASSERT_EQ(timers.size(), 1u) << "no timer descriptor of the editor's";

        if (Corvel::Platform::RunShellCommand("command -v xdotool >/dev/null 2>&1", nullptr) == 0) {
            const SPoint knob = GainKnobOf(view.Get());
            ASSERT_GE(knob.x, kRingRadius) << "no gain knob in the editor";
            const std::string at = std::to_string(knob.x) + " " + std::to_string(knob.y);
            // Events that must come; the deadlines only stop a hang.
            CorvelTest::CommandOutput(OnDisplay("xdotool mousemove " + at + " mousedown 1"));
            EXPECT_TRUE(runLoop->RunUntil([&] { return IsTimerArmed(timers[0]); }, TestSupport::kHangLimitMs))
                << "the drag set no descriptor";
            CorvelTest::CommandOutput(OnDisplay("xdotool mouseup 1"));
            EXPECT_TRUE(runLoop->RunUntil([&] { return !IsTimerArmed(timers[0]); }, TestSupport::kHangLimitMs))
                << "the descriptor stayed set after the drag";
            EXPECT_EQ(period(), idle);
            EXPECT_EQ(runLoop->GetTimerRegistrationCount(), 1u) << "registered again for the drag";
        }
        EXPECT_EQ(view->removed(), kResultOk);
        view->setFrame(nullptr);
    }
    EXPECT_EQ(runLoop->GetTimerCount(), 0u);
}

TEST_F(EditorBundleX11, OpeningAndClosingTheEditorAHundredTimesLeavesNothingBehind)
{
    CVST3Module module;
    CPluginInstance plugin;
    ASSERT_NO_FATAL_FAILURE(CreateBundlePlugin(module, plugin));
    SHostWindow host(m_display);
    CRunLoop* runLoop = host.runLoop.Get();
    const Window parent = host.window;
    const auto& frame = host.frame;
    // As hosts do: a new view for each opening.
    for (int round = 0; round < 100; ++round) {
        auto view = TInterfacePtr<IPlugView>::Adopt(plugin.GetController()->createView(kEditorViewType));
        ASSERT_TRUE(view);
        ViewRect size{};
        ASSERT_EQ(view->getSize(&size), kResultOk);
        ASSERT_EQ(view->setFrame(frame.Get()), kResultOk);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)), kPlatformTypeX11EmbedWindowID), kResultOk) << round;
        runLoop->RunOnce(0);
        ASSERT_EQ(view->removed(), kResultOk);
        view->setFrame(nullptr);
    }
    EXPECT_EQ(runLoop->GetHandlerCount(), 0u);
    EXPECT_EQ(runLoop->GetTimerCount(), 0u);
    const std::string children = CorvelTest::CommandOutput(OnDisplay("xwininfo -children -id " + std::to_string(parent)));
    EXPECT_NE(children.find("0 children"), std::string::npos) << children;
}

#endif
