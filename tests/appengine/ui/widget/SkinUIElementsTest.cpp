// Skins loaded into a skin widget on an offscreen surface, as the headless renderer loads them:
// layout, widgets, the root element's settings and the load's log.

#include "appengine/factory/ConnectCommands.h"
#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "core/containers/NamedAttributes.h"
#include "datamodel/objects/Collection.h"
#include "graphics/DeviceBridge.h"
#include "graphics/Font.h"
#include "graphics/DrawingUtilities.h"
#include "platform/files/KnownFolders.h"
#include "platform/windowing/WindowMessages.h"

#include "SkinTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace Corvel;
using AppEngine::COffscreenSkinWidget;

// Pixels as GetPixel returns them: alpha in the high byte, then red, green, blue. All four are
// opaque.
constexpr std::uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kBlack = 0xFF000000u;

// The widths add up to the skin's (50 + 150 = 200), so no space is left over and the cells' places
// don't depend on alignment.
const char* const kRowOfTwo = R"(<SKIN width="200" height="100" background_color="#000000">
  <ROW>
    <WIDGET width="50" height="100" background_color="#FF0000"/>
    <WIDGET width="150" height="100" background_color="#00FF00"/>
  </ROW>
</SKIN>)";

// Loads a skin in its constructor and keeps the outcome, the log and the widget together, so that
// a test can still look at messages and pixels after a failed load.
struct CLoadedSkin {
    explicit CLoadedSkin(const std::string& xml, double scale = 1.0)
    {
        // Set before the load, so the skin is built at this scale from the start.
        widget.SetScale(scale);
        loaded = widget.LoadString(xml.c_str());
    }
    std::string Log(bool withInfos = true) const { return SkinTest::LogLines(log, withInfos); }

    // Declared before the widget, which is constructed with it: members are built in this order
    // and destroyed in reverse, so the log outlives its user.
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget{log};
    bool loaded = false;
};

// Both strings are pasted in unescaped, so they must already be valid markup. Passing
// skinAttributes replaces the default size as well; a caller that still wants one has to repeat
// it.
std::string Skin(const std::string& content, const std::string& skinAttributes = "width=\"200\" height=\"100\"")
{
    return "<SKIN " + skinAttributes + ">" + content + "</SKIN>";
}

TEST(SkinUIElements, RowOfTwoWidgetsFillsTheSkinAtEveryScale)
{
    for (const double scale : {1.0, 2.0}) {
        CLoadedSkin skin(kRowOfTwo, scale);
        ASSERT_TRUE(skin.loaded) << skin.Log();
        // Takes skin units and reads the scaled pixel: at scale 2, (49, 99) reads pixel (98, 198).
        const auto at = [&](int x, int y) { return skin.widget.GetPixel(static_cast<int>(x * scale), static_cast<int>(y * scale)); };
        EXPECT_EQ(skin.widget.GetSize(), Core::C2DSize(static_cast<int>(200 * scale), static_cast<int>(100 * scale)));
        EXPECT_EQ(at(25, 50), kRed) << scale;
        EXPECT_EQ(at(100, 50), kGreen) << scale;
        // Columns 49 and 50 lie on either side of the border between the widgets, so a shift by
        // one unit shows up here.
        EXPECT_EQ(at(49, 99), kRed) << scale;
        EXPECT_EQ(at(50, 0), kGreen) << scale;
        EXPECT_EQ(skin.widget.GetMarkupVersion(), "2.7.1");
    }
}

TEST(SkinUIElements, UnknownTagIsSkippedAndAMissingActionFailsTheLoadAfterBuildingIt)
{
    // FOO is merely skipped. The failure comes from right_click_action, which names an object that
    // doesn't exist.
    CLoadedSkin skin(Skin("<ROW><FOO/><WIDGET width=\"50\" height=\"100\" background_color=\"#FF0000\"/></ROW>",
                          "width=\"200\" height=\"100\" right_click_action=\"nope\""));
    EXPECT_FALSE(skin.loaded);
    const std::string log = skin.Log();
    const std::size_t skipped = log.find("info: <skin text>:1: Skipping 'FOO': unknown tag");
    const std::size_t lookup = log.find("error: <skin text>:1: nope: Unknown identifier (object does not exist).");
    const std::size_t fatal = log.find("error: Fatal error: skin loading failed");
    ASSERT_NE(skipped, std::string::npos) << log;
    ASSERT_NE(lookup, std::string::npos) << log;
    ASSERT_NE(fatal, std::string::npos) << log;
    // The positions in the log prove the order: the unknown tag is met while building, the action
    // is looked up later, and the verdict comes last.
    EXPECT_LT(skipped, lookup);
    EXPECT_LT(lookup, fatal);
    // A layout element is known in every pass, never reported as skipped.
    EXPECT_EQ(log.find("Skipping 'ROW'"), std::string::npos) << log;
    // What was built stays shown: the red widget, centred in the 200 pixel row.
    EXPECT_EQ(skin.widget.GetPixel(100, 50), kRed);
    // The 50 wide widget covers 75..124, which leaves x 10 to the background.
    EXPECT_EQ(skin.widget.GetPixel(10, 50), kBlack);
}

