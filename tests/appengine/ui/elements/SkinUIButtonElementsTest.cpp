// Button elements as skins use them: parameter buttons that step their parameter, momentary
// toggle switches, action buttons that run model actions, menu buttons' wheel, invisible areas,
// the picture of each look, and the settings a skin can read and write.

#include "appengine/ui/attributes/SkinUIImageSupport.h"
#include "datamodel/objects/Collection.h"
#include "platform/windowing/WindowMessages.h"
#include "platform/windowing/X11Input.h"

#include "appengine/ui/ControlSkinTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

// Named, so that its helpers stay apart from the other files of a batched build.
namespace ButtonElementsTest {

using namespace Corvel;
using ControlSkinTest::CCall;
using ControlSkinTest::CControlSkin;
using ControlSkinTest::Opaque;
using ControlSkinTest::WriteStrip;

// Written as 0xRRGGBB without alpha, so comparisons with GetPixel pass them through Opaque. Each
// frame or look within a test gets its own colour, which lets a single pixel tell which picture is
// shown.
constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00, kGrey = 0x808080;

// The value of a parameter after each click at a point.
std::vector<double> ClickValues(CControlSkin& skin, Core::C2DPoint at, const char* id, int clicks, bool right = false)
{
    std::vector<double> values;
    // The clicks add up: each one starts from the value the previous one left, and a second call
    // goes on from where the first ended. With three positions over 0 to 1, starting at 0, the
    // result is 0.5, 1, 0 when the button loops.
    for (int i = 0; i < clicks; ++i) {
        skin.widget.Click(at, right);
        values.push_back(skin.Value(id));
    }
    return values;
}

TEST(SkinUIParamButton, ClicksStepThroughTheFramesOfItsStrip)
{
    // values and frames run in parallel: entry i of both is what holds after click i, so they must
    // have the same length.
    struct Case {
        const char* name;
        const char* attributes;
        // How the test's strip is written. It has to agree with image_orientation in attributes,
        // or the button would cut the frames across the wrong axis.
        bool horizontal;
        std::vector<double> values; // after each of three clicks
        std::vector<std::uint32_t> frames;
    } cases[] = {
        {"three frames, looping", R"(images_count="3")", false, {0.5, 1, 0}, {kGreen, kBlue, kRed}},
        {"three frames, no loop", R"(images_count="3" loop="false")", false, {0.5, 1, 1}, {kGreen, kBlue, kBlue}},
        {"loop off with 0", R"(images_count="3" loop="0")", false, {0.5, 1, 1}, {kGreen, kBlue, kBlue}},
        {"frames side by side", R"(images_count="3" image_orientation="horizontal")", true, {0.5, 1, 0},
         {kGreen, kBlue, kRed}},
        // Two frames unless told: the strip of three is cut in two halves of 30 pixels.
        {"two by default", "", false, {1, 0, 1}, {kGreen, kRed, kGreen}},
    };
    for (const Case& c : cases) {
        CControlSkin skin;
        // The last argument stacks the frames downwards when true. Each case writes its strip into
        // the folder of a new skin, so no picture or parameter value carries over from the case
        // before.
        WriteStrip(skin.Folder() / "button.png", {20, 20}, {kRed, kGreen, kBlue}, !c.horizontal);
        ASSERT_TRUE(skin.Load(std::string(R"(<SKIN width="20" height="20" background_color="#000000">
            <PARAM id="mode" min="0" max="1" default="0"/>
            <IMAGE_PARAM_BUTTON param_id="mode" image="button.png" )") + c.attributes + "/></SKIN>"))
            << c.name << "\n" << skin.Log();
        // Row 2 tells the frames apart in both cuts. In the 60 pixel strip green covers rows 20 to
        // 39, so the second half, which begins at row 30, has green at its top and blue further
        // down.
        EXPECT_EQ(skin.widget.GetPixel(10, 2), Opaque(kRed)) << c.name;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            skin.widget.Click(Core::C2DPoint(10, 10));
            // The positions divide the parameter's range evenly: three frames give 0, 0.5 and 1,
            // two frames give 0 and 1. Past the last one a looping button returns to 0 and the
            // others stay at 1.
            EXPECT_DOUBLE_EQ(skin.Value("mode"), c.values[i]) << c.name << " click " << i;
            // The top of the shown frame: a two-frame cut of the vertical strip starts at 0 or 30.
            EXPECT_EQ(skin.widget.GetPixel(10, 2), Opaque(c.frames[i])) << c.name << " click " << i;
        }
    }
}

TEST(SkinUIParamButton, SizeOfTheCellAndLooks)
{
    CControlSkin skin;
    WriteStrip(skin.Folder() / "button.png", {20, 20}, {kRed, kGreen});
    // Both hover frames differ from both base frames. As the parameter starts at 1, the second
    // frame is shown, and blue under the pointer proves that the hover strip is cut at the same
    // position; yellow would mean its first frame.
    WriteStrip(skin.Folder() / "button_hover.png", {20, 20}, {kYellow, kBlue});
    ASSERT_TRUE(skin.Load(R"(<SKIN width="40" height="20" background_color="#000000"><ROW>
        <PARAM id="mode" min="0" max="1" default="1"/>
        <IMAGE_PARAM_BUTTON param_id="mode" image="button.png"/>
        <WIDGET width="20" height="20" background_color="#808080"/></ROW></SKIN>)"))
        << skin.Log();
    // One frame of the strip gives the cell: 20 x 20, at the left of the row.
    EXPECT_NE(skin.widget.DumpTree().find("CGUIImageParamButton at 0,0 size 20x20"), std::string::npos)
        << skin.widget.DumpTree();
    EXPECT_EQ(skin.widget.GetPixel(10, 10), Opaque(kGreen));
    EXPECT_EQ(skin.widget.GetPixel(30, 10), Opaque(kGrey));
    // The hover strip found beside the picture shows under the pointer.
    skin.widget.MouseMove(Core::C2DPoint(10, 10));
    EXPECT_EQ(skin.widget.GetPixel(10, 10), Opaque(kBlue));
    // The pointer goes to the grey widget next to the button, which is still inside the skin, so
    // the hover look has to end without the pointer leaving the window.
    skin.widget.MouseMove(Core::C2DPoint(30, 10));
    EXPECT_EQ(skin.widget.GetPixel(10, 10), Opaque(kGreen));
    // A right click resets the parameter to its default.
    skin.Param("mode")->SetValue(0);
    // The parameter was moved off its default just before, so the 1 expected below has to come
    // from this click.
    skin.widget.Click(Core::C2DPoint(10, 10), true);
    EXPECT_DOUBLE_EQ(skin.Value("mode"), 1.0);
}

TEST(SkinUIParamButton, OnlyCtrlExactlyMakesCtrlTheResetModifier)
{
    // One spelling of reset_modifier_key; a null key leaves the attribute out. ctrlResets false
    // means that Alt is the reset modifier, which also holds for "shift" and for "Ctrl" with a
    // capital.
    struct Case {
        const char* key;
        bool ctrlResets;
    } cases[] = {{nullptr, false}, {"alt", false}, {"shift", false}, {"Ctrl", false}, {"ctrl", true}};
    for (const Case& c : cases) {
        CControlSkin skin;
        WriteStrip(skin.Folder() / "button.png", {20, 20}, {kRed, kGreen, kBlue});
        // Starts with a space because it is appended directly after the closing quote of
        // images_count.
        const std::string key = c.key ? std::string(" reset_modifier_key=\"") + c.key + "\"" : "";
        ASSERT_TRUE(skin.Load(R"(<SKIN width="20" height="20"><PARAM id="mode" min="0" max="1" default="0.5"/>
            <IMAGE_PARAM_BUTTON param_id="mode" image="button.png" images_count="3")" + key + "/></SKIN>"))
            << skin.Log();
        const std::string label = c.key ? c.key : "(none)";
        // From the last position a click without reset wraps to 0; a reset goes to the default.
        for (const unsigned modifier : {Platform::Modifiers::kAlt, Platform::Modifiers::kControl}) {
            skin.Param("mode")->SetValue(1);
            // The modifiers stay set until they are changed, so they are cleared straight after
            // the click. Otherwise the last round would leave Control held for whatever runs next
            // on this thread.
            Platform::SetThreadModifiers(modifier);
            skin.widget.Click(Core::C2DPoint(10, 10));
            Platform::SetThreadModifiers(0);
            // Exactly one of the two modifiers resets in every case. For "alt", ctrlResets is
            // false: the Alt click is expected to give the default 0.5, and the Control click
            // steps from 1 round to 0.
            const bool resets = modifier == Platform::Modifiers::kControl ? c.ctrlResets : !c.ctrlResets;
            EXPECT_DOUBLE_EQ(skin.Value("mode"), resets ? 0.5 : 0.0) << label << " modifier " << modifier;
        }
    }
}

TEST(SkinUIParamButton, LoopIsASettingOfTheSkin)
{
    CControlSkin skin;
    WriteStrip(skin.Folder() / "button.png", {20, 20}, {kRed, kGreen, kBlue});
    // The setting is asked for by name before the load, so that the lookup after the load can find
    // it.
    skin.widget.AddRequiredObject("b.loop");
    ASSERT_TRUE(skin.Load(R"(<SKIN width="20" height="20">
        <PARAM id="mode" min="0" max="1" default="0"/>
        <IMAGE_PARAM_BUTTON id="b" param_id="mode" image="button.png" images_count="3" loop.comment="wraps"/></SKIN>)"))
        << skin.Log();
    auto* loop = skin.Param("b.loop");
    // An assertion that stops the test, since the pointer is used on the following lines.
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->GetInfo().GetType(), DataModel::kParamTypeBoolean);
    EXPECT_STREQ(loop->GetInfo().GetName(), "Loop");
    EXPECT_STREQ(loop->GetInfo().GetComment(), "wraps");
    // The skin gives no loop attribute, only loop.comment, so this is the button's own default.
    EXPECT_DOUBLE_EQ(loop->GetValue(), 1.0);
    // Changed on the loaded skin: the next clicks must follow the new value without a reload.
    loop->SetValue(0.0);
    EXPECT_EQ(ClickValues(skin, {10, 10}, "mode", 3), (std::vector<double>{0.5, 1, 1}));
    // The three clicks above left the parameter at 1, where it had stopped. With looping back on,
    // the very next click has to wrap it to 0.
    loop->SetValue(1.0);
    EXPECT_EQ(ClickValues(skin, {10, 10}, "mode", 1), (std::vector<double>{0}));
}

TEST(SkinUIParamButton, AnImagesCountBelowOneIsOneFrameAndOnePosition)
{
    for (const char* count : {"0", "-5", "1"}) {
        CControlSkin skin;
        // Two frames of 20 x 20 make a picture of 20 x 40. Its full height in the tree dump shows
        // that the count was taken as one, and the skin is 40 high to hold it.
        WriteStrip(skin.Folder() / "button.png", {20, 20}, {kRed, kGreen});
        ASSERT_TRUE(skin.Load(std::string(R"(<SKIN width="20" height="40"><PARAM id="mode" min="0" max="1" default="0"/>
            <IMAGE_PARAM_BUTTON param_id="mode" image="button.png" images_count=")") + count + "\"/></SKIN>"))
            << count << "\n" << skin.Log();
        // The whole strip is the one frame; there is nowhere to step to.
        EXPECT_NE(skin.widget.DumpTree().find("CGUIImageParamButton at 0,0 size 20x40"), std::string::npos)
            << count << "\n" << skin.widget.DumpTree();
        // Both values are compared because the last one alone would not do: a button with two
        // positions would go to 1 and back to 0.
        EXPECT_EQ(ClickValues(skin, {10, 10}, "mode", 2), (std::vector<double>{0, 0})) << count;
    }
}

TEST(SkinUIToggleSwitch, HoldsItsParameterUpWhilePressedInOneGesture)
{
    // The invisible switch is given the same image attribute as the visible one, and both must
    // behave alike. Only values and events are compared, as the invisible one has no picture to
    // look at.
    for (const char* element : {"IMAGE_PARAM_TOGGLE_SWITCH", "INVISIBLE_PARAM_TOGGLE_SWITCH"}) {
        CControlSkin skin;
        WriteStrip(skin.Folder() / "switch.png", {20, 20}, {kRed});
        WriteStrip(skin.Folder() / "switch_pushed.png", {20, 20}, {kBlue});
        skin.widget.AddRequiredObject("t.pushed");
        ASSERT_TRUE(skin.Load(std::string(R"(<SKIN width="20" height="20" background_color="#000000">
            <PARAM id="hold" min="0" max="1" default="0"/>
            <ROW><)") + element + R"( id="t" param_id="hold" image="switch.png" width="20" height="20"/></ROW></SKIN>)"))
            << element << "\n" << skin.Log();
        // Read through the const lookup, because the pushed state is a read-only setting and the
        // writable lookup gives null for such a setting.
        const auto* pushed = skin.ConstParam("t.pushed");
        ASSERT_NE(pushed, nullptr) << element;
        std::vector<double> values, looks;
        int gestures = 0;
        // The listeners record every change. Click returns after the release, when both values are
        // 0 again, so looking at the end state would miss the press.
        CCall onValue([&] { values.push_back(skin.Value("hold")); });
        CCall onPushed([&] { looks.push_back(pushed->GetValue()); });
        CCall onGesture([&] { ++gestures; });
        skin.Param("hold")->GetValueChangedEventProvider().AddListener(onValue);
        pushed->GetValueChangedEventProvider().AddListener(onPushed);
        skin.widget.GetCaptures().GetBeginCaptureEventProvider().AddListener(onGesture);
        skin.widget.Click(Core::C2DPoint(10, 10));
        // The listeners are locals that die before the skin does, so each is taken off its
        // provider first. Left registered, they could be called through dangling pointers while
        // the skin is torn down.
        skin.widget.GetCaptures().GetBeginCaptureEventProvider().RemoveListener(&onGesture);
        pushed->GetValueChangedEventProvider().RemoveListener(&onPushed);
        skin.Param("hold")->GetValueChangedEventProvider().RemoveListener(&onValue);
        EXPECT_EQ(values, (std::vector<double>{1, 0})) << element;
        EXPECT_EQ(looks, (std::vector<double>{1, 0})) << element;
        // The parameter changes twice, up on the press and down on the release, yet both changes
        // belong to one capture.
        EXPECT_EQ(gestures, 1) << element;
        EXPECT_FALSE(skin.widget.GetCaptures().IsCapturing()) << element;
    }
}

// A folder of two files that the "scan" action lists into "files", and of one file for "scan_one"
// into "others": each run is seen in its collection's count.
const char* const kScanModel = R"(
    <COLLECTION id="files"><STRING id="$item_id$.name"/></COLLECTION>
    <COLLECTION id="others"><STRING id="$item_id$.name"/></COLLECTION>
    <ACTION type="ScanDirectory" id="scan" files_collection_id="files" root_path="two"/>
    <ACTION type="ScanDirectory" id="scan_one" files_collection_id="others" root_path="one"/>)";

// A skin with two scan actions for buttons to run. The constructor writes the files and pictures,
// LoadButtons puts the given markup in a row behind the model, and Count then tells which action
// has run: 2 in "files" for "scan", 1 in "others" for "scan_one", and 0 for a scan that has not
// run.
struct CActionSkin : CControlSkin {
    CActionSkin()
    {
        folder.Write("two/a.txt", "a");
        folder.Write("two/b.txt", "b");
        folder.Write("one/c.txt", "c");
        // The skins name only button.png; the disabled and hover pictures are found beside it by
        // their suffixes. The three colours let one pixel tell the look.
        WriteStrip(Folder() / "button.png", {20, 20}, {kRed});
        WriteStrip(Folder() / "button_disabled.png", {20, 20}, {kGrey});
        WriteStrip(Folder() / "button_hover.png", {20, 20}, {kGreen});
    }
    bool LoadButtons(const std::string& buttons, int width)
    {
        // Relative roots are taken from the working folder: the scans get absolute ones.
        std::string model = kScanModel;
        for (const char* root : {"\"two\"", "\"one\""}) {
            // The quotes are part of the search, so only the attribute value matches. Both roots
            // must stay in kScanModel in this form: for one that is not found, replace would throw
            // std::out_of_range.
            const std::size_t at = model.find(root);
            // substr drops the two quotes: from the five characters of "two" in quotes it takes
            // three, starting at 1. The absolute path is then quoted again.
            model.replace(at, std::string(root).size(),
                          "\"" + (Folder() / std::string(root).substr(1, std::string(root).size() - 2)).string() + "\"");
        }
        return Load("<SKIN width=\"" + std::to_string(width) + "\" height=\"20\" background_color=\"#000000\">" + model +
                    "<ROW>" + buttons + "</ROW></SKIN>");
    }
    int Count(const char* collection)
    {
        auto* items = Find<DataModel::IConstCollection>(collection);
        // -1 keeps a collection that does not exist apart from one that is still empty.
        return items ? items->GetCount() : -1;
    }
};

TEST(SkinUIActionButton, RunsItsActionsAndShowsTheLookOfItsState)
{
    CActionSkin skin;
    skin.widget.AddRequiredObject("go.pushed");
    // "action" wins over "action_id"; the second button has no action at all.
    ASSERT_TRUE(skin.LoadButtons(R"(<IMAGE_ACTION_BUTTON id="go" action="scan" action_id="scan_one"
        right_click_action_id="scan_one" image="button.png"/><IMAGE_ACTION_BUTTON image="button.png"/>)",
                                 40))
        << skin.Log();
    EXPECT_NE(skin.widget.DumpTree().find("CGUIImageActionButton at 0,0 size 20x20"), std::string::npos)
        << skin.widget.DumpTree();
    EXPECT_EQ(skin.widget.GetPixel(10, 10), Opaque(kRed));
    EXPECT_EQ(skin.widget.GetPixel(30, 10), Opaque(kGrey)); // disabled: nothing to run
    skin.widget.MouseMove(Core::C2DPoint(10, 10));
    EXPECT_EQ(skin.widget.GetPixel(10, 10), Opaque(kGreen));

    int gestures = 0;
    CCall onGesture([&] { ++gestures; });
    skin.widget.GetCaptures().GetBeginCaptureEventProvider().AddListener(onGesture);
    // Loading and hovering have run nothing yet, so the counts below come from the clicks.
    EXPECT_EQ(skin.Count("files"), 0);
    skin.widget.Click(Core::C2DPoint(10, 10));
    EXPECT_EQ(skin.Count("files"), 2);
    // Still empty after the left click: "scan_one", given as action_id, was not run as well. The
    // right click below then fills it.
    EXPECT_EQ(skin.Count("others"), 0);
    skin.widget.Click(Core::C2DPoint(10, 10), true);
    EXPECT_EQ(skin.Count("others"), 1);
    skin.widget.Click(Core::C2DPoint(30, 10)); // the disabled button does nothing
    skin.widget.GetCaptures().GetBeginCaptureEventProvider().RemoveListener(&onGesture);
    EXPECT_EQ(gestures, 2); // the left and the right press of the working button
    // Back to 0 after the clicks, as the button is no longer held.
    EXPECT_DOUBLE_EQ(skin.Value("go.pushed"), 0.0);
    EXPECT_EQ(skin.Param("go.pushed"), nullptr); // read-only
}

TEST(SkinUIActionButton, EnterRunsTheActionOnlyWithItsDefaultKeysEnabled)
{
    for (const bool enabled : {true, false}) {
        CActionSkin skin;
        skin.widget.AddRequiredObject("go.default_keys_enabled");
        ASSERT_TRUE(skin.LoadButtons(std::string(R"(<IMAGE_ACTION_BUTTON id="go" action_id="scan" image="button.png")") +
                                         (enabled ? "" : " default_keys_enabled=\"false\"") + "/>",
                                     20))
            << skin.Log();
        EXPECT_DOUBLE_EQ(skin.Value("go.default_keys_enabled"), enabled ? 1.0 : 0.0);
        skin.widget.Click(Core::C2DPoint(10, 10)); // the focus, and a first run
        EXPECT_EQ(skin.Count("files"), 2) << enabled;
        // Written after the first scan, so the count can only reach 3 if Enter runs the action
        // again. Without this file a second run would give 2 as well and go unnoticed.
        skin.folder.Write("two/d.txt", "d"); // a second run would list three
        skin.widget.TypeKey(Platform::VirtualKeys::kReturn);
        EXPECT_EQ(skin.Count("files"), enabled ? 3 : 2) << enabled;
    }
}

TEST(SkinUIActionButton, APressLeftOutsideRunsOnlyWhenTheActionRunsOnPress)
{
    // "yes" stands for any value other than "true": it must leave the button at its default, which
    // is to run on release.
    for (const char* onDown : {"", " execute_on_mouse_down=\"true\"", " execute_on_mouse_down=\"yes\""}) {
        CActionSkin skin;
        ASSERT_TRUE(skin.LoadButtons(std::string(R"(<IMAGE_ACTION_BUTTON action_id="scan" image="button.png")") + onDown +
                                         "/><WIDGET width=\"20\" height=\"20\"/>",
                                     40))
            << skin.Log();
        // Pressed on the button, released beside it.
        skin.widget.Drag(Core::C2DPoint(10, 10), Core::C2DPoint(30, 10));
        // Only the second variant contains "true". Its scan runs at the press and lists 2 files;
        // in the others the release beside the button cancels the click and the count stays 0.
        EXPECT_EQ(skin.Count("files"), std::string(onDown).find("true") != std::string::npos ? 2 : 0) << onDown;
    }
}

TEST(SkinUIActionButton, ButtonsOfCollectionItemsLeaveTheSkinsGesturesWithTheirItem)
{
    CActionSkin skin;
    skin.widget.AddRequiredObject("items.count");
    ASSERT_TRUE(skin.LoadButtons(R"(<COLLECTION id="items" count="2" max_count="2">
        <IMAGE_ACTION_BUTTON action_id="scan" image="button.png"/></COLLECTION>)",
                                 40))
        << skin.Log();
    // Compared as a difference, so the test does not depend on how many other capture sources the
    // skin registers.
    const std::size_t before = skin.widget.GetCaptures().GetSourcesCount();
    skin.Param("items.count")->SetValue(1);
    // The item goes from the skin's queue, once what changed the count has returned.
    skin.widget.Redraw();
    EXPECT_EQ(skin.widget.GetCaptures().GetSourcesCount(), before - 1);
    // One button of 20 centred in a row of 40 covers x from 10 to 29, so x = 20 hits it. With both
    // buttons in place this point would be the edge between them.
    skin.widget.Click(Core::C2DPoint(20, 10)); // the button that stays, centred in the row
    EXPECT_EQ(skin.Count("files"), 2);
    EXPECT_FALSE(skin.widget.GetCaptures().IsCapturing());
    skin.widget.Unload(); // nothing of the removed button is heard from again
    EXPECT_EQ(skin.widget.GetCaptures().GetSourcesCount(), 0u);
}

TEST(SkinUIButtonElements, AnIdentifierThatNamesNothingFailsTheLoadWithItsName)
{
    // Each button has one bad identifier, in a different attribute. The second also has a valid
    // action_id, which must not step in for the unknown action.
    for (const char* button : {R"(<IMAGE_PARAM_BUTTON param_id="nope" image="button.png"/>)",
                               R"(<IMAGE_ACTION_BUTTON action="nope" action_id="scan" image="button.png"/>)",
                               R"(<INVISIBLE_ACTION_BUTTON action_id="scan" right_click_action_id="nope"/>)",
                               R"(<INVISIBLE_PARAM_MENU_BUTTON param_id="nope"/>)"}) {
        CActionSkin skin;
        EXPECT_FALSE(skin.LoadButtons(button, 20)) << button;
        const std::string log = skin.Log(false);
        const std::size_t lookup = log.find("error: skin.xml:5: nope: Unknown identifier (object does not exist).");
        EXPECT_NE(lookup, std::string::npos) << button << "\n" << log;
        // The search starts at the lookup error, so this also checks the order: the cause is
        // logged before the load is given up.
        EXPECT_NE(log.find("error: Fatal error: skin loading failed", lookup), std::string::npos) << log;
    }
}

TEST(SkinUIInvisibleButtons, SizeFromTheirAttributesAndTheSameBehaviour)
{
    CActionSkin skin;
    // The widths add up to the skin's 50: the action button takes x from 0 to 29, the parameter
    // button from 30 to 49. With no strip to cut, the number of steps comes from positions_count.
    ASSERT_TRUE(skin.LoadButtons(R"(<PARAM id="mode" min="0" max="1" default="0"/>
        <COLUMN height="20"><INVISIBLE_ACTION_BUTTON action_id="scan" width="30" flex="1"/></COLUMN>
        <INVISIBLE_PARAM_BUTTON param_id="mode" width="20" height="20" positions_count="3"/>)",
                                 50))
        << skin.Log();
    const std::string dump = skin.widget.DumpTree();
    // Given a width only, the height is the layout's: all of the column's 20.
    EXPECT_NE(dump.find("CGUIInvisibleActionButton at 0,0 size 30x20"), std::string::npos) << dump;
    EXPECT_NE(dump.find("CGUIInvisibleParamButton at 30,0 size 20x20"), std::string::npos) << dump;
    EXPECT_EQ(skin.widget.GetPixel(10, 10), Opaque(0)); // nothing drawn
    skin.widget.Click(Core::C2DPoint(10, 10));
    EXPECT_EQ(skin.Count("files"), 2);
    // x = 40 is the middle of the second button. Three positions step just as three frames do in
    // the picture button.
    EXPECT_EQ(ClickValues(skin, {40, 10}, "mode", 3), (std::vector<double>{0.5, 1, 0}));
}

TEST(SkinUIMenuButton, WheelStepsTheParameterReversedOnlyByTrue)
{
    // Five positions over 0 to 1 are 0.25 apart. The parameter starts in the middle, at 0.5, so
    // one notch up has room both ways: 0.75 normally and 0.25 when reversed.
    struct Case {
        const char* reverse;
        double afterWheelUp;
    } cases[] = {{nullptr, 0.75}, {"true", 0.25}, {"1", 0.75}, {"TRUE", 0.75}};
    for (const char* element : {"IMAGE_PARAM_MENU_BUTTON", "INVISIBLE_PARAM_MENU_BUTTON"}) {
        for (const Case& c : cases) {
            CControlSkin skin;
            WriteStrip(skin.Folder() / "menu.png", {20, 20}, {kRed});
            const std::string reverse = c.reverse ? std::string(" reverse_mouse_wheel=\"") + c.reverse + "\"" : "";
            ASSERT_TRUE(skin.Load(std::string(R"(<SKIN width="20" height="20"><PARAM id="mode" min="0" max="1" default="0.5"/>
                <ROW><)") + element + R"( param_id="mode" image="menu.png" width="20" height="20" positions_count="5")" +
                                  reverse + "/></ROW></SKIN>"))
                << skin.Log();
            // One notch up, with no click before it: the wheel works on the button under the
            // pointer without opening its menu.
            skin.widget.Wheel(Core::C2DPoint(10, 10), 1);
            EXPECT_DOUBLE_EQ(skin.Value("mode"), c.afterWheelUp) << element << " " << (c.reverse ? c.reverse : "(none)");
        }
    }
}

TEST(SkinUIButtonElements, SizeInUnitsOfPicturesLoadedAtTheScale)
{
    // Pixels divided by the scale, rounded to whole units: 40 / 1.5 is 26.67 and gives 27. A scale
    // that is zero, negative or not a number gives an empty size. In the last case both quotients
    // are far beyond an int and are held at kMaxSkinLength.
    const struct {
        Core::C2DSize pixels;
        double scale;
        Core::C2DSize units;
    } cases[] = {
        {{121, 80}, 2.0, {61, 40}}, // 60.5 goes away from zero
        {{40, 40}, 1.5, {27, 27}},
        {{121, 80}, 0.0, {0, 0}},
        {{121, 80}, -2.0, {0, 0}},
        {{121, 80}, std::numeric_limits<double>::quiet_NaN(), {0, 0}},
        {{2000000000, 1}, 1e-300, {AppEngine::kMaxSkinLength, AppEngine::kMaxSkinLength}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppEngine::SizeInSkinUnits(c.pixels, c.scale), c.units) << c.scale;

    // Pictures at scale 2 are loaded twice as large; the cell keeps the picture's size in units.
    CControlSkin skin;
    WriteStrip(skin.Folder() / "button.png", {20, 20}, {kRed});
    // Loaded at scale 2, so the tree dump and the pixels below are in device pixels: 20 units
    // become 40.
    ASSERT_TRUE(skin.Load(R"(<SKIN width="20" height="20"><IMAGE_ACTION_BUTTON image="button.png"/></SKIN>)", 2.0))
        << skin.Log();
    EXPECT_NE(skin.widget.DumpTree().find("CGUIImageActionButton at 0,0 size 40x40"), std::string::npos)
        << skin.widget.DumpTree();
    // The last pixel of the enlarged picture, so the picture fills its whole cell.
    EXPECT_EQ(skin.widget.GetPixel(39, 39), Opaque(kRed)); // no action, and no disabled picture: the base one

    // A picture that cannot be found leaves an empty button of no size; the skin is still built,
    // and its load reports the error.
    CControlSkin missing;
    // One button names a file that does not exist, the other has no image at all. Both must come
    // out the same way.
    EXPECT_FALSE(missing.Load(R"(<SKIN width="20" height="20"><PARAM id="p"/>
        <IMAGE_PARAM_BUTTON param_id="p" image="missing.png"/><IMAGE_ACTION_BUTTON/></SKIN>)"))
        << missing.Log();
    const std::string dump = missing.widget.DumpTree();
    // A size of 0 x 0 centred in the skin of 20 x 20 lies at 10,10. Both buttons are there because
    // neither takes up any room.
    EXPECT_NE(dump.find("CGUIImageParamButton at 10,10 size 0x0"), std::string::npos) << dump;
    EXPECT_NE(dump.find("CGUIImageActionButton at 10,10 size 0x0"), std::string::npos) << dump;
}

} // namespace ButtonElementsTest
