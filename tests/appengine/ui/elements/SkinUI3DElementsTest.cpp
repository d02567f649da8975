// 3D views and the 3D objects inside them: the view's settings and the objects' shared settings as
// model objects, the placing of the view in the layout, the errors of misplaced elements and the
// levels their ends pop. Headless here; the view's OpenGL side runs under Xvfb below.

#include "appengine/FakeScriptEngine.h"
#include "appengine/ui/ControlSkinTestSupport.h"
#include "appengine/ui/widget/GUISkinWidget.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "core/containers/NamedAttributes.h"
#include "gui/widgets/NativeWidget.h"
#include "gui/windows/WindowTable.h"
#include "gui/WindowTestSupport.h"
#include "gui/opengl/DataObjects3D.h"
#include "gui/opengl/GLX11TestSupport.h"
#include "platform/windowing/WindowMessages.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace SkinUI3DElementsTest {

using namespace Corvel;
using ControlSkinTest::CControlSkin;

// A skin of one 3D view "v" holding the content, beside a red widget, with the identifiers given
// made for the test whether or not the skin uses them.
bool LoadView(CControlSkin& skin, const std::string& view, const std::vector<const char*>& ids)
{
    for (const char* id : ids)
        skin.widget.AddRequiredObject(id);
    return skin.Load(R"(<SKIN><ROW>)" + view + R"(<WIDGET width="10" height="10" background_color="#FF0000"/></ROW></SKIN>)");
}

TEST(SkinUI3DElements, ViewPublishesItsViewpointWithinItsRanges)
{
    CControlSkin skin;
    ASSERT_TRUE(LoadView(skin, R"(<VIEW_3D id="v" width="60" height="40" transform.ry="30" transform.tx.max="3" x_ratio="0.5"/>)",
                         {"v.transform.rx", "v.transform.ry", "v.transform.tx", "v.transform.tz", "v.x_ratio", "v.vendor"}))
        << skin.Log();
    EXPECT_DOUBLE_EQ(skin.Value("v.transform.tz"), -2.0); // the scene starts 2 units away
    EXPECT_NEAR(skin.Value("v.transform.ry"), 30.0, 1e-4);
    EXPECT_DOUBLE_EQ(skin.Value("v.x_ratio"), 0.5);

    skin.Param("v.transform.rx")->SetValue(90.0);
    EXPECT_DOUBLE_EQ(skin.Value("v.transform.rx"), 90.0);

    // Writes stay within the descriptor's range, which the skin may change for the moves.
    EXPECT_DOUBLE_EQ(skin.ConstParam("v.transform.tx")->GetInfo().GetMax(), 3.0);
    skin.Param("v.transform.tx")->SetValue(8.0);
    EXPECT_DOUBLE_EQ(skin.Value("v.transform.tx"), 3.0);
    for (const auto& [written, read] : {std::pair{1.0, 0.0}, {-30.0, -20.0}, {-7.5, -7.5}}) {
        skin.Param("v.transform.tz")->SetValue(written);
        EXPECT_DOUBLE_EQ(skin.Value("v.transform.tz"), read) << written;
    }

    // Headless the view has no context: the driver's texts are empty, not missing.
    const auto* vendor = skin.Find<DataModel::Objects::IConstCaptureString>("v.vendor");
    ASSERT_NE(vendor, nullptr);
    EXPECT_STREQ(vendor->GetValue(), "");

    // The view takes its size in the row, and the widget after it keeps its own place.
    const std::string tree = skin.widget.DumpTree();
    EXPECT_NE(tree.find("CGraphicsLightWidget at 60,15 size 10x10"), std::string::npos) << tree;
}

TEST(SkinUI3DElements, ALowerBoundOfTheDistanceComesFromTheSkin)
{
    CControlSkin skin;
    ASSERT_TRUE(LoadView(skin, R"(<VIEW_3D id="v" width="20" height="20" transform.tz="-4" transform.tz.min="-50"/>)",
                         {"v.transform.tz"}))
        << skin.Log();
    EXPECT_DOUBLE_EQ(skin.Value("v.transform.tz"), -4.0);
    skin.Param("v.transform.tz")->SetValue(-30.0);
    EXPECT_DOUBLE_EQ(skin.Value("v.transform.tz"), -30.0);
    skin.Param("v.transform.tz")->SetValue(-80.0);
    EXPECT_DOUBLE_EQ(skin.Value("v.transform.tz"), -50.0);
}

// With "persistent_viewpoint" the user's turns and moves are saved with the skin; the ratios and
// the driver's texts never are.
TEST(SkinUI3DElements, APersistentViewpointIsSavedAndRestored)
{
    for (const bool persistent : {true, false}) {
        CControlSkin skin;
        ASSERT_TRUE(LoadView(skin,
                             std::string(R"(<VIEW_3D id="v" width="20" height="20" persistent_viewpoint=")") +
                                 (persistent ? "true" : "false") + R"("/>)",
                             {"v.transform.ry", "v.transform.tz", "v.x_ratio", "v.vendor"}))
            << skin.Log();
        skin.Param("v.transform.ry")->SetValue(45.0);
        skin.Param("v.transform.tz")->SetValue(-6.0);
        AppEngine::COffscreenSkinWidget::CModelState state;
        ASSERT_TRUE(skin.widget.SaveState(state));
        std::vector<std::string> saved;
        for (const auto& entry : state.GetParams())
            saved.emplace_back(entry.GetName().GetString());
        std::sort(saved.begin(), saved.end());
        // A kept viewpoint is the whole of it, whether or not the skin names each value.
        const std::vector<std::string> expected =
            persistent ? std::vector<std::string>{"v.transform.rx", "v.transform.ry", "v.transform.rz",
                                                  "v.transform.tx", "v.transform.ty", "v.transform.tz"}
                       : std::vector<std::string>{};
        EXPECT_EQ(saved, expected) << persistent;

        skin.Param("v.transform.ry")->SetValue(0.0);
        ASSERT_TRUE(skin.widget.RestoreState(state));
        EXPECT_NEAR(skin.Value("v.transform.ry"), persistent ? 45.0 : 0.0, 1e-4) << persistent;
    }
}

