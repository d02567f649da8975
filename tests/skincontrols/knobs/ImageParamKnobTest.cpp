/*
 * Tests a knob that shows a parameter's position as one frame of an image strip and turns drags,
 * wheel notches and keys into changes of that parameter. Input moves the binding, the binding sets
 * the parameter, and the frame follows from the resulting position. The number of frames also
 * gives the binding its number of positions, so tests of continuous movement set that to -1 first.
 * A drag or a held key keeps the parameter captured from press to release, and many tests count
 * these gestures or check that none is left open.
 */
#include "skincontrols/knobs/ImageParamKnob.h"

#include "skincontrols/SkinControlsTestSupport.h"
#include "graphics/DrawingUtilities.h"
#include "graphics/GraphicsTestSupport.h"
#include "gui/GuiTestSupport.h"
#include "gui/widgets/LightWidgetAdapter.h"
#include "gui/WindowTestSupport.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

using namespace Corvel;
using namespace Corvel::DataModel::GUIWidgets;
using DataModel::Objects::CCaptureParam;
using SkinTest::CKey;
using SkinTest::CMouse;
using SkinTest::CWheel;
using TestSupport::CWatch;
namespace Keys = GUI::Keys;
namespace W = Corvel::GUI::Windows;
namespace Msg = Corvel::Platform::Messages;

