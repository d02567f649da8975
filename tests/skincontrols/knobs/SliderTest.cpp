/*
 * Feeds mouse, wheel and key input to the picture slider, the invisible slider and the invisible
 * knob, and checks the value that reaches the connected parameter. Most input goes straight to the
 * mouse or keyboard control, which bypasses the window; one test sends window messages to a hosted
 * slider and reads its pixels. A press on a slider beside its thumb first turns the pointer's
 * place on the track into a value, and a drag then adds its distance divided by the pixel range.
 * The sliders take that range from their length, so resizing also changes the wheel and key steps.
 */
#include "skincontrols/knobs/LinearSliders.h"

#include "skincontrols/ButtonTestSupport.h"
#include "graphics/GraphicsTestSupport.h"
#include "gui/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Corvel;
using namespace Corvel::DataModel::GUIWidgets;
using DataModel::Objects::CCaptureParam;
using SkinTest::CMouse;
using SkinTest::CWheel;
namespace Msg = Corvel::Platform::Messages;

namespace {

// A slider over a parameter 0..1 (default 0.25): a bar of length by 10 (yellow empty, blue
// selected) with margins of 5, and an 11 x 11 red thumb, in every state.
struct CSlider {
    // The parameter starts at 0.3 and its default is 0.25, so a reset can be told from a click
    // that did nothing. The track is length - before - after, 100 pixels with the defaults, which
    // makes one pixel a hundredth of the range.
    CSlider(bool horizontal, int length = 110, int before = 5, int after = 5)
        : empty(Bar(horizontal, length, SkinTest::kYellow)), selected(Bar(horizontal, length, SkinTest::kBlue)),
          thumb(SkinTest::Solid(11, 11, SkinTest::kRed))
    {
        SkinTest::SetRange(param, 0, 1, 0.3, 0.25);
        slider->GetBinding().Connect(&param);
        slider->SetHorizontal(horizontal);
        CSkinParamLinearSliderGraphics& graphics = slider->GetSliderGraphics();
        graphics.GetBar().SetMarginBefore(before);
        graphics.GetBar().SetMarginAfter(after);
        // The same pictures go into all four states, so hover, focus or a press cannot change the
        // colours that a test reads.
        for (int state = 0; state < 4; ++state) {
            graphics.GetBar().GetEmptyImages().SetImage(state, *empty, nullptr);
            graphics.GetBar().GetFilledImages().SetImage(state, *selected, nullptr);
            graphics.GetThumb().GetCatalog().SetImage(state, *thumb, nullptr);
        }
        graphics.FitSizeToImages();
    }
    static std::unique_ptr<Graphics::CDIBBitmap> Bar(bool horizontal, int length, const SkinTest::CRGB& colour)
    {
        // Length runs along the slider and the thickness is 10 either way.
        return horizontal ? SkinTest::Solid(length, 10, colour) : SkinTest::Solid(10, length, colour);
    }
    // A press and release at a point of the widget.
    void Click(int x, int y, std::initializer_list<int> modifiers = {})
    {
        slider->GetMouseControl().OnLeftButtonDown(CMouse(x, y, modifiers));
        slider->GetMouseControl().OnLeftButtonUp(CMouse(x, y, modifiers));
    }

    CCaptureParam param;
    std::unique_ptr<Graphics::CDIBBitmap> empty, selected, thumb;
    // The struct does not delete the slider: each test has to give it to a host window or a
    // unique_ptr. That owner must be declared after the struct, so that the slider goes before the
    // parameter it is connected to.
    CSkinLinearParamSlider* slider = new CSkinLinearParamSlider();
};

} // namespace

