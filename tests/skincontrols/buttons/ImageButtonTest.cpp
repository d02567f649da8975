/*
 * Tests picture and invisible buttons that run an action, step a parameter or hold it high. Most
 * cases call the mouse, keyboard and focus handlers directly and then look at three things: the
 * look shown, whether a gesture is still open, and the run count or parameter value. The others
 * click in a real window through CHosted and compare pixels, with one plain colour per look or
 * frame. A press normally needs the pointer to have entered first, and it can end by a release, by
 * a lost focus, or by a move that reports no button held.
 */
#include "skincontrols/buttons/ActionButtons.h"
#include "skincontrols/buttons/ParamButtons.h"
#include "skincontrols/buttons/PushableImageGraphics.h"

#include "skincontrols/ButtonTestSupport.h"
#include "graphics/GraphicsTestSupport.h"
#include "gui/GuiTestSupport.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Corvel;
using namespace Corvel::DataModel::GUIWidgets;
using DataModel::Objects::CAction;
using DataModel::Objects::CCaptureParam;
using SkinTest::CHeldMouse;
using SkinTest::CKey;
using SkinTest::CMouse;
using TestSupport::CWatch;
namespace Keys = GUI::Keys;
namespace Msg = Corvel::Platform::Messages;

namespace {

// Indexed by the look's state value, so the order must match the state enum: disabled, normal,
// focus, hover, pushed.
constexpr SkinTest::CRGB kLookColours[PushableWidget::kStateCount] = {
    SkinTest::kGrey, SkinTest::kYellow, SkinTest::kGreen, SkinTest::kCyan, SkinTest::kBlue};

// A picture per look: grey disabled, yellow normal, green focus, cyan hover, blue pushed.
struct CLookImages {
    CLookImages()
    {
        for (const SkinTest::CRGB& colour : kLookColours)
            images.push_back(SkinTest::Solid(20, 20, colour));
    }
    template <class TGraphics>
    void Load(TGraphics& graphics)
    {
        for (int look = 0; look < PushableWidget::kStateCount; ++look)
            graphics.SetImage(look, *images[look], nullptr);
        // Comes after the loop because the size is taken from the pictures set so far.
        graphics.FitSizeToImages();
    }
    std::vector<std::unique_ptr<Graphics::CDIBBitmap>> images;
};

// An action that counts its runs.
struct CCountedAction {
    CCountedAction() { action.SetEnabled(true); }
    // The order of these members matters: command takes the address of runs, and action the
    // address of command. They are built in this order and destroyed in reverse, so neither
    // pointer outlives its target.
    TestSupport::CCounter runs;
    Core::TCommand<TestSupport::CCounter> command{&runs, &TestSupport::CCounter::Hit};
    CAction action{&command, false};
};

// The look's colour as an opaque stored pixel, for comparison with a rendered bitmap.
CorvelTest::CStoredPixel LookPixel(int look)
{
    const std::uint8_t* rgb = kLookColours[look].rgb;
    return {255, rgb[0], rgb[1], rgb[2]};
}

} // namespace

