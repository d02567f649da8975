// Top-level windows of a skin (WINDOW): created when the skin opens, not while it is read; their
// style, title, opacity, visibility, modality and position follow the skin and its model objects;
// they go with the skin. Script-drawn elements keep the levels of the elements around them.

#include "appengine/factory/ConnectCommands.h"
#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "appengine/ui/widget/SkinWindowController.h"
#include "appengine/ui/widget/GUISkinWidget.h"
#include "core/desktop/Desktop.h"
#include "datamodel/values/CaptureObjects.h"
#include "gui/windows/Window.h"
#include "gui/windows/WindowTable.h"
#include "gui/WindowTestSupport.h"

#include <cairo.h>

#include "SkinTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Corvel;
using AppEngine::COffscreenSkinWidget;
namespace W = GUI::Windows;

constexpr std::uint32_t kPixelRed = 0xFFFF0000u, kPixelGreen = 0xFF00FF00u;

// A skin loaded headless whose top-level windows are recorded as they are presented.
struct CWindowSkin {
    explicit CWindowSkin(const std::string& content, std::vector<const char*> ids = {})
    {
        widget.SetWindowPresenter([this](GUI::IWindow& window) { windows.push_back(&window); });
        for (const char* id : ids)
            widget.AddRequiredObject(id);
        loaded = widget.LoadString(("<SKIN width=\"100\" height=\"50\" background_color=\"#00FF00\">" + content + "</SKIN>").c_str());
    }
    DataModel::Objects::ICaptureParam* Param(const char* id)
    {
        return AppEngine::GetTypedObject<DataModel::Objects::ICaptureParam>(widget.GetModel().GetObjects(), id, true);
    }
    GUI::IWindow& Window() { return *windows.at(0); }
    W::WindowHandle Handle() { return Window().GetHandle(); }
    std::uint32_t WindowPixel(int x, int y)
    {
        W::ProcessMessages();
        cairo_surface_t* surface = W::GetBackBuffer(Handle());
        if (!surface)
            return 0;
        cairo_surface_flush(surface);
        return *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                       y * cairo_image_surface_get_stride(surface) + x * 4);
    }
    std::string Log() const { return SkinTest::LogLines(log, false); }

    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget{log};
    std::vector<GUI::IWindow*> windows;
    bool loaded = false;
};

const char* const kRedWindow = R"(<WINDOW id="w" title="Settings" visible="true" h_position="30" v_position="20">
  <WIDGET width="60" height="40" background_color="#FF0000"/>
</WINDOW>)";

TEST(SkinUIWindowElements, AWindowOpensWithTheSkinOutsideItsLayoutAndShowsItsContent)
{
    CWindowSkin skin(std::string("<ROW>") + kRedWindow + "<WIDGET width=\"100\" height=\"50\"/></ROW>");
    ASSERT_TRUE(skin.loaded) << skin.Log();
    ASSERT_EQ(skin.windows.size(), 1u);
    EXPECT_STREQ(skin.Window().GetTitle(), "Settings");
    EXPECT_TRUE(W::IsWindowVisible(skin.Handle()));
    // Owned by the skin's window, at the remembered position, sized to its content.
    EXPECT_NE(W::GetOwner(skin.Handle()), nullptr);
    EXPECT_EQ(skin.Window().GetPosition(), Core::C2DPoint(30, 20));
    EXPECT_EQ(skin.Window().GetClientSize(), Core::C2DSize(60, 40));
    EXPECT_EQ(skin.WindowPixel(30, 20), kPixelRed);
    // The window took no place in the row: the skin's own widget is where the row starts.
    EXPECT_EQ(skin.widget.GetPixel(5, 5), kPixelGreen);
    EXPECT_NE(skin.widget.DumpTree().find("CGraphicsLightWidget at 0,0 size 100x50"), std::string::npos)
        << skin.widget.DumpTree();

    // The window goes with the skin.
    const W::WindowHandle handle = skin.Handle();
    skin.widget.Unload();
    EXPECT_FALSE(W::IsWindow(handle));
}

TEST(SkinUIWindowElements, StyleAttributesGiveTheWindowItsFlags)
{
    const struct {
        const char* attributes;
        std::uint32_t flags;
    } cases[] = {
        {"", 0x37},
        {"borderless=\"1\" enable_titlebar=\"false\"", 0x1F},
        {"enable_close=\"0\" enable_minimize=\"false\" enable_maximize=\"false\" enable_sys_menu=\"0\"", 0x20},
        {"floating=\"true\" enable_resize=\"1\"", 0xF7},
        {"borderless=\"yes\" floating=\"no\"", 0x37}, // only "true" and "1" switch a flag on
    };
    for (const auto& c : cases) {
        CWindowSkin skin(std::string("<WINDOW visible=\"true\" ") + c.attributes + "><WIDGET width=\"10\" height=\"10\"/></WINDOW>");
        ASSERT_TRUE(skin.loaded) << c.attributes << skin.Log();
        ASSERT_EQ(skin.windows.size(), 1u) << c.attributes;
        auto* window = dynamic_cast<GUI::CGenericWindow*>(&skin.Window());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->GetFlags(), c.flags) << c.attributes;
    }
}

