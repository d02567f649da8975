// The editor window on the window table without a display: it opens the editor in a window of the
// editor's size, follows the editor's own resizing, idles it, titles it, closes the old editor in
// its window before it makes the next, comes back where it was (inside the screen), and passes keys
// on to the skin without letting a skin that sends them back loop.

#include "FakePluginEditor.h"

#include "audio/pluginhost/windows/PluginEditorWindow.h"
#include "gui/WindowTestSupport.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Corvel;
using Audio::PluginHost::CPluginEditorWindow;
using EditorWindowTesting::CFakeEditor;
namespace W = GUI::Windows;
namespace M = Platform::Messages;

std::uint32_t EditorWindowPixel(Platform::WindowHandle top, int x, int y)
{
    W::ProcessMessages();
    cairo_surface_t* buffer = W::GetBackBuffer(top);
    if (buffer == nullptr)
        return 0;
    cairo_surface_flush(buffer);
    const unsigned char* row = cairo_image_surface_get_data(buffer) + y * cairo_image_surface_get_stride(buffer);
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, row + x * 4, 4);
    return pixel & 0xFFFFFFu;
}

void SnapshotEditorWindow(Platform::WindowHandle top, const char* name)
{
    W::ProcessMessages();
    if (const char* folder = std::getenv("CORVEL_TEST_SNAPSHOTS"); folder != nullptr && *folder != '\0')
        W::WriteSnapshot(top, (std::string(folder) + "/" + name + ".png").c_str());
}

class PluginEditorWindow : public testing::Test {
protected:
    std::vector<std::string> log;
    Audio::DSP::CFilterProductInfo product{"Tests", "Delay"};
};

TEST_F(PluginEditorWindow, OpensTheEditorInAWindowOfItsSizeAndTitlesIt)
{
    CFakeEditor editor("A", 320, 200, log);
    const Platform::WindowHandle owner = CorvelTest::NewTopLevelWindow(500, 400);
    CPluginEditorWindow window;
    window.SetTitlePrefix("Slot 1: ");
    window.Show(true);
    ASSERT_TRUE(window.SetEditor(&editor, &product, owner));

    const Platform::WindowHandle handle = window.GetHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(editor.GetParent(), handle);
    EXPECT_EQ(W::GetOwner(handle), owner);
    EXPECT_TRUE(W::IsWindowVisible(handle));
    EXPECT_EQ(window.GetClientSize(), Core::C2DSize(320, 200));
    EXPECT_STREQ(window.GetTitle(), "Slot 1: Delay");
    // Neither resizable by the user nor a pop-up; it has a close box.
    EXPECT_EQ(W::GetStyle(handle) & W::Styles::kThickFrame, 0u);
    EXPECT_EQ(W::GetStyle(handle) & W::Styles::kPopup, 0u);
    EXPECT_EQ(W::GetClassStyle(handle) & W::ClassStyles::kNoClose, 0u);
    // The editor fills it.
    EXPECT_EQ(EditorWindowPixel(handle, 160, 100), 0xC82828u);
    EXPECT_EQ(EditorWindowPixel(handle, 319, 199), 0xC82828u);
    SnapshotEditorWindow(handle, "plugin-editor-window");

    // A new prefix shows at once, also while the window is hidden; the same one changes nothing.
    window.Show(false);
    window.SetTitlePrefix("Slot 2: ");
    EXPECT_STREQ(window.GetTitle(), "Slot 2: Delay");
    window.SetTitlePrefix("Slot 2: ");
    EXPECT_STREQ(window.GetTitle(), "Slot 2: Delay");

    // Without product information the plug-in is called so.
    ASSERT_TRUE(window.SetEditor(&editor, nullptr, owner));
    EXPECT_STREQ(window.GetTitle(), "Slot 2: Plug-In");
    EXPECT_FALSE(W::IsWindowVisible(window.GetHandle())) << "a hidden window stays hidden";
    window.Destroy();
    W::DestroyWindow(owner);
}

TEST_F(PluginEditorWindow, FollowsAnEditorThatResizesItselfAndIdlesIt)
{
    CFakeEditor editor("A", 300, 180, log);
    CPluginEditorWindow window;
    ASSERT_TRUE(window.SetEditor(&editor, &product, nullptr));
    editor.Resize(420, 260);
    EXPECT_EQ(window.GetClientSize(), Core::C2DSize(420, 260));
    EXPECT_EQ(EditorWindowPixel(window.GetHandle(), 410, 250), 0xC82828u);

    EXPECT_TRUE(CorvelTest::PumpUntil([&] { return editor.idles >= 3; }, TestSupport::kHangLimitMs));
    window.Destroy();
    EXPECT_EQ(log.back(), "close A in its window");
    EXPECT_EQ(W::GetNextTimerDelay(), -1) << "the idle timer went with the window";
}

TEST_F(PluginEditorWindow, ClosesTheOldEditorInItsWindowBeforeTheNextWindowIsMade)
{
    CFakeEditor first("A", 200, 100, log);
    CFakeEditor second("B", 250, 150, log);
    CPluginEditorWindow window;
    ASSERT_TRUE(window.SetEditor(&first, &product, nullptr));
    const Platform::WindowHandle firstWindow = window.GetHandle();
    ASSERT_TRUE(window.SetEditor(&second, &product, nullptr));
    EXPECT_EQ(log, (std::vector<std::string>{"open A", "close A in its window", "open B"}));
    EXPECT_FALSE(W::IsWindow(firstWindow));
    EXPECT_EQ(second.GetParent(), window.GetHandle());
    EXPECT_EQ(window.GetClientSize(), Core::C2DSize(250, 150));

    // No editor: the open one closes and nothing is made.
    EXPECT_FALSE(window.SetEditor(nullptr, &product, nullptr));
    EXPECT_EQ(log.back(), "close B in its window");
    EXPECT_EQ(window.GetHandle(), nullptr);
}

