// Plot elements loaded into a skin widget as the headless renderer loads them: what each draws
// from its model objects and attributes, their sizes, the values they publish and their errors.

#include "appengine/factory/ConnectCommands.h"
#include "appengine/ui/widget/OffscreenSkinWidget.h"

#include "SkinTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Named, so that no other test source of a batched build sees these names.
namespace PlotElementsTest {

using namespace Corvel;
using AppEngine::COffscreenSkinWidget;

constexpr std::uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kBlack = 0xFF000000u;

// a (0..1, default 1); g: an integer 0..4 (five positions); c: the curve y = a x over 0..1;
// s: the surface (x + y) / 2 over 0..1.
const char* const kModel = R"(<PARAM id="a" min="0" max="1" default="1"/><PARAM id="g" min="0" max="4" type="integer"/>
<FORMULA_CURVE id="c" formula="x*a" x_max="1" y_max="1"/>
<FORMULA_SURFACE id="s" formula="(x+y)/2" x_max="1" y_max="1" z_max="1"/>)";

std::string ValueText(const DataModel::Objects::ICaptureParam& param, double value)
{
    const DataModel::Objects::IParamValueToText* converter = param.GetInfo().GetValueToText();
    if (!converter)
        return "";
    char* text = nullptr;
    converter->ValueToText(value, &text);
    const std::string result = text ? text : "";
    delete[] text;
    return result;
}

struct CPlotSkin {
    // content goes in a ROW at the top left of a black skin after the model above.
    explicit CPlotSkin(const std::string& content, double scale = 1.0, const std::vector<const char*>& required = {},
                       const std::string& skinAttributes = "")
    {
        widget.SetScale(scale);
        for (const char* id : required)
            widget.AddRequiredObject(id);
        loaded = widget.LoadString(("<SKIN width=\"200\" height=\"110\" background_color=\"#000000\" internal_v_align=\"top\" " +
                                    skinAttributes + ">" + kModel + "<ROW h_align=\"left\">" + content + "</ROW></SKIN>")
                                       .c_str());
    }

    DataModel::Objects::ICaptureParam* Param(const char* id)
    {
        return AppEngine::GetTypedObject<DataModel::Objects::ICaptureParam>(widget.GetModel().GetObjects(), id, false);
    }
    double Value(const char* id)
    {
        auto* param = AppEngine::GetTypedObject<DataModel::Objects::IConstCaptureParam>(widget.GetModel().GetObjects(), id, false);
        return param ? param->GetValue() : -1.0;
    }
    // Whether the pixel or one of its vertical neighbours has the colour (lines fall on either
    // side of a pixel boundary).
    bool Near(int x, int y, std::uint32_t color)
    {
        return widget.GetPixel(x, y - 1) == color || widget.GetPixel(x, y) == color || widget.GetPixel(x, y + 1) == color;
    }
    bool NearColumn(int x, int y, std::uint32_t color)
    {
        return widget.GetPixel(x - 1, y) == color || widget.GetPixel(x, y) == color || widget.GetPixel(x + 1, y) == color;
    }
    // The first column from the left in which a row band holds anything but black.
    int FirstLitColumn(int top, int bottom)
    {
        for (int x = 0; x < widget.GetSize().width; ++x)
            for (int y = top; y < bottom; ++y)
                if (widget.GetPixel(x, y) != kBlack)
                    return x;
        return -1;
    }
    std::string Log(bool withInfos = false) const { return SkinTest::LogLines(log, withInfos); }

    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget{log};
    bool loaded = false;
};

TEST(SkinUIPlotElements, CurveGraphDrawsItsCurveFromAModelValue)
{
    CPlotSkin skin("<CURVE_GRAPH curve_id=\"c\" color=\"#FF0000\" anti_alias=\"false\" width=\"101\" height=\"101\"/>");
    ASSERT_TRUE(skin.loaded) << skin.Log(true);
    EXPECT_EQ(skin.Log(), "");
    for (const int x : {10, 50, 90})
        EXPECT_TRUE(skin.Near(x, 100 - x, kRed)) << x;
    skin.Param("a")->SetValue(0.5);
    EXPECT_TRUE(skin.Near(80, 60, kRed));
    EXPECT_FALSE(skin.Near(80, 20, kRed));

    // Without "color" the curve takes the inherited text colour.
    CPlotSkin inherited("<CURVE_GRAPH curve_id=\"c\" anti_alias=\"false\" width=\"101\" height=\"101\"/>", 1.0, {},
                        "text_color=\"#00FF00\"");
    ASSERT_TRUE(inherited.loaded) << inherited.Log(true);
    EXPECT_TRUE(inherited.Near(50, 50, kGreen));
}