TEST(SkinUIElements, BackgroundOfTheRoot)
{
    struct Case {
        const char* attributes;
        std::uint32_t pixel;
    } cases[] = {
        {"width=\"20\" height=\"10\"", kBlack},                                  // no colour: black
        {"width=\"20\" height=\"10\" background_color=\"#0000FF\"", kBlue},      // its colour
        {"width=\"20\" height=\"10\" background_color=\"blue\"", kBlack},        // no '#': the default
    };
    for (const Case& c : cases) {
        CLoadedSkin skin(Skin("", c.attributes));
        // A colour that can't be read is no load error: the "blue" case must load as well and fall
        // back to black.
        ASSERT_TRUE(skin.loaded) << skin.Log();
        EXPECT_EQ(skin.widget.GetSize(), Core::C2DSize(20, 10)) << c.attributes;
        EXPECT_EQ(skin.widget.GetPixel(5, 5), c.pixel) << c.attributes;
    }
}

TEST(SkinUIElements, EmptySkinStillBuildsAndRunsItsFinishingSteps)
{
    CLoadedSkin skin("<SKIN/>");
    EXPECT_TRUE(skin.loaded);
    const std::string log = skin.Log();
    // The text spans a line break, so the two messages must stand directly one after the other, in
    // this order.
    EXPECT_NE(log.find("info: Executing Post Open Commands\ninfo: Building widgets..."), std::string::npos) << log;
}

TEST(SkinUIElements, LayoutElementsPlaceTheirWidgets)
{
    // Each layout is judged by sample points in a 20 x 20 skin. A point pins down an edge or an
    // overlap: in the layer stack, (1, 1) is red because the smaller widget on top doesn't start
    // in the corner.
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::pair<Core::C2DPoint, std::uint32_t>> pixels;
    } cases[] = {
        {"column stacks", "<COLUMN><WIDGET width=\"20\" height=\"10\" background_color=\"#FF0000\"/>"
                          "<WIDGET width=\"20\" height=\"10\" background_color=\"#00FF00\"/></COLUMN>",
         {{{5, 5}, kRed}, {{5, 15}, kGreen}}},
        {"layer stack overlays", "<LAYER_STACK><WIDGET width=\"20\" height=\"20\" background_color=\"#FF0000\"/>"
                                 "<WIDGET width=\"10\" height=\"10\" background_color=\"#00FF00\"/></LAYER_STACK>",
         {{{10, 10}, kGreen}, {{1, 1}, kRed}}},
        {"cell of type row", "<CELL layout_type=\"row\"><WIDGET width=\"10\" height=\"20\" background_color=\"#FF0000\"/>"
                             "<WIDGET width=\"10\" height=\"20\" background_color=\"#00FF00\"/></CELL>",
         {{{5, 10}, kRed}, {{15, 10}, kGreen}}},
        {"other cell type is a column", "<CELL layout_type=\"diagonal\"><WIDGET width=\"20\" height=\"10\" background_color=\"#FF0000\"/>"
                                        "<WIDGET width=\"20\" height=\"10\" background_color=\"#00FF00\"/></CELL>",
         {{{5, 5}, kRed}, {{5, 15}, kGreen}}},
        {"spacing and margin", "<ROW margin=\"2\" spacing=\"4\"><WIDGET width=\"6\" height=\"16\" background_color=\"#FF0000\"/>"
                               "<WIDGET width=\"6\" height=\"16\" background_color=\"#00FF00\"/></ROW>",
         {{{1, 10}, kBlack}, {{2, 10}, kRed}, {{9, 10}, kBlack}, {{12, 10}, kGreen}}},
        {"table rows", "<TABLE><TABLE_ROW><WIDGET width=\"20\" height=\"10\" background_color=\"#FF0000\"/></TABLE_ROW>"
                       "<TABLE_ROW><WIDGET width=\"20\" height=\"10\" background_color=\"#00FF00\"/></TABLE_ROW></TABLE>",
         {{{5, 5}, kRed}, {{5, 15}, kGreen}}},
        {"hidden widget", "<ROW><WIDGET width=\"20\" height=\"20\" visible=\"0\" background_color=\"#FF0000\"/></ROW>",
         {{{10, 10}, kBlack}}},
    };
    for (const Case& c : cases) {
        // For the margin case the columns add up to 20: margin 0..1, red 2..7, gap 8..11, green
        // 12..17, margin 18..19. That is why x 1 and x 9 are black and x 2 and x 12 are coloured.
        CLoadedSkin skin(Skin(c.content, "width=\"20\" height=\"20\" h_align=\"left\""));
        ASSERT_TRUE(skin.loaded) << c.name << "\n" << skin.Log();
        for (const auto& [point, pixel] : c.pixels)
            EXPECT_EQ(skin.widget.GetPixel(point.x, point.y), pixel) << c.name << " at " << point.x << "," << point.y
                                                                     << "\n" << skin.widget.DumpTree();
    }
}