// The selected picture runs from the start to the thumb, the plain one beyond it.
TEST(ImageParamSlider, HorizontalShowsTheSelectedPictureLeftOfTheThumb)
{
    CSlider s(true);
    SkinTest::CHosted hosted(s.slider, 160, 40, Core::C2DPoint(20, 10));
    ASSERT_TRUE(hosted.created);
    // The thumb's half width fits in the margins of 5, so the length stays 110; across, the thumb
    // of 11 is larger than the bar of 10.
    EXPECT_EQ(s.slider->GetSize(), Core::C2DSize(110, 11));
    // The slider sits at (20, 10) in the window, so this is its point (55, 5), and (55 - 5) / 100
    // = 0.5.
    hosted.Mouse(Msg::kMouseMove, 20 + 55, 15);
    hosted.Mouse(Msg::kLButtonDown, 20 + 55, 15, Platform::MouseFlags::kLeftButton);
    hosted.Mouse(Msg::kLButtonUp, 20 + 55, 15);
    EXPECT_DOUBLE_EQ(s.param.GetValue(), 0.5);
    hosted.Snapshot("slider-at-half");
    // Thumb centre at 5 + R(99 x 0.5) = 55: the thumb covers 50..60 of the slider.
    EXPECT_EQ(hosted.Pixel(20 + 30, 15), 0xFF0000FFu) << "selected, left of the thumb";
    EXPECT_EQ(hosted.Pixel(20 + 55, 15), 0xFFFF0000u) << "the thumb";
    EXPECT_EQ(hosted.Pixel(20 + 80, 15), 0xFFFFFF00u) << "plain, right of the thumb";
}

// The clicked value is (x - 5) / 100, held to 0..1: x = 120 would give 1.15 and becomes 1, x = 0
// would give -0.05 and becomes 0.
TEST(ImageParamSlider, AClickOnTheBarJumpsThereAndDragsOnFromThere)
{
    CSlider h(true);
    std::unique_ptr<CSkinLinearParamSlider> owner(h.slider);
    EXPECT_EQ(h.slider->GetSliderGraphics().GetBarOrigin(), Core::C2DPoint(0, 1));
    struct Case {
        int x;
        double value;
    } cases[] = {{5, 0.0}, {55, 0.5}, {105, 1.0}, {120, 1.0}, {0, 0.0}};
    for (const Case& c : cases) {
        // Back to 0.3 for each case, where the thumb covers 30 to 40. None of the clicked points
        // lies on it, and a press on the thumb would not jump.
        h.param.SetValue(0.3);
        h.Click(c.x, 5);
        EXPECT_DOUBLE_EQ(h.param.GetValue(), c.value) << c.x;
        EXPECT_FALSE(h.param.IsCapturing());
    }

    // A click then a drag: the drag starts from the clicked position, a pixel a hundredth.
    h.param.SetValue(0.3);
    // The press jumps to (80 - 5) / 100 = 0.75, and the ten pixels of the drag add 0.10.
    h.slider->GetMouseControl().OnLeftButtonDown(CMouse(80, 5));
    h.slider->GetMouseControl().OnMouseDrag(CMouse(90, 5));
    EXPECT_NEAR(h.param.GetValue(), 0.85, 1e-12);
    h.slider->GetMouseControl().OnLeftButtonUp(CMouse(90, 5));

    // A press on the thumb does not jump.
    h.param.SetValue(0.5);
    // At 0.5 the thumb covers 50 to 60, so 58 is on it; a jump would have given 0.53. The drag
    // then takes ten pixels off the old value, not off the pressed point.
    h.slider->GetMouseControl().OnLeftButtonDown(CMouse(58, 5));
    EXPECT_DOUBLE_EQ(h.param.GetValue(), 0.5);
    h.slider->GetMouseControl().OnMouseDrag(CMouse(48, 5));
    EXPECT_NEAR(h.param.GetValue(), 0.4, 1e-12);
    h.slider->GetMouseControl().OnLeftButtonUp(CMouse(48, 5));

    CSlider v(false);
    std::unique_ptr<CSkinLinearParamSlider> vOwner(v.slider);
    EXPECT_EQ(v.slider->GetSliderGraphics().GetBarOrigin(), Core::C2DPoint(1, 0));
    // Vertical sliders grow upwards: y = 5, the top end of the track, is 1 and y = 105 is 0.
    v.Click(2, 5);
    EXPECT_DOUBLE_EQ(v.param.GetValue(), 1.0);
    v.Click(2, 105);
    EXPECT_DOUBLE_EQ(v.param.GetValue(), 0.0);

    // A bar no longer than its margins: every click sets 0.
    CSlider tight(true, 110, 60, 60);
    std::unique_ptr<CSkinLinearParamSlider> tightOwner(tight.slider);
    // The track would be 110 - 60 - 60 = -10 pixels long, which gives no usable place for x = 100.
    tight.Click(100, 5);
    EXPECT_DOUBLE_EQ(tight.param.GetValue(), 0.0);
}

