// A real plug-in's editor (Debian's ZamDelay) hosted under a private Xvfb: it opens inside a
// window of ours, redraws on its run loop served by our loop, follows a size we give it, reports a
// knob turned in it through our component handler to the parameter adapter, and closes with nothing
// left on the loop. Skipped with a message without Xvfb or zam-plugins.

#include "audio/pluginhost/vst3/VST3ComponentHandler.h"
#include "audio/pluginhost/vst3/VST3EditorAdapter.h"
#include "audio/pluginhost/vst3/VST3PluginAdapter.h"
#include "audio/pluginhost/vst3/ZamPlugins.h"
#include "gui/windows/WindowTable.h"
#include "gui/x11/X11WindowHost.h"
#include "platform/windowing/X11Display.h"
#include "support/CommandOutput.h"
#include "support/EventWatch.h"
#include "support/HangLimit.h"
#include "support/OpenGLDrivers.h"
#include "support/XDisplayFixture.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace Corvel::Audio::VST3Host;
using namespace CorvelExt::VST3Interfaces;
namespace W = Corvel::GUI::Windows;
namespace Zam = CorvelTest::ZamPlugins;

namespace {

std::string HexId(unsigned long window)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

Corvel::Platform::MessageResult HostedEditorTestProcedure(Corvel::Platform::WindowHandle window, unsigned message,
                                                          Corvel::Platform::MessageParam wParam,
                                                          Corvel::Platform::MessageLParam lParam)
{
    return W::DefaultWindowProcedure(window, message, wParam, lParam);
}

class VST3HostedZamEditorX11 : public CorvelTest::CXDisplayTest {
protected:
    void SetUp() override
    {
        CXDisplayTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_bundle = Zam::Bundle("ZamDelay");
        if (m_bundle.empty())
            GTEST_SKIP() << Zam::kMissingMessage;
        // The plug-in opens its own connection to the display of the environment.
        m_displayVariable = std::make_unique<CorvelTest::CScopedDisplayVariable>(s_server->GetDisplayName().c_str());
        CorvelTest::PreloadOpenGLDrivers(m_display);
        m_x = std::make_unique<Corvel::Platform::CX11Display>(s_server->GetDisplayName().c_str());
        ASSERT_TRUE(m_x->IsOpen());
        m_host = std::make_unique<Corvel::GUI::CX11WindowHost>(*m_x);
        W::CWindowClass windowClass;
        windowClass.name = "CorvelTest::HostedEditorWindow";
        windowClass.procedure = &HostedEditorTestProcedure;
        W::RegisterWindowClass(windowClass);
        m_window = W::CreateWindow(windowClass.name.c_str(), W::Styles::kVisible, Corvel::Core::C2DRectangle(0, 0, 900, 700),
                                   nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        ASSERT_TRUE(m_host->Attach(m_window));
        m_host->Pump();
    }

    void TearDown() override
    {
        if (m_window != nullptr)
            W::DestroyWindow(m_window);
        if (m_host)
            m_host->Pump();
        m_host.reset();
        m_x.reset();
        m_displayVariable.reset();
        CXDisplayTest::TearDown();
    }


    // A digest of what the window shows where the screen shows it.
    unsigned long long PixelDigest(unsigned long window)
    {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(m_display, window, &attributes) == 0)
            return 0;
        const int width = std::min(attributes.width, 320);
        const int height = std::min(attributes.height, 240);
        XImage* image = XGetImage(m_display, window, 0, 0, width, height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0;
        unsigned long long digest = 1469598103934665603ull;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                digest = (digest ^ XGetPixel(image, x, y)) * 1099511628211ull;
        XDestroyImage(image);
        return digest;
    }

    void XDoTool(const std::string& arguments)
    {
        CorvelTest::CommandOutput("DISPLAY=" + s_server->GetDisplayName() + " xdotool " + arguments);
    }

    std::string m_bundle;
    std::unique_ptr<CorvelTest::CScopedDisplayVariable> m_displayVariable;
    std::unique_ptr<Corvel::Platform::CX11Display> m_x;
    std::unique_ptr<Corvel::GUI::CX11WindowHost> m_host;
    Corvel::Platform::WindowHandle m_window = nullptr;
};

TEST_F(VST3HostedZamEditorX11, OpensInOurWindowRedrawsResizesTakesAnEditAndClosesWithNothingLeft)
{
    Zam::SHostedZam hosted;
    ASSERT_TRUE(Zam::LoadZam(m_bundle, hosted, 48000.0, 512));
    IEditController* controller = hosted.parts->controller.Get();
    CVST3HostParamsAdapter params(controller, hosted.core.get());
    auto handler = TInterfacePtr<CVST3ComponentHandler>::Adopt(CVST3ComponentHandler::Create(&params));
    ASSERT_TRUE(handler->AttachTo(controller));
    auto editor = TInterfacePtr<CVST3EditorAdapter>::Adopt(CVST3EditorAdapter::Create(controller));
    ASSERT_TRUE(editor);

    ASSERT_TRUE(editor->Open(m_window));
    const int width = editor->GetSize().width;
    const int height = editor->GetSize().height;
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
    EXPECT_GT(editor->GetRunLoop().GetHandlerCount() + editor->GetRunLoop().GetTimerCount(), 0u);

    // Our window sits in our top-level X window, the plug-in's in ours.
    const unsigned long ourTopLevel = m_host->GetXWindow(m_window);
    const std::vector<unsigned long> ours = ChildrenOf(ourTopLevel);
    ASSERT_EQ(ours.size(), 1u);
    const unsigned long container = ours[0];
    ASSERT_TRUE(W::RunMessagesUntil([&] { return !ChildrenOf(container).empty(); }, TestSupport::kHangLimitMs));
    const unsigned long plugins = ChildrenOf(container)[0];
    const std::string tree = CorvelTest::CommandOutput("DISPLAY=" + s_server->GetDisplayName() + " xwininfo -root -tree");
    EXPECT_NE(tree.find(HexId(container)), std::string::npos) << tree;
    EXPECT_NE(tree.find(HexId(plugins)), std::string::npos) << tree;
    const std::string children = CorvelTest::CommandOutput("DISPLAY=" + s_server->GetDisplayName() + " xwininfo -children -id " + HexId(container));
    EXPECT_NE(children.find("1 child:"), std::string::npos) << children;

    // It draws on its own run loop, which ours serves: a parameter changed from our side shows.
    W::RunMessagesUntil([] { return false; }, 300);
    const unsigned long long before = PixelDigest(container);
    CVST3HostParamAdapter* feedback = nullptr;
    for (int i = 0; i < params.GetCount(); ++i)
        if (std::string(params.GetAdapter(i)->GetInfo().GetName()) == "Time")
            feedback = params.GetAdapter(i);
    ASSERT_NE(feedback, nullptr);
    feedback->SetValue(feedback->GetValue() < 500.0 ? 2000.0 : 100.0);
    EXPECT_TRUE(W::RunMessagesUntil([&] { return PixelDigest(container) != before; }, TestSupport::kHangLimitMs));

    // A knob turned in the plug-in's editor reaches our parameters through the handler.
    std::vector<std::unique_ptr<TestSupport::CWatch>> watches;
    auto edits = [&] {
        int count = 0;
        for (const auto& watch : watches)
            count += watch->Count();
        return count;
    };
    for (int i = 0; i < params.GetCount(); ++i)
        watches.push_back(std::make_unique<TestSupport::CWatch>(params.GetAdapter(i)->GetValueChangedEventProvider()));
    bool edited = false;
    for (int y = 40; y < std::min(height, 240) && !edited; y += 40)
        for (int x = 40; x < std::min(width, 320) && !edited; x += 40) {
            XDoTool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1 mousemove " +
                    std::to_string(x) + " " + std::to_string(y - 30) + " mouseup 1");
            edited = W::RunMessagesUntil([&] { return edits() > 0; }, 150);
        }
    // A busy machine may tell the turn only after the last drag.
    edited = edited || W::RunMessagesUntil([&] { return edits() > 0; }, TestSupport::kHangLimitMs);
    EXPECT_TRUE(edited) << "no knob of the editor answered a drag";