TEST(SkinUIWindowElements, ModelObjectsShowHideAndPlaceTheWindow)
{
    CWindowSkin skin(R"(<WINDOW id="w" title="Tools" opacity="40%" visible="false" reset_position_on_close="true">
  <WIDGET width="30" height="20" background_color="#FF0000"/>
</WINDOW>)",
                     {"w.visible", "w.h_position", "w.v_position", "w.title", "w.opacity", "w.modal", "w.content.visible"});
    ASSERT_TRUE(skin.loaded) << skin.Log();
    // Hidden until the model shows it (a window shows with the skin unless "visible" says not).
    ASSERT_EQ(skin.windows.size(), 1u);
    EXPECT_FALSE(W::IsWindowVisible(skin.Handle()));
    auto* visible = skin.Param("w.visible");
    auto* h = skin.Param("w.h_position");
    auto* v = skin.Param("w.v_position");
    ASSERT_TRUE(visible && h && v && skin.Param("w.opacity") && skin.Param("w.modal"));
    EXPECT_NEAR(skin.Param("w.opacity")->GetValue(), 0.4, 1e-6);
    // The content is a widget of its own under the window's id.
    EXPECT_NE(skin.Param("w.content.visible"), nullptr);
    auto* title = AppEngine::GetTypedObject<DataModel::Objects::ICaptureString>(skin.widget.GetModel().GetObjects(), "w.title", true);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title->GetValue(), "Tools");
    title->SetValue("Other");
    EXPECT_STREQ(skin.Window().GetTitle(), "Other");

    int visibleChanges = 0;
    CorvelTest::CFunctionCommand counting([&] { ++visibleChanges; });
    visible->GetValueChangedEventProvider().AddListener(&counting);
    visible->SetValue(1.0);
    EXPECT_TRUE(W::IsWindowVisible(skin.Handle()));
    EXPECT_DOUBLE_EQ(visible->GetValue(), 1.0);
    EXPECT_GE(visibleChanges, 1);

    // A position written while shown moves the window; moving the window is read back.
    h->SetValue(12);
    v->SetValue(7);
    EXPECT_EQ(skin.Window().GetPosition(), Core::C2DPoint(12, 7));
    skin.Window().SetPosition(Core::C2DPoint(25, 15));
    EXPECT_DOUBLE_EQ(h->GetValue(), 25);
    EXPECT_DOUBLE_EQ(v->GetValue(), 15);

    // Closing forgets the position (reset_position_on_close): the next show centres the window.
    visible->SetValue(0.0);
    EXPECT_FALSE(W::IsWindowVisible(skin.Handle()));
    EXPECT_EQ(h->GetValue(), AppEngine::CWindowController::kUnset);
    EXPECT_EQ(v->GetValue(), AppEngine::CWindowController::kUnset);
    visible->SetValue(1.0);
    EXPECT_NE(skin.Window().GetPosition(), Core::C2DPoint(25, 15));
    visible->GetValueChangedEventProvider().RemoveListener(&counting);
}

// Positions from a hostile skin: huge values are held to the screen, a NaN is no position.
TEST(SkinUIWindowElements, AWindowStaysOnTheScreenWhateverPositionTheSkinGives)
{
    CWindowSkin skin(R"(<WINDOW visible="true" h_position="1e300" v_position="nan"><WIDGET width="30" height="20"/></WINDOW>)");
    ASSERT_TRUE(skin.loaded) << skin.Log();
    ASSERT_EQ(skin.windows.size(), 1u);
    const Core::C2DPoint position = skin.Window().GetPosition();
    const Core::C2DRectangle screen = System::GetDesktopServices().GetVirtualScreen();
    EXPECT_GE(position.x, screen.origin.x);
    EXPECT_LE(position.x + 30, screen.GetRight());
    EXPECT_GE(position.y, screen.origin.y);
    EXPECT_LE(position.y + 20, screen.GetBottom());
}