TEST(PushableImageGraphics, ShowsThePictureOfTheLookAndRedrawsOnlyOnAChange)
{
    // Declared before the graphics that watches it, so it is destroyed after it.
    Core::TValue<PushableWidget::EStateValue> state(PushableWidget::kNormal);
    CPushableImageWidgetGraphics graphics(state);
    auto wide = SkinTest::Solid(30, 10, SkinTest::kRed);
    auto tall = SkinTest::Solid(10, 25, SkinTest::kBlue);
    graphics.SetImage(PushableWidget::kNormal, *wide, nullptr);
    graphics.SetImage(PushableWidget::kHover, *tall, nullptr);
    graphics.SetImage(7, *tall, nullptr); // no such look: ignored
    graphics.FitSizeToImages();
    // The size is the largest width and the largest height taken separately: 30 from the 30 x 10
    // picture and 25 from the 10 x 25 one.
    EXPECT_EQ(graphics.GetSize(), Core::C2DSize(30, 25));

    int redraws = 0;
    struct CCount {
        int& count;
        void Hit(const Core::C2DRectangle&) { ++count; }
    } count{redraws};
    Core::TArgCommand<CCount, const Core::C2DRectangle&> listener(&count, &CCount::Hit);
    graphics.GetInvalidateEventProvider().AddListener(listener);
    // Three assignments but two changes, since the second kHover equals the value already there.
    state.SetValue(PushableWidget::kHover);
    state.SetValue(PushableWidget::kHover);
    state.SetValue(PushableWidget::kNormal);
    EXPECT_EQ(redraws, 2);
    // The listener is destroyed before the graphics and must be taken out first. It also keeps the
    // state changes below out of the count.
    graphics.GetInvalidateEventProvider().RemoveListener(&listener);

    // A look without a picture draws nothing there and is never hit.
    state.SetValue(PushableWidget::kFocus);
    EXPECT_FALSE(graphics.HitTest(Core::C2DPoint(5, 5)));
    state.SetValue(PushableWidget::kHover);
    // Hits go by the picture of the current look, which is 10 x 25 here. The point (15, 5) lies
    // inside the 30 x 25 graphics but right of that picture.
    EXPECT_TRUE(graphics.HitTest(Core::C2DPoint(5, 20)));
    EXPECT_FALSE(graphics.HitTest(Core::C2DPoint(15, 5)));
}

// An action that never resolves leaves the button disabled: its disabled picture shows, in the
// window, and a click runs nothing.
TEST(ImageActionButton, WithoutItsActionItIsDisabledAndDrawsItsDisabledPicture)
{
    CLookImages looks;
    auto* button = new CGUIImageActionButton();
    looks.Load(button->GetButtonGraphics());
    SkinTest::CHosted hosted(button, 60, 40, Core::C2DPoint(20, 10));
    ASSERT_TRUE(hosted.created);
    // No action is connected yet, which is enough to disable the button.
    EXPECT_FALSE(button->IsEnabled());
    EXPECT_EQ(button->GetPushableState().GetValue(), PushableWidget::kDisabled);
    // The button sits at (20, 10), so window pixel (30, 20) is the middle of its 20 x 20 picture.
    EXPECT_EQ(hosted.Pixel(30, 20), 0xFF808080u) << "the grey disabled picture";
    hosted.Snapshot("action-button-unresolved");

    CCountedAction counted;
    button->GetLeftAction().Connect(&counted.action);
    EXPECT_TRUE(button->IsEnabled());
    EXPECT_EQ(hosted.Pixel(30, 20), 0xFFFFFF00u) << "the yellow normal picture";
    // The button follows its action while connected; no call on the button itself is needed.
    counted.action.SetEnabled(false);
    EXPECT_EQ(button->GetPushableState().GetValue(), PushableWidget::kDisabled);
    EXPECT_EQ(hosted.Pixel(30, 20), 0xFF808080u);
    counted.action.SetEnabled(true);

    // A click in the window runs it once, on the release.
    hosted.Mouse(Msg::kMouseMove, 30, 20);
    hosted.Mouse(Msg::kLButtonDown, 30, 20, Platform::MouseFlags::kLeftButton);
    EXPECT_EQ(counted.runs.count, 0);
    EXPECT_EQ(hosted.Pixel(30, 20), 0xFF0000FFu) << "the blue pushed picture";
    hosted.Mouse(Msg::kLButtonUp, 30, 20);
    EXPECT_EQ(counted.runs.count, 1);
    EXPECT_EQ(hosted.Pixel(30, 20), 0xFF00FFFFu) << "the cyan hover picture";
    // The action was declared after the window and is destroyed before it, so the button must let
    // go of it while both still exist.
    button->GetLeftAction().Disconnect();
}