namespace {

// The five colours differ, so one pixel tells which frame was drawn: index 2 is green and index 4
// is blue.
constexpr std::uint8_t kFrameColors[5][3] = {{255, 0, 0}, {255, 255, 0}, {0, 255, 0}, {0, 255, 255}, {0, 0, 255}};

// A vertical strip of 20 x 20 frames, one colour each.
std::unique_ptr<Graphics::CDIBBitmap> Strip(int frames)
{
    auto image = std::make_unique<Graphics::CDIBBitmap>(Core::C2DSize(20, 20 * frames), 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(image->CreateDrawSurface());
    for (int i = 0; i < frames; ++i) {
        // Frame i starts at row 20 * i, and beyond five frames the colours repeat.
        Graphics::SetSourceColor(*surface, kFrameColors[i % 5], 1.0);
        Graphics::FillRectangle(*surface, Core::C2DRectangle(0, 20 * i, 20, 20));
    }
    // Drawing may still be pending in the surface, so it is flushed before the bitmap is used.
    surface->Flush();
    return image;
}

// A knob over a parameter 0..1 with a strip of frames on every look.
struct CKnob {
    // The parameter's default is 0.25 while its value starts at 0.5 unless given, so a reset can
    // be told apart from no change.
    explicit CKnob(int frames, double value = 0.5) : strip(Strip(frames))
    {
        SkinTest::SetRange(param, 0, 1, value, 0.25);
        knob->GetBinding().Connect(&param);
        knob->GetKnobGraphics().SetImagesCount(frames);
        for (int look = 0; look < PushableWidget::kStateCount; ++look)
            knob->GetKnobGraphics().SetImage(look, *strip, nullptr);
        // Comes last because it needs both the count and the strip: the size is that of one frame,
        // so 20 x 100 over five frames gives 20 x 20.
        knob->GetKnobGraphics().UpdateSize();
    }
    // The knob goes first, since its binding points to the parameter. If a test has released it
    // into a window, this does nothing.
    ~CKnob() { knob.reset(); }
    // Presses and moves but does not release, so the gesture stays open and a test can drag on
    // from the same anchor. Y grows downwards, so a toY smaller than fromY raises the position.
    void Drag(int fromY, int toY, std::initializer_list<int> modifiers = {})
    {
        knob->GetMouseControl().OnLeftButtonDown(CMouse(5, fromY, modifiers));
        knob->GetMouseControl().OnMouseDrag(CMouse(5, toY, modifiers));
    }
    // One whole gesture: the press begins it and the release ends it.
    void Key(const GUI::IKeyEvent& key)
    {
        knob->GetKeyboardControl().OnKeyDown(key);
        knob->GetKeyboardControl().OnKeyUp(key);
    }

    CCaptureParam param;
    std::unique_ptr<Graphics::CDIBBitmap> strip;
    std::unique_ptr<CGUIImageParamKnob> knob = std::make_unique<CGUIImageParamKnob>();
};

} // namespace

TEST(ImageParamKnob, FrameOfAPosition)
{
    // The frame is position * (count - 1) rounded to the nearest: of five frames 0.6 gives 2.4 and
    // so 2, 0.65 gives 2.6 and so 3, and of two frames 0.5 rounds up to 1. Finite positions
    // outside 0..1 go to the nearer end. NaN and infinity both give frame 0, so infinity does not
    // show the last frame, and counts of 1 and 0 give frame 0 too.
    struct Case {
        double position;
        int count;
        int frame;
    } cases[] = {
        {0.0, 5, 0}, {0.25, 5, 1}, {0.5, 5, 2}, {0.6, 5, 2}, {0.65, 5, 3}, {1.0, 5, 4}, {0.5, 2, 1}, {0.49, 2, 0},
        {0.7, 1, 0}, {0.7, 0, 0}, {1.5, 5, 4}, {-1.0, 5, 0},
        {std::numeric_limits<double>::quiet_NaN(), 5, 0}, {std::numeric_limits<double>::infinity(), 5, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetFrameForPosition(c.position, c.count), c.frame) << c.position << " of " << c.count;
}

// The knob in a window of the table, driven by the window's own mouse messages.
TEST(ImageParamKnob, DraggedUpThirtyPixelsFromTheMiddleReachesTheTopAndShowsTheLastFrame)
{
    const GUI::WindowHandle top = CorvelTest::NewTopLevelWindow(60, 80);
    {
        CKnob k(5);
        // The widget tree takes the knob over, so the fixture lets go of it; otherwise both would
        // delete it. The fixture is declared before the adapter, so the parameter outlives the
        // knob.
        CGUIImageParamKnob* knob = k.knob.release();
        auto* root = CorvelTest::NewColorWidget(1, 1, 1, 60, 80);
        // The knob covers 20..40 by 40..60, so (30, 50) is its middle, with enough window above it
        // for a drag of 48 pixels.
        knob->SetPosition(Core::C2DPoint(20, 40));
        root->AddChild(knob, true, nullptr);
        GUI::CLightWidgetAdapter adapter(root, true);
        ASSERT_TRUE(adapter.CreateInWidget(*GUI::CWidgetAdapter::FromHandle(top)));
        W::SetActiveWindow(top);
        W::ProcessMessages();
        EXPECT_EQ(knob->GetSize(), Core::C2DSize(20, 20));
        EXPECT_EQ(SkinTest::WindowPixel(top, 30, 50), 0xFF00FF00u) << "the middle frame, green";
        SkinTest::WriteSnapshot(top, "knob-at-half");

        CWatch begins(k.param.GetBeginCaptureEventProvider());
        CWatch ends(k.param.GetEndCaptureEventProvider());
        W::InjectMouse(top, Msg::kMouseMove, Core::C2DPoint(30, 50));
        W::InjectMouse(top, Msg::kLButtonDown, Core::C2DPoint(30, 50), Platform::MouseFlags::kLeftButton);
        // 15 of the 60 pixels that make the full range add 0.25 to 0.5. The next move is 30 pixels
        // from the press and reaches 1.0. By then the pointer is above the knob, which still gets
        // the moves and stays pushed.
        W::InjectMouse(top, Msg::kMouseMove, Core::C2DPoint(30, 35), Platform::MouseFlags::kLeftButton);
        EXPECT_DOUBLE_EQ(k.param.GetValue(), 0.75);
        W::InjectMouse(top, Msg::kMouseMove, Core::C2DPoint(30, 20), Platform::MouseFlags::kLeftButton);
        EXPECT_EQ(knob->GetPushableState().GetValue(), PushableWidget::kPushed);
        // 48 pixels from the press would give 0.5 + 0.8 = 1.3, so the value is held at 1.0.
        W::InjectMouse(top, Msg::kMouseMove, Core::C2DPoint(30, 2), Platform::MouseFlags::kLeftButton);
        W::InjectMouse(top, Msg::kLButtonUp, Core::C2DPoint(30, 2));
        EXPECT_DOUBLE_EQ(k.param.GetValue(), 1.0);
        EXPECT_EQ(begins.Count(), 1);
        EXPECT_EQ(ends.Count(), 1);
        EXPECT_EQ(knob->GetKnobGraphics().GetFrame(), 4);
        EXPECT_EQ(SkinTest::WindowPixel(top, 30, 50), 0xFF0000FFu) << "the last frame, blue";
        EXPECT_EQ(SkinTest::WindowPixel(top, 10, 50), 0xFFFFFFFFu) << "beside the knob";
        SkinTest::WriteSnapshot(top, "knob-dragged-to-top");
    }
    // The window goes last, after the inner block has destroyed the watches, the adapter and the
    // fixture that work with it.
    W::DestroyWindow(top);
}

TEST(ImageParamKnob, DragIsAbsoluteFromTheAnchorWithADeadZoneBeyondTheEnd)
{
    CKnob k(5);
    k.knob->GetBinding().SetPositionsCount(-1); // continuous
    CWatch begins(k.param.GetBeginCaptureEventProvider());
    k.Drag(100, 70);
    EXPECT_DOUBLE_EQ(k.param.GetValue(), 1.0);
    // 90 pixels from the anchor would give 0.5 + 1.5 = 2.0, which is held at 1.0 while the anchor
    // stays at y = 100.
    k.knob->GetMouseControl().OnMouseDrag(CMouse(5, 10));
    EXPECT_DOUBLE_EQ(k.param.GetValue(), 1.0);
    // 24 pixels above the anchor give 0.5 + 24 / 60 = 0.9. Measured from the previous event, the
    // 66 pixels down would have taken the value to 0 instead.
    k.knob->GetMouseControl().OnMouseDrag(CMouse(5, 76)); // back below the 30 pixels: falls again
    EXPECT_DOUBLE_EQ(k.param.GetValue(), 0.9);
    // Shift re-anchors where the pointer is: no jump, then ten times finer.
    k.knob->GetMouseControl().OnMouseDrag(CMouse(5, 76, {GUI::kShiftKey}));
    EXPECT_DOUBLE_EQ(k.param.GetValue(), 0.9);
    // Six pixels down at a tenth of the rate: 0.9 - 6 / 600 = 0.89.
    k.knob->GetMouseControl().OnMouseDrag(CMouse(5, 82, {GUI::kShiftKey}));
    EXPECT_NEAR(k.param.GetValue(), 0.89, 1e-12);
    k.knob->GetMouseControl().OnLeftButtonUp(CMouse(5, 82));
    // Changing to Shift in mid-drag moves the anchor but stays within the same gesture, so there
    // is one begin.
    EXPECT_EQ(begins.Count(), 1);
    EXPECT_FALSE(k.param.IsCapturing());

    k.knob->SetHorizontal(true);
    k.knob->SetPixelRange(100);
    k.knob->GetMouseControl().OnLeftButtonDown(CMouse(0, 0));
    // The new drag starts from 0.89, and leftwards lowers it: 0.89 - 29 / 100 = 0.6.
    k.knob->GetMouseControl().OnMouseDrag(CMouse(-29, 50)); // only the horizontal distance counts
    k.knob->GetMouseControl().OnLeftButtonUp(CMouse(-29, 50));
    EXPECT_NEAR(k.param.GetValue(), 0.6, 1e-12);
}

TEST(ImageParamKnob, WheelStepsOnePositionPerNotchOrOnePixelWhenContinuous)
{
    CKnob two(2, 0.0); // two positions: a notch crosses the whole range
    two.knob->GetMouseControl().OnMouseWheel(CWheel(1));
    EXPECT_DOUBLE_EQ(two.param.GetValue(), 1.0);
    two.knob->GetMouseControl().SetReverseMouseWheel(true);
    two.knob->GetMouseControl().OnMouseWheel(CWheel(1));
    EXPECT_DOUBLE_EQ(two.param.GetValue(), 0.0);

    CKnob k(5, 0.5);
    k.knob->GetBinding().SetPositionsCount(-1);
    // Without positions a notch is worth one pixel of the drag range, 1 / 60, so three add 0.05.
    // With Shift six notches down take off 6 / 600 = 0.01.
    k.knob->GetMouseControl().OnMouseWheel(CWheel(3));
    EXPECT_NEAR(k.param.GetValue(), 0.55, 1e-12);
    k.knob->GetMouseControl().OnMouseWheel(CWheel(-6, {GUI::kShiftKey}));
    EXPECT_NEAR(k.param.GetValue(), 0.54, 1e-12);
    EXPECT_FALSE(k.knob->GetBinding().IsFineMode()) << "the wheel leaves the fine mode off";
    EXPECT_FALSE(k.param.IsCapturing());
}

TEST(ImageParamKnob, KeysMoveStepsPagesAndTheValue)
{
    CKnob k(5, 0.5);
    k.knob->GetBinding().SetPositionsCount(-1);
    // The unit is 1 / 60, one pixel of the default range. A repeat count of 2 doubles it, Shift
    // divides it by ten, and a page is five of them.
    struct Case {
        CKey key;
        double change;
    } cases[] = {
        {CKey(Keys::kArrowUp), 1.0 / 60},
        {CKey(Keys::kArrowRight, 0, {}, 2), 2.0 / 60},
        {CKey(Keys::kArrowDown), -1.0 / 60},
        {CKey(Keys::kArrowLeft, 0, {GUI::kShiftKey}), -1.0 / 600},
        {CKey(Keys::kPageUp), 5.0 / 60},
        {CKey(Keys::kPageDown), -5.0 / 60},
        {CKey::Char('+'), 1.0 / 60},
        {CKey::Char('-'), -1.0 / 60},
    };
    for (const Case& c : cases) {
        // The value is set back before the watch starts, so the changes do not add up and the
        // count covers this key alone.
        k.param.SetValue(0.5);
        CWatch ends(k.param.GetEndCaptureEventProvider());
        k.Key(c.key);
        EXPECT_NEAR(k.param.GetValue(), 0.5 + c.change, 1e-12) << c.key.GetKeyCode() << c.key.GetCharacter();
        EXPECT_EQ(ends.Count(), 1);
    }

    // '+' acts on the value, the arrows on the position.
    k.knob->GetBinding().SetReverse(true);
    // Reversed, the position is 1 - value. '+' raises the value by 1 / 60, so the position falls
    // to 0.5 - 1 / 60; the Up arrow then raises the position to 0.5 again, which brings the value
    // back down to 0.5.
    k.param.SetValue(0.5);
    k.Key(CKey::Char('+'));
    EXPECT_NEAR(k.param.GetValue(), 0.5 + 1.0 / 60, 1e-12);
    k.Key(CKey(Keys::kArrowUp));
    EXPECT_NEAR(k.param.GetValue(), 0.5, 1e-12);
    EXPECT_GT(k.knob->GetBinding().GetPosition(), 0.5 - 1e-12);

    k.Key(CKey::Char('d'));
    EXPECT_DOUBLE_EQ(k.param.GetValue(), 0.25);
    EXPECT_FALSE(k.param.IsCapturing());
}

TEST(ImageParamKnob, ResetGestures)
{
    CKnob k(5, 0.5);
    CWatch ends(k.param.GetEndCaptureEventProvider());
    // The reset happens at the press and starts no drag.
    k.knob->GetMouseControl().OnLeftButtonDown(CMouse(5, 5, {GUI::kAltKey}));
    EXPECT_DOUBLE_EQ(k.param.GetValue(), 0.25);
    EXPECT_FALSE(k.knob->GetMouseControl().IsDragging());
    k.knob->GetMouseControl().OnLeftButtonUp(CMouse(5, 5));

    k.param.SetValue(1.0);
    // Setting a reset key replaces the former one: with Ctrl chosen, Alt and a press leave the
    // value at 1.0.
    k.knob->GetMouseControl().SetResetModifierKey(GUI::kCtrlKey);
    k.knob->GetMouseControl().OnLeftButtonDown(CMouse(5, 5, {GUI::kAltKey})); // Alt now starts a drag
    k.knob->GetMouseControl().OnLeftButtonUp(CMouse(5, 5));
    EXPECT_DOUBLE_EQ(k.param.GetValue(), 1.0);

    k.knob->GetMouseControl().OnRightButtonDown(CMouse(5, 5));
    EXPECT_DOUBLE_EQ(k.param.GetValue(), 0.25);
    EXPECT_TRUE(k.param.IsCapturing()) << "the right click's gesture lasts to the release";
    k.knob->GetMouseControl().OnRightButtonUp(CMouse(5, 5));
    EXPECT_FALSE(k.param.IsCapturing());
    // One end for each of the three presses: the Alt reset, the drag without a move and the right
    // click. Setting the value directly opens no gesture and adds none.
    EXPECT_EQ(ends.Count(), 3);
}

TEST(ImageParamKnob, KeysSwitchedOffDoNothingAndAreNotAsked)
{
    CKnob k(5, 0.5);
    k.knob->GetKeyboardControl().SetEnabled(false);
    // These calls go straight to the handlers, so the switch has to hold there as well and not
    // only in AcceptsKey.
    k.Key(CKey(Keys::kArrowUp));
    k.Key(CKey::Char('d'));
    EXPECT_DOUBLE_EQ(k.param.GetValue(), 0.5);
    EXPECT_FALSE(k.knob->GetKeyboardControl().AcceptsKey(CKey(Keys::kArrowUp)));
    k.knob->GetKeyboardControl().SetEnabled(true);
    EXPECT_TRUE(k.knob->GetKeyboardControl().AcceptsKey(CKey(Keys::kShift)));
    // Characters are accepted one by one, not as a group: 'E' passes while 'x' does not.
    EXPECT_TRUE(k.knob->GetKeyboardControl().AcceptsKey(CKey::Char('E')));
    EXPECT_FALSE(k.knob->GetKeyboardControl().AcceptsKey(CKey::Char('x')));
    EXPECT_FALSE(k.knob->GetKeyboardControl().AcceptsKey(CKey(Keys::kEnter)));
}

// One image gives the binding one position: nothing to step to, and no NaN reaches the parameter.
TEST(ImageParamKnob, OneFrameStepsNowhere)
{
    CKnob k(1, 0.5);
    // 1 / (count - 1) has no finite value for one frame, so the step is given as 0. A page, being
    // five steps, then moves nothing either.
    EXPECT_EQ(k.knob->GetKeyboardControl().GetStepSize(), 0.0);
    const double before = k.param.GetValue();
    k.knob->GetMouseControl().OnMouseWheel(CWheel(1));
    k.Key(CKey(Keys::kArrowUp));
    k.Key(CKey(Keys::kPageDown));
    EXPECT_FALSE(std::isnan(k.param.GetValue()));
    EXPECT_DOUBLE_EQ(k.param.GetValue(), before);
    EXPECT_EQ(k.knob->GetKnobGraphics().GetFrame(), 0);

    k.knob->SetPixelRange(0); // a continuous binding without a range has no step either
    k.knob->GetBinding().SetPositionsCount(-1);
    EXPECT_EQ(k.knob->GetKeyboardControl().GetStepSize(), 0.0);
    // Ten pixels over a range of 0 would be an infinite change, so the drag must leave the value
    // alone.
    k.Drag(10, 0);
    EXPECT_DOUBLE_EQ(k.param.GetValue(), before);
}

TEST(ImageParamKnob, UnconnectedKnobShowsTheDefaultPositionAndIgnoresInput)
{
    CGUIImageParamKnob knob;
    EXPECT_TRUE(knob.IsAutoFocus());
    EXPECT_EQ(knob.GetKnobGraphics().GetImagesCount(), 2);
    knob.GetMouseControl().OnLeftButtonDown(CMouse(0, 10));
    // 60 pixels up are the full default range, so a knob that kept a position of its own would now
    // show frame 1 of its two.
    knob.GetMouseControl().OnMouseDrag(CMouse(0, -50));
    knob.GetMouseControl().OnLeftButtonUp(CMouse(0, -50));
    knob.GetKeyboardControl().OnKeyDown(CKey(Keys::kArrowUp));
    knob.GetKeyboardControl().OnKeyUp(CKey(Keys::kArrowUp));
    EXPECT_EQ(knob.GetKnobGraphics().GetFrame(), 0);
    EXPECT_FALSE(knob.GetBinding().IsCapturing());
}

// Each look has its strip; a horizontal strip lays its frames out left to right.
TEST(ImageParamKnob, LooksAndStripOrientation)
{
    // At 1.0 the last frame shows, which is the one the hover strip paints differently, so the
    // pixel tells which look was drawn.
    CKnob k(5, 1.0);
    auto hover = Strip(5);
    {
        std::unique_ptr<Graphics::IDrawSurface> surface(hover->CreateDrawSurface());
        const std::uint8_t grey[3] = {128, 128, 128};
        Graphics::SetSourceColor(*surface, grey, 1.0);
        Graphics::FillRectangle(*surface, Core::C2DRectangle(0, 80, 20, 20)); // the last frame
        surface->Flush();
    }
    k.knob->GetKnobGraphics().SetImage(PushableWidget::kHover, *hover, nullptr);
    auto picture = CorvelTest::RenderOnWhite(*k.knob, "knob-normal-look");
    // The pixel reads alpha, red, green, blue, so this is the blue of frame 4.
    EXPECT_EQ(CorvelTest::StoredPixel(*picture, 10, 10), (CorvelTest::CStoredPixel{255, 0, 0, 255}));
    k.knob->GetMouseTarget().OnMouseEnter(CMouse(5, 5));
    picture = CorvelTest::RenderOnWhite(*k.knob, "knob-hover-look");
    EXPECT_EQ(CorvelTest::StoredPixel(*picture, 10, 10), (CorvelTest::CStoredPixel{255, 128, 128, 128}));

    // Five 20 x 20 frames side by side.
    auto wide = std::make_unique<Graphics::CDIBBitmap>(Core::C2DSize(100, 20), 32);
    {
        std::unique_ptr<Graphics::IDrawSurface> surface(wide->CreateDrawSurface());
        for (int i = 0; i < 5; ++i) {
            Graphics::SetSourceColor(*surface, kFrameColors[i], 1.0);
            Graphics::FillRectangle(*surface, Core::C2DRectangle(20 * i, 0, 20, 20));
        }
        surface->Flush();
    }
    CGUIImageParamKnob knob;
    knob.GetBinding().Connect(&k.param);
    knob.GetKnobGraphics().SetImagesCount(5);
    // Has to be set before the size is worked out: the frame is then a fifth of the width, 100 / 5
    // = 20, and not a fifth of the height.
    knob.GetKnobGraphics().SetVerticalStrip(false);
    knob.GetKnobGraphics().SetImage(PushableWidget::kNormal, *wide, nullptr);
    knob.GetKnobGraphics().UpdateSize();
    EXPECT_EQ(knob.GetSize(), Core::C2DSize(20, 20));
    // 0.25 * (5 - 1) = 1 picks the second frame, yellow.
    k.param.SetValue(0.25);
    picture = CorvelTest::RenderOnWhite(knob, "knob-horizontal-strip");
    EXPECT_EQ(CorvelTest::StoredPixel(*picture, 10, 10), (CorvelTest::CStoredPixel{255, 255, 255, 0}));
}

// A held key's gesture ends when the release can no longer come: the focus leaves, or the keys are
// switched off before the release.
TEST(ImageParamKnob, AHeldKeysGestureEndsWhenTheFocusLeavesOrTheKeysAreSwitchedOff)
{
    CKnob k(5, 0.5);
    auto& keys = k.knob->GetKeyboardControl();
    keys.OnKeyDown(CKey(Keys::kArrowUp));
    EXPECT_TRUE(k.param.IsCapturing());
    keys.OnFocusLost(GUI::CDummyEvent());
    EXPECT_FALSE(k.param.IsCapturing());

    // Here the keys go off while one is held, and the release then reaches a control that is
    // switched off. The gesture must be over after both calls, or the parameter would stay
    // captured.
    keys.OnKeyDown(CKey(Keys::kArrowUp));
    keys.SetEnabled(false);
    keys.OnKeyUp(CKey(Keys::kArrowUp));
    EXPECT_FALSE(k.param.IsCapturing());
}