TEST(SkinUIWindowElements, AModalWindowIsModalOnlyWhileShown)
{
    CWindowSkin skin(R"(<WINDOW id="w" modal="true" visible="0"><WIDGET width="30" height="20"/></WINDOW>)", {"w.visible", "w.modal"});
    ASSERT_TRUE(skin.loaded) << skin.Log();
    auto* window = dynamic_cast<GUI::CWindowBase*>(&skin.Window());
    ASSERT_NE(window, nullptr);
    EXPECT_DOUBLE_EQ(skin.Param("w.modal")->GetValue(), 1.0);
    EXPECT_FALSE(window->IsModal());
    skin.Param("w.visible")->SetValue(1.0);
    EXPECT_TRUE(window->IsModal());
    skin.Param("w.visible")->SetValue(0.0);
    EXPECT_FALSE(window->IsModal());
    skin.Param("w.modal")->SetValue(0.0);
    skin.Param("w.visible")->SetValue(1.0);
    EXPECT_FALSE(window->IsModal());
}

// A window whose content is a skin of its own: the skin shows in the window under the content's
// objects, and what the nested skin refers to is published by the including skin.
TEST(SkinUIWindowElements, ASubSkinWindowShowsItsSkinAndPublishesWhatItUses)
{
    SkinTest::CTempSkinFolder folder;
    const std::string sub = folder.Write("sub.xml", R"(<SKIN width="50" height="50" background_color="#FF0000">
  <PARAM id="seen" min="0" max="1" default="0"/><PARAM_LINK from="frame.opacity" to="seen"/>
</SKIN>)");
    CWindowSkin skin("<WIDGET id=\"frame\" width=\"1\" height=\"1\" opacity=\"0.25\"/>"
                     "<VELDRA_WINDOW id=\"w\" title=\"Nested\" visible=\"true\" width=\"50\" height=\"50\" src=\"" +
                         sub + "\"/>",
                     {"w.content.loaded", "w.visible"});
    ASSERT_TRUE(skin.loaded) << skin.Log();
    EXPECT_EQ(skin.Log().find("unknown tag"), std::string::npos) << skin.Log();
    ASSERT_EQ(skin.windows.size(), 1u);
    EXPECT_STREQ(skin.Window().GetTitle(), "Nested");
    EXPECT_TRUE(W::IsWindowVisible(skin.Handle()));
    EXPECT_EQ(skin.Window().GetClientSize(), Core::C2DSize(50, 50));
    EXPECT_EQ(skin.WindowPixel(25, 25), kPixelRed);
    // The window keeps its own objects; the nested skin's are the content's.
    auto* loaded = AppEngine::GetTypedObject<DataModel::Objects::IConstCaptureParam>(skin.widget.GetModel().GetObjects(),
                                                                                     "w.content.loaded", true);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetValue(), 1.0);
    ASSERT_NE(skin.Param("w.visible"), nullptr);
    EXPECT_EQ(skin.Param("w.visible")->GetValue(), 1.0);
    // Published only because the nested skin links it.
    EXPECT_NE(skin.widget.GetModel().GetObjects().GetObject("frame.opacity"), nullptr);

    // The window goes with the skin.
    const W::WindowHandle handle = skin.Handle();
    skin.widget.Unload();
    EXPECT_FALSE(W::IsWindow(handle));
}