TEST(SkinUIElements, TableRowOutsideATableFailsTheLoad)
{
    CLoadedSkin skin(Skin("<TABLE_ROW/><WIDGET width=\"5\" height=\"5\"/>"));
    EXPECT_FALSE(skin.loaded);
    // Infos are left out of this text, so the message must have been logged as more than an info.
    EXPECT_NE(skin.Log(false).find("error: Cannot TABLE_ROW element outside a TABLE element."), std::string::npos)
        << skin.Log();
}

TEST(SkinUIElements, RescaledRootFontIsScaledOnce)
{
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget(log);
    widget.SetScale(1.5);
    AppEngine::CSkinParser parser(&log);
    // The handler is driven directly here, without a load: PushElementState does for one element
    // what building a skin does on entering it, and PopElementState undoes it on leaving.
    AppEngine::CSkinUIElementsHandler handler(log, parser, widget);
    Containers::CNamedAttributes attributes;
    attributes.SetAttribute("scaling", "2");
    const int height = AppEngine::GetDefaultStateFont().height;
    handler.PushElementState(attributes, true);
    // The root state combines the widget's scale with its own scaling attribute: 1.5 * 2 = 3. A
    // font scaled twice on the way would come out larger.
    EXPECT_EQ(handler.GetCurrentFont().height, static_cast<int>(std::round(height * 3.0)));
    EXPECT_DOUBLE_EQ(handler.GetPixelScale(), 3.0);
    handler.PushElementState(attributes, false); // nested: its own scaling only
    // The nested element starts from the inherited height * 3 and applies its own 2, giving 6.
    // Applying the widget's 1.5 again would give 9.
    EXPECT_EQ(handler.GetCurrentFont().height, static_cast<int>(std::round(height * 6.0)));
    handler.PopElementState();
    handler.PopElementState();
    handler.PopElementState(); // one more than pushed: the base state stays
    // The base state holds the unscaled default height although the widget's scale is 1.5; scaling
    // enters with the root element's push.
    EXPECT_EQ(handler.GetCurrentFont().height, height);
}

TEST(SkinUIElements, TextColourIsInheritedInsideItsElementOnly)
{
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget(log);
    AppEngine::CSkinParser parser(&log);
    AppEngine::CSkinUIElementsHandler handler(log, parser, widget);
    Containers::CNamedAttributes red, plain;
    red.SetAttribute("text_color", "#FF0000");
    handler.PushElementState(red, false);
    // A state pushed without a text_color takes over its parent's, which is what is read next.
    handler.PushElementState(plain, false);
    // The byte order is the reverse of the pixel constants above, where red stands in the high
    // colour byte.
    EXPECT_EQ(handler.GetTextColor(), 0x0000FFu); // red in the low byte
    handler.PopElementState();
    handler.PopElementState();
    // With both states popped the base state's black is back, so the red didn't leak out of its
    // element.
    EXPECT_EQ(handler.GetTextColor(), 0u);
}

TEST(SkinUIElements, LogFileGoesOnlyBelowTheUsersOrTheSkinsFolders)
{
    SkinTest::CTempSkinFolder folder;
    const std::string skinFolder = folder.Path().string();
    const std::string home = Platform::GetHomeFolder();
    struct Case {
        std::string path;
        bool allowed;
    } cases[] = {
        {skinFolder + "/skin.log", true},
        {skinFolder + "/logs/skin.log", true},
        {home + "/skin.log", true},
        {"/etc/cron.d/skin", false},
        {skinFolder + "/../../../../../../etc/passwd", false},
        {"relative.log", false},
        {"", false},
    };
    // The path with the ".." parts begins with the skin's folder, so comparing prefixes without
    // resolving it first would let it through. Relative and empty paths are refused here, although
    // the log_file_path attribute may be relative, as the last part of this test shows.
    for (const Case& c : cases)
        EXPECT_EQ(COffscreenSkinWidget::IsAllowedLogPath(c.path, skinFolder), c.allowed) << c.path;

    // A skin asking for a file elsewhere gets a warning and writes nothing there.
    const std::string skin = folder.Write("skin.xml", "<SKIN log_file_path=\"/tmp/../etc/corvel-skin.log\"/>");
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget(log);
    // A refused log path costs a warning, not the load. The path starts in /tmp but resolves to
    // /etc, and GetLogFilePath stays empty.
    EXPECT_TRUE(widget.LoadFile(skin.c_str()));
    EXPECT_TRUE(widget.GetLogFilePath().empty());
    EXPECT_NE(SkinTest::LogLines(log, false).find("warning: log_file_path: '/tmp/../etc/corvel-skin.log' is outside"),
              std::string::npos);
    // Beside the skin it is written.
    const std::string beside = folder.Write("beside.xml", "<SKIN log_file_path=\"beside.log\" show_info=\"true\"/>");
    // The same widget loads a second skin, so the path refused before must not stick.
    EXPECT_TRUE(widget.LoadFile(beside.c_str()));
    // Read while the widget is still alive: the text has to be in the file by the time LoadFile
    // returns, not when the widget goes.
    EXPECT_NE(SkinTest::ReadText(folder.Path() / "beside.log").find("Building widgets..."), std::string::npos);
}

} // namespace