// Each click lands beside the thumb, so without the reset it would jump: x = 100 means 0.95 and x
// = 20 means 0.15. Once the reset key is Ctrl, Alt counts as a plain click and the 0.95 does
// appear.
TEST(ImageParamSlider, TheResetModifierResetsWithoutAJump)
{
    CSlider s(true);
    std::unique_ptr<CSkinLinearParamSlider> owner(s.slider);
    s.Click(100, 5, {GUI::kAltKey});
    EXPECT_DOUBLE_EQ(s.param.GetValue(), 0.25);
    s.slider->GetMouseControl().SetResetModifierKey(GUI::kCtrlKey);
    s.Click(100, 5, {GUI::kAltKey});
    EXPECT_DOUBLE_EQ(s.param.GetValue(), 0.95);
    s.Click(20, 5, {GUI::kCtrlKey});
    EXPECT_DOUBLE_EQ(s.param.GetValue(), 0.25);
    EXPECT_FALSE(s.param.IsCapturing());
}

// The pixel range follows the bar's track; one set by hand holds until the bar's size changes.
TEST(ImageParamSlider, PixelRangeFollowsTheTrack)
{
    CSlider s(true);
    std::unique_ptr<CSkinLinearParamSlider> owner(s.slider);
    // The range is the bar's 110 pixels less both margins.
    EXPECT_EQ(s.slider->GetMouseControl().GetPixelRange(), 100);
    s.slider->GetMouseControl().OnMouseWheel(CWheel(1));
    EXPECT_NEAR(s.param.GetValue(), 0.31, 1e-12) << "a notch moves one pixel's worth";
    s.slider->SetPixelRange(300);
    EXPECT_EQ(s.slider->GetMouseControl().GetPixelRange(), 300);
    // The new length gives a track of 210 - 10 = 200, which replaces the 300 set by hand; the key
    // step follows it.
    s.slider->SetSize(Core::C2DSize(210, 11));
    EXPECT_EQ(s.slider->GetSliderGraphics().GetBar().GetSize(), Core::C2DSize(210, 10));
    EXPECT_EQ(s.slider->GetMouseControl().GetPixelRange(), 200);
    EXPECT_EQ(s.slider->GetKeyboardControl().GetStepSize(), 1.0 / 200);
}