TEST(ImageActionButton, RunsOncePerClickReleasedOverIt)
{
    CCountedAction left;
    CCountedAction right;
    // Built after both actions, so the button is gone before they are.
    CGUIImageActionButton button(&left.action, &right.action);
    CActionButtonUserControl& control = button.GetUserControl();
    CWatch begins(button.GetLeftAction().GetBeginCaptureEventProvider());
    CWatch rightEnds(button.GetRightAction().GetEndCaptureEventProvider());

    button.GetMouseTarget().OnMouseEnter(CHeldMouse(5, 5));
    control.OnLeftButtonDown(CMouse(5, 5));
    EXPECT_TRUE(button.GetLeftAction().IsCapturing());
    EXPECT_TRUE(button.GetRightAction().IsCapturing()) << "both gestures bracket every press";
    control.OnLeftButtonUp(CMouse(5, 5));
    EXPECT_EQ(left.runs.count, 1);
    EXPECT_EQ(rightEnds.Count(), 1);

    // Out and back in with the button held, released inside: once; released outside: never.
    control.OnLeftButtonDown(CMouse(5, 5));
    // Leaving with the button held takes the pushed look away but does not forget the press. An
    // enter that reports the button as held restores it, and the release then runs the action.
    button.GetMouseTarget().OnMouseLeave(GUI::CDummyEvent());
    EXPECT_EQ(button.GetPushableState().GetValue(), PushableWidget::kNormal);
    button.GetMouseTarget().OnMouseEnter(CHeldMouse(5, 5));
    EXPECT_EQ(button.GetPushableState().GetValue(), PushableWidget::kPushed);
    control.OnLeftButtonUp(CMouse(5, 5));
    EXPECT_EQ(left.runs.count, 2);
    control.OnLeftButtonDown(CMouse(5, 5));
    button.GetMouseTarget().OnMouseLeave(GUI::CDummyEvent());
    // The pointer has not come back, so this release ends the press without a run.
    control.OnLeftButtonUp(CMouse(50, 5));
    EXPECT_EQ(left.runs.count, 2);

    // A double click counts as a second click; the right button runs the right action.
    button.GetMouseTarget().OnMouseEnter(CMouse(5, 5));
    control.OnLeftButtonDown(CMouse(5, 5));
    control.OnLeftButtonUp(CMouse(5, 5));
    // The double click event runs the action by itself, with no button-up after it: the click
    // before took the count from 2 to 3, and this makes it 4.
    control.OnLeftDoubleClick(CMouse(5, 5));
    EXPECT_EQ(left.runs.count, 4);
    control.OnRightButtonDown(CMouse(5, 5));
    control.OnRightButtonUp(CMouse(5, 5));
    EXPECT_EQ(right.runs.count, 1);
    EXPECT_EQ(left.runs.count, 4);
    // The seven begins are the three presses above, the one re-entry with the button held, the
    // press before the double click, the double click itself, and the right button press, since
    // both gestures open for either button.
    EXPECT_EQ(begins.Count(), 7); // re-entering while held begins again
    EXPECT_FALSE(button.GetLeftAction().IsCapturing());
}