namespace {

// A vertical strip of three 20 x 20 frames: red, green, blue.
void WriteKnobStrip(const std::filesystem::path& path)
{
    Graphics::CDIBBitmap strip(Core::C2DSize(20, 60), 32);
    // The caller owns the surface. It is declared after the bitmap it draws into, so it is
    // released first.
    std::unique_ptr<Graphics::IDrawSurface> surface(strip.CreateDrawSurface());
    const std::uint8_t colors[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (int i = 0; i < 3; ++i) {
        Graphics::SetSourceColor(*surface, colors[i], 1.0);
        // Frame i starts at y = 20 * i, so the frames cover 0..19, 20..39 and 40..59.
        Graphics::FillRectangle(*surface, Core::C2DRectangle(0, 20 * i, 20, 20));
    }
    // Finishes pending drawing before the bitmap's own pixels are read for the PNG.
    surface->Flush();
    // ASSERT_TRUE returns from the function it stands in, which therefore has to return void. It
    // ends this helper, not the test calling it.
    ASSERT_TRUE(Graphics::SaveBitmapAsPNG(strip, path.string().c_str()));
}

// Three 20 pixel cells with two gaps of 10 take 80 of the 90 columns, from the left. The rows are
// 20 and 10 high, so the column leaves 10 of the 40 lines, 5 above and 5 below: knobs at y 5..24,
// bars at 25..34. "knob.png" is a relative name, so the skin is loaded from a file with the
// picture beside it.
const char* const kKnobCollection = R"(<SKIN width="90" height="40" background_color="#000000">
  <PARAM id="gain" min="0" max="1" default="0"/>
  <COLUMN h_align="left">
    <ROW spacing="10">
      <COLLECTION id="knobs" count="3">
        <IMAGE_PARAM_KNOB param_id="gain" image="knob.png" images_count="3"/>
      </COLLECTION>
    </ROW>
    <ROW spacing="10">
      <FOREACH collection_id="knobs">
        <WIDGET width="20" height="10" background_color="#FFFFFF"/>
      </FOREACH>
    </ROW>
  </COLUMN>
</SKIN>)";

double Gain(COffscreenSkinWidget& widget)
{
    auto* gain = AppEngine::GetTypedObject<DataModel::Objects::IConstCaptureParam>(widget.GetModel().GetObjects(),
                                                                                  "gain", false);
    // The parameter runs from 0 to 1, so -1 can't be mistaken for a value when the object is
    // missing.
    return gain ? gain->GetValue() : -1.0;
}

} // namespace

TEST(SkinUICollections, ThreeKnobsOfACollectionAndAForEachOverIt)
{
    SkinTest::CTempSkinFolder folder;
    WriteKnobStrip(folder.Path() / "knob.png");
    const std::string path = folder.Write("skin.xml", kKnobCollection);
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget(log);
    // The knobs' "param_id" inside the COLLECTION makes gain required: nothing else asks for it.
    ASSERT_TRUE(widget.LoadFile(path.c_str())) << SkinTest::LogLines(log, true);
    // Knobs at x 0, 30, 60 (y 5..24) show frame 0; the FOREACH's white bars sit below each.
    for (const int x : {10, 40, 70}) {
        // The default of 0 selects the first frame of the strip.
        EXPECT_EQ(widget.GetPixel(x, 15), kRed) << x;
        EXPECT_EQ(widget.GetPixel(x, 30), 0xFFFFFFFFu) << x;
    }
    // Column 25 lies in the gap 20..29 between the first two knobs.
    EXPECT_EQ(widget.GetPixel(25, 15), kBlack); // the spacing

    // Each knob is connected: the parameter moves all three, the mouse moves the parameter.
    auto* gain = AppEngine::GetTypedObject<DataModel::Objects::ICaptureParam>(widget.GetModel().GetObjects(), "gain", false);
    ASSERT_NE(gain, nullptr);
    // Set through the model, not through a knob: the maximum selects the last frame, and all three
    // knobs have to follow.
    gain->SetValue(1.0);
    for (const int x : {10, 40, 70})
        EXPECT_EQ(widget.GetPixel(x, 15), kBlue) << x;
    // One notch down over the second knob takes gain from 1 to 0.5.
    widget.Wheel(Core::C2DPoint(40, 15), -1);
    EXPECT_DOUBLE_EQ(Gain(widget), 0.5);
    // Dragging the third knob down by 30 pixels brings gain from 0.5 to its minimum. The first
    // knob, which the mouse didn't touch, is then checked, since it shows the same parameter.
    widget.Drag(Core::C2DPoint(70, 15), Core::C2DPoint(70, 45));
    EXPECT_DOUBLE_EQ(Gain(widget), 0.0);
    EXPECT_EQ(widget.GetPixel(10, 15), kRed);
}