// There are no margins here, so the whole widget is the track: 50 / 200 = 0.25, and a drag of 100
// pixels adds 0.5.
TEST(InvisibleParamSlider, AClickSetsThePositionAlongTheWidgetAndTheRangeFollowsItsLength)
{
    CCaptureParam param;
    SkinTest::SetRange(param, 0, 1, 0);
    CGUIInvisibleParamLinearSlider slider;
    slider.GetBinding().Connect(&param);
    slider.GetMouseControl().SetHorizontal(true);
    slider.SetSize(Core::C2DSize(200, 20));
    EXPECT_TRUE(slider.IsTransparent());
    EXPECT_TRUE(slider.HitTest(Core::C2DPoint(199, 19)));
    slider.GetMouseControl().OnLeftButtonDown(CMouse(50, 5));
    EXPECT_DOUBLE_EQ(param.GetValue(), 0.25);
    slider.GetMouseControl().OnMouseDrag(CMouse(150, 5));
    EXPECT_DOUBLE_EQ(param.GetValue(), 0.75);
    slider.GetMouseControl().OnLeftButtonUp(CMouse(150, 5));

    slider.SetSize(Core::C2DSize(400, 20));
    EXPECT_EQ(slider.GetMouseControl().GetPixelRange(), 400);

    CGUIInvisibleParamLinearSlider vertical;
    vertical.GetBinding().Connect(&param);
    vertical.SetSize(Core::C2DSize(20, 200));
    // No orientation was set on this one, and it acts as vertical: y = 50 of 200 from the top is 1
    // - 0.25 = 0.75.
    vertical.GetMouseControl().OnLeftButtonDown(CMouse(5, 50));
    vertical.GetMouseControl().OnLeftButtonUp(CMouse(5, 50));
    EXPECT_DOUBLE_EQ(param.GetValue(), 0.75);

    vertical.SetSize(Core::C2DSize(20, 0));
    vertical.GetMouseControl().OnLeftButtonDown(CMouse(5, 0));
    vertical.GetMouseControl().OnLeftButtonUp(CMouse(5, 0));
    EXPECT_DOUBLE_EQ(param.GetValue(), 0.0) << "no length: 0, not a division by zero";
}

// The drag goes up by 75 of the 150 pixels and so adds 0.5 to the starting 0.5. It ends at y =
// -70, far above the 30 x 30 widget, and still counts. The key step follows the same pixel range,
// and the rendered picture stays white because the knob draws nothing.
TEST(InvisibleParamKnob, OnlyADragMovesItOverItsPixelRange)
{
    CCaptureParam param;
    SkinTest::SetRange(param, 0, 1, 0.5);
    CGUIInvisibleParamKnob knob;
    knob.GetBinding().Connect(&param);
    knob.SetSize(Core::C2DSize(30, 30));
    knob.SetPixelRange(150);
    knob.GetMouseControl().OnLeftButtonDown(CMouse(5, 5));
    EXPECT_DOUBLE_EQ(param.GetValue(), 0.5) << "a click alone moves nothing";
    knob.GetMouseControl().OnMouseDrag(CMouse(5, 5 - 75));
    EXPECT_DOUBLE_EQ(param.GetValue(), 1.0);
    knob.GetMouseControl().OnLeftButtonUp(CMouse(5, -70));
    EXPECT_EQ(knob.GetKeyboardControl().GetStepSize(), 1.0 / 150);
    auto picture = CorvelTest::RenderOnWhite(knob, "invisible-knob");
    EXPECT_EQ(CorvelTest::StoredPixel(*picture, 15, 15), (CorvelTest::CStoredPixel{255, 255, 255, 255}));
}

// One position gives the wheel and the keys no step: the value stays finite where it was.
TEST(ImageParamSlider, OnePositionStepsNowhere)
{
    // With a single position there is no interval between positions to step over. Each key is also
    // released, so the last check can require that no capture is left open.
    CSlider s(true);
    std::unique_ptr<CSkinLinearParamSlider> owner(s.slider);
    s.slider->GetBinding().SetPositionsCount(1);
    s.slider->GetMouseControl().OnMouseWheel(CWheel(1));
    s.slider->GetKeyboardControl().OnKeyDown(SkinTest::CKey(GUI::Keys::kArrowUp));
    s.slider->GetKeyboardControl().OnKeyUp(SkinTest::CKey(GUI::Keys::kArrowUp));
    s.slider->GetKeyboardControl().OnKeyDown(SkinTest::CKey(GUI::Keys::kPageDown));
    s.slider->GetKeyboardControl().OnKeyUp(SkinTest::CKey(GUI::Keys::kPageDown));
    EXPECT_DOUBLE_EQ(s.param.GetValue(), 0.3);
    EXPECT_FALSE(s.param.IsCapturing());
}