    // A size we give it: our window follows and the view hears it.
    ViewRect bigger{0, 0, width + 40, height + 30};
    EXPECT_EQ(editor->resizeView(editor->GetView(), &bigger), kResultOk);
    m_x->Flush();
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(m_display, container, &attributes), 0);
    EXPECT_EQ(attributes.width, width + 40);
    EXPECT_EQ(attributes.height, height + 30);

    editor->Close();
    EXPECT_EQ(editor->GetRunLoop().GetHandlerCount() + editor->GetRunLoop().GetTimerCount(), 0u);
    EXPECT_EQ(W::CountWatchedDescriptors(), 0u);
    m_host->Pump();
    EXPECT_TRUE(ChildrenOf(ourTopLevel).empty());

    watches.clear();
    editor->Detach();
    handler->Clear();
    params.DetachController();
}

// The plug-in adapter gives the plug-in's own editor; letting the adapter go while the editor is
// open closes the editor first, and nothing is left on the loop or in our window.
TEST_F(VST3HostedZamEditorX11, TheAdapterGivesItsEditorAndClosesItWhenItGoes)
{
    std::string error;
    auto adapter = CVST3PluginAdapter::Load(m_bundle, Zam::FirstAudioClass(m_bundle), error);
    ASSERT_TRUE(adapter) << error;
    Corvel::Audio::Plugin::IPluginEditor* editor = adapter->GetEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(adapter->GetEditor(), editor);
    ASSERT_TRUE(editor->Open(m_window));
    EXPECT_GT(editor->GetSize().width, 0);
    const unsigned long ourTopLevel = m_host->GetXWindow(m_window);
    EXPECT_EQ(ChildrenOf(ourTopLevel).size(), 1u);
    W::RunMessagesUntil([] { return false; }, 200);

    adapter.reset();
    EXPECT_EQ(W::CountWatchedDescriptors(), 0u);
    m_host->Pump();
    EXPECT_TRUE(ChildrenOf(ourTopLevel).empty());
}

} // namespace