TEST(ImageActionButton, ExecuteOnMouseDownAndEnter)
{
    CCountedAction left;
    CGUIImageActionButton button(&left.action);
    CActionButtonUserControl& control = button.GetUserControl();
    button.GetMouseTarget().OnMouseEnter(CMouse(5, 5));

    // Enter held with auto-repeat: once, on the release.
    control.OnKeyDown(CKey(Keys::kEnter));
    // A repeated key-down, here with a repeat count of 3, neither starts a second press nor adds
    // runs.
    control.OnKeyDown(CKey(Keys::kEnter, 0, {}, 3));
    button.GetMouseTarget().OnMouseLeave(GUI::CDummyEvent()); // the pointer leaving keeps Enter's press
    EXPECT_EQ(button.GetPushableState().GetValue(), PushableWidget::kPushed);
    EXPECT_EQ(left.runs.count, 0);
    control.OnKeyUp(CKey(Keys::kEnter));
    EXPECT_EQ(left.runs.count, 1);

    // The run moves from the release to the press, so the count rises at button down and the
    // release must not add another.
    control.SetExecuteOnMouseDown(true);
    control.OnLeftButtonDown(CMouse(5, 5));
    EXPECT_EQ(left.runs.count, 2);
    control.OnLeftButtonUp(CMouse(5, 5));
    EXPECT_EQ(left.runs.count, 2);
    // Two key-downs and one release make a single run in this mode too, from 2 to 3.
    control.OnKeyDown(CKey(Keys::kEnter));
    control.OnKeyDown(CKey(Keys::kEnter));
    control.OnKeyUp(CKey(Keys::kEnter));
    EXPECT_EQ(left.runs.count, 3);

    // With the default keys off, Enter is refused by AcceptsKey and also does nothing when it is
    // delivered anyway.
    control.GetDefaultKeys().SetEnabled(false);
    EXPECT_FALSE(control.AcceptsKey(CKey(Keys::kEnter)));
    control.OnKeyDown(CKey(Keys::kEnter));
    EXPECT_EQ(left.runs.count, 3);
}

// A press whose release never arrives (the window lost the capture, or went inactive) ends: the
// gestures close and the button no longer shows pushed; nothing runs.
TEST(ImageActionButton, APressWhoseReleaseIsLostEnds)
{
    CCountedAction left;
    CGUIImageActionButton button(&left.action);
    CActionButtonUserControl& control = button.GetUserControl();
    button.GetMouseTarget().OnMouseEnter(CMouse(5, 5));

    control.OnLeftButtonDown(CMouse(5, 5));
    // Losing the focus ends a mouse press as well. The look falls back to hover and not to normal,
    // because the pointer never left the button.
    button.GetKeyboardTarget().OnFocusLost(GUI::CDummyEvent());
    EXPECT_FALSE(button.GetLeftAction().IsCapturing());
    EXPECT_EQ(button.GetPushableState().GetValue(), PushableWidget::kHover);

    control.OnLeftButtonDown(CMouse(5, 5));
    // A move that reports the button as held leaves the gesture open; the CMouse move below
    // reports none and closes it.
    control.OnMouseMove(CHeldMouse(6, 5));
    EXPECT_TRUE(button.GetLeftAction().IsCapturing()) << "still held";
    control.OnMouseMove(CMouse(7, 5)); // no button down any more
    EXPECT_FALSE(button.GetLeftAction().IsCapturing());
    EXPECT_EQ(button.GetPushableState().GetValue(), PushableWidget::kHover);

    // Released outside while the capture was lost: coming back does not push it again.
    control.OnLeftButtonDown(CMouse(5, 5));
    button.GetMouseTarget().OnMouseLeave(GUI::CDummyEvent());
    // The enter event decides: CMouse says that no button is held, so the earlier press is dropped
    // and the late release below runs nothing.
    button.GetMouseTarget().OnMouseEnter(CMouse(5, 5));
    EXPECT_EQ(button.GetPushableState().GetValue(), PushableWidget::kHover);
    control.OnLeftButtonUp(CMouse(5, 5));
    EXPECT_EQ(left.runs.count, 0);
}

TEST(InvisibleActionButton, FollowsItsActionAndDrawsNothing)
{
    CCountedAction left;
    left.action.SetEnabled(false);
    CGUIInvisibleActionButton button(&left.action);
    button.SetSize(Core::C2DSize(40, 20));
    EXPECT_EQ(button.GetPushableState().GetValue(), PushableWidget::kDisabled);
    EXPECT_TRUE(button.IsTransparent());
    // For a size of 40 x 20 the last point inside is (39, 19); x = 40 is already outside.
    EXPECT_TRUE(button.HitTest(Core::C2DPoint(39, 19)));
    EXPECT_FALSE(button.HitTest(Core::C2DPoint(40, 5)));
    auto picture = CorvelTest::RenderOnWhite(button, "invisible-action-button");
    // The white background shows through unchanged.
    EXPECT_EQ(CorvelTest::StoredPixel(*picture, 20, 10), (CorvelTest::CStoredPixel{255, 255, 255, 255}));
    left.action.SetEnabled(true);
    button.GetMouseTarget().OnMouseEnter(CMouse(5, 5));
    button.GetUserControl().OnLeftButtonDown(CMouse(5, 5));
    button.GetUserControl().OnLeftButtonUp(CMouse(5, 5));
    EXPECT_EQ(left.runs.count, 1);
}

