// The knob, slider and meter elements of a skin: what each shows of its parameter, how the mouse
// and keys move it, and what its attributes change, read from the rendered pixels.

#include "platform/windowing/WindowMessages.h"

#include "appengine/ui/ControlSkinTestSupport.h"

#include <cmath>
#include <string>

// Named, not anonymous: the test program is built in unity batches.
namespace ControlElementsTest {

using namespace Corvel;
using ControlSkinTest::CControlSkin;
using ControlSkinTest::Opaque;
using ControlSkinTest::WriteStrip;

// Each colour stands for one picture or frame, so a single pixel tells which one is on show. Black
// doubles as the background that Skin() sets.
constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00, kCyan = 0x00FFFF,
                        kGrey = 0x808080, kBlack = 0x000000;
const std::vector<std::uint32_t> kFiveFrames = {kRed, kGreen, kBlue, kYellow, kCyan};

// The content at the top left of a black skin of w x h units, with a parameter "gain" at 0.5.
std::string Skin(const std::string& content, int w = 100, int h = 100)
{
    const std::string size = "width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\"";
    return "<SKIN " + size + " background_color=\"#000000\"><PARAM id=\"gain\" min=\"0\" max=\"1\" default=\"0.5\"/>" +
           "<COLUMN " + size + " internal_v_align=\"top\"><ROW h_align=\"left\">" + content + "</ROW></COLUMN></SKIN>";
}

TEST(SkinUIControlElements, FiveFrameKnobShowsItsValueAndATenPixelDragOverPixelRangeTwentyFillsIt)
{
    for (const double scale : {1.0, 2.0}) {
        CControlSkin skin;
        WriteStrip(skin.Folder() / "knob.png", {20, 20}, kFiveFrames);
        ASSERT_TRUE(skin.Load(Skin("<IMAGE_PARAM_KNOB param_id=\"gain\" "
                                   "image=\"knob.png\" images_count=\"5\" pixel_range=\"20\"/>"),
                              scale))
            << skin.Log();
        // Takes skin units and reads the pixel at that point for the current scale: at(25, 10)
        // reads 25,10 at scale 1 and 50,20 at scale 2.
        const auto at = [&](int x, int y) { return skin.widget.GetPixel(int(x * scale), int(y * scale)); };
        EXPECT_EQ(at(10, 10), Opaque(kBlue)) << scale; // 0.5: frame 2 of 0..4
        EXPECT_EQ(at(25, 10), Opaque(kBlack)) << scale; // the knob is one frame wide
        // The pixel range is in skin units: 10 units up is half the range.
        skin.widget.Drag({int(10 * scale), int(15 * scale)}, {int(10 * scale), int(5 * scale)});
        // The drag covers 10 units of a range of 20, so it adds 0.5 to the default of 0.5 and
        // lands on the maximum, where the last frame is shown.
        EXPECT_DOUBLE_EQ(skin.Value("gain"), 1.0) << scale;
        EXPECT_EQ(at(10, 10), Opaque(kCyan)) << scale;
    }
}

TEST(SkinUIControlElements, KnobAttributesChangeItsStripItsDragAndItsKeys)
{
    // Seven frames put the positions 1/6 apart. Over the 60 pixel range a 10 pixel drag is one
    // step, 0.5 + 1/6 = 2/3, and reversed it is 0.5 - 1/6 = 1/3. 20 pixels to the right are two
    // steps, 5/6. The side by side case drags from a point to itself, a press without movement, so
    // it checks the picture and leaves the value alone.
    struct Case {
        const char* name;
        const char* attributes;
        bool horizontalStrip;
        std::pair<Core::C2DPoint, Core::C2DPoint> drag;
        double after;
    } cases[] = {
        {"vertical drag by default", "", false, {{10, 15}, {10, 5}}, 2.0 / 3},                  // +10 of 60 px: snapped
        {"horizontal", "orientation=\"horizontal\"", false, {{5, 10}, {25, 10}}, 5.0 / 6},   // 20 px right
        {"horizontal ignores up", "orientation=\"horizontal\"", false, {{10, 15}, {10, 5}}, 0.5},
        {"frames side by side", "image_orientation=\"horizontal\"", true, {{10, 10}, {10, 10}}, 0.5},
        {"reverse", "reverse=\"true\"", false, {{10, 15}, {10, 5}}, 1.0 / 3},
    };
    for (const Case& c : cases) {
        CControlSkin skin;
        // The last argument stacks the frames downwards when true and puts them side by side when
        // false; it has to agree with image_orientation, or the knob would cut the strip the wrong
        // way. Yellow occurs once, in the middle of the seven: counted from either end it is frame
        // 3, so reverse must not change the first picture.
        WriteStrip(skin.Folder() / "knob.png", {20, 20}, {kRed, kGreen, kBlue, kYellow, kCyan, kGrey, kGreen}, !c.horizontalStrip);
        ASSERT_TRUE(skin.Load(Skin(std::string("<IMAGE_PARAM_KNOB param_id=\"gain\" "
                                               "image=\"knob.png\" images_count=\"7\" ") +
                                   c.attributes + "/>")))
            << c.name << "\n" << skin.Log();
        // The widget keeps the size of the skin, although the strip is 140 pixels long.
        EXPECT_EQ(skin.widget.GetSize(), Core::C2DSize(100, 100));
        // 0.5 of seven frames is frame 3 (yellow), reversed too.
        EXPECT_EQ(skin.widget.GetPixel(10, 10), Opaque(kYellow)) << c.name;
        skin.widget.Drag(c.drag.first, c.drag.second);
        // Thirds and sixths have no exact binary form, so the comparison allows a rounding error.
        EXPECT_NEAR(skin.Value("gain"), c.after, 1e-12) << c.name;
    }
}

TEST(SkinUIControlElements, KnobKeysFollowDefaultKeysEnabled)
{
    // One press of Up moves the knob by one of its four steps, 0.5 to 0.75. With the keys disabled
    // the value must stay at 0.5, which also shows that the click before the key changes nothing
    // by itself.
    for (const bool enabled : {true, false}) {
        CControlSkin skin;
        WriteStrip(skin.Folder() / "knob.png", {20, 20}, kFiveFrames);
        ASSERT_TRUE(skin.Load(Skin(std::string("<IMAGE_PARAM_KNOB param_id=\"gain\" "
                                               "image=\"knob.png\" images_count=\"5\" default_keys_enabled=\"") +
                                   (enabled ? "true" : "false") + "\"/>")))
            << skin.Log();
        skin.widget.Click({10, 10});
        skin.widget.TypeKey(Platform::VirtualKeys::kUp);
        EXPECT_DOUBLE_EQ(skin.Value("gain"), enabled ? 0.75 : 0.5) << enabled;
    }
}

TEST(SkinUIControlElements, KnobWheelTurnsOneFrameANotchInTheDirectionAsked)
{
    // One notch is one step of five frames, 0.25 up or down from the default of 0.5. An attribute
    // value of "1" leaves the direction as it is without the attribute.
    const std::pair<const char*, double> cases[] = {
        {"", 0.75}, {"reverse_mouse_wheel=\"true\"", 0.25}, {"reverse_mouse_wheel=\"1\"", 0.75}}; // only "true" counts
    for (const auto& [attributes, after] : cases) {
        CControlSkin skin;
        WriteStrip(skin.Folder() / "knob.png", {20, 20}, kFiveFrames);
        ASSERT_TRUE(skin.Load(Skin(std::string("<IMAGE_PARAM_KNOB param_id=\"gain\" image=\"knob.png\" images_count=\"5\" ") +
                                   attributes + "/>")))
            << skin.Log();
        // One notch over the middle of the knob, with no click before it: the wheel works on what
        // lies under the mouse.
        skin.widget.Wheel({10, 10}, 1);
        EXPECT_DOUBLE_EQ(skin.Value("gain"), after) << attributes;
    }
}

TEST(SkinUIControlElements, AParamIdThatNamesNothingIsReportedAndFailsTheLoad)
{
    // The same attributes go to all six elements, so the unknown parameter is the one thing meant
    // to stop the load. The picture exists and a size is given, which keeps other errors out of
    // the way.
    for (const char* element : {"IMAGE_PARAM_KNOB", "IMAGE_PARAM_SLIDER", "INVISIBLE_PARAM_KNOB", "INVISIBLE_PARAM_SLIDER",
                                "IMAGE_PARAM_METER", "IMAGE_PARAM_LINEAR_METER"}) {
        CControlSkin skin;
        WriteStrip(skin.Folder() / "strip.png", {20, 20}, {kRed, kGreen});
        EXPECT_FALSE(skin.Load(Skin(std::string("<") + element + " param_id=\"nope\" image=\"strip.png\" width=\"20\" height=\"20\"/>")))
            << element;
        const std::string log = skin.Log(false);
        // The message must carry the file, the line and the name that was looked up, so that a
        // skin's writer can find the mistake.
        const std::size_t lookup = log.find("error: skin.xml:1: nope: Unknown identifier (object does not exist).");
        EXPECT_NE(lookup, std::string::npos) << element << "\n" << log;
        // The cause has to come before the general failure message in the log.
        EXPECT_LT(lookup, log.find("error: Fatal error: skin loading failed")) << element << "\n" << log;
    }
}

TEST(SkinUIControlElements, PicturesThatCannotBeLoadedAreReported)
{
    const struct {
        const char* content;
        const char* message;
    } cases[] = {
        {"<IMAGE_PARAM_METER param_id=\"gain\" image=\"missing.png\"/>",
         "skin.xml:1: IMAGE_PARAM_METER: cannot load the image '@missing.png' of \"image\": the file does not exist."},
        // A bar needs its picture.
        {"<IMAGE_PARAM_LINEAR_METER param_id=\"gain\"/>", "skin.xml:1: IMAGE_PARAM_LINEAR_METER: no image given (the attribute \"image\")."},
        {"<IMAGE_PARAM_SLIDER param_id=\"gain\" image=\"strip.png\" thumb_image=\"missing.png\"/>",
         "skin.xml:1: IMAGE_PARAM_SLIDER: cannot load the image '@missing.png' of \"thumb_image\": the file does not exist."},
    };
    for (const auto& c : cases) {
        CControlSkin skin;
        WriteStrip(skin.Folder() / "strip.png", {20, 20}, {kRed, kGreen});
        EXPECT_FALSE(skin.Load(Skin(c.content))) << c.content;
        std::string message = c.message;
        // The folder is known only at run time, so the table holds '@' in its place. The message
        // about an absent image attribute names no path and is compared as it stands.
        if (const std::size_t at = message.find('@'); at != std::string::npos)
            message.replace(at, 1, skin.Folder().string() + "/");
        // The line break at the end makes the match cover the message up to its last character, so
        // extra text after it would fail the test.
        EXPECT_NE(skin.Log(false).find("error: " + message + "\n"), std::string::npos) << c.content << "\n" << skin.Log();
    }
    // A slider without a thumb is a bar alone.
    CControlSkin plain;
    // The bar's picture is the same as in the failing thumb case above, so the difference lies in
    // the thumb_image attribute alone.
    WriteStrip(plain.Folder() / "strip.png", {20, 20}, {kRed, kGreen});
    EXPECT_TRUE(plain.Load(Skin("<IMAGE_PARAM_SLIDER param_id=\"gain\" image=\"strip.png\"/>"))) << plain.Log();
}

// A horizontal bar of 100 x 10: grey empty, red filled; a 10 x 20 blue thumb.
void WriteSliderPictures(const std::filesystem::path& folder)
{
    // The skins below name only bar.png; the filled picture is found by the suffix "_selected", so
    // the two file names must stay in step.
    WriteStrip(folder / "bar.png", {100, 10}, {kGrey});
    WriteStrip(folder / "bar_selected.png", {100, 10}, {kRed});
    // The thumb is taller than the bar, so it sticks out above and below it and can be told from
    // the bar by a pixel outside the bar's rows.
    WriteStrip(folder / "thumb.png", {10, 20}, {kBlue});
}

TEST(SkinUIControlElements, SliderShowsItsSelectedPictureFoundBySuffixLeftOfTheThumb)
{
    CControlSkin skin;
    WriteSliderPictures(skin.Folder());
    ASSERT_TRUE(skin.Load(Skin("<IMAGE_PARAM_SLIDER param_id=\"gain\" "
                               "orientation=\"horizontal\" image=\"bar.png\" thumb_image=\"thumb.png\"/>",
                               120, 40)))
        << skin.Log();
    // The thumb (centre 4 of 10) overhangs the bar at each end: the graphics is 109 x 20, the bar
    // from x 4 to 103 at y 5..14, the thumb's centre on the bar's position.
    const std::string tree = skin.widget.DumpTree();
    // The width is the bar's 100 pixels plus 4 before and 5 after it, the parts of the thumb on
    // either side of its centre pixel. The height is the thumb's.
    EXPECT_NE(tree.find("CSkinLinearParamSlider at 0,0 size 109x20"), std::string::npos) << tree;
    EXPECT_EQ(skin.widget.GetPixel(20, 10), Opaque(kRed)) << tree;   // filled, left of the thumb
    EXPECT_EQ(skin.widget.GetPixel(90, 10), Opaque(kGrey)) << tree;  // empty, right of it
    // Row 2 lies above the bar's rows 5 to 14, so only the thumb can colour it. At 0.5 its centre
    // is near x 54, and its ten pixels cover x 55.
    EXPECT_EQ(skin.widget.GetPixel(55, 2), Opaque(kBlue)) << tree;   // the thumb at 0.5
    EXPECT_EQ(skin.widget.GetPixel(20, 2), Opaque(kBlack)) << tree;  // above the bar: nothing
    // A press on the bar jumps there, a drag goes on from there.
    skin.widget.Click({80, 10});
    // x 80 is 76 pixels into a bar that starts at x 4, about 0.76. The tolerance is a little more
    // than one pixel of a hundred.
    EXPECT_NEAR(skin.Value("gain"), 0.75, 0.011);
    // This pixel was right of the thumb at 0.5 and is left of it now, so the filled part has
    // followed the value.
    EXPECT_EQ(skin.widget.GetPixel(70, 10), Opaque(kRed));
    // The press jumps to about 0.26 and the 100 pixels to the right would add a whole range, so
    // the value must stop at the maximum.
    skin.widget.Drag({30, 10}, {130, 10});
    EXPECT_DOUBLE_EQ(skin.Value("gain"), 1.0);
}

TEST(SkinUIControlElements, SliderSizesAndMarginsAreScaled)
{
    struct Case {
        const char* name;
        const char* attributes;
        double scale;
        Core::C2DSize size;
        // The pairs name the last filled and the first empty pixel, which pins the boundary
        // exactly. With a margin of 4 it is at 4 + 96 / 2 = 52. An empty list checks the size
        // alone.
        std::vector<std::pair<int, std::uint32_t>> row; // pixels along y = 5 x scale
        // The stretched bars use 0.25 because the pictures do not grow with the bar: a quarter of
        // 200 is 50, still within a picture of 100 pixels, while one half would fall on its edge.
        double value = 0.5;
    } cases[] = {
        // Bar only (no thumb): at 0.5 the boundary is half the track after the margin.
        {"plain", "", 1.0, {100, 10}, {{49, kRed}, {50, kGrey}}},
        {"margin before", "margin_before=\"4\"", 1.0, {100, 10}, {{51, kRed}, {52, kGrey}}},
        // 4 units at 1.5 are 6 pixels of a 150 pixel bar: 6 + 144 / 2 = 78.
        {"margin scaled", "margin_before=\"4\"", 1.5, {150, 15}, {{77, kRed}, {78, kGrey}}},
        // A longer bar moves the boundary along its length; its pictures keep their size.
        {"explicit width stretches the bar", "width=\"200\"", 1.0, {200, 10}, {{49, kRed}, {50, kGrey}}, 0.25},
        {"explicit width scaled", "width=\"200\"", 2.0, {400, 20}, {{99, kRed}, {100, kGrey}}, 0.25},
        {"explicit height keeps the length", "height=\"30\"", 1.0, {100, 30}, {}},
    };
    for (const Case& c : cases) {
        CControlSkin skin;
        WriteSliderPictures(skin.Folder());
        ASSERT_TRUE(skin.Load(Skin(std::string("<IMAGE_PARAM_SLIDER param_id=\"gain\" "
                                               "orientation=\"horizontal\" image=\"bar.png\" ") +
                                       c.attributes + "/>",
                                   250, 40),
                              c.scale))
            << c.name << "\n" << skin.Log();
        // The value is set through the parameter and not with the mouse, so the boundary depends
        // on the drawing alone.
        skin.Param("gain")->SetValue(c.value);
        const std::string tree = skin.widget.DumpTree();
        // The search covers the whole tree. The skin's own size, 250x40 before scaling, equals
        // none of the expected ones at its scale and cannot be taken for the slider.
        EXPECT_NE(tree.find("size " + std::to_string(c.size.width) + "x" + std::to_string(c.size.height)), std::string::npos)
            << c.name << "\n" << tree;
        for (const auto& [x, color] : c.row)
            EXPECT_EQ(skin.widget.GetPixel(x, int(5 * c.scale)), Opaque(color)) << c.name << " at " << x;
    }
}

TEST(SkinUIControlElements, SliderBarCentreAcrossTheThumbIsScaledUnlessAutomatic)
{
    // The bar's top row is the thumb's centre row minus the bar's centre row. Without attributes
    // that is 9 - 4 = 5. At scale 1.5 the thumb is 30 pixels high with its centre at 14, and a
    // v_center of 2 units becomes 3 pixels, which gives 11. With thumb_v_center 0 the difference
    // is negative, so the bar starts at the top and the thumb is moved down.
    struct Case {
        const char* attributes;
        double scale;
        int barTop; // the first row of the bar at x = 20 x scale
    } cases[] = {
        {"", 1.0, 5},                       // centres 4 of 10 and 9 of 20
        {"v_center=\"0\"", 1.0, 9},          // the bar's top row on the thumb's centre
        {"v_center=\"2\"", 1.5, 11},         // 3 pixels: 14 - 3
        {"v_center=\"-1\"", 2.0, 10},        // automatic at any scale: 19 - 9
        {"thumb_v_center=\"0\"", 1.0, 0},    // the thumb hangs below the bar's centre
    };
    for (const Case& c : cases) {
        CControlSkin skin;
        WriteSliderPictures(skin.Folder());
        ASSERT_TRUE(skin.Load(Skin(std::string("<IMAGE_PARAM_SLIDER param_id=\"gain\" orientation=\"horizontal\" "
                                               "image=\"bar.png\" thumb_image=\"thumb.png\" ") +
                                       c.attributes + "/>",
                                   120, 40),
                              c.scale))
            << skin.Log();
        // This column is well left of the thumb at the default 0.5, so it shows the filled bar
        // and, above it, the background.
        const int x = int(20 * c.scale);
        EXPECT_EQ(skin.widget.GetPixel(x, c.barTop), Opaque(kRed)) << c.attributes << "\n" << skin.widget.DumpTree();
        // A bar that starts at row 0 has no row above it to read. For the others a black row above
        // proves that barTop is the first row of the bar and not one further inside.
        if (c.barTop > 0) {
            EXPECT_EQ(skin.widget.GetPixel(x, c.barTop - 1), Opaque(kBlack)) << c.attributes;
        }
    }
}

TEST(SkinUIControlElements, ImageMeterShowsTheFrameOfItsValue)
{
    // At 0.75 the frame is 0.75 x 4 = 3, yellow; reversed it is 4 - 3 = 1, green. A count of 0 is
    // raised to one frame, so the whole strip of 100 pixels is drawn and the pixel at 10,10 lies
    // in its red part even at the value 1.
    struct Case {
        const char* attributes;
        double value;
        std::uint32_t color;
    } cases[] = {
        {"images_count=\"5\"", 0.75, kYellow},                                 // frame 3
        {"images_count=\"5\"", 0.0, kRed},
        {"images_count=\"5\" image_orientation=\"horizontal\"", 0.75, kYellow}, // frames side by side
        {"images_count=\"5\" reverse=\"true\"", 0.75, kGreen},
        {"images_count=\"0\"", 1.0, kRed},                                     // at least one frame: the whole strip
    };
    for (const Case& c : cases) {
        CControlSkin skin;
        // The strip is laid out as the attributes say, so the picture and image_orientation cannot
        // disagree when a case is added.
        const bool sideBySide = std::string(c.attributes).find("horizontal") != std::string::npos;
        WriteStrip(skin.Folder() / "meter.png", {20, 20}, kFiveFrames, !sideBySide);
        ASSERT_TRUE(skin.Load(Skin(std::string("<IMAGE_PARAM_METER param_id=\"gain\" "
                                               "image=\"meter.png\" ") +
                                   c.attributes + "/>")))
            << c.attributes << "\n" << skin.Log();
        skin.Param("gain")->SetValue(c.value);
        EXPECT_EQ(skin.widget.GetPixel(10, 10), Opaque(c.color)) << c.attributes << " " << c.value;
    }
}

TEST(SkinUIControlElements, MeterPositionsComeFromItsFramesUnlessGiven)
{
    // A value snaps to the nearest of n positions, which are 1 / (n - 1) apart. With 32 frames
    // 0.51 x 31 = 15.81 goes to 16, so 16/31 is shown. With 3 positions 0.6 x 2 = 1.2 goes to 1,
    // which is 0.5. A count of 0 leaves one position, at 0.
    struct Case {
        const char* attributes;
        double written, shown;
    } cases[] = {
        {"images_count=\"32\"", 0.51, 16.0 / 31},
        {"images_count=\"32\" positions_count=\"3\"", 0.6, 0.5},
        {"images_count=\"32\" positions_count=\"0\"", 0.6, 0.0}, // the later step wins: one position
    };
    for (const Case& c : cases) {
        CControlSkin skin;
        // The frames are all alike because this test reads the value and not the picture; only
        // their number matters.
        WriteStrip(skin.Folder() / "meter.png", {4, 4}, std::vector<std::uint32_t>(32, kGreen));
        // The meter's value is asked for by name before the load, and its presence is asserted
        // before it is read.
        skin.widget.AddRequiredObject("m.value");
        ASSERT_TRUE(skin.Load(Skin(std::string("<IMAGE_PARAM_METER id=\"m\" param_id=\"gain\" image=\"meter.png\" ") +
                                   c.attributes + "/>")))
            << skin.Log();
        // The value is written to "gain" and read back from the meter's own "m.value", where the
        // snapping shows.
        skin.Param("gain")->SetValue(c.written);
        ASSERT_NE(skin.ConstParam("m.value"), nullptr);
        EXPECT_NEAR(skin.Value("m.value"), c.shown, 1e-12) << c.attributes;
    }
}

// Frames and positions are looked up, never listed: work or memory in proportion to such counts
// would not end.
TEST(SkinUIControlElements, HugeFrameCountsStayCheap)
{
    // The counts reach the largest 32-bit integer, and one goes beyond it, so the parsing of the
    // number is tried as well as the arithmetic on it.
    CControlSkin skin;
    WriteStrip(skin.Folder() / "meter.png", {20, 20}, kFiveFrames);
    ASSERT_TRUE(skin.Load(Skin(""
                               "<IMAGE_PARAM_METER param_id=\"gain\" image=\"meter.png\" images_count=\"2147483647\"/>"
                               "<IMAGE_PARAM_KNOB param_id=\"gain\" image=\"meter.png\" images_count=\"99999999999\"/>"
                               "<IMAGE_PARAM_KNOB param_id=\"gain\" image=\"meter.png\" positions_count=\"2147483647\" "
                               "pixel_range=\"2147483647\"/>")))
        << skin.Log();
    // The wheel and the keys of a knob with one position, or of a huge count, never make the
    // value undefined.
    skin.Param("gain")->SetValue(0.25);
    // The elements stand in a row, each as wide as the picture's 20 pixels: x 30 is on the first
    // knob and x 50 on the second.
    skin.widget.Wheel({30, 10}, 3);
    skin.widget.Wheel({50, 10}, -2);
    skin.widget.Drag({50, 10}, {50, 0});
    // The exact value is left open. What must hold is that it is a number and stays within the
    // parameter's range.
    EXPECT_TRUE(std::isfinite(skin.Value("gain")));
    EXPECT_GE(skin.Value("gain"), 0.0);
    EXPECT_LE(skin.Value("gain"), 1.0);
}

TEST(SkinUIControlElements, HostileSizesMarginsAndCentresAreBounded)
{
    // At scale 3 these sizes no longer fit a 32-bit integer once multiplied, and the negative ones
    // would turn lengths around. The load must still succeed, since an extreme size is bounded and
    // not reported as an error.
    CControlSkin skin;
    WriteSliderPictures(skin.Folder());
    ASSERT_TRUE(skin.Load(Skin("<IMAGE_PARAM_LINEAR_METER param_id=\"gain\" image=\"bar.png\" orientation=\"horizontal\" "
                               "width=\"2147483647\" margin_before=\"2147483647\" margin_after=\"-2147483647\"/>"
                               "<IMAGE_PARAM_SLIDER param_id=\"gain\" orientation=\"horizontal\" image=\"bar.png\" "
                               "thumb_image=\"thumb.png\" width=\"2000000000\" h_center=\"2147483647\" "
                               "thumb_v_center=\"-2147483647\" pixel_range=\"-2147483647\"/>"
                               "<INVISIBLE_PARAM_SLIDER param_id=\"gain\" width=\"2147483647\" height=\"2147483647\"/>"
                               "<INVISIBLE_PARAM_KNOB param_id=\"gain\" width=\"2147483647\" height=\"-7\"/>"),
                          3.0))
        << skin.Log();
    // Drawing and each kind of mouse input use the bounded sizes in their own calculations, so
    // each is run once. Only a finite value is required at the end.
    skin.widget.Redraw();
    skin.widget.Click({10, 10});
    skin.widget.Drag({150, 150}, {10, 10});
    skin.widget.Wheel({100, 100}, 2);
    EXPECT_TRUE(std::isfinite(skin.Value("gain")));
}

TEST(SkinUIControlElements, KnobWithOnePositionStaysPut)
{
    // With one position the distance between positions, 1 / (n - 1), would be a division by zero.
    // Wheel, click and both keys must each cope with that.
    CControlSkin skin;
    WriteStrip(skin.Folder() / "knob.png", {20, 20}, {kRed});
    ASSERT_TRUE(skin.Load(Skin("<IMAGE_PARAM_KNOB param_id=\"gain\" image=\"knob.png\" "
                               "images_count=\"1\"/>")))
        << skin.Log();
    skin.widget.Wheel({10, 10}, 1);
    skin.widget.Click({10, 10});
    skin.widget.TypeKey(Platform::VirtualKeys::kUp);
    skin.widget.TypeKey(Platform::VirtualKeys::kPrior);
    EXPECT_TRUE(std::isfinite(skin.Value("gain")));
    // With a single frame the picture is the same whatever the value.
    EXPECT_EQ(skin.widget.GetPixel(10, 10), Opaque(kRed));
}

// A 100 x 10 bar: black empty, green filled.
void WriteMeterBar(const std::filesystem::path& folder)
{
    // The empty bar is as black as the skin behind it, so the tests look for the place where the
    // green ends.
    WriteStrip(folder / "level.png", {100, 10}, {kBlack});
    WriteStrip(folder / "level_selected.png", {100, 10}, {kGreen});
}

TEST(SkinUIControlElements, LinearMeterIsFilledToItsValue)
{
    struct Case {
        const char* name;
        const char* attributes;
        Core::C2DSize size;
        // Without margins the edge is the length times the value: 100 x 0.75 = 75, and 200 x 0.25
        // = 50 for the stretched bar. The margins take 20 pixels from the track, and the first one
        // shifts its start.
        int filledTo; // the first empty pixel along y = 5
        double value = 0.75;
    } cases[] = {
        {"natural", "", {100, 10}, 75},
        {"stretched", "width=\"200\"", {200, 10}, 50, 0.25}, // pictures keep their size: stay within them
        {"margins", "margin_before=\"10\" margin_after=\"10\"", {100, 10}, 70}, // 10 + 80 x 0.75
    };
    for (const Case& c : cases) {
        CControlSkin skin;
        WriteMeterBar(skin.Folder());
        skin.widget.AddRequiredObject("m.value");
        ASSERT_TRUE(skin.Load(Skin(std::string("<IMAGE_PARAM_LINEAR_METER id=\"m\" "
                                               "param_id=\"gain\" orientation=\"horizontal\" image=\"level.png\" ") +
                                       c.attributes + "/>",
                                   250, 20)))
            << c.name << "\n" << skin.Log();
        skin.Param("gain")->SetValue(c.value);
        const std::string tree = skin.widget.DumpTree();
        EXPECT_NE(tree.find("CGUIImageParamLinearMeter at 0,0 size " + std::to_string(c.size.width) + "x" +
                            std::to_string(c.size.height)),
                  std::string::npos)
            << c.name << "\n" << tree;
        // Green on one side and black on the next pixel fix the edge to a single position.
        EXPECT_EQ(skin.widget.GetPixel(c.filledTo - 1, 5), Opaque(kGreen)) << c.name;
        EXPECT_EQ(skin.widget.GetPixel(c.filledTo, 5), Opaque(kBlack)) << c.name;
        // The comparison is exact: a bar has no frames to snap to, so the meter's value is the one
        // written.
        EXPECT_EQ(skin.Value("m.value"), c.value) << c.name;
        // A meter takes no input: a click goes to what lies below.
        skin.widget.Click({10, 5});
        // Had the meter taken the click at x 10, the value would have gone to the start of the
        // bar.
        EXPECT_EQ(skin.Value("gain"), c.value) << c.name;
    }
}

TEST(SkinUIControlElements, InvisibleKnobAndSliderMoveTheirParameterOverTheirArea)
{
    // The knob moves from its value by the distance dragged: 20 of 40 pixels up add 0.5. The
    // slider first jumps to the press: at x 10 of 80 that is 0.125, then 20 pixels add 0.25. A
    // slider without an orientation is vertical with 0 at the bottom, so a press at y 30 of 40
    // gives 0.25.
    struct Case {
        const char* name;
        const char* element;
        bool click; // a click, else a drag from (10, 30) to the point
        Core::C2DPoint point;
        double after;
    } cases[] = {
        {"knob drag", "<INVISIBLE_PARAM_KNOB param_id=\"gain\" width=\"40\" height=\"40\" pixel_range=\"40\"/>", false, {10, 10}, 1.0},
        {"knob click", "<INVISIBLE_PARAM_KNOB param_id=\"gain\" width=\"40\" height=\"40\"/>", true, {5, 5}, 0.5},
        {"slider click", "<INVISIBLE_PARAM_SLIDER param_id=\"gain\" orientation=\"horizontal\" width=\"80\" height=\"40\"/>", true,
         {60, 20}, 0.75},
        // The slider's length is its drag range: 20 of 80 pixels is a quarter.
        {"slider drag", "<INVISIBLE_PARAM_SLIDER param_id=\"gain\" orientation=\"horizontal\" width=\"80\" height=\"40\"/>", false,
         {30, 30}, 0.125 + 0.25},
        {"slider pixel range", "<INVISIBLE_PARAM_SLIDER param_id=\"gain\" width=\"80\" height=\"40\" pixel_range=\"10\"/>", false,
         {10, 25}, 0.25 + 0.5}, // the press jumps to 0.25 (y 30 of 40), 5 px up add half
    };
    for (const Case& c : cases) {
        CControlSkin skin;
        ASSERT_TRUE(skin.Load(Skin(c.element))) << skin.Log();
        // A click on the knob must leave 0.5 as it is, while a click on the slider sets the value
        // from the point: x 60 of 80 is 0.75.
        if (c.click)
            skin.widget.Click(c.point);
        else
            skin.widget.Drag({10, 30}, c.point);
        EXPECT_NEAR(skin.Value("gain"), std::min(c.after, 1.0), 1e-9) << c.name;
        // Nothing is drawn.
        EXPECT_EQ(skin.widget.GetPixel(5, 5), Opaque(kBlack)) << c.name;
    }
}

TEST(SkinUIControlElements, InvisibleKnobWithoutASizeTakesTheSizeTheLayoutGives)
{
    // This skin is written out in full because it needs nested rows and columns, which Skin() does
    // not build. The flex attribute lets one knob grow in width and the other in height, with just
    // the other side given.
    CControlSkin skin;
    // Its zero cell grows with the layout along either axis.
    ASSERT_TRUE(skin.Load(R"(<SKIN width="60" height="30"><PARAM id="gain"/><COLUMN width="60" height="30">
      <ROW width="60" height="10"><INVISIBLE_PARAM_KNOB param_id="gain" flex="1" height="10"/></ROW>
      <COLUMN width="10" height="20"><INVISIBLE_PARAM_KNOB param_id="gain" flex="1" width="10"/></COLUMN></COLUMN></SKIN>)"))
        << skin.Log();
    const std::string tree = skin.widget.DumpTree();
    // The first knob fills the row's width of 60. The second stands below that row at y 10, fills
    // the 20 units of its column, and is centred across the 60: (60 - 10) / 2 = 25.
    EXPECT_NE(tree.find("CGUIInvisibleParamKnob at 0,0 size 60x10"), std::string::npos) << tree;
    EXPECT_NE(tree.find("CGUIInvisibleParamKnob at 25,10 size 10x20"), std::string::npos) << tree;
}

} // namespace ControlElementsTest
