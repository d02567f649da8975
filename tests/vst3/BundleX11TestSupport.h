#pragma once

// The editor of the built bundle on a private Xvfb with room for the whole editor and for a host's
// window away from the screen's corner; DISPLAY names it while each test runs. A test may show a
// copy of the bundle with a skin of its own.

#include "gui/X11HostTestSupport.h"
#include "support/CommandOutput.h"
#include "vst3/BundleCopyTestSupport.h"
#include "vst3/interfaces/IEditController.h"
#include "vst3/interfaces/IPlugView.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#if defined(CORVEL_BUNDLE_DIR)

namespace BundleCopyTesting {

class CBundleX11Test : public CorvelTest::CXDisplayTest {
protected:
    static void SetUpTestSuite() { s_server = new CorvelTest::CXvfbServer("1024x768x24"); }
    void SetUp() override
    {
        CXDisplayTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_displayVariable.emplace(s_server->GetDisplayName().c_str());
    }
    void TearDown() override
    {
        m_displayVariable.reset();
        m_bundle.reset();
        CXDisplayTest::TearDown();
    }

    void CopyBundle(const std::string& name, const char* skin)
    {
        m_bundle.emplace(CORVEL_BUNDLE_DIR, name);
        std::ofstream(m_bundle->Skin()) << skin;
    }
    // A command's output on the test's display.
    std::string X(const std::string& command) const
    {
        return CorvelTest::CommandOutput("DISPLAY=" + s_server->GetDisplayName() + " " + command + " 2>/dev/null");
    }

    // The window of ours that the host's window holds, and its size.
    bool EmbeddedSize(unsigned long parent, int& width, int& height)
    {
        const std::vector<unsigned long> children = ChildrenOf(parent);
        if (children.size() != 1)
            return false;
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned w = 0, h = 0, border = 0, depth = 0;
        if (XGetGeometry(m_display, children.front(), &root, &x, &y, &w, &h, &border, &depth) == 0)
            return false;
        width = static_cast<int>(w);
        height = static_cast<int>(h);
        return true;
    }

    // The colour (0xRRGGBB) at a point of a window, as the screen shows it.
    unsigned long PixelAt(unsigned long window, int x, int y)
    {
        XImage* image = XGetImage(m_display, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0xFFFFFFFFul;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFFul;
        XDestroyImage(image);
        return pixel;
    }

    // The controller's editor on frame, attached to the X window parent; null, with the failure,
    // when it does not open.
    static CorvelExt::VST3Interfaces::TInterfacePtr<CorvelExt::VST3Interfaces::IPlugView>
    AttachEditor(CorvelExt::VST3Interfaces::IEditController* controller, CorvelExt::VST3Interfaces::IPlugFrame* frame,
                 unsigned long parent)
    {
        using namespace CorvelExt::VST3Interfaces;
        auto view = TInterfacePtr<IPlugView>::Adopt(controller->createView(kEditorViewType));
        if (!view || view->setFrame(frame) != kResultOk ||
            view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)), kPlatformTypeX11EmbedWindowID) != kResultOk) {
            ADD_FAILURE() << "the editor did not open";
            return {};
        }
        return view;
    }

    std::optional<CBundleCopy> m_bundle;
    std::optional<CorvelTest::CScopedDisplayVariable> m_displayVariable;
};

} // namespace BundleCopyTesting

#endif