// A click on a switch of an item whose value-change script empties the collection: the item, its
// switch and its script outlive the click, then go.
TEST(SkinUICollections, AnItemWhoseScriptEmptiesItsCollectionGoesAfterTheClick)
{
    // $item_id$ is replaced for each item, so each switch has a parameter of its own. Three
    // switches and the green widget, each 20 wide, fill the 80 pixels, which puts green at 60..79.
    CLoadedSkin skin(Skin(R"(<SCRIPT requires="rows.count" script="int kills = 0;"/>
<ROW>
  <COLLECTION id="rows" count="3">
    <PARAM id="$item_id$.kill" type="boolean" on_value_changed_script="kills++; rows.count = 0;"/>
    <INVISIBLE_PARAM_TOGGLE_SWITCH param_id="$item_id$.kill" width="20" height="20"/>
  </COLLECTION>
  <WIDGET width="20" height="20" background_color="#00FF00"/>
</ROW>)",
                          "width=\"80\" height=\"20\" background_color=\"#000000\""));
    ASSERT_TRUE(skin.loaded) << skin.Log();
    EXPECT_EQ(skin.widget.GetPixel(70, 10), kGreen);
    // x 30 falls on the second item, at 20..39. Its value change runs the script, which sets the
    // count to 0 while the click is still being handled.
    skin.widget.Click(Core::C2DPoint(30, 10));
    auto* rows = AppEngine::GetTypedObject<DataModel::IConstCollection>(skin.widget.GetModel().GetObjects(), "rows", false);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->GetCount(), 0);
    // The row closes up (its last widget in the middle) once the items are gone.
    EXPECT_EQ(skin.widget.GetPixel(40, 10), kGreen) << skin.widget.DumpTree();
    // Alone in the 80 pixel row the green widget is centred at 30..49, so its old place shows the
    // background.
    EXPECT_EQ(skin.widget.GetPixel(70, 10), kBlack);
    // Removing the items during the click must leave no warning or error behind.
    EXPECT_EQ(skin.Log(false), "");
}

TEST(SkinUICollections, AKnobWithoutItsPictureFailsTheLoadWithAMessage)
{
    CLoadedSkin skin(Skin("<IMAGE_PARAM_KNOB image=\"/nonexistent/knob.png\"/>"));
    EXPECT_FALSE(skin.loaded);
    // The message carries the source, the line, the tag and the path, so that the picture can be
    // found from the log alone.
    EXPECT_NE(skin.Log(false).find("error: <skin text>:1: IMAGE_PARAM_KNOB: cannot load the image '/nonexistent/knob.png'"),
              std::string::npos)
        << skin.Log();
}

