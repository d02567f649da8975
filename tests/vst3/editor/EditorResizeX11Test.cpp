// A skin whose size follows a collection's count, in the built bundle's editor inside a window of
// the test's own, as a DAW shows it: when the count changes, by the user's click or by the host's
// parameter, the view asks the host's frame for the skin's new size from the host's run loop (never
// from inside the host's call), and the editor's X window takes that size and shows the items.

#include "platform/processes/Process.h"
#include "vst3/BundleX11TestSupport.h"
#include "vst3/interfaces/IEditController.h"
#include "vst3host/EditorFrame.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <string>

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_VST3HOST_EXE)

namespace EditorResizeTesting {

using namespace CorvelExt::VST3Interfaces;
using Corvel::Tools::VST3Host::CPlugFrame;
using Corvel::Tools::VST3Host::CRunLoop;

// A 120 x 40 head, then one red row of 30 per item. The head is a button that adds an item; the
// host's Gain (normalized) sets the count from 0 to 4: 2 at its default, 0 dB.
constexpr const char* kSkin = R"(<SKIN background_color="#203040">
  <SCRIPT requires="items.count" script="void AddItem() { items.count = items.count + 1; }"/>
  <ACTION id="add_item" type="Script" script="AddItem();"/>
  <PARAM_LINK from="dsp.input1" to="items.count" normalized="true"/>
  <COLUMN spacing="0" h_margin="0" v_margin="0">
    <INVISIBLE_ACTION_BUTTON action_id="add_item" width="120" height="40"/>
    <COLLECTION id="items" count="2" max_count="4">
      <WIDGET width="120" height="30" background_color="#FF0000"/>
    </COLLECTION>
  </COLUMN>
</SKIN>)";
constexpr int kWidth = 120, kHeadHeight = 40, kItemHeight = 30;
constexpr ParamID kGainId = 1;

int SkinHeight(int items) { return kHeadHeight + kItemHeight * items; }

class EditorResizeX11 : public BundleCopyTesting::CBundleX11Test {
protected:
    void SetUp() override
    {
        CBundleX11Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (Corvel::Platform::RunShellCommand("command -v xdotool >/dev/null 2>&1", nullptr) != 0)
            GTEST_SKIP() << "xdotool is not installed";
        CopyBundle("editor-resize", kSkin);
    }
};

// Each step changes the count one way; after it the frame was asked once for the skin's new size
// (outside the host's calls, not for the sizes the layout passed through as items came or went),
// the view tells that size, and the editor's X window has it and shows the last item's red row at
// its bottom (the head's colour when no item is left).
TEST_F(EditorResizeX11, ACollectionsNewCountResizesTheHostsFrameAndTheEditorsWindow)
{
    using namespace Corvel::Tools::VST3Host;
    CVST3Module module;
    CPluginInstance plugin;
    std::string error;
    ASSERT_TRUE(OpenPlugin(m_bundle->Bundle().string(), module, plugin, error)) << error;
    IEditController* controller = plugin.GetController();
    ASSERT_NE(controller, nullptr);
    const ::Window parent = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 100, 100, 240, 80, 0, 0, 0);
    XMapWindow(m_display, parent);
    XSync(m_display, False);
    auto runLoop = TInterfacePtr<CRunLoop>::Adopt(CRunLoop::Create());
    auto frame = TInterfacePtr<CPlugFrame>::Adopt(CPlugFrame::Create(runLoop.Get()));
    // The host's window follows each size asked for, as a DAW's does; asks made while the host is
    // inside a call of the plug-in are counted.
    std::atomic<bool> inHostCall{false};
    int askedInHostCall = 0;
    frame->SetResizeHandler([&](const ViewRect& size) {
        askedInHostCall += inHostCall.load() ? 1 : 0;
        XResizeWindow(m_display, parent, static_cast<unsigned>(size.getWidth()), static_cast<unsigned>(size.getHeight()));
        XSync(m_display, False);
    });
    const std::string host = std::to_string(parent);
    const auto click = [&] {
        std::atomic<bool> done{false};
        auto user = std::async(std::launch::async, [&] {
            X("xdotool mousemove --window " + host + " 60 20 click 1");
            done = true;
        });
        runLoop->RunUntil([&] { return done.load(); }, TestSupport::kHangLimitMs);
        user.wait();
    };
    const auto setGain = [&](double value) {
        inHostCall = true;
        controller->setParamNormalized(kGainId, value);
        inHostCall = false;
    };
    const struct {
        const char* what;
        std::function<void()> act;
        int items;
    } steps[] = {
        {"a click adds an item", click, 3},
        {"the host's Gain at its bottom", [&] { setGain(0.0); }, 0},
        {"a click on the head alone", click, 1},
        {"the host's Gain at its top", [&] { setGain(1.0); }, 4},
        {"the host's Gain in the middle", [&] { setGain(0.5); }, 2},
    };
    {
        auto view = TInterfacePtr<IPlugView>::Adopt(controller->createView(kEditorViewType));
        ASSERT_TRUE(view);
        ASSERT_EQ(view->setFrame(frame.Get()), kResultOk);
        ViewRect size{};
        ASSERT_EQ(view->getSize(&size), kResultOk);
        EXPECT_EQ(size.getWidth(), kWidth);
        EXPECT_EQ(size.getHeight(), SkinHeight(2));
        XResizeWindow(m_display, parent, static_cast<unsigned>(size.getWidth()), static_cast<unsigned>(size.getHeight()));
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)), kPlatformTypeX11EmbedWindowID), kResultOk);
        runLoop->RunUntil([] { return false; }, 300);
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            const int resizes = frame->GetResizeCount();
            const int height = SkinHeight(step.items);
            step.act();
            EXPECT_TRUE(runLoop->RunUntil([&] { return frame->GetResizeCount() > resizes && frame->GetLastSize().getHeight() == height; }, TestSupport::kHangLimitMs))
                << "the frame was last asked for " << frame->GetLastSize().getWidth() << " x " << frame->GetLastSize().getHeight();
            EXPECT_EQ(frame->GetLastSize().getWidth(), kWidth);
            runLoop->RunUntil([] { return false; }, 200);
            EXPECT_EQ(frame->GetResizeCount(), resizes + 1) << "one change, one request: the items come and go in one pass";
            ASSERT_EQ(view->getSize(&size), kResultOk);
            EXPECT_EQ(size.getWidth(), kWidth);
            EXPECT_EQ(size.getHeight(), height);
            int width = 0, shown = 0;
            const bool sized = runLoop->RunUntil([&] { return EmbeddedSize(parent, width, shown) && width == kWidth && shown == height; }, TestSupport::kHangLimitMs);
            EXPECT_TRUE(sized) << "the editor's window is " << width << " x " << shown;
            if (!sized)
                continue;
            const unsigned long bottom = step.items > 0 ? 0xFF0000ul : 0x203040ul;
            unsigned long seen = 0;
            EXPECT_TRUE(runLoop->RunUntil([&] { return (seen = PixelAt(parent, kWidth / 2, height - 2)) == bottom; }, TestSupport::kHangLimitMs))
                << "the window's bottom shows " << std::hex << seen;
        }
        EXPECT_EQ(askedInHostCall, 0) << "the view asked for a size from inside the host's call";
        EXPECT_EQ(view->removed(), kResultOk);
        view->setFrame(nullptr);
    }
    XDestroyWindow(m_display, parent);
    XSync(m_display, False);
}

} // namespace EditorResizeTesting

#endif