namespace {

// An integer parameter 0..2 on a button of three frames (red, yellow, green).
struct CIntegerButton {
    CIntegerButton()
    {
        param.GetWritableInfo().SetType(1);
        // The default is 1, neither the starting value nor the end, so a reset can be told from a
        // step that loops to 0 or stays at 2.
        SkinTest::SetRange(param, 0, 2, 0, 1);
        button->GetBinding().Connect(&param);
        // Splits the 20 x 60 strip into three frames of 20 x 20, one for each value.
        button->GetButtonGraphics().SetImagesCount(3);
        // Every look gets the same strip, so the colour seen depends on the parameter alone and
        // not on hover or press.
        for (int look = 0; look < PushableWidget::kStateCount; ++look)
            button->GetButtonGraphics().SetImage(look, *strip, nullptr);
        button->GetButtonGraphics().UpdateSize();
    }
    CCaptureParam param;
    std::unique_ptr<Graphics::CDIBBitmap> strip =
        SkinTest::Strip(20, 20, {SkinTest::kRed, SkinTest::kYellow, SkinTest::kGreen});
    // Not deleted by this struct: each test hands it to a window or a unique_ptr. That owner must
    // be declared after the struct, so that the button goes before the parameter and the strip it
    // uses.
    CGUIImageParamButton* button = new CGUIImageParamButton();
};

} // namespace

// Clicks in the window step the parameter and the frame; without loop the last value stays.
TEST(ImageParamButton, ThreeClicksStepAnIntegerParameterRoundOrToItsEnd)
{
    // Each pass builds a new parameter, button and window, so both start at value 0 with the red
    // frame.
    for (const bool loop : {true, false}) {
        CIntegerButton b;
        b.button->SetLoop(loop);
        SkinTest::CHosted hosted(b.button, 60, 40, Core::C2DPoint(20, 10));
        ASSERT_TRUE(hosted.created);
        EXPECT_EQ(hosted.Pixel(30, 20), 0xFFFF0000u);
        hosted.Mouse(Msg::kMouseMove, 30, 20);
        std::vector<double> values;
        for (int click = 0; click < 3; ++click) {
            hosted.Mouse(Msg::kLButtonDown, 30, 20, Platform::MouseFlags::kLeftButton);
            hosted.Mouse(Msg::kLButtonUp, 30, 20);
            values.push_back(b.param.GetValue());
            if (click == 1) {
                hosted.Mouse(Msg::kMouseMove, 5, 5); // off the button: the normal look
                EXPECT_EQ(hosted.Pixel(30, 20), 0xFF00FF00u) << "the frame of 2, green";
                hosted.Snapshot(loop ? "param-button-at-2" : "param-button-no-loop-at-2");
                // The pointer must be back over the button for the third click to count.
                hosted.Mouse(Msg::kMouseMove, 30, 20);
            }
        }
        // Two steps reach the top value 2. The third goes round to 0 with loop, and stays at 2
        // without.
        EXPECT_EQ(values, (loop ? std::vector<double>{1, 2, 0} : std::vector<double>{1, 2, 2})) << "loop " << loop;
        EXPECT_FALSE(b.param.IsCapturing());
    }
}