TEST(SkinUI3DElements, ObjectsTakeOpacityVisibilityAndTheirOwnSettings)
{
    CControlSkin skin;
    ASSERT_TRUE(LoadView(skin, R"(<VIEW_3D width="20" height="20">
  <GRID_3D id="half" opacity="0.5" y_position="1.5"/>
  <GRID_3D id="percent" opacity="50%" visible="0"/>
  <GRID_3D id="negative" opacity="-3">
    <COLOR_SURFACE_3D id="wire" draw_style="wireframe"/>
    <COLOR_SURFACE_3D id="solid" draw_style="solid"/>
  </GRID_3D>
  <XY_CURVES_3D id="curve"/>
  <XY_CURVES_3D id="few" positions_count="12"/>
</VIEW_3D>)",
                         {"half.opacity", "half.visible", "percent.opacity", "percent.visible", "negative.opacity",
                          "wire.draw_style", "solid.draw_style", "curve.positions_count", "few.positions_count"}))
        << skin.Log();
    // A percent sign means nothing to 3D objects: "50%" is 50, held to fully opaque.
    EXPECT_DOUBLE_EQ(skin.Value("half.opacity"), 0.5);
    EXPECT_DOUBLE_EQ(skin.Value("percent.opacity"), 1.0);
    EXPECT_DOUBLE_EQ(skin.Value("negative.opacity"), 0.0);
    EXPECT_DOUBLE_EQ(skin.Value("half.visible"), 1.0);
    EXPECT_DOUBLE_EQ(skin.Value("percent.visible"), 0.0);
    skin.Param("percent.visible")->SetValue(1.0);
    EXPECT_DOUBLE_EQ(skin.Value("percent.visible"), 1.0);
    skin.Param("half.opacity")->SetValue(7.0);
    EXPECT_DOUBLE_EQ(skin.Value("half.opacity"), 1.0);

    EXPECT_DOUBLE_EQ(skin.Value("wire.draw_style"), 1.0);
    EXPECT_DOUBLE_EQ(skin.Value("solid.draw_style"), 2.0);
    skin.Param("solid.draw_style")->SetValue(1.0);
    EXPECT_DOUBLE_EQ(skin.Value("solid.draw_style"), 1.0);

    // Counts of positions are the curve's 1024 by default, and no parameter makes more than the
    // object can draw.
    EXPECT_DOUBLE_EQ(skin.Value("curve.positions_count"), 1024.0);
    EXPECT_DOUBLE_EQ(skin.Value("few.positions_count"), 12.0);
    skin.Param("curve.positions_count")->SetValue(2e9);
    EXPECT_DOUBLE_EQ(skin.Value("curve.positions_count"), DataModel::GUIWidgets::kMax3DCurvePositions);
}

