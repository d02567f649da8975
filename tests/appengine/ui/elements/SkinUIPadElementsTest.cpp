// Pad and XY elements loaded into a skin widget as the headless renderer loads them: the pads'
// bindings follow and set their parameters, their input settings, the XY curves graph's drawing
// and the values they publish.

#include "appengine/factory/ConnectCommands.h"
#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "graphics/Bitmap.h"
#include "graphics/DeviceBridge.h"
#include "graphics/DrawingUtilities.h"

#include "SkinTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <locale.h>
#include <string>

// Named, so that no other test source of a batched build sees these names.
namespace PadElementsTest {

using namespace Corvel;
using AppEngine::COffscreenSkinWidget;
using Core::C2DPoint;

// Opaque colours with alpha in the top byte, the form in which they are compared with the widget's
// pixels. The comparisons are exact, so a blended edge pixel does not count as red.
constexpr std::uint32_t kRed = 0xFFFF0000u, kBlack = 0xFF000000u;

// The content starts at pixel 0,0 of the widget, so pointer positions in the tests are also
// positions within the first element. The folder and the log are declared before the widget and
// outlive it.
struct CPadSkin {
    // content goes in a ROW at the top left of a black skin, after the parameters a, b and c
    // (0..1, at 0.5), which the model makes whether or not the content uses them.
    explicit CPadSkin(const std::string& content, double scale = 1.0,
                      const std::vector<const char*>& required = {})
    {
        // The picture has to be on disk before the skin is loaded, because elements name it by a
        // path relative to the skin file.
        WriteThumb(folder.Path() / "thumb.png");
        const std::string path = folder.Write(
            "skin.xml", "<SKIN width=\"200\" height=\"110\" background_color=\"#000000\" internal_v_align=\"top\">"
                        "<PARAM id=\"a\" min=\"0\" max=\"1\" default=\"0.5\"/><PARAM id=\"b\" min=\"0\" max=\"1\" default=\"0.5\"/>"
                        "<PARAM id=\"c\" min=\"0\" max=\"1\" default=\"0.5\"/><ROW h_align=\"left\">" +
                            content + "</ROW></SKIN>");
        // Scale and required ids are set before the load, which builds the elements at that scale
        // and decides which objects to make.
        widget.SetScale(scale);
        for (const char* id : {"a", "b", "c"})
            widget.AddRequiredObject(id);
        for (const char* id : required)
            widget.AddRequiredObject(id);
        loaded = widget.LoadFile(path.c_str());
    }

    // A 10 x 10 red square.
    static void WriteThumb(const std::filesystem::path& path)
    {
        // This is a void function of its own because ASSERT_TRUE leaves the enclosing function
        // with a plain return, which a constructor does not allow. Drawing goes through a surface
        // that is flushed before the bitmap is saved, so the file holds the finished red square.
        Graphics::CDIBBitmap image(Core::C2DSize(10, 10), 32);
        std::unique_ptr<Graphics::IDrawSurface> surface(image.CreateDrawSurface());
        const std::uint8_t red[3] = {255, 0, 0};
        Graphics::SetSourceColor(*surface, red, 1.0);
        Graphics::FillRectangle(*surface, Core::C2DRectangle(0, 0, 10, 10));
        surface->Flush();
        ASSERT_TRUE(Graphics::SaveBitmapAsPNG(image, path.string().c_str()));
    }

    DataModel::Objects::ICaptureParam* Param(const char* id)
    {
        return AppEngine::GetTypedObject<DataModel::Objects::ICaptureParam>(widget.GetModel().GetObjects(), id, false);
    }
    // A missing object reads as -1, which lies outside the range of the parameters used here, so a
    // comparison fails with a visible value instead of a crash.
    double Value(const char* id)
    {
        auto* param = AppEngine::GetTypedObject<DataModel::Objects::IConstCaptureParam>(widget.GetModel().GetObjects(), id, false);
        return param ? param->GetValue() : -1.0;
    }
    // The id must name an existing writable parameter; there is no check for null.
    void Set(const char* id, double value) { Param(id)->SetValue(value); }
    std::string Log(bool withInfos = false) const { return SkinTest::LogLines(log, withInfos); }