TEST(ImageParamButton, StepsRoundTheNearestPositionAndOnlyOnARelease)
{
    CIntegerButton b;
    std::unique_ptr<CGUIImageParamButton> owner(b.button);
    CButtonUserControl& control = b.button->GetUserControl();
    struct Case {
        double position;
        double next;
    } cases[] = {{0.0, 0.5}, {0.4, 1.0}, {0.2, 0.5}, {1.0, 0.0}};
    // Three positions lie at 0, 0.5 and 1. The start is first rounded to the nearest: 0.4 counts
    // as 0.5 and goes to 1, 0.2 counts as 0 and goes to 0.5, and 1 goes round to 0.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(GetNextButtonPosition(c.position, 3, true), c.next) << c.position;
    EXPECT_DOUBLE_EQ(GetNextButtonPosition(1.0, 3, false), 1.0);
    EXPECT_DOUBLE_EQ(GetNextButtonPosition(0.3, 1, true), 0.3) << "one position: nowhere to go";
    // A count below one behaves like a count of one: the position comes back unchanged, not
    // rounded.
    EXPECT_DOUBLE_EQ(GetNextButtonPosition(0.3, 0.5, true), 0.3);

    b.button->GetMouseTarget().OnMouseEnter(CMouse(5, 5));
    // Press, out, release outside: nothing.
    control.OnLeftButtonDown(CMouse(5, 5));
    b.button->GetMouseTarget().OnMouseLeave(GUI::CDummyEvent());
    EXPECT_EQ(b.button->GetPushableState().GetValue(), PushableWidget::kNormal);
    control.OnLeftButtonUp(CMouse(50, 5));
    EXPECT_DOUBLE_EQ(b.param.GetValue(), 0);
    // Press, out, back, release: one step.
    control.OnLeftButtonDown(CMouse(5, 5));
    b.button->GetMouseTarget().OnMouseLeave(GUI::CDummyEvent());
    // The enter reports the button as held, so the press goes on and its release counts. The whole
    // detour makes one step, from 0 to 1.
    b.button->GetMouseTarget().OnMouseEnter(CHeldMouse(5, 5));
    control.OnLeftButtonUp(CMouse(5, 5));
    EXPECT_DOUBLE_EQ(b.param.GetValue(), 1);

    // Enter held: one step on the release; d resets; Alt-click and a right click reset.
    control.OnKeyDown(CKey(Keys::kEnter));
    // The repeats change nothing; the parameter stays at 1 until the key is released.
    control.OnKeyDown(CKey(Keys::kEnter, 0, {}, 4));
    EXPECT_DOUBLE_EQ(b.param.GetValue(), 1);
    b.button->GetMouseTarget().OnMouseLeave(GUI::CDummyEvent());
    b.button->GetMouseTarget().OnMouseEnter(CMouse(5, 5)); // the pointer passing by keeps the key's press
    control.OnKeyUp(CKey(Keys::kEnter));
    EXPECT_DOUBLE_EQ(b.param.GetValue(), 2);
    // Resets from 2 to the default 1.
    control.OnKeyDown(CKey::Char('d'));
    control.OnKeyUp(CKey::Char('d'));
    EXPECT_DOUBLE_EQ(b.param.GetValue(), 1);
    b.param.SetValue(2);
    // Starting from 2, a plain click would loop to 0, and a reset followed by a step would end at
    // 2. A result of 1 shows the reset alone.
    control.OnLeftButtonDown(CMouse(5, 5, {GUI::kAltKey}));
    control.OnLeftButtonUp(CMouse(5, 5, {GUI::kAltKey}));
    EXPECT_DOUBLE_EQ(b.param.GetValue(), 1) << "reset, and no step";
    b.param.SetValue(0);
    // Alt is replaced as the reset key, yet the right click below needs no modifier to reset. It
    // brackets the reset in a gesture that stays open until the release.
    control.SetResetModifierKey(GUI::kCtrlKey);
    control.OnRightButtonDown(CMouse(5, 5));
    EXPECT_TRUE(b.param.IsCapturing());
    control.OnRightButtonUp(CMouse(5, 5));
    EXPECT_DOUBLE_EQ(b.param.GetValue(), 1);
    EXPECT_FALSE(b.param.IsCapturing());

    // A lost release ends the press without a step.
    control.OnLeftButtonDown(CMouse(5, 5));
    // The CMouse move says that no button is down, so the gesture closes and the value stays at 1.
    control.OnMouseMove(CMouse(6, 5));
    EXPECT_FALSE(b.param.IsCapturing());
    EXPECT_DOUBLE_EQ(b.param.GetValue(), 1);
    // A key still held when the focus goes must not leave the gesture open either.
    control.OnKeyDown(CKey(Keys::kArrowUp));
    b.button->GetKeyboardTarget().OnFocusLost(GUI::CDummyEvent());
    EXPECT_FALSE(b.param.IsCapturing());
    EXPECT_EQ(b.button->GetPushableState().GetValue(), PushableWidget::kHover);
}