TEST(SkinUI3DElements, CountsFromTheSkinAreCapped)
{
    CControlSkin skin;
    ASSERT_TRUE(LoadView(skin, R"(<VIEW_3D width="20" height="20"><XY_CURVES_3D id="c" positions_count="2000000000"/></VIEW_3D>)",
                         {"c.positions_count"}))
        << skin.Log();
    EXPECT_DOUBLE_EQ(skin.Value("c.positions_count"), DataModel::GUIWidgets::kMax3DCurvePositions);
}

// A script engine whose render scripts, when they run, record their code and where the model-view
// matrix puts the origin.
struct CDraw {
    std::string code;
    float x, y, z;
};

class CRenderScript : public Core::ICommand {
public:
    CRenderScript(std::string code, std::vector<CDraw>& draws) : m_code(std::move(code)), m_draws(draws) {}
    void Execute() override
    {
        float m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        m_draws.push_back({m_code, m[12], m[13], m[14]});
    }

private:
    std::string m_code;
    std::vector<CDraw>& m_draws;
};

class CRenderEngine : public AppEngineTest::CAcceptingScriptEngine {
public:
    bool RequireNamespace(const char* name) override
    {
        api = name;
        return true;
    }
    Core::ICommand* CreateScriptCommand(const char* code, const char* name, const char*, int lineOffset, const char*) override
    {
        requests.push_back(api + " " + name + " " + std::to_string(lineOffset));
        // The code comes padded to the column where it is written.
        std::string text(code);
        text.erase(0, text.find_first_not_of(' '));
        return text == "refused" ? nullptr : new CRenderScript(text, draws);
    }
    std::string api;
    std::vector<std::string> requests;
    std::vector<CDraw> draws;
};

struct CRenderEngineFactory : AppEngine::IAppScriptEngineFactory {
    AppEngine::IAppScriptEngine* CreateScriptEngine() override { return new CRenderEngine(); }
};

// The skin UI handler alone on a parser of its own, with a script engine, building into an
// offscreen skin.
struct CScriptedBuild {
    CoreUtilities::CMemMessageLog log;
    AppEngine::COffscreenSkinWidget skin{log};
    AppEngine::CSkinParser parser{&log};
    AppEngine::CSkinUIElementsHandler handler{log, parser, skin};
    CRenderEngineFactory engines;
    CRenderEngine* engine = nullptr;

    explicit CScriptedBuild(const AppEngine::CElementState& state = {})
    {
        handler.SetState(state);
        handler.OpenSkinRoot(Containers::CNamedAttributes(), false);
        handler.GetModelFactory().SetScriptEngineFactory(&engines);
        engine = static_cast<CRenderEngine*>(handler.GetModelFactory().GetScriptEngine());
    }
    void Require(const char* id) { handler.GetModelFactory().AddIdentifiers(id, &handler.GetModelFactory().GetRequiredObjects()); }
};

