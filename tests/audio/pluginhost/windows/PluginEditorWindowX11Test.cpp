// The editor window as a real X window under a private Xvfb: a hosted plug-in's own editor
// (Debian's ZamDelay, as VST3 and as VST2) embeds in it and shows in the X tree, its title names the
// plug-in, and the window comes back where the user moved it, inside the screen the X server
// reports. Skipped without Xvfb (and the hosted editors without zam-plugins or dpf-plugins-vst).

#include "FakePluginEditor.h"

#include "audio/pluginhost/vst2/DebianVST2Plugins.h"
#include "audio/pluginhost/vst2/VST2PluginAdapter.h"
#include "audio/pluginhost/vst3/VST3PluginAdapter.h"
#include "audio/pluginhost/vst3/ZamPlugins.h"
#include "audio/pluginhost/windows/PluginEditorWindow.h"
#include "core/desktop/Desktop.h"
#include "gui/X11HostTestSupport.h"
#include "gui/x11/X11DesktopServices.h"
#include "support/HangLimit.h"
#include "support/OpenGLDrivers.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Corvel;
using Audio::PluginHost::CPluginEditorWindow;
namespace EW = GUI::Windows;
namespace Zam = CorvelTest::ZamPlugins;

// A dpf plug-in of Debian's with an editor of its own.
constexpr const char* kZamDelayVST2 = "/usr/lib/vst/ZamDelay-vst.so";

std::string HexWindowId(unsigned long window)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

class PluginEditorWindowX11 : public CorvelTest::CX11HostTest {
protected:
    void SetUp() override
    {
        CX11HostTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Hosted editors open their own connection to the display of the environment.
        m_displayVariable = std::make_unique<CorvelTest::CScopedDisplayVariable>(s_server->GetDisplayName().c_str());
        m_desktop = std::make_unique<GUI::CX11DesktopServices>(*m_x, *m_host);
        m_previousDesktop = System::SetDesktopServices(m_desktop.get());
    }
    void TearDown() override
    {
        if (m_desktop) {
            System::SetDesktopServices(m_previousDesktop);
            m_desktop.reset();
        }
        m_displayVariable.reset();
        CX11HostTest::TearDown();
    }

    // Whether the window shows a picture (more than one colour) where it lies on the screen.
    bool ShowsAPicture(unsigned long window)
    {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(m_display, window, &attributes) == 0)
            return false;
        XImage* image = XGetImage(m_display, window, 0, 0, std::min(attributes.width, 320), std::min(attributes.height, 240),
                                  AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;
        bool picture = false;
        const unsigned long first = XGetPixel(image, 0, 0);
        for (int y = 0; y < image->height && !picture; ++y)
            for (int x = 0; x < image->width && !picture; ++x)
                picture = XGetPixel(image, x, y) != first;
        XDestroyImage(image);
        return picture;
    }
    // Where the X server has the window, on the screen.
    Core::C2DPoint XPosition(unsigned long window)
    {
        XWindowAttributes attributes{};
        ::Window child = 0;
        int x = 0;
        int y = 0;
        if (XGetWindowAttributes(m_display, window, &attributes) == 0 ||
            !XTranslateCoordinates(m_display, window, attributes.root, 0, 0, &x, &y, &child))
            return Core::C2DPoint(-1, -1);
        return Core::C2DPoint(x, y);
    }

    void CheckHostedEditorShows(Audio::Plugin::IAudioPlugin& plugin, const char* snapshot);

    std::unique_ptr<CorvelTest::CScopedDisplayVariable> m_displayVariable;
    std::unique_ptr<GUI::CX11DesktopServices> m_desktop;
    System::IDesktopServices* m_previousDesktop = nullptr;
};