TEST(ImageParamButton, ShiftClickStepsInFinePositions)
{
    CCaptureParam param;
    SkinTest::SetRange(param, 0, 1, 0);
    CGUIImageParamButton button;
    button.GetBinding().Connect(&param);
    button.GetButtonGraphics().SetImagesCount(3);
    button.GetMouseTarget().OnMouseEnter(CMouse(5, 5));
    button.GetUserControl().OnLeftButtonDown(CMouse(5, 5, {GUI::kShiftKey}));
    button.GetUserControl().OnLeftButtonUp(CMouse(5, 5, {GUI::kShiftKey}));
    // A plain click over three positions would move by 1 / (3 - 1) = 0.5; with Shift the step is a
    // tenth of that.
    EXPECT_NEAR(param.GetValue(), 0.05, 1e-6);
}

TEST(InvisibleParamButton, ReactsInsideItsSizeAndStepsByTheParametersOwnPositions)
{
    CCaptureParam param;
    // Type 1 makes the parameter an integer, which gives it three positions over 0..2. An
    // invisible button has no frame count to step by, so one click goes from 0 to 1.
    param.GetWritableInfo().SetType(1);
    SkinTest::SetRange(param, 0, 2, 0);
    auto* button = new CGUIInvisibleParamButton();
    button->GetBinding().Connect(&param);
    button->SetSize(Core::C2DSize(40, 20));
    SkinTest::CHosted hosted(button, 80, 40, Core::C2DPoint(10, 10));
    ASSERT_TRUE(hosted.created);
    EXPECT_EQ(hosted.Pixel(30, 20), 0xFFFFFFFFu) << "nothing drawn";
    // With the button at (10, 10), window point (49, 29) is its last pixel (39, 19), while x = 51
    // below is local 41 and misses.
    hosted.Mouse(Msg::kMouseMove, 49, 29);
    hosted.Mouse(Msg::kLButtonDown, 49, 29, Platform::MouseFlags::kLeftButton);
    hosted.Mouse(Msg::kLButtonUp, 49, 29);
    EXPECT_DOUBLE_EQ(param.GetValue(), 1);
    hosted.Mouse(Msg::kMouseMove, 51, 20);
    hosted.Mouse(Msg::kLButtonDown, 51, 20, Platform::MouseFlags::kLeftButton);
    hosted.Mouse(Msg::kLButtonUp, 51, 20);
    EXPECT_DOUBLE_EQ(param.GetValue(), 1) << "outside the 40 x 20";

    CCaptureParam real;
    // No type is set here, so the range has no separate positions and the click leaves the value
    // where it was.
    SkinTest::SetRange(real, 0, 1, 0.5);
    CGUIInvisibleParamButton continuous;
    continuous.GetBinding().Connect(&real);
    continuous.GetMouseTarget().OnMouseEnter(CMouse(1, 1));
    continuous.GetUserControl().OnLeftButtonDown(CMouse(1, 1));
    continuous.GetUserControl().OnLeftButtonUp(CMouse(1, 1));
    EXPECT_DOUBLE_EQ(real.GetValue(), 0.5) << "a continuous parameter has no next position";
}