TEST(SkinUI3DElements, ScriptObjectsCompileTheirRenderScriptWithTheOpenGLInterface)
{
    CScriptedBuild build;
    ASSERT_NE(build.engine, nullptr);
    build.Require("g.Invalidate");
    EXPECT_FALSE(build.parser.ParseString(R"(<VIEW_3D>
<GL_OBJECT_3D id="g" render_script="Draw();" requires="p;q"/>
<GL_OBJECT_3D render_script=""/>
<GL_OBJECT_3D id="r" render_script="refused"/>
</VIEW_3D>)"));
    const std::string log = SkinTest::LogLines(build.log, false);
    EXPECT_NE(log.find("error: render_script attribute is empty"), std::string::npos) << log;
    EXPECT_NE(log.find("error: render_script could not be compiled"), std::string::npos) << log;
    // Named by the id, placed at the element's line (counted from 0), with the OpenGL interface.
    EXPECT_EQ(build.engine->requests, (std::vector<std::string>{"OpenGL g 1", "OpenGL r 3"}));
    AppEngine::CSkinModelFactory& factory = build.handler.GetModelFactory();
    EXPECT_TRUE(factory.GetExposedObjects().IsExposed("p"));
    EXPECT_TRUE(factory.GetExposedObjects().IsExposed("q"));
    const auto* invalidate = AppEngine::GetTypedObject<DataModel::Objects::IConstAction>(
        build.skin.GetModel().GetObjects(), "g.Invalidate", false);
    ASSERT_NE(invalidate, nullptr);
    EXPECT_STREQ(invalidate->GetInfo().GetName(), "Invalidate");
}

// A collection's prototype item compiles no script: its object is still made, and every item gets
// a view whose script compiles.
TEST(SkinUI3DElements, ScriptObjectsRepeatInsideACollection)
{
    CControlSkin skin;
    EXPECT_TRUE(skin.Load(R"(<SKIN><SCRIPT script="void Nothing() {}"/>
<COLLECTION id="rows" count="2"><VIEW_3D width="20" height="20">
  <GL_OBJECT_3D render_script="glBegin(GL_TRIANGLES); glEnd();"/>
</VIEW_3D></COLLECTION></SKIN>)"))
        << skin.Log();
    EXPECT_EQ(skin.Log(false), "");
    // Two views, one under the other.
    EXPECT_EQ(skin.widget.GetSize(), Core::C2DSize(20, 40)) << skin.widget.DumpTree();
}

// Misplaced 3D elements, and a script object without a script engine, fail with their message, and
// each end pops only what its start pushed:
// the widgets after them keep their places in the row.
TEST(SkinUI3DElements, MisplacedElementsFailAndKeepTheLevelsAround)
{
    struct CCase {
        const char* content;
        const char* message;
    } cases[] = {
        {R"(<GRID_3D id="g"/>)", "error: Cannot create 3D Object outside of a 3D Viewer"},
        {R"(<WIDGET width="5" height="5"><GRID_3D/></WIDGET>)", "error: Cannot create 3D Object outside of a 3D Viewer"},
        {R"(<VIEW_3D width="20" height="20"><VIEW_3D width="30" height="30"><GRID_3D/></VIEW_3D></VIEW_3D>)",
         "error: Cannot instantiate a 3D viewer within another"},
        {R"x(<VIEW_3D width="20" height="20"><GL_OBJECT_3D render_script="Draw()"><GRID_3D/></GL_OBJECT_3D></VIEW_3D>)x",
         "error: no script engine available, cannot use script."}, // an error fails the load; the skin stays
    };
    for (const CCase& c : cases) {
        CControlSkin skin;
        const bool loaded =
            skin.Load(std::string(R"(<SKIN><ROW><WIDGET width="10" height="10" background_color="#FF0000"/>)") + c.content +
                      R"(<WIDGET width="10" height="10" background_color="#00FF00"/></ROW>)"
                      R"(<WIDGET width="7" height="7" background_color="#0000FF"/></SKIN>)");
        EXPECT_FALSE(loaded) << c.content << "\n" << skin.Log();
        EXPECT_NE(skin.Log().find(c.message), std::string::npos) << c.content << "\n" << skin.Log();
        const std::string tree = skin.widget.DumpTree();
        // The last widget is the skin's, under the row, not inside anything the 3D element opened.
        EXPECT_NE(tree.find("\n  CGraphicsLightWidget at 0,"), std::string::npos) << tree;
        EXPECT_NE(tree.find(" size 7x7"), std::string::npos) << c.content << "\n" << tree;
    }
}

// ---- on a display ----

class SkinUI3DElementsX11 : public CorvelTest::CGLX11HostTest {
protected:
    // The X windows over the top-level window's, in stacking order.
    std::vector<::Window> ChildXWindows(Platform::WindowHandle top)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(m_display, m_host->GetXWindow(top), &root, &parent, &children, &count);
        std::vector<::Window> windows(children, children + count);
        if (children != nullptr)
            XFree(children);
        return windows;
    }

    // 0xRRGGBB of a pixel of an X window, read through the test's own connection.
    unsigned long Pixel(::Window window, int x, int y)
    {
        XImage* image = XGetImage(m_display, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0xDEADBEEF;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }
};

TEST_F(SkinUI3DElementsX11, AViewShowsInItsCellWithTheDriversTextsAndTurnsWithTheUser)
{
    CoreUtilities::CMemMessageLog log;
    AppEngine::CGUISkinWidget skin(log);
    for (const char* id : {"v.vendor", "v.renderer", "v.version", "v.transform.rx", "v.transform.ry"})
        skin.AddRequiredObject(id);
    ASSERT_TRUE(skin.LoadSkinText(R"(<SKIN><ROW>
  <WIDGET width="10" height="40" background_color="#FF0000"/>
  <VIEW_3D id="v" width="60" height="40"><GRID_3D/></VIEW_3D>
</ROW></SKIN>)",
                                  1.0))
        << SkinTest::LogLines(log, false);
    const Platform::WindowHandle top = CorvelTest::NewTopLevelWindow(70, 40);
    ASSERT_TRUE(m_host->Attach(top));
    ASSERT_TRUE(skin.OpenInWindow(top));
    const AppEngine::IConstAppObjectsDictionary& objects = skin.GetModel().GetObjects();
    const auto* vendor = AppEngine::GetTypedObject<DataModel::Objects::IConstCaptureString>(objects, "v.vendor", true);
    ASSERT_NE(vendor, nullptr);
    if (std::strlen(vendor->GetValue()) == 0) {
        GUI::Windows::DestroyWindow(top);
        GTEST_SKIP() << "3D view tests skipped: no GLX context (Mesa's software renderer is missing)";
    }
    for (const char* id : {"v.renderer", "v.version"})
        EXPECT_STRNE(AppEngine::GetTypedObject<DataModel::Objects::IConstCaptureString>(objects, id, true)->GetValue(), "") << id;

    // The view's own X window covers its cell, right of the red widget.
    const std::vector<::Window> views = ChildXWindows(top);
    ASSERT_EQ(views.size(), 1u);
    CorvelTest::SettleHost(*m_host, 50);
    m_x->Sync();
    XWindowAttributes placed{};
    XGetWindowAttributes(m_display, views[0], &placed);
    EXPECT_EQ(placed.x, 10);
    EXPECT_EQ(placed.y, 0);
    EXPECT_EQ(placed.width, 60);
    EXPECT_EQ(placed.height, 40);
    EXPECT_EQ(placed.map_state, IsViewable);
    EXPECT_EQ(Pixel(views[0], 2, 2), 0x000000u); // the scene's background

    auto* rx = AppEngine::GetTypedObject<DataModel::Objects::ICaptureParam>(objects, "v.transform.rx", true);
    ASSERT_NE(rx, nullptr);
    rx->SetValue(90.0);
    EXPECT_DOUBLE_EQ(rx->GetValue(), 90.0);

    // A drag across the view turns the scene: the model hears it, within one gesture of the skin.
    const auto* ry = AppEngine::GetTypedObject<DataModel::Objects::IConstCaptureParam>(objects, "v.transform.ry", true);
    ASSERT_NE(ry, nullptr);
    rx->SetValue(0.0);
    int heard = 0, gestures = 0;
    ControlSkinTest::CCall count([&] { ++heard; });
    ControlSkinTest::CCall begin([&] { ++gestures; });
    ry->GetValueChangedEventProvider().AddListener(&count);
    skin.GetData().GetCaptures().GetBeginCaptureEventProvider().AddListener(&begin);
    namespace Msg = Platform::Messages;
    GUI::Windows::InjectMouse(top, Msg::kLButtonDown, Core::C2DPoint(40, 20), Platform::MouseFlags::kLeftButton);
    GUI::Windows::InjectMouse(top, Msg::kMouseMove, Core::C2DPoint(55, 20), Platform::MouseFlags::kLeftButton);
    GUI::Windows::InjectMouse(top, Msg::kLButtonUp, Core::C2DPoint(55, 20), 0);
    EXPECT_GT(std::fabs(ry->GetValue()), 5.0);
    EXPECT_GT(heard, 0);
    EXPECT_EQ(gestures, 1);
    EXPECT_FALSE(skin.GetData().GetCaptures().IsCapturing());
    skin.GetData().GetCaptures().GetBeginCaptureEventProvider().RemoveListener(&begin);
    ry->GetValueChangedEventProvider().RemoveListener(&count);

    skin.UnloadSkin();
    m_host->Detach(top);
    GUI::Windows::DestroyWindow(top);
}

// Render scripts run inside the view's drawing, in document order, each in its parent's
// translated frame.
TEST_F(SkinUI3DElementsX11, ScriptObjectsDrawInDocumentOrderInTheirParentsFrame)
{
    const Platform::WindowHandle top = CorvelTest::NewTopLevelWindow(60, 40);
    ASSERT_TRUE(m_host->Attach(top));
    AppEngine::CElementState state;
    state.parent.widget = GUI::CWidgetAdapter::FromHandle(top);
    {
        CScriptedBuild build(state);
        ASSERT_TRUE(build.parser.ParseString(R"(<VIEW_3D width="60" height="40">
  <GL_OBJECT_3D render_script="first" x_position="1"><GL_OBJECT_3D render_script="inner" y_position="2"/></GL_OBJECT_3D>
  <GL_OBJECT_3D render_script="hidden" visible="false"/>
  <GL_OBJECT_3D render_script="second" z_position="3"/>
</VIEW_3D>)"))
            << SkinTest::LogLines(build.log, false);
        ASSERT_TRUE(build.handler.FinishSkin()) << SkinTest::LogLines(build.log, false);
        // The view is made in the top-level window when the skin's open list runs.
        AppEngine::ISkinWidgetOpenList& openList = build.skin.GetOpenList();
        openList.SetEnabled(true);
        ASSERT_TRUE(openList.Execute());
        std::vector<CDraw>& draws = build.engine->draws;
        if (!m_host->RunUntil([&] { return draws.size() >= 3; }, 5000)) {
            build.skin.Unload();
            GUI::Windows::DestroyWindow(top);
            GTEST_SKIP() << "3D view tests skipped: the view drew nothing (no GLX context)";
        }
        ASSERT_GE(draws.size(), 3u); // a later paint draws the same again
        // The scene sits 2 units away; each object adds its position to its parent's.
        const CDraw expected[] = {{"first", 1, 0, -2}, {"inner", 1, 2, -2}, {"second", 0, 0, 1}};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(draws[i].code, expected[i].code);
            EXPECT_NEAR(draws[i].x, expected[i].x, 1e-5) << expected[i].code;
            EXPECT_NEAR(draws[i].y, expected[i].y, 1e-5) << expected[i].code;
            EXPECT_NEAR(draws[i].z, expected[i].z, 1e-5) << expected[i].code;
        }
        // The skin lets go of its views before the host lets go of the window.
        build.skin.Unload();
        m_host->Detach(top);
    }
    GUI::Windows::DestroyWindow(top);
}

} // namespace SkinUI3DElementsTest