TEST(SkinUIWidgetExposure, MouseInputAndPropertiesOfAWidgetAreModelObjects)
{
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget(log);
    widget.SetScale(2.0);
    // A widget's properties become model objects when their names are required. The markup refers
    // to none of these, so each one used below is requested before the load.
    for (const char* id : {"pad.mouse_over", "pad.mouse_position.x", "pad.mouse_position.y", "pad.mouse_down",
                           "pad.mouse_wheel_up", "pad.mouse_wheel_down", "pad.opacity", "pad.focus"})
        widget.AddRequiredObject(id);
    ASSERT_TRUE(widget.LoadString(Skin("<ROW h_align=\"left\"><WIDGET id=\"pad\" width=\"50\" height=\"50\" "
                                       "opacity=\"30%\" mouse_sensitive=\"true\" accept_focus=\"true\" auto_focus=\"true\" "
                                       "background_color=\"#FF0000\"/></ROW>",
                                       "width=\"100\" height=\"50\"")
                                      .c_str()))
        << SkinTest::LogLines(log, true);
    auto& objects = widget.GetModel().GetObjects();
    // Gives -1 for a missing object, a value none of the checks below expects.
    const auto value = [&](const char* id) {
        auto* param = AppEngine::GetTypedObject<DataModel::Objects::IConstCaptureParam>(objects, id, true);
        return param ? param->GetValue() : -1.0;
    };
    // The opacity is stored in single precision. 0.3f widened to double is about 0.300000012, too
    // far from 0.3 for EXPECT_DOUBLE_EQ, so the expected value is written as a float.
    EXPECT_DOUBLE_EQ(value("pad.opacity"), 0.3f);
    EXPECT_DOUBLE_EQ(value("pad.mouse_over"), 0.0);

    widget.MouseMove(Core::C2DPoint(60, 30)); // pixels at scale 2: 30, 15 in skin units
    EXPECT_DOUBLE_EQ(value("pad.mouse_over"), 1.0);
    EXPECT_DOUBLE_EQ(value("pad.mouse_position.x"), 30.0);
    EXPECT_DOUBLE_EQ(value("pad.mouse_position.y"), 15.0);
    widget.Click(Core::C2DPoint(60, 30)); // takes the focus; the wheel goes to the focused widget
    EXPECT_DOUBLE_EQ(value("pad.focus"), 1.0);

    // Counts how often an event fires. The two counters keep the wheel directions apart.
    struct CCount : Core::ICommand {
        void Execute() override { ++count; }
        int count = 0;
    } up, down;
    AppEngine::GetTypedObject<Core::IEventProvider>(objects, "pad.mouse_wheel_up", true)->AddListener(up);
    AppEngine::GetTypedObject<Core::IEventProvider>(objects, "pad.mouse_wheel_down", true)->AddListener(down);
    // The sign gives the direction and the size the number of notches: -2 fires the down event
    // twice and the up event not at all.
    widget.Wheel(Core::C2DPoint(60, 30), -2);
    EXPECT_EQ(up.count, 0);
    EXPECT_EQ(down.count, 2);
    // The counters are locals declared after the widget and destroyed before it, so they have to
    // be taken off the event lists first.
    AppEngine::GetTypedObject<Core::IEventProvider>(objects, "pad.mouse_wheel_up", true)->RemoveListener(&up);
    AppEngine::GetTypedObject<Core::IEventProvider>(objects, "pad.mouse_wheel_down", true)->RemoveListener(&down);

    auto* opacity = AppEngine::GetTypedObject<DataModel::Objects::ICaptureParam>(objects, "pad.opacity", true);
    ASSERT_NE(opacity, nullptr);
    // The change goes through the model object and must reach the drawing: the pad covers pixels
    // 0..99 at scale 2, so (10, 10) shows the skin's background once it is transparent.
    opacity->SetValue(0.0);
    EXPECT_EQ(widget.GetPixel(10, 10), kBlack); // see-through now
    EXPECT_EQ(SkinTest::LogLines(log, false), "");
}

TEST(SkinUIWidgetExposure, AWidgetWithoutIdOrUnusedNamesExposesNothing)
{
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget(log);
    // This is the name a widget with an empty id would form. Requiring it shows that such a widget
    // exposes nothing even when asked.
    widget.AddRequiredObject(".mouse_over");
    ASSERT_TRUE(widget.LoadString(Skin("<WIDGET width=\"5\" height=\"5\"/><WIDGET id=\"w\" width=\"5\" height=\"5\"/>").c_str()));
    auto& objects = widget.GetModel().GetObjects();
    // The names of "w" have an id behind them but were not required, so they are absent for a
    // different reason than the first one.
    for (const char* id : {".mouse_over", "w.mouse_over", "w.opacity", "w.mouse_down"})
        EXPECT_EQ(objects.GetObject(id), nullptr) << id;
}

TEST(SkinUIElements, BackgroundImageGivesTheSkinItsSizeUnlessItRepeats)
{
    SkinTest::CTempSkinFolder folder;
    WriteKnobStrip(folder.Path() / "back.png"); // 20 x 60: red, green, blue bands
    struct Case {
        const char* skin;
        Core::C2DSize size;
        int y;
        std::uint32_t pixel;
    } cases[] = {
        {R"(<SKIN background_image="back.png"/>)", {20, 60}, 45, kBlue},
        // Repeated: row 65 is row 5 of the second copy.
        {R"(<SKIN background_image="back.png" repeat="true"><WIDGET width="30" height="90"/></SKIN>)", {30, 90}, 65, kRed},
        {R"(<SKIN background_image="back.png" width="40"/>)", {40, 60}, 45, kBlue},
    };
    // Without repeat the picture supplies each dimension the skin doesn't give: width="40"
    // replaces 20 and the height stays 60. With repeat the content decides, here 30 x 90. Row 45
    // lies in the blue band 40..59.
    for (const Case& c : cases) {
        // Each case overwrites the same file, in the folder that also holds back.png, so the
        // relative picture name resolves.
        const std::string path = folder.Write("skin.xml", c.skin);
        CoreUtilities::CMemMessageLog log;
        COffscreenSkinWidget widget(log);
        ASSERT_TRUE(widget.LoadFile(path.c_str())) << c.skin << "\n" << SkinTest::LogLines(log, true);
        EXPECT_EQ(widget.GetSize(), c.size) << c.skin;
        EXPECT_EQ(widget.GetPixel(5, c.y), c.pixel) << c.skin;
    }
    CLoadedSkin missing(R"(<SKIN background_image="/nonexistent.png"/>)");
    EXPECT_FALSE(missing.loaded);
    EXPECT_NE(missing.Log(false).find("error: SKIN: cannot load the background image '/nonexistent.png'."), std::string::npos);
}