// Given no size, the window takes its nested skin's once that skin has loaded (after the window
// opened), and follows it when the skin is reloaded at another size.
TEST(SkinUIWindowElements, ASubSkinWindowWithoutASizeTakesTheSizeOfItsSkin)
{
    SkinTest::CTempSkinFolder folder;
    const std::string red = folder.Write("red.xml", R"(<SKIN width="50" height="50" background_color="#FF0000"/>)");
    const std::string wide = folder.Write("wide.xml", R"(<SKIN width="70" height="20" background_color="#FF0000"/>)");
    CWindowSkin skin("<VELDRA_WINDOW id=\"w\" visible=\"true\" src=\"" + red + "\"/>", {"w.content.src"});
    ASSERT_TRUE(skin.loaded) << skin.Log();
    ASSERT_EQ(skin.windows.size(), 1u);
    EXPECT_EQ(skin.Window().GetClientSize(), Core::C2DSize(50, 50));
    EXPECT_EQ(skin.WindowPixel(25, 25), kPixelRed);

    auto* src = AppEngine::GetTypedObject<DataModel::Objects::ICaptureString>(skin.widget.GetModel().GetObjects(),
                                                                              "w.content.src", true);
    ASSERT_NE(src, nullptr);
    src->SetValue(wide.c_str());
    W::ProcessMessages();
    EXPECT_EQ(skin.Window().GetClientSize(), Core::C2DSize(70, 20));
    EXPECT_EQ(skin.WindowPixel(65, 15), kPixelRed);
}

// A size given on one axis stays; the other follows the nested skin.
TEST(SkinUIWindowElements, ASubSkinWindowKeepsTheAxisItWasGiven)
{
    SkinTest::CTempSkinFolder folder;
    const std::string red = folder.Write("red.xml", R"(<SKIN width="50" height="30" background_color="#FF0000"/>)");
    CWindowSkin skin("<VELDRA_WINDOW visible=\"true\" width=\"80\" src=\"" + red + "\"/>");
    ASSERT_TRUE(skin.loaded) << skin.Log();
    ASSERT_EQ(skin.windows.size(), 1u);
    EXPECT_EQ(skin.Window().GetClientSize(), Core::C2DSize(80, 30));
}

// A nested skin that does not load fails the including skin's load, and tells why.
TEST(SkinUIWindowElements, ASubSkinWindowWhoseSkinIsBrokenFailsTheLoad)
{
    CWindowSkin skin(R"(<VELDRA_WINDOW visible="true" innerVELDRA="&lt;SKIN&gt;&lt;ROW&gt;"/>)");
    EXPECT_FALSE(skin.loaded);
    EXPECT_NE(skin.Log().find("error:"), std::string::npos) << skin.Log();
}

// Script-drawn elements are known: the log says why they show nothing (a 3D object outside a 3D
// view, a canvas whose script does not compile), and the elements after them keep their places
// (their end pops nothing of the parent's).
TEST(SkinUIScriptElements, LogWhyTheyShowNothingAndKeepTheLevelsOfTheElementsAround)
{
    CWindowSkin skin(R"skin(<ROW>
  <WIDGET width="50" height="50" background_color="#FF0000"/>
  <CANVAS render_script="Draw()"/>
  <GL_OBJECT_3D render_script="Draw()"></GL_OBJECT_3D>
  <WIDGET width="50" height="50" background_color="#FF0000"/>
</ROW>
<WIDGET width="10" height="10" background_color="#FF0000"/>)skin");
    const std::string log = SkinTest::LogLines(skin.log, true);
    // The canvas has its engine: its script is compiled, and what does not compile is reported;
    // outside a 3D view the 3D object's script is not even compiled.
    EXPECT_NE(log.find(": Error: No matching symbol 'Draw'"), std::string::npos) << log;
    EXPECT_NE(log.find("error: Cannot create 3D Object outside of a 3D Viewer"), std::string::npos) << log;
    EXPECT_EQ(log.find("unknown tag"), std::string::npos) << log;
    // The widgets are children of the skin's root side by side: the last one did not end up
    // inside the second, and the canvas (of no size) sits between the first two.
    const std::string tree = skin.widget.DumpTree();
    std::size_t children = 0;
    for (std::size_t at = tree.find("\n  C"); at != std::string::npos; at = tree.find("\n  C", at + 1))
        ++children;
    EXPECT_EQ(children, 4u) << tree;
    EXPECT_NE(tree.find("\n  CGraphicsLightWidget at 50,20 size 0x0"), std::string::npos) << tree;
    EXPECT_NE(tree.find("\n  CGraphicsLightWidget at 50,"), std::string::npos) << tree;
    EXPECT_NE(tree.find("size 10x10"), std::string::npos) << tree;
}

} // namespace

namespace {

// Closing the skin (its widget's window goes) destroys the skin's windows; opening it again
// creates them again, with their content.
TEST(SkinUIWindowElements, WindowsCloseAndReopenWithTheSkin)
{
    CoreUtilities::CMemMessageLog log;
    AppEngine::CGUISkinWidget widget(log);
    std::vector<GUI::IWindow*> presented;
    widget.GetData().SetWindowPresenter([&](GUI::IWindow& window) { presented.push_back(&window); });
    ASSERT_TRUE(widget.LoadSkinText((std::string("<SKIN width=\"20\" height=\"20\">") + kRedWindow + "</SKIN>").c_str(), 1.0))
        << SkinTest::LogLines(log, false);
    EXPECT_TRUE(presented.empty()); // nothing opens before the skin does

    for (int opening = 1; opening <= 2; ++opening) {
        const Platform::WindowHandle parent = CorvelTest::NewTopLevelWindow(20, 20);
        ASSERT_TRUE(widget.OpenInWindow(parent));
        ASSERT_EQ(presented.size(), static_cast<std::size_t>(opening));
        const W::WindowHandle window = presented.back()->GetHandle();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(W::IsWindowVisible(window));
        EXPECT_EQ(presented.back()->GetClientSize(), Core::C2DSize(60, 40));
        W::DestroyWindow(parent);
        EXPECT_FALSE(W::IsWindow(window)) << opening;
    }
}

} // namespace