TEST_F(PluginEditorWindow, AnEditorThatDoesNotOpenLeavesNoWindow)
{
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown before" : "hidden before");
        CFakeEditor editor("A", 200, 100, log);
        editor.refuse = true;
        CPluginEditorWindow window;
        window.Show(shown);
        EXPECT_FALSE(window.SetEditor(&editor, &product, nullptr));
        EXPECT_EQ(window.GetHandle(), nullptr);
        EXPECT_EQ(window.IsShown(), shown);
        EXPECT_EQ(W::GetNextTimerDelay(), -1);
    }
}

TEST_F(PluginEditorWindow, ComesBackWhereItWasInsideTheScreen)
{
    CFakeEditor editor("A", 300, 200, log);
    CPluginEditorWindow window;
    ASSERT_TRUE(window.SetEditor(&editor, &product, nullptr));
    // The first time it is centred on the screen (1920 x 1080 without a display).
    EXPECT_EQ(window.GetPosition(), Core::C2DPoint((1920 - 300) / 2, (1080 - 200) / 2));

    struct SCase {
        Core::C2DPoint movedTo;
        Core::C2DPoint expected;
    };
    const SCase cases[] = {
        {{120, 140}, {120, 140}},
        {{1800, 1000}, {1920 - 300, 1080 - 200}}, // moved partly off the screen: back inside
        {{-50, -30}, {0, 0}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.movedTo.x << "," << c.movedTo.y);
        // As the user or the window manager moves it.
        W::MoveWindow(window.GetHandle(), Core::C2DRectangle(c.movedTo, window.GetSize()));
        window.Destroy();
        ASSERT_TRUE(window.SetEditor(&editor, &product, nullptr));
        EXPECT_EQ(window.GetPosition(), c.expected);
    }
}

// The skin's window: it counts the keys it gets and, as a skin may, sends each back to the editor.
Platform::WindowHandle g_keyEchoTarget = nullptr;
int g_keyDowns = 0;
int g_keyUps = 0;

Platform::MessageResult KeyEchoProcedure(Platform::WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                         Platform::MessageLParam lParam)
{
    if (message == M::kKeyDown || message == M::kKeyUp) {
        ++(message == M::kKeyDown ? g_keyDowns : g_keyUps);
        return W::SendMessage(g_keyEchoTarget, message, wParam, lParam);
    }
    return W::DefaultWindowProcedure(window, message, wParam, lParam);
}

TEST_F(PluginEditorWindow, PassesKeysToTheSkinAtMostTwiceNested)
{
    const Platform::WindowHandle skin =
        W::CreateWindow(CorvelTest::TestWindowClass("CorvelTest::KeyEchoSkin", &KeyEchoProcedure), W::Styles::kVisible,
                        Core::C2DRectangle(0, 0, 200, 100), nullptr, nullptr);
    CFakeEditor editor("A", 200, 100, log);
    CPluginEditorWindow window(GUI::CWidgetAdapter::FromHandle(skin));
    ASSERT_TRUE(window.SetEditor(&editor, &product, skin));
    g_keyEchoTarget = window.GetHandle();
    g_keyDowns = g_keyUps = 0;
    W::SetFocus(window.GetHandle());
    W::InjectKey(M::kKeyDown, 'A');
    W::InjectKey(M::kKeyUp, 'A');
    W::ProcessMessages();
    EXPECT_EQ(g_keyDowns, 2);
    EXPECT_EQ(g_keyUps, 2);
    // Each key again: the counters are back at 0 after each pass.
    W::InjectKey(M::kKeyDown, 'B');
    W::ProcessMessages();
    EXPECT_EQ(g_keyDowns, 4);
    window.Destroy();
    W::DestroyWindow(skin);
}

TEST_F(PluginEditorWindow, OpenGoesToTheWindowOfTheSkinWidget)
{
    const Platform::WindowHandle skinTop = CorvelTest::NewTopLevelWindow(300, 200);
    static constexpr std::uint8_t kGrey[3] = {90, 90, 90};
    EditorWindowTesting::CColouredWidget skinWidget(kGrey);
    skinWidget.SetSize(Core::C2DSize(100, 50));
    ASSERT_TRUE(skinWidget.CreateInWidget(*GUI::CWidgetAdapter::FromHandle(skinTop)));
    CFakeEditor editor("A", 200, 100, log);
    CPluginEditorWindow window(&skinWidget);
    window.Open(&editor, &product, &skinWidget);
    ASSERT_NE(window.GetHandle(), nullptr);
    EXPECT_EQ(W::GetOwner(window.GetHandle()), skinTop);

    // A widget in no window: the open editor closes and nothing more happens.
    EditorWindowTesting::CColouredWidget loose(kGrey);
    window.Open(&editor, &product, &loose);
    EXPECT_EQ(window.GetHandle(), nullptr);
    EXPECT_EQ(log.back(), "close A in its window");
    skinWidget.Destroy();
    W::DestroyWindow(skinTop);
}

} // namespace
