// The skin-drawn About window: what its skin reads of the product, its title, the window following
// the skin's size, and its closing from the skin's "CloseWindow" (after the message that ran it)
// and from Escape (at once); a skin that does not load leaves the window uncreated.

#include "appengine/factory/ConnectCommands.h"
#include "appengine/ui/widget/GUISkinAboutDialog.h"
#include "gui/windows/WindowTable.h"
#include "gui/WindowTestSupport.h"
#include "platform/windowing/WindowMessages.h"

#include "SkinTestSupport.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <string>

namespace {

using namespace Corvel;
using AppEngine::CGUISkinAboutDialog;
namespace W = GUI::Windows;

// The defines as strings of the model, a close button at the left, half way down.
const char* const kAboutSkin = R"(<SKIN width="220" height="120" background_color="#204060">
  <STRING id="name" default="$SOFTWARE_NAME$"/>
  <STRING id="version" default="$SOFTWARE_VERSION$"/>
  <STRING id="copyright" default="$SOFTWARE_COPYRIGHT$"/>
  <STRING id="comment" default="$SOFTWARE_COMMENT$"/>
  <STRING id="skin" default="$SKIN_NAME$"/>
  <REQUIRED_OBJECTS object_ids="name;version;copyright;comment;skin"/>
  <INVISIBLE_ACTION_BUTTON action_id="CloseWindow" width="60" height="20" h_align="left" v_align="top"/>
</SKIN>)";

// A lookup that finds no string object gives "<missing>", which no case expects. An absent object
// therefore can't pass for a string that is there but empty, as the version is in the "name only"
// case.
std::string Text(CGUISkinAboutDialog& dialog, const char* id)
{
    const auto* value = AppEngine::GetTypedObject<DataModel::Objects::IConstCaptureString>(
        dialog.GetSkinWidget().GetModel().GetObjects(), id, true);
    return value ? Core::OrEmpty(value->GetValue()) : "<missing>";
}

// Reads one pixel from the window's back buffer. The queue is served first so that pending
// painting lands in the buffer, and the row offset uses the surface's stride, which may exceed
// width * 4. Without a buffer the result is 0, which differs from an opaque colour because its
// alpha is 0 too.
std::uint32_t Pixel(W::WindowHandle window, int x, int y)
{
    W::ProcessMessages();
    cairo_surface_t* surface = W::GetBackBuffer(window);
    if (!surface)
        return 0;
    cairo_surface_flush(surface);
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + x * 4, 4);
    return pixel;
}

// Each test gets a fresh skin file, owner window and log. Dialogs are locals of the test bodies,
// so they are gone before TearDown destroys their owner, and the folder and log outlive them.
class GUISkinAboutDialog : public testing::Test {
protected:
    void SetUp() override
    {
        m_skin = m_folder.Write("about/about.xml", kAboutSkin);
        m_owner = CorvelTest::NewTopLevelWindow(600, 400);
    }
    void TearDown() override { W::DestroyWindow(m_owner); }

    SkinTest::CTempSkinFolder m_folder;
    std::string m_skin;
    W::WindowHandle m_owner = nullptr;
    CoreUtilities::CMemMessageLog m_log;
};

TEST_F(GUISkinAboutDialog, TheSkinReadsTheProductAndTheOpenersDefinesAndTheWindowTakesItsSize)
{
    // The second product has only a name: its title is still "About " plus that name, and the
    // strings for the absent fields must exist and be empty.
    const struct {
        const char* name;
        DataModel::Objects::CProductInfo product;
        std::string title, version, copyright, comment;
    } cases[] = {
        {"full", DataModel::Objects::CProductInfo("Maker", "Tone Shaper", "1.2", "2026 Maker", "Shapes tones."), "About Tone Shaper",
         "1.2", "2026 Maker", "Shapes tones."},
        {"name only", DataModel::Objects::CProductInfo(nullptr, "Bare"), "About Bare", "", "", ""},
    };
    for (const auto& c : cases) {
        CGUISkinAboutDialog dialog(m_skin.c_str(), 1.0, m_log);
        dialog.SetProductInfo(c.product);
        // SKIN_NAME comes from the opener, the other defines from the product. Both are given
        // before Create, because the skin's string defaults are filled from them when it loads.
        dialog.AddDefine("SKIN_NAME", "Night");
        ASSERT_TRUE(dialog.Create(m_owner)) << c.name << "\n" << SkinTest::LogLines(m_log, false);
        EXPECT_STREQ(dialog.GetTitle(), c.title.c_str()) << c.name;
        EXPECT_EQ(Text(dialog, "name"), c.product.GetName()) << c.name;
        EXPECT_EQ(Text(dialog, "version"), c.version) << c.name;
        EXPECT_EQ(Text(dialog, "copyright"), c.copyright) << c.name;
        EXPECT_EQ(Text(dialog, "comment"), c.comment) << c.name;
        EXPECT_EQ(Text(dialog, "skin"), "Night") << c.name;
        EXPECT_EQ(dialog.GetClientSize(), Core::C2DSize(220, 120)) << c.name;
        // The point (200, 100) lies near the far corner of the 220x120 skin, clear of the 60 wide
        // button at the left, so only the background can colour it.
        EXPECT_EQ(Pixel(dialog.GetHandle(), 200, 100), 0xFF204060u) << c.name << ": the skin fills the window";
    }
}