TEST(SkinUIPreParse, ElementsMakeTheIdentifiersTheyReferToRequired)
{
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget(log);
    // The knob's picture doesn't exist, so the result of the load is left out of the check. What
    // counts is which identifiers were noted as required on the way.
    ASSERT_TRUE(widget.LoadString(R"(<SKIN>
        <PARAM id="dsp.gain"/><PARAM id="other"/>
        <IMAGE_PARAM_KNOB param_id="dsp.gain" image="/nonexistent.png"/>
        <WIDGET drop_target_ids="a;b"/>
      </SKIN>)") || true);
    const AppEngine::ISkinModelExposure& used = *widget.GetModel().GetRequiredObjectsFilter();
    // A dotted name requires its parts from the front too, so "dsp.gain" brings "dsp". The
    // drop_target_ids list is split at the semicolon into "a" and "b". "alive" is exposed although
    // the markup doesn't mention it.
    for (const char* id : {"dsp.gain", "dsp", "a", "b", "alive"})
        EXPECT_TRUE(used.IsExposed(id)) << id;
    // Declaring a PARAM is not a reference to it: "other" is not required, and so no object is
    // made for it.
    EXPECT_FALSE(used.IsExposed("other"));
    EXPECT_NE(widget.GetModel().GetObjects().GetObject("dsp.gain"), nullptr);
    EXPECT_EQ(widget.GetModel().GetObjects().GetObject("other"), nullptr);
}

TEST(SkinUIWidgetExposure, HandledKeysReachTheKeyObjects)
{
    // Two of the rows expect no press: the key isn't in the list, or there is no list. The key
    // object then reads 38. For the typed letter the characters object holds "a", for the named
    // keys it is empty.
    struct Case {
        const char* handledKeys;
        unsigned virtualKey;
        int presses;
        double key;
        const char* characters;
    } cases[] = {
        {"Enter;Esc", Platform::VirtualKeys::kReturn, 1, 1, ""},
        {"Enter;Esc", 'A', 0, 38, ""},  // not handled: nothing
        {"a;b", 'A', 1, 0, "a"},
        {"all", 0x26, 1, 9, ""},         // ArrowUp
        {"all", 0x7C, 1, 30, ""},        // F13
        {nullptr, Platform::VirtualKeys::kReturn, 0, 38, ""}, // no handled_keys: no key at all
    };
    for (const Case& c : cases) {
        CoreUtilities::CMemMessageLog log;
        COffscreenSkinWidget widget(log);
        for (const char* id : {"k.key_pressed", "k.key_pressed.key", "k.key_pressed.characters"})
            widget.AddRequiredObject(id);
        // With a null list the attribute is left out altogether, which is not the same as
        // handled_keys="".
        const std::string keys = c.handledKeys ? std::string(" handled_keys=\"") + c.handledKeys + "\"" : "";
        ASSERT_TRUE(widget.LoadString(Skin("<ROW><WIDGET id=\"k\" width=\"20\" height=\"20\" accept_focus=\"true\" "
                                           "auto_focus=\"true\" mouse_sensitive=\"true\"" + keys + "/></ROW>")
                                          .c_str()))
            << SkinTest::LogLines(log, true);
        auto& objects = widget.GetModel().GetObjects();
        struct CCount : Core::ICommand {
            void Execute() override { ++count; }
            int count = 0;
        } presses;
        auto* pressed = AppEngine::GetTypedObject<Core::IEventProvider>(objects, "k.key_pressed", true);
        ASSERT_NE(pressed, nullptr);
        pressed->AddListener(presses);
        // The 20 x 20 widget is centred in the 200 x 100 skin, so this point hits it and gives it
        // the focus before the key is typed.
        widget.Click(Core::C2DPoint(100, 50));
        widget.TypeKey(c.virtualKey);
        // Done before the assertions below: a failing ASSERT returns at once and would otherwise
        // leave the event holding a destroyed counter.
        pressed->RemoveListener(&presses);
        const auto* key = AppEngine::GetTypedObject<DataModel::Objects::IConstCaptureParam>(objects, "k.key_pressed.key", true);
        const auto* characters =
            AppEngine::GetTypedObject<DataModel::Objects::IConstCaptureString>(objects, "k.key_pressed.characters", true);
        ASSERT_NE(key, nullptr);
        ASSERT_NE(characters, nullptr);
        const std::string label = std::string(c.handledKeys ? c.handledKeys : "(none)") + " key " + std::to_string(c.virtualKey);
        EXPECT_EQ(presses.count, c.presses) << label;
        EXPECT_DOUBLE_EQ(key->GetValue(), c.key) << label;
        EXPECT_STREQ(characters->GetValue(), c.characters) << label;
    }
}

TEST(SkinUIDrawingAttributes, BlendModesAndCursors)
{
    // Names are matched exactly, so "Multiply" is unknown. Unknown and empty names give 2, the
    // same as "src_over".
    const std::pair<const char*, int> modes[] = {{"clear", 0}, {"src_over", 2}, {"multiply", 14}, {"Multiply", 2},
                                                 {"value", 28}, {"", 2}, {"difference", 23}};
    for (const auto& [text, index] : modes)
        EXPECT_EQ(AppEngine::ParseBlendMode(text), index) << text;

    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget(log);
    AppEngine::CSkinParser parser(&log);
    AppEngine::CSkinUIElementsHandler handler(log, parser, widget);
    // Starts from a fresh attribute set for each value and takes ownership of the cursor that is
    // returned. Null stands for the default cursor.
    const auto cursor = [&](const char* value) {
        Containers::CNamedAttributes attributes;
        attributes.SetAttribute("cursor", value);
        return std::unique_ptr<Graphics::ICursor>(handler.CreateCursor(attributes));
    };
    EXPECT_NE(cursor("system::hand"), nullptr);
    EXPECT_EQ(SkinTest::LogLines(log, false), "");
    EXPECT_EQ(cursor("system::Hand"), nullptr);
    EXPECT_EQ(cursor("/nonexistent/grab.cur"), nullptr);
    // The whole text is compared, so the order counts and nothing else may have been logged. The
    // "system::" prefix is not part of the name in the warning.
    EXPECT_EQ(SkinTest::LogLines(log, false),
              "warning: 'Hand': unknown system cursor. Using default cursor instead.\n"
              "warning: '/nonexistent/grab.cur': could not load cursor. Using default cursor instead.\n");
    EXPECT_EQ(cursor(""), nullptr);
}

TEST(SkinUIWidgetExposure, WindowPropertiesAndTheVisibilityOfAWidget)
{
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget(log);
    // Required by name, as the markup only sets window.opacity and refers to neither of the
    // others.
    for (const char* id : {"window.opacity", "window.loaded", "red.visible"})
        widget.AddRequiredObject(id);
    ASSERT_TRUE(widget.LoadString(Skin("<ROW><WIDGET id=\"red\" width=\"20\" height=\"20\" background_color=\"#FF0000\"/></ROW>",
                                       "width=\"20\" height=\"20\" window.opacity=\"50%\"")
                                      .c_str()))
        << SkinTest::LogLines(log, true);
    auto& objects = widget.GetModel().GetObjects();
    const auto param = [&](const char* id) {
        return AppEngine::GetTypedObject<DataModel::Objects::ICaptureParam>(objects, id, true);
    };
    auto* loaded = AppEngine::GetTypedObject<DataModel::Objects::IConstCaptureParam>(objects, "window.loaded", true);
    ASSERT_NE(loaded, nullptr);
    EXPECT_DOUBLE_EQ(loaded->GetValue(), 1.0);
    ASSERT_NE(param("window.opacity"), nullptr);
    // "50%" is read as a fraction. 0.5 is exact in single precision too, so no float literal is
    // needed here.
    EXPECT_DOUBLE_EQ(param("window.opacity")->GetValue(), 0.5);
    param("window.opacity")->SetValue(0.25);
    // Writing the parameter must change the widget's own opacity, not just the value in the model.
    EXPECT_DOUBLE_EQ(widget.GetOpacity(), 0.25);

    ASSERT_NE(param("red.visible"), nullptr);
    EXPECT_EQ(widget.GetPixel(10, 10), kRed);
    param("red.visible")->SetValue(0.0);
    // Hiding keeps the widget: the red is back as soon as the parameter is 1 again, without
    // another load.
    EXPECT_EQ(widget.GetPixel(10, 10), kBlack);
    param("red.visible")->SetValue(1.0);
    EXPECT_EQ(widget.GetPixel(10, 10), kRed);
}

TEST(SkinUICollections, KnobPicturesFollowTheScale)
{
    SkinTest::CTempSkinFolder folder;
    WriteKnobStrip(folder.Path() / "knob.png");
    const std::string path = folder.Write("skin.xml", kKnobCollection);
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget(log);
    widget.SetScale(2.0);
    ASSERT_TRUE(widget.LoadFile(path.c_str())) << SkinTest::LogLines(log, true);
    // The skin's 90 x 40 units at scale 2.
    EXPECT_EQ(widget.GetSize(), Core::C2DSize(180, 80));
    // Each knob is 40 x 40 pixels and shows one whole frame: red at both ends of it.
    for (const int x : {1, 38, 61, 158}) {
        // The knobs cover x 0..39, 60..99 and 120..159, at y 10..49. The samples lie one pixel
        // inside these edges, where a frame cut at the wrong height would show the green of the
        // next one.
        EXPECT_EQ(widget.GetPixel(x, 11), kRed) << x;
        EXPECT_EQ(widget.GetPixel(x, 48), kRed) << x;
    }
}