// A hosted plug-in's own editor shows in the window, embedded the way its format embeds, and goes
// with the window.
void PluginEditorWindowX11::CheckHostedEditorShows(Audio::Plugin::IAudioPlugin& plugin, const char* snapshot)
{
    CorvelTest::PreloadOpenGLDrivers(m_display);
    Audio::Plugin::IPluginEditor* editor = plugin.GetEditor();
    ASSERT_NE(editor, nullptr);
    CPluginEditorWindow window;
    window.SetTitlePrefix("Host / ");
    window.Show(true);
    ASSERT_TRUE(window.SetEditor(editor, &plugin.GetProductInfo(), nullptr));
    m_host->Pump();
    const unsigned long ours = m_host->GetXWindow(window.GetHandle());
    ASSERT_NE(ours, 0u);
    EXPECT_EQ(window.GetClientSize(), editor->GetSize());

    // The plug-in's window lies below ours (directly for VST2, in a window of ours for VST3).
    ASSERT_TRUE(EW::RunMessagesUntil([&] { return !ChildrenOf(ours).empty(); }, TestSupport::kHangLimitMs));
    EXPECT_TRUE(EW::RunMessagesUntil([&] { return ShowsAPicture(ours); }, TestSupport::kHangLimitMs)) << "the editor draws nothing";
    const std::string tree = Run("xwininfo -root -tree");
    EXPECT_NE(tree.find(HexWindowId(ours)), std::string::npos) << tree;
    EXPECT_NE(tree.find(HexWindowId(ChildrenOf(ours)[0])), std::string::npos) << tree;
    EXPECT_NE(Run("xprop -id " + std::to_string(ours) + " WM_NAME").find("Host / " + std::string(plugin.GetProductInfo().GetName())),
              std::string::npos);
    if (const char* folder = std::getenv("CORVEL_TEST_SNAPSHOTS"); folder != nullptr && *folder != '\0')
        Run("import -window " + std::to_string(ours) + " " + folder + "/" + snapshot + ".png");

    // Closing it takes the editor and the X windows away.
    window.Destroy();
    m_host->Pump();
    EXPECT_EQ(Run("xwininfo -root -tree").find(HexWindowId(ours)), std::string::npos);
    EXPECT_EQ(EW::CountWatchedDescriptors(), 0u);
}

TEST_F(PluginEditorWindowX11, AHostedVST3EditorShowsInIt)
{
    const std::string bundle = Zam::Bundle("ZamDelay");
    if (bundle.empty())
        GTEST_SKIP() << Zam::kMissingMessage;
    std::string error;
    auto plugin = Audio::VST3Host::CVST3PluginAdapter::Load(bundle, Zam::FirstAudioClass(bundle), error);
    ASSERT_TRUE(plugin) << error;
    CheckHostedEditorShows(*plugin, "plugin-editor-window-vst3");
}

TEST_F(PluginEditorWindowX11, AHostedVST2EditorShowsInIt)
{
    const std::string module = CorvelTest::DebianVST2::Installed(kZamDelayVST2);
    if (module.empty())
        GTEST_SKIP() << CorvelTest::DebianVST2::MissingMessage(kZamDelayVST2);
    std::string error;
    auto plugin = Audio::VSTHost::CVST2PluginAdapter::Load(module, 0, error);
    ASSERT_TRUE(plugin) << error;
    CheckHostedEditorShows(*plugin, "plugin-editor-window-vst2");
}

TEST_F(PluginEditorWindowX11, ComesBackWhereTheUserMovedItInsideTheScreen)
{
    int screenWidth = 0;
    int screenHeight = 0;
    m_x->GetScreenSize(screenWidth, screenHeight);
    std::vector<std::string> log;
    EditorWindowTesting::CFakeEditor editor("A", 100, 80, log);
    CPluginEditorWindow window;
    window.Show(true);
    ASSERT_TRUE(window.SetEditor(&editor, nullptr, nullptr));
    m_host->Pump();

    struct SCase {
        Core::C2DPoint movedTo;
        Core::C2DPoint expected;
    };
    const SCase cases[] = {
        {{150, 100}, {150, 100}},
        {{screenWidth - 50, screenHeight - 40}, {screenWidth - 100, screenHeight - 80}}, // partly off: back inside
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.movedTo.x << "," << c.movedTo.y);
        const unsigned long xWindow = m_host->GetXWindow(window.GetHandle());
        ASSERT_NE(xWindow, 0u);
        // As the user moves it: X tells the window where it went.
        Run("xdotool windowmove " + std::to_string(xWindow) + " " + std::to_string(c.movedTo.x) + " " + std::to_string(c.movedTo.y));
        ASSERT_TRUE(EW::RunMessagesUntil([&] { return window.GetPosition() == c.movedTo; }, TestSupport::kHangLimitMs));
        window.Destroy();
        m_host->Pump();
        ASSERT_TRUE(window.SetEditor(&editor, nullptr, nullptr));
        m_host->Pump();
        m_x->Sync();
        EXPECT_EQ(window.GetPosition(), c.expected);
        EXPECT_EQ(XPosition(m_host->GetXWindow(window.GetHandle())), c.expected);
    }
    window.Destroy();
}

} // namespace