    SkinTest::CTempSkinFolder folder;
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget{log};
    bool loaded = false;
};

// The last pixel stands for the full value, so 101 pixels make 100 steps: x = 25 gives 0.25 and x
// = 100 gives 1. The 51 rows make 50 steps counted from the bottom: row 50 gives 0 and row 25
// gives 0.5.
TEST(SkinUIPadElements, XYPadSetsXFromTheLeftAndYFromTheBottom)
{
    CPadSkin skin("<XY_PARAM_PAD x_param_id=\"a\" y_param_id=\"b\" width=\"101\" height=\"51\"/>");
    ASSERT_TRUE(skin.loaded) << skin.Log(true);
    skin.widget.MouseMove(C2DPoint(25, 50)); // bottom row, a quarter in
    EXPECT_DOUBLE_EQ(skin.Value("a"), 0.25);
    EXPECT_DOUBLE_EQ(skin.Value("b"), 0.0);
    skin.widget.MouseMove(C2DPoint(100, 25)); // right edge, halfway up
    EXPECT_DOUBLE_EQ(skin.Value("a"), 1.0);
    EXPECT_DOUBLE_EQ(skin.Value("b"), 0.5);
    EXPECT_EQ(skin.Log(), "");

    // Only x: the pointer moves x alone, and no warning.
    CPadSkin xOnly("<XY_PARAM_PAD x_param_id=\"a\" width=\"101\" height=\"51\"/>");
    ASSERT_TRUE(xOnly.loaded) << xOnly.Log(true);
    // b keeps its default 0.5 although the model contains it: a pad moves only the parameters that
    // its attributes name.
    xOnly.widget.MouseMove(C2DPoint(75, 10));
    EXPECT_DOUBLE_EQ(xOnly.Value("a"), 0.75);
    EXPECT_DOUBLE_EQ(xOnly.Value("b"), 0.5);
    EXPECT_EQ(xOnly.Log(), "");
}

TEST(SkinUIPadElements, EachAxisReadsTheSettingsOfItsOwnPrefix)
{
    // y reversed, x in three positions: the pointer at a third of the width and near the bottom.
    CPadSkin skin("<XY_PARAM_PAD x_param_id=\"a\" y_param_id=\"b\" x_positions_count=\"3\" y_reverse=\"true\" "
                  "width=\"101\" height=\"51\"/>");
    ASSERT_TRUE(skin.loaded) << skin.Log(true);
    // x is 40/100 = 0.4, and of the three positions 0, 0.5 and 1 the nearest is 0.5. y is 45/50 =
    // 0.9 counted from the top because of y_reverse; unreversed it would be 0.1. Neither setting
    // touches the other axis.
    skin.widget.MouseMove(C2DPoint(40, 45));
    EXPECT_DOUBLE_EQ(skin.Value("a"), 0.5);
    EXPECT_NEAR(skin.Value("b"), 0.9, 1e-9);
}

TEST(SkinUIPadElements, OneOrCountlessPositionsKeepEveryValueInRange)
{
    // The counts are edge cases: one position leaves no interval to divide by, the largest int
    // overflows if one is added, and a negative count has no meaning as a number of steps.
    for (const char* count : {"1", "2147483647", "-7"}) {
        const std::string positions = std::string(" x_positions_count=\"") + count + "\" y_positions_count=\"" + count +
                                      "\" z_positions_count=\"" + count + "\"";
        CPadSkin skin("<XY_PARAM_PAD x_param_id=\"a\" y_param_id=\"b\" width=\"50\" height=\"50\"" + positions + "/>"
                      "<XYZ_PARAM_SCRATCH_PAD x_param_id=\"a\" y_param_id=\"b\" z_param_id=\"c\" width=\"50\" height=\"50\"" +
                      positions + "/>");
        ASSERT_TRUE(skin.loaded) << count << "\n" << skin.Log(true);
        // The two pads stand side by side, 50 pixels each: x = 30 falls on the first, and the drag
        // and wheel at x = 70 on the second.
        skin.widget.MouseMove(C2DPoint(30, 20));
        skin.widget.Drag(C2DPoint(70, 20), C2DPoint(90, 5));
        skin.widget.Wheel(C2DPoint(70, 20), 3);
        skin.widget.TypeKey(0x26); // up
        for (const char* id : {"a", "b", "c"}) {
            const double value = skin.Value(id);
            // Written as a positive range check so that a NaN fails too: both comparisons are
            // false for it. So does the -1 that stands for a missing parameter.
            EXPECT_TRUE(value >= 0.0 && value <= 1.0) << count << " " << id << " " << value;
        }
    }
}

// The message names the axes that the element knows: x or y for the flat pad, x, y or z for the
// others. The zoom pad and the graph are complete without bindings and stay silent.
TEST(SkinUIPadElements, PadsWithoutAnyParameterWarnButStillLoad)
{
    const struct {
        const char* element;
        const char* warning; // null: silent
    } cases[] = {
        {"XY_PARAM_PAD", "warning: XY_PARAM_PAD, not connected to any parameter (x or y)\n"},
        {"XYZ_PARAM_CLICK_PAD", "warning: XYZ_PARAM_CLICK_PAD, not connected to any parameter (x, y or z)\n"},
        {"XYZ_IMAGE_PARAM_JOYSTICK", "warning: XYZ_IMAGE_PARAM_JOYSTICK, not connected to any parameter (x, y or z)\n"},
        {"XYZ_PARAM_SCRATCH_PAD", "warning: XYZ_PARAM_SCRATCH_PAD, not connected to any parameter (x, y or z)\n"},
        {"XY_ZOOM_SELECT_PAD", nullptr},
        {"XY_CURVES_GRAPH", nullptr},
    };
    for (const auto& c : cases) {
        CPadSkin skin(std::string("<") + c.element + " width=\"50\" height=\"50\"/>");
        EXPECT_TRUE(skin.loaded) << c.element << "\n" << skin.Log(true);
        // The whole log is compared, so an extra warning fails the case as well. The null pointer
        // is replaced by an empty text because a string cannot be compared with null.
        EXPECT_EQ(skin.Log(), c.warning ? c.warning : "") << c.element;
        // Pointer input reaches no parameter.
        skin.widget.Click(C2DPoint(10, 10));
        skin.widget.Drag(C2DPoint(10, 10), C2DPoint(40, 40));
        EXPECT_DOUBLE_EQ(skin.Value("a"), 0.5) << c.element;
    }
}

// With margins of 5 the track runs from 5 to 105. At 0.5 the centre is at 55 and the 10-pixel
// thumb starts at 50; at 0 it starts at 0. Vertically the value grows upwards, so 0 puts the
// thumb's top at 100.
TEST(SkinUIPadElements, JoystickThumbFollowsItsParametersAndADragSetsThem)
{
    CPadSkin skin("<XYZ_IMAGE_PARAM_JOYSTICK x_param_id=\"a\" y_param_id=\"b\" thumb_image=\"thumb.png\" "
                  "margin=\"5\" width=\"110\" height=\"110\"/>");
    ASSERT_TRUE(skin.loaded) << skin.Log(true);
    EXPECT_EQ(skin.Log(), "");
    // Track of 100 pixels between the margins; the thumb's centre sits on the positions.
    const auto thumbAt = [&](int left, int top) {
        // Two opposite corners must be red and the pixels just left and right of the thumb must
        // not, which pins the position to the pixel.
        return skin.widget.GetPixel(left, top) == kRed && skin.widget.GetPixel(left + 9, top + 9) == kRed &&
               skin.widget.GetPixel(left - 1, top) != kRed && skin.widget.GetPixel(left + 10, top + 9) != kRed;
    };
    EXPECT_TRUE(thumbAt(50, 50));
    skin.Set("a", 0.0);
    skin.Set("b", 0.0);
    EXPECT_TRUE(thumbAt(0, 100)); // bottom left
    skin.Set("a", 1.0);
    skin.Set("b", 1.0);
    EXPECT_TRUE(thumbAt(100, 0)); // top right

    skin.Set("a", 0.5);
    skin.Set("b", 0.5);
    // The drag moves 25 pixels right and 10 up on a 100-pixel track: 0.5 + 0.25 and 0.5 + 0.1. The
    // thumb's centre ends at 80,45 under the pointer, so its top left corner is at 75,40.
    skin.widget.Drag(C2DPoint(55, 55), C2DPoint(80, 45));
    EXPECT_DOUBLE_EQ(skin.Value("a"), 0.75);
    EXPECT_DOUBLE_EQ(skin.Value("b"), 0.6);
    EXPECT_TRUE(thumbAt(75, 40));
}

TEST(SkinUIPadElements, JoystickMarginsAndPicturesScaleButItsThumbBoxDoesNot)
{
    // Scale 2: a 220-pixel widget, margins of 10 and a 20-pixel thumb picture; the thumb box
    // stays 20 pixels wide as written.
    CPadSkin skin("<XYZ_IMAGE_PARAM_JOYSTICK x_param_id=\"a\" y_param_id=\"b\" thumb_image=\"thumb.png\" margin=\"5\" "
                  "thumb_width=\"20\" width=\"110\" height=\"110\"/>",
                  2.0);
    // The track runs from 10 to 210. With both parameters at 1 the centre is at 210,10, and at x =
    // 0 it is at 10,10, so the thumb covers columns 0 to 19. The pixel next to each end shows that
    // it is no wider.
    ASSERT_TRUE(skin.loaded) << skin.Log(true);
    skin.Set("a", 1.0);
    skin.Set("b", 1.0);
    // Centre on the track's end at 210: the thumb covers 200..219.
    EXPECT_EQ(skin.widget.GetPixel(200, 0), kRed);
    EXPECT_EQ(skin.widget.GetPixel(219, 19), kRed);
    EXPECT_NE(skin.widget.GetPixel(199, 10), kRed);
    skin.Set("a", 0.0);
    EXPECT_EQ(skin.widget.GetPixel(0, 10), kRed);
    EXPECT_EQ(skin.widget.GetPixel(19, 10), kRed);
    EXPECT_NE(skin.widget.GetPixel(20, 10), kRed);
}

TEST(SkinUIPadElements, JoystickAxisSwitchedOffStaysPutAndZWithoutParameterTakesNoWheel)
{
    CPadSkin skin("<XYZ_IMAGE_PARAM_JOYSTICK x_param_id=\"a\" y_param_id=\"b\" x_enabled=\"false\" "
                  "thumb_image=\"thumb.png\" margin=\"5\" width=\"110\" height=\"110\"/>");
    ASSERT_TRUE(skin.loaded) << skin.Log(true);
    // The same drag as with both axes enabled: y moves to 0.6, while the 25 pixels to the right
    // are ignored.
    skin.widget.Drag(C2DPoint(55, 55), C2DPoint(80, 45));
    EXPECT_DOUBLE_EQ(skin.Value("a"), 0.5);
    EXPECT_DOUBLE_EQ(skin.Value("b"), 0.6);
    // The wheel turns over the thumb, but no z parameter is named, so c keeps its default even
    // though the model holds it.
    skin.widget.Wheel(C2DPoint(55, 45), 3);
    EXPECT_DOUBLE_EQ(skin.Value("c"), 0.5);
}

TEST(SkinUIPadElements, ClickPadJumpsToThePointAndItsWheelFollowsReverseMouseWheel)
{
    // Only the exact "true" turns the wheel around.
    const struct {
        const char* reverse;
        double after; // c after one notch up
    } cases[] = {{"", 0.525}, {" reverse_mouse_wheel=\"true\"", 0.475}, {" reverse_mouse_wheel=\"1\"", 0.525}};
    for (const auto& c : cases) {
        CPadSkin skin(std::string("<XYZ_PARAM_CLICK_PAD x_param_id=\"a\" y_param_id=\"b\" z_param_id=\"c\" "
                                  "width=\"100\" height=\"100\"") + c.reverse + "/>");
        ASSERT_TRUE(skin.loaded) << skin.Log(true);
        // Unlike the XY pad, this one divides by its full size: 20/100 = 0.2 from the left, and
        // (100 - 80)/100 = 0.2 from the bottom.
        skin.widget.Click(C2DPoint(20, 80));
        EXPECT_DOUBLE_EQ(skin.Value("a"), 0.2) << c.reverse;
        EXPECT_DOUBLE_EQ(skin.Value("b"), 0.2) << c.reverse;
        skin.widget.Wheel(C2DPoint(20, 80), 1);
        // One notch is worth 0.025, a fortieth of the range, and the attribute changes only its
        // sign. The value "1" is not read as true, so it behaves like a missing attribute.
        EXPECT_NEAR(skin.Value("c"), c.after, 1e-9) << c.reverse;
    }
}

// Dragging is relative: the distance is divided by the pixel range and added to the current value.
// That is why a parameter is set to 0 before each drag whose result is checked.
TEST(SkinUIPadElements, ScratchPadPixelRangeIsScaledAndPublished)
{
    // 100 skin units at scale 2: a 100-pixel drag is half the range.
    CPadSkin skin("<XYZ_PARAM_SCRATCH_PAD id=\"pad\" x_param_id=\"a\" y_param_id=\"b\" x_pixel_range=\"100\" "
                  "x_pixel_range.max=\"1000\" width=\"100\" height=\"50\"/>",
                  2.0, {"pad.x_pixel_range", "pad.y_pixel_range"});
    ASSERT_TRUE(skin.loaded) << skin.Log(true);
    skin.Set("a", 0.0);
    skin.widget.Drag(C2DPoint(10, 50), C2DPoint(110, 50));
    EXPECT_DOUBLE_EQ(skin.Value("a"), 0.5);
    // y keeps the controls' own 40 pixels: 10 up is a quarter.
    skin.Set("b", 0.0);
    skin.widget.Drag(C2DPoint(10, 50), C2DPoint(10, 40));
    EXPECT_DOUBLE_EQ(skin.Value("b"), 0.25);

    // Only a range the element sets is published, with its descriptor attributes.
    EXPECT_DOUBLE_EQ(skin.Value("pad.x_pixel_range"), 200.0);
    EXPECT_EQ(skin.widget.GetModel().GetObjects().GetObject("pad.y_pixel_range"), nullptr);
    EXPECT_DOUBLE_EQ(skin.Param("pad.x_pixel_range")->GetInfo().GetMax(), 1000.0);
    // The published parameter is live: the next drag divides by the new range, 100/400 = 0.25.
    skin.Set("pad.x_pixel_range", 400);
    skin.Set("a", 0.0);
    skin.widget.Drag(C2DPoint(10, 50), C2DPoint(110, 50));
    EXPECT_DOUBLE_EQ(skin.Value("a"), 0.25);
}

TEST(SkinUIPadElements, ZoomPadSelectionSetsZoomsAndOffsets)
{
    CPadSkin skin("<PARAM id=\"xz\" min=\"1\" max=\"10\" default=\"1\"/><PARAM id=\"yz\" min=\"1\" max=\"10\" default=\"1\"/>"
                  "<PARAM id=\"xo\" min=\"0\" max=\"1\" default=\"0\"/><PARAM id=\"yo\" min=\"0\" max=\"1\" default=\"0\"/>"
                  "<XY_ZOOM_SELECT_PAD x_zoom_param_id=\"xz\" y_zoom_param_id=\"yz\" x_offset_param_id=\"xo\" "
                  "y_offset_param_id=\"yo\" color=\"#00FF00\" width=\"201\" height=\"101\"/>");
    ASSERT_TRUE(skin.loaded) << skin.Log(true);
    EXPECT_EQ(skin.Log(), "");
    // Columns 50 to 149 are 100 of 201 pixels, a zoom of 2.01; rows 25 to 74 are 50 of 101, a zoom
    // of 2.02. The offset is the share of the room left beside the selection: 50 of the remaining
    // 101 columns is about 0.5. The tolerances leave room for counting one pixel more or less.
    skin.widget.Drag(C2DPoint(50, 25), C2DPoint(149, 74));
    EXPECT_NEAR(skin.Value("xz"), 2.01, 0.02);
    EXPECT_NEAR(skin.Value("yz"), 2.02, 0.02);
    EXPECT_NEAR(skin.Value("xo"), 0.5, 0.01);
    EXPECT_NEAR(skin.Value("yo"), 0.5, 0.01);
    // A right click resets the four.
    skin.widget.Click(C2DPoint(20, 20), true);
    EXPECT_DOUBLE_EQ(skin.Value("xz"), 1.0);
    EXPECT_DOUBLE_EQ(skin.Value("xo"), 0.0);
}

// "t" runs from 0 to 1 and "s" is the same multiplied by parameter a, which the skin around the
// content declares. Changing a therefore changes a curve without reloading.
const char* const kCurves = "<FORMULA_CURVE id=\"t\" formula=\"x\" x_max=\"1\" y_max=\"1\"/>"
                            "<FORMULA_CURVE id=\"s\" formula=\"x*a\" x_max=\"1\" y_max=\"1\"/>";

TEST(SkinUIPadElements, XYCurvesGraphPlotsOneCurveAgainstTheOther)
{
    // x = t, y = t * a: a line from the bottom left whose slope follows a.
    CPadSkin skin(std::string(kCurves) +
                  "<XY_CURVES_GRAPH id=\"g\" x_curve_id=\"t\" y_curve_id=\"s\" graph_style=\"curve\" color=\"#FF0000\" "
                  "anti_alias=\"false\" width=\"101\" height=\"101\"/>",
                  1.0, {"g.graph_style", "g.positions_count", "g.anti_alias"});
    ASSERT_TRUE(skin.loaded) << skin.Log(true);
    // One row of tolerance on either side allows for rounding of the line's position. The graph is
    // drawn without anti-aliasing, so that its pixels are pure red.
    const auto redNear = [&](int x, int y) {
        return skin.widget.GetPixel(x, y - 1) == kRed || skin.widget.GetPixel(x, y) == kRed ||
               skin.widget.GetPixel(x, y + 1) == kRed;
    };
    skin.Set("a", 1.0);
    for (const int x : {10, 50, 90})
        EXPECT_TRUE(redNear(x, 100 - x)) << x;
    skin.Set("a", 0.5);
    // At x = 80 the curve is 0.8 * 0.5 = 0.4 high, which is row 60 of the 100 steps. Row 20 is
    // where the steeper line passed before, so red there would mean that the old drawing was kept.
    EXPECT_TRUE(redNear(80, 60));
    EXPECT_FALSE(redNear(80, 20));

    // The keyword "curve" is published as 1 and the flag as 0. The element sets no
    // positions_count, so 1024 is its default.
    EXPECT_DOUBLE_EQ(skin.Value("g.graph_style"), 1.0);
    EXPECT_DOUBLE_EQ(skin.Value("g.positions_count"), 1024.0);
    EXPECT_DOUBLE_EQ(skin.Value("g.anti_alias"), 0.0);
    skin.Set("g.positions_count", -5); // a count never goes below 0
    EXPECT_DOUBLE_EQ(skin.Value("g.positions_count"), 0.0);
}

TEST(SkinUIPadElements, XYCurvesGraphStyleKeywordsAndScaledLineWidth)
{
    // Only the exact "curve" draws lines: "Curve" draws dots, which leave the gaps between points
    // of a 4-point graph empty.
    for (const char* style : {"curve", "Curve"}) {
        // Four points on 91 pixels fall on columns 0, 30, 60 and 90. Column 15 lies midway between
        // the first two, where a connecting line passes row 75 and separate dots leave nothing.
        CPadSkin skin(std::string(kCurves) + "<XY_CURVES_GRAPH x_curve_id=\"t\" y_curve_id=\"t\" positions_count=\"4\" "
                                             "color=\"#FF0000\" anti_alias=\"false\" width=\"91\" height=\"91\" "
                                             "graph_style=\"" + style + "\"/>");
        ASSERT_TRUE(skin.loaded) << skin.Log(true);
        bool red = false;
        for (int y = 73; y <= 77; ++y)
            red = red || skin.widget.GetPixel(15, y) == kRed;
        // The style is turned into a string so that its characters are compared and not the
        // addresses of two literals.
        EXPECT_EQ(red, std::string(style) == "curve") << style;
    }
    // 1.5 at scale 2: 3 pixels across a horizontal line (y = 0.5 everywhere), read as 1.5 even
    // where the host's locale writes 1,5.
    const locale_t comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    const locale_t previous = comma ? uselocale(comma) : static_cast<locale_t>(nullptr);
    // The graph names curve "u" before it is defined, so references must also resolve forwards.
    CPadSkin wide("<FORMULA_CURVE id=\"h\" formula=\"0.5\" x_max=\"1\" y_max=\"1\"/>"
                  "<XY_CURVES_GRAPH x_curve_id=\"u\" y_curve_id=\"h\" graph_style=\"curve\" color=\"#FF0000\" "
                  "anti_alias=\"false\" line_width=\"1.5\" width=\"50\" height=\"50\"/>"
                  "<FORMULA_CURVE id=\"u\" formula=\"x\" x_max=\"1\" y_max=\"1\"/>",
                  2.0);
    // The thread's old locale comes back before the first assertion, which could leave the test
    // early, and the new one is freed only when it is no longer in use.
    if (comma) {
        uselocale(previous);
        freelocale(comma);
    }
    ASSERT_TRUE(wide.loaded) << wide.Log(true);
    int red = 0;
    // The scan covers all 100 rows of one column, so a second line or a blurred edge would show in
    // the count. Had the width been cut to 1 at the decimal point, the line would be 2 pixels
    // thick.
    for (int y = 0; y < 100; ++y)
        red += wide.widget.GetPixel(50, y) == kRed;
    EXPECT_EQ(red, 3);
}

// An attribute that names a missing object is fatal, unlike one that is left out, which at most
// warns. Two messages are expected: one with file, line and the unknown id, and one saying that
// the whole load failed.
TEST(SkinUIPadElements, ACurveOrParameterThatDoesNotExistFailsTheLoad)
{
    for (const char* content : {"<XY_PARAM_PAD x_param_id=\"nope\" width=\"20\" height=\"20\"/>",
                                "<XY_CURVES_GRAPH x_curve_id=\"nope\" width=\"20\" height=\"20\"/>"}) {
        CPadSkin skin(content);
        EXPECT_FALSE(skin.loaded) << content;
        const std::string log = skin.Log();
        EXPECT_NE(log.find("error: skin.xml:1: nope: Unknown identifier (object does not exist)."), std::string::npos) << log;
        EXPECT_NE(log.find("error: Fatal error: skin loading failed"), std::string::npos) << log;
    }
}

} // namespace PadElementsTest