TEST_F(GUISkinAboutDialog, ASkinThatChangesItsSizeResizesTheWindow)
{
    CGUISkinAboutDialog dialog(m_skin.c_str(), 1.0, m_log);
    ASSERT_TRUE(dialog.Create(m_owner));
    ASSERT_EQ(dialog.GetClientSize(), Core::C2DSize(220, 120));
    // The load goes straight to the skin widget, past the dialog, so the window has to learn of
    // the new size from the widget.
    ASSERT_TRUE(dialog.GetSkinWidget().LoadSkinText(R"(<SKIN width="300" height="90" background_color="#102030"/>)", 1.0));
    W::ProcessMessages();
    EXPECT_EQ(dialog.GetClientSize(), Core::C2DSize(300, 90));
    // The same text at scale 2 turns 300x90 into 600x180, so nothing but the zoom can cause this
    // resize.
    ASSERT_TRUE(dialog.GetSkinWidget().LoadSkinText(R"(<SKIN width="300" height="90" background_color="#102030"/>)", 2.0));
    W::ProcessMessages();
    EXPECT_EQ(dialog.GetClientSize(), Core::C2DSize(600, 180)) << "a zoom change";
}

TEST_F(GUISkinAboutDialog, CloseWindowClosesAfterTheClickAndEscapeAtOnce)
{
    namespace M = Platform::Messages;
    {
        CGUISkinAboutDialog dialog(m_skin.c_str(), 1.0, m_log);
        ASSERT_TRUE(dialog.Create(m_owner));
        dialog.Show(true);
        const W::WindowHandle window = dialog.GetHandle();
        // At scale 1 this is the middle of the button: half its width of 60 across, and half the
        // skin's height of 120 down.
        const Core::C2DPoint at(30, 60);
        W::InjectMouse(window, M::kMouseMove, at, 0, 0);
        W::InjectMouse(window, M::kLButtonDown, at, Platform::MouseFlags::kLeftButton, 0);
        W::InjectMouse(window, M::kLButtonUp, at, 0, 0);
        EXPECT_TRUE(W::IsWindow(window)) << "not from inside the skin's own handling";
        // The click only asks for the close; the window goes when the queue is served.
        W::ProcessMessages();
        EXPECT_FALSE(W::IsWindow(window));
    }
    {
        CGUISkinAboutDialog dialog(m_skin.c_str(), 1.0, m_log);
        ASSERT_TRUE(dialog.Create(m_owner));
        dialog.Show(true);
        const W::WindowHandle window = dialog.GetHandle();
        // The injected key names no window, so the focus decides who receives it.
        W::SetFocus(window);
        W::InjectKeyPress(Platform::VirtualKeys::kEscape);
        // No messages are processed before this check, which is what tells Escape from the
        // button's later close.
        EXPECT_FALSE(W::IsWindow(window));
    }
}

TEST_F(GUISkinAboutDialog, ASkinThatDoesNotLoadLeavesTheWindowUncreated)
{
    // This file is well-formed XML but refers to a parameter that nothing declares, so it fails in
    // another way than the missing file does.
    const std::string broken = m_folder.Write("broken.xml", "<SKIN><PARAM_TEXT param_id=\"nowhere\"/></SKIN>");
    for (const std::string& path : {m_folder.Path().string() + "/missing.xml", broken}) {
        CGUISkinAboutDialog dialog(path.c_str(), 1.0, m_log);
        EXPECT_FALSE(dialog.Create(m_owner)) << path;
        EXPECT_EQ(dialog.GetHandle(), nullptr) << path;
    }
    EXPECT_NE(SkinTest::LogLines(m_log, false).find("error:"), std::string::npos) << "the loader says why";
}

} // namespace