TEST(ImageParamToggleSwitch, HoldsTheParameterHighWhilePressedOverIt)
{
    CCaptureParam param;
    SkinTest::SetRange(param, 0, 1, 0);
    CLookImages looks;
    CGUIImageParamToggleSwitch toggle;
    looks.Load(toggle.GetButtonGraphics());
    toggle.GetBinding().Connect(&param);
    // The switch has two positions without being told so, unlike the button with its
    // SetImagesCount.
    EXPECT_EQ(toggle.GetBinding().GetPositionsCount(), 2);
    CToggleSwitchUserControl& control = toggle.GetUserControl();
    toggle.GetMouseTarget().OnMouseEnter(CMouse(5, 5));

    control.OnLeftButtonDown(CMouse(5, 5));
    EXPECT_DOUBLE_EQ(param.GetValue(), 1);
    auto picture = CorvelTest::RenderOnWhite(toggle, "toggle-switch-held");
    EXPECT_EQ(CorvelTest::StoredPixel(*picture, 10, 10), LookPixel(PushableWidget::kPushed));
    // Unlike a stepping button, the switch changes the parameter at once: leaving drops it to 0,
    // and coming back with the button held raises it to 1 again.
    toggle.GetMouseTarget().OnMouseLeave(GUI::CDummyEvent());
    EXPECT_DOUBLE_EQ(param.GetValue(), 0);
    toggle.GetMouseTarget().OnMouseEnter(CHeldMouse(5, 5));
    EXPECT_DOUBLE_EQ(param.GetValue(), 1);
    control.OnLeftButtonUp(CMouse(5, 5));
    EXPECT_DOUBLE_EQ(param.GetValue(), 0);
    EXPECT_FALSE(param.IsCapturing());

    control.OnKeyDown(CKey(Keys::kEnter));
    // The key repeat does not toggle the value; it stays high until the key is released.
    control.OnKeyDown(CKey(Keys::kEnter, 0, {}, 2));
    toggle.GetMouseTarget().OnMouseLeave(GUI::CDummyEvent());
    toggle.GetMouseTarget().OnMouseEnter(CMouse(5, 5));
    EXPECT_DOUBLE_EQ(param.GetValue(), 1) << "held by Enter, whatever the pointer does";
    control.OnKeyUp(CKey(Keys::kEnter));
    EXPECT_DOUBLE_EQ(param.GetValue(), 0);

    // A lost release lets go of the parameter.
    control.OnLeftButtonDown(CMouse(5, 5));
    // The missed release is noticed by the move, and the parameter drops back to 0 instead of
    // staying high.
    control.OnMouseMove(CMouse(6, 5));
    EXPECT_DOUBLE_EQ(param.GetValue(), 0);
    control.OnKeyDown(CKey(Keys::kArrowUp));
    // Losing the focus ends a key press in the same way, with the value low and the gesture
    // closed.
    toggle.GetKeyboardTarget().OnFocusLost(GUI::CDummyEvent());
    EXPECT_DOUBLE_EQ(param.GetValue(), 0);
    EXPECT_FALSE(param.IsCapturing());
}

TEST(InvisibleParamToggleSwitch, HasTwoPositionsAndTheSameHold)
{
    CCaptureParam param;
    SkinTest::SetRange(param, 0, 10, 0);
    CGUIInvisibleParamToggleSwitch toggle;
    toggle.GetBinding().Connect(&param);
    toggle.GetMouseTarget().OnMouseEnter(CMouse(5, 5));
    toggle.GetUserControl().OnLeftButtonDown(CMouse(5, 5));
    // High means the top of the parameter's own range, here 10 and not 1.
    EXPECT_DOUBLE_EQ(param.GetValue(), 10);
    EXPECT_EQ(toggle.GetPushableState().GetValue(), PushableWidget::kPushed);
    toggle.GetUserControl().OnLeftButtonUp(CMouse(5, 5));
    EXPECT_DOUBLE_EQ(param.GetValue(), 0);
}