TEST(SkinUIPlotElements, CurveGraphAxesAndSettingsArePublished)
{
    // The axis attributes reach the curve's axes: a zoom of 2 on x doubles the drawn length.
    CPlotSkin skin("<CURVE_GRAPH id=\"graph\" curve_id=\"c\" x_zoom=\"2\" anti_alias=\"false\" width=\"100\" height=\"50\"/>",
                   1.0, {"graph.x_extra_pixels", "graph.y_extra_pixels", "graph.anti_alias"});
    ASSERT_TRUE(skin.loaded) << skin.Log(true);
    EXPECT_DOUBLE_EQ(skin.Value("graph.x_extra_pixels"), 100.0);
    EXPECT_DOUBLE_EQ(skin.Value("graph.y_extra_pixels"), 0.0);
    EXPECT_DOUBLE_EQ(skin.Value("graph.anti_alias"), 0.0);
    auto* antiAlias = skin.Param("graph.anti_alias");
    ASSERT_NE(antiAlias, nullptr);
    EXPECT_EQ(ValueText(*antiAlias, 1.0), "On");
    antiAlias->SetValue(1.0);
    EXPECT_DOUBLE_EQ(skin.Value("graph.anti_alias"), 1.0);
}

TEST(SkinUIPlotElements, GridDrawsTheLinesOfTheAxesItIsGiven)
{
    // Five positions over 100 pixels: lines about 25 pixels apart; the origin lines on the
    // left and bottom edges take "color" unless "origin_color" is given.
    const struct {
        const char* axes;
        bool vertical;
        bool horizontal;
        const char* warning;
    } cases[] = {
        {"x_param_info_id=\"g\" y_param_info_id=\"g\"", true, true, ""},
        {"y_param_info_id=\"g\"", false, true, ""},
        {"x_param_info_id=\"g\"", true, false, ""},
        {"", false, false, "warning: GRID, not connected to any parameter information (x or y)\n"},
    };
    for (const auto& c : cases) {
        CPlotSkin skin(std::string("<GRID ") + c.axes + " color=\"#00FF00\" width=\"100\" height=\"100\"/>");
        ASSERT_TRUE(skin.loaded) << c.axes << "\n" << skin.Log(true);
        EXPECT_EQ(skin.Log(), c.warning) << c.axes;
        EXPECT_EQ(skin.NearColumn(50, 10, kGreen), c.vertical) << c.axes;
        EXPECT_EQ(skin.Near(10, 50, kGreen), c.horizontal) << c.axes;
        EXPECT_EQ(skin.widget.GetPixel(37, 37), kBlack) << c.axes;
    }
    CPlotSkin origin("<GRID x_param_info_id=\"g\" y_param_info_id=\"g\" color=\"#00FF00\" origin_color=\"#FF0000\" "
                     "width=\"100\" height=\"100\"/>");
    ASSERT_TRUE(origin.loaded) << origin.Log(true);
    EXPECT_EQ(origin.widget.GetPixel(0, 50), kRed);
    EXPECT_TRUE(origin.NearColumn(50, 10, kGreen));
}

TEST(SkinUIPlotElements, OriginLinesDefaultToTheGridColourOrToTheTextColourOfACurveGrid)
{
    CPlotSkin skin("<GRID x_param_info_id=\"g\" y_param_info_id=\"g\" color=\"#00FF00\" width=\"100\" height=\"100\"/>"
                   "<CURVE_GRID curve_id=\"c\" x_positions_count=\"5\" y_positions_count=\"5\" color=\"#00FF00\" "
                   "width=\"100\" height=\"100\"/>",
                   1.0, {}, "text_color=\"#0000FF\"");
    ASSERT_TRUE(skin.loaded) << skin.Log(true);
    EXPECT_EQ(skin.widget.GetPixel(0, 50), kGreen);   // the grid's left edge
    EXPECT_EQ(skin.widget.GetPixel(100, 50), kBlue);  // the curve grid's left edge
    EXPECT_TRUE(skin.NearColumn(150, 10, kGreen));    // its main lines
}

