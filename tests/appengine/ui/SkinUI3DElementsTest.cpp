// 3D views and the 3D objects inside them: the view's settings and the objects' shared settings as
// model objects, the placing of the view in the layout, the errors of misplaced elements and the
// levels their ends pop. Headless here; the view's OpenGL side runs under Xvfb below.

#include "ControlSkinTestSupport.h"
#include "gui/opengl/DataObjects3D.h"

#include <gtest/gtest.h>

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

// Misplaced 3D elements fail with their message, and each end pops only what its start pushed:
// the widgets after them keep their places in the row.
TEST(SkinUI3DElements, MisplacedElementsFailAndKeepTheLevelsAround)
{
    struct CCase {
        const char* content;
        const char* message;
        bool loads;
    } cases[] = {
        {R"(<GRID_3D id="g"/>)", "error: Cannot create 3D Object outside of a 3D Viewer", false},
        {R"(<WIDGET width="5" height="5"><GRID_3D/></WIDGET>)", "error: Cannot create 3D Object outside of a 3D Viewer", false},
        {R"(<VIEW_3D width="20" height="20"><VIEW_3D width="30" height="30"><GRID_3D/></VIEW_3D></VIEW_3D>)",
         "error: Cannot instantiate a 3D viewer within another", false},
        {R"x(<VIEW_3D width="20" height="20"><GL_OBJECT_3D render_script="Draw()"><GRID_3D/></GL_OBJECT_3D></VIEW_3D>)x",
         "error: no script engine available, cannot use script.", true},
    };
    for (const CCase& c : cases) {
        CControlSkin skin;
        const bool loaded =
            skin.Load(std::string(R"(<SKIN><ROW><WIDGET width="10" height="10" background_color="#FF0000"/>)") + c.content +
                      R"(<WIDGET width="10" height="10" background_color="#00FF00"/></ROW>)"
                      R"(<WIDGET width="7" height="7" background_color="#0000FF"/></SKIN>)");
        EXPECT_EQ(loaded, c.loads) << c.content << "\n" << skin.Log();
        EXPECT_NE(skin.Log().find(c.message), std::string::npos) << c.content << "\n" << skin.Log();
        const std::string tree = skin.widget.DumpTree();
        // The last widget is the skin's, under the row, not inside anything the 3D element opened.
        EXPECT_NE(tree.find("\n  CGraphicsLightWidget at 0,"), std::string::npos) << tree;
        EXPECT_NE(tree.find(" size 7x7"), std::string::npos) << c.content << "\n" << tree;
    }
}

} // namespace SkinUI3DElementsTest