TEST(SkinUIPlotElements, GridSubdivisionCountsArePublishedWithTheirDescriptorAttributes)
{
    CPlotSkin skin("<GRID id=\"grid\" x_param_info_id=\"g\" color=\"#00FF00\" subdiv_color=\"#FF0000\" "
                   "x_subdiv_count.max=\"8\" width=\"100\" height=\"100\"/>",
                   1.0, {"grid.x_subdiv_count", "grid.y_subdiv_count"});
    ASSERT_TRUE(skin.loaded) << skin.Log(true);
    auto* count = skin.Param("grid.x_subdiv_count");
    ASSERT_NE(count, nullptr);
    EXPECT_DOUBLE_EQ(count->GetInfo().GetMax(), 8.0);
    EXPECT_DOUBLE_EQ(skin.Param("grid.y_subdiv_count")->GetInfo().GetMax(), 2147483647.0);
    EXPECT_FALSE(skin.NearColumn(37, 10, kRed));
    count->SetValue(1); // one line halfway between main lines
    EXPECT_TRUE(skin.NearColumn(37, 10, kRed));
}

TEST(SkinUIPlotElements, ColourScaleAndSurfaceMapRunFromTheLowToTheHighColour)
{
    CPlotSkin skin("<COLOR_SCALE param_info_id=\"a\" width=\"50\" height=\"100\"/>"
                   "<COLOR_SCALE param_info_id=\"a\" orientation=\"vertical\" low_color=\"#FF0000\" high_color=\"#FF0000\" "
                   "width=\"50\" height=\"100\"/>"
                   "<SURFACE_COLORMAP_2DPLOT surface_id=\"s\" width=\"100\" height=\"100\"/>");
    ASSERT_TRUE(skin.loaded) << skin.Log(true);
    const auto grey = [&](int x, int y) { return static_cast<int>(skin.widget.GetPixel(x, y) & 0xFF); };
    EXPECT_LE(grey(0, 50), 10);  // black at the low end
    EXPECT_GE(grey(49, 50), 245); // white at the high end
    EXPECT_EQ(skin.widget.GetPixel(75, 50), kRed);
    // The surface: black at its origin, white at the far corner, grey in between.
    EXPECT_LE(grey(100, 99), 10);
    EXPECT_GE(grey(199, 0), 245);
    EXPECT_NEAR(grey(100, 0), 127, 10);
}

TEST(SkinUIPlotElements, RulerMarginsAreScaledButCurveScaleMarginsArePixels)
{
    // The first label (0) starts at the margin.
    const struct {
        const char* element;
        double scale;
        int shift; // pixels between margin 0 and margin 20
    } cases[] = {
        {"<RULER param_info_id=\"g\" width=\"100\" h_margin=\"%\"/>", 1.0, 20},
        {"<RULER param_info_id=\"g\" width=\"100\" margin=\"%\"/>", 2.0, 40},
        {"<CURVE_XSCALE curve_id=\"c\" x_positions_count=\"5\" width=\"100\" height=\"20\" h_margin=\"%\"/>", 2.0, 20},
    };
    for (const auto& c : cases) {
        int first[2];
        for (int i = 0; i < 2; ++i) {
            std::string element = c.element;
            element.replace(element.find('%'), 1, i == 0 ? "0" : "20");
            CPlotSkin skin(element, c.scale, {}, "text_color=\"#FFFFFF\"");
            ASSERT_TRUE(skin.loaded) << element << "\n" << skin.Log(true);
            first[i] = skin.FirstLitColumn(0, static_cast<int>(20 * c.scale));
        }
        EXPECT_GE(first[0], 0) << c.element;
        EXPECT_EQ(first[1] - first[0], c.shift) << c.element;
    }
}

TEST(SkinUIPlotElements, PlotSizesComeFromTheElementOrTheLayout)
{
    // Without a size a plot has none of its own; a relative one takes the layout's.
    CPlotSkin skin("<LAYER_STACK><WIDGET width=\"80\" height=\"40\"/><CURVE_GRAPH curve_id=\"c\"/>"
                   "<GRID width=\"100%\" height=\"100%\"/></LAYER_STACK>"
                   "<RULER param_info_id=\"g\" width=\"60\"/><RULER param_info_id=\"g\" width=\"60\" height=\"30\"/>");
    ASSERT_TRUE(skin.loaded) << skin.Log(true);
    const std::string tree = skin.widget.DumpTree();
    // The place and size of the widget whose dump line begins with start.
    const auto box = [&](const char* start) {
        int values[4] = {-1, -1, -1, -1};
        const std::size_t line = tree.find(start);
        const std::size_t at = tree.find(" at ", line);
        if (line != std::string::npos)
            std::sscanf(tree.c_str() + at, " at %d,%d size %dx%d", &values[0], &values[1], &values[2], &values[3]);
        return std::vector<int>(values, values + 4);
    };
    EXPECT_EQ(box("CGUICurveViewer"), (std::vector<int>{40, 20, 0, 0})) << tree;
    EXPECT_EQ(box("CGUIGrid"), (std::vector<int>{0, 0, 80, 40})) << tree;
    // A ruler without height is one label high; with one it is that high.
    const std::vector<int> label = box("CGUIRuler");
    EXPECT_EQ(label[2], 60) << tree;
    EXPECT_GT(label[3], 5) << tree;
    EXPECT_LT(label[3], 30) << tree;
    EXPECT_EQ(box("CGUIRuler at 140,").back(), 30) << tree;
}

TEST(SkinUIPlotElements, OneOrCountlessPositionsAndHostileSizesDrawNothingWrong)
{
    for (const char* count : {"1", "2147483647"}) {
        const std::string xy = std::string(" x_positions_count=\"") + count + "\" y_positions_count=\"" + count + "\"";
        CPlotSkin skin("<GRID x_param_info_id=\"g\" y_param_info_id=\"g\"" + xy + " color=\"#00FF00\" width=\"40\" height=\"40\" "
                       "x_subdiv_count=\"2147483647\" line_width=\"1e300\"/>"
                       "<CURVE_GRAPH curve_id=\"c\"" + xy + " sample_rate=\"nan\" line_width=\"inf\" width=\"40\" height=\"40\"/>"
                       "<RULER param_info_id=\"g\" positions_count=\"" + count + "\" margin=\"99999999\" width=\"40\"/>"
                       "<CURVE_YSCALE curve_id=\"c\"" + xy + " width=\"40\" height=\"40\"/>"
                       "<SURFACE_COLORMAP_2DPLOT surface_id=\"s\"" + xy + " width=\"40\" height=\"40\"/>"
                       "<COLOR_SCALE param_info_id=\"g\" positions_count=\"" + count + "\" width=\"99999999\" height=\"-5\"/>",
                       2.0);
        ASSERT_TRUE(skin.loaded) << count << "\n" << skin.Log(true);
        skin.widget.Redraw();
        EXPECT_EQ(skin.widget.GetSize(), Core::C2DSize(400, 220)) << count;
    }
}

TEST(SkinUIPlotElements, CurveOverTimeMapPublishesItsPausedFlag)
{
    CPlotSkin skin("<CURVE_OVER_TIME_COLOR_MAP id=\"map\" curve_id=\"c\" paused=\"true\" width=\"100\" height=\"40\"/>", 1.0,
                   {"map.paused"});
    ASSERT_TRUE(skin.loaded) << skin.Log(true);
    auto* paused = skin.Param("map.paused");
    ASSERT_NE(paused, nullptr);
    EXPECT_DOUBLE_EQ(paused->GetValue(), 1.0);
    EXPECT_EQ(ValueText(*paused, 0.0), "running");
    paused->SetValue(0.0);
    EXPECT_DOUBLE_EQ(skin.Value("map.paused"), 0.0);
}

TEST(SkinUIPlotElements, AnIdentifierThatNamesNothingFailsTheLoadAndKeepsTheWidget)
{
    for (const char* content : {"<CURVE_GRAPH curve_id=\"nope\" width=\"20\" height=\"20\"/>",
                                "<SURFACE_COLORMAP_2DPLOT surface_id=\"nope\" width=\"20\" height=\"20\"/>",
                                "<GRID x_param_info_id=\"nope\" width=\"20\" height=\"20\"/>",
                                "<RULER param_info_id=\"nope\" width=\"20\"/>",
                                "<CURVE_YSCALE curve_id=\"nope\" width=\"20\" height=\"20\"/>"}) {
        CPlotSkin skin(content);
        EXPECT_FALSE(skin.loaded) << content;
        const std::string log = skin.Log();
        EXPECT_NE(log.find("error: <skin text>:3: nope: Unknown identifier (object does not exist)."), std::string::npos) << log;
        EXPECT_NE(log.find("error: Fatal error: skin loading failed"), std::string::npos) << log;
        EXPECT_NE(skin.widget.DumpTree().find(" at 0,0 size 20x"), std::string::npos) << skin.widget.DumpTree();
    }
}

} // namespace PlotElementsTest
