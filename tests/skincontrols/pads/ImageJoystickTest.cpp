/*
 * Checks a joystick whose thumb picture shows two parameters as a place within margins, and whose
 * drags write back to them. The fixture gives each look its own colour, so a pixel tells both
 * where the thumb is and which state it is in. Some tests ask the graphics or the controls
 * directly, others host the joystick in a window at (10, 10) and send mouse messages, so window
 * points are 10 larger than joystick points. The margins and the size decide the track, and the
 * track decides both the thumb's place and the drag and key steps.
 */
#include "skincontrols/pads/ImageJoystick.h"

#include "skincontrols/PadTestSupport.h"
#include "skincontrols/SkinControlsTestSupport.h"
#include "graphics/DrawingUtilities.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Corvel;
using namespace Corvel::DataModel::GUIWidgets;
using DataModel::Objects::CCaptureParam;
using SkinTest::CHosted;
using SkinTest::CKey;
using SkinTest::CMouse;
using SkinTest::CWheel;
using TestSupport::CWatch;
namespace Msg = Corvel::Platform::Messages;
namespace Flags = Corvel::Platform::MouseFlags;

namespace {

// One colour per look: disabled red, normal yellow, focus green, hover cyan, pushed blue.
constexpr std::uint8_t kLookColors[5][3] = {{255, 0, 0}, {255, 255, 0}, {0, 255, 0}, {0, 255, 255}, {0, 0, 255}};
// The same colours in the same order as above, as opaque alpha-red-green-blue values. Both tables
// are indexed by look, so a change to one needs the same change in the other.
constexpr std::uint32_t kLookPixels[5] = {0xFFFF0000u, 0xFFFFFF00u, 0xFF00FF00u, 0xFF00FFFFu, 0xFF0000FFu};

std::unique_ptr<Graphics::CDIBBitmap> ThumbImage(const std::uint8_t rgb[3], int width, int height)
{
    auto image = std::make_unique<Graphics::CDIBBitmap>(Core::C2DSize(width, height), 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(image->CreateDrawSurface());
    Graphics::SetSourceColor(*surface, rgb, 1.0);
    Graphics::FillRectangle(*surface, Core::C2DRectangle(0, 0, width, height));
    // The drawing is flushed so that the image is complete when it is returned.
    surface->Flush();
    return image;
}

// A 200 x 100 joystick with margins 10 and 5 and a 20 x 20 thumb per look, over x, y and z in 0..1.
struct CJoystick {
    // The joystick is declared after the parameters and takes their addresses, so it is built
    // after them and destroyed before them. All three defaults are 0.5. The track is 200 - 2 x 10
    // = 180 wide and 100 - 2 x 5 = 90 high.
    CJoystick(double x, double y)
    {
        SkinTest::SetRange(px, 0, 1, x, 0.5);
        SkinTest::SetRange(py, 0, 1, y, 0.5);
        SkinTest::SetRange(pz, 0, 1, 0.5, 0.5);
        // With this setting the tests expect values that are not rounded to steps, such as 0.5 +
        // 1.0 / 240.
        for (auto* binding : {&joystick->GetXBinding(), &joystick->GetYBinding(), &joystick->GetZBinding()})
            binding->SetPositionsCount(-1);
        CImageJoystickGraphics& graphics = joystick->GetJoystickGraphics();
        for (int look = 0; look < PushableWidget::kStateCount; ++look) {
            images[look] = ThumbImage(kLookColors[look], 20, 20);
            graphics.SetImage(look, *images[look], nullptr);
        }
        // With -1 for both, the thumb has the size of its 20 x 20 picture.
        graphics.SetThumbSize(Core::C2DSize(-1, -1));
        graphics.SetHMargin(10);
        graphics.SetVMargin(5);
        joystick->SetSize(Core::C2DSize(200, 100));
    }

    CCaptureParam px, py, pz;
    std::unique_ptr<Graphics::CDIBBitmap> images[PushableWidget::kStateCount];
    std::unique_ptr<CGUIImageParamJoystick> joystick = std::make_unique<CGUIImageParamJoystick>(&px, &py, &pz);
};

} // namespace

// The thumb's centre is at (10 + 180 x, 5 + 90 (1 - y)), since y grows upwards, and its corner
// lies 10 pixels up and left of that. For (0.25, 1) this is 10 + 45 - 10 = 45 and 5 + 0 - 10 = -5.
// The vertical margin is smaller than half the thumb, so at both ends the thumb reaches 5 pixels
// past the joystick.
TEST(ImageJoystick, ThumbPlacesWithinTheMargins)
{
    struct Case {
        double x, y;
        Core::C2DPoint place;
    } cases[] = {{0, 0, {0, 85}}, {1, 1, {180, -5}}, {0.5, 0.5, {90, 40}}, {0.25, 1, {45, -5}}};
    for (const Case& c : cases) {
        CJoystick j(c.x, c.y);
        EXPECT_EQ(j.joystick->GetJoystickGraphics().GetThumbPosition(), c.place) << c.x << "," << c.y;
    }
}

// Through the window's own mouse messages: the joystick at (10, 10) draws its thumb at its value
// and the thumb's centre stays under the pointer while it is dragged.
TEST(ImageJoystick, ThumbIsDrawnAtItsValueAndFollowsThePointer)
{
    CJoystick j(0.5, 0.5);
    // Ownership passes to the host. The fixture stays behind because it holds the parameters and
    // pictures, and being declared first it outlives the host.
    CGUIImageParamJoystick* joystick = j.joystick.release();
    CHosted hosted(joystick, 230, 130, Core::C2DPoint(10, 10));
    ASSERT_TRUE(hosted.created);
    EXPECT_EQ(hosted.Pixel(100, 50), kLookPixels[PushableWidget::kNormal]) << "thumb from (100, 50) to (119, 69)";
    EXPECT_EQ(hosted.Pixel(119, 69), kLookPixels[PushableWidget::kNormal]);
    EXPECT_EQ(hosted.Pixel(99, 50), 0xFFFFFFFFu) << "no background of its own";
    EXPECT_EQ(hosted.Pixel(120, 69), 0xFFFFFFFFu);
    hosted.Snapshot("joystick-centre");

    // Watching starts before the press, so that the count below covers the whole gesture.
    CWatch xBegins(j.px.GetBeginCaptureEventProvider());
    hosted.Mouse(Msg::kMouseMove, 110, 60);
    hosted.Mouse(Msg::kLButtonDown, 110, 60, Flags::kLeftButton);
    // From the thumb's centre the pointer goes 36 right and 18 up: 36 / 180 and 18 / 90 each add
    // 0.2. The thumb then covers (136, 32) to (155, 51) in the window, clear of its old centre at
    // (110, 60).
    hosted.Mouse(Msg::kMouseMove, 146, 42, Flags::kLeftButton);
    EXPECT_DOUBLE_EQ(j.px.GetValue(), 0.5 + 36.0 / 180);
    EXPECT_DOUBLE_EQ(j.py.GetValue(), 0.5 + 18.0 / 90);
    EXPECT_EQ(joystick->GetJoystickGraphics().GetThumbPosition(), Core::C2DPoint(126, 22));
    EXPECT_EQ(hosted.Pixel(146, 42), kLookPixels[PushableWidget::kPushed]) << "the pushed thumb under the pointer";
    EXPECT_EQ(hosted.Pixel(110, 60), 0xFFFFFFFFu) << "and nothing left where it was";
    hosted.Snapshot("joystick-dragged");
    hosted.Mouse(Msg::kLButtonUp, 146, 42);
    EXPECT_DOUBLE_EQ(j.px.GetValue(), 0.5 + 36.0 / 180) << "released, the thumb stays";
    EXPECT_EQ(xBegins.Count(), 1);
    EXPECT_FALSE(j.px.IsCapturing() || j.py.IsCapturing());
    // One more move after the release, still over the thumb, and the hover look is expected.
    hosted.Mouse(Msg::kMouseMove, 147, 42);
    EXPECT_EQ(hosted.Pixel(146, 42), kLookPixels[PushableWidget::kHover]);

    // This point is (20, 20) in the joystick, well away from the thumb, so no capture may begin
    // either.
    hosted.Mouse(Msg::kLButtonDown, 30, 30, Flags::kLeftButton);
    hosted.Mouse(Msg::kMouseMove, 60, 60, Flags::kLeftButton);
    hosted.Mouse(Msg::kLButtonUp, 60, 60);
    EXPECT_DOUBLE_EQ(j.px.GetValue(), 0.5 + 36.0 / 180) << "a press beside the thumb moves nothing";
    EXPECT_EQ(xBegins.Count(), 1);
}

TEST(ImageJoystick, OnlyTheThumbIsHitAndAMaskedThumbOnlyWhereItsMaskIsBright)
{
    CJoystick j(0.5, 0.5); // thumb from (90, 40) to (109, 59)
    CImageJoystickGraphics& graphics = j.joystick->GetJoystickGraphics();
    // The first and last pixels of the thumb belong to it; one pixel further out does not.
    EXPECT_TRUE(graphics.HitTest(Core::C2DPoint(90, 40)));
    EXPECT_TRUE(graphics.HitTest(Core::C2DPoint(109, 59)));
    EXPECT_FALSE(graphics.HitTest(Core::C2DPoint(89, 40)));
    EXPECT_FALSE(graphics.HitTest(Core::C2DPoint(110, 59)));

    // A mask bright on its right half only.
    Graphics::CDIBBitmap mask(Core::C2DSize(20, 20), 32);
    {
        // The surface is released at the end of this block, before the mask is put to use.
        std::unique_ptr<Graphics::IDrawSurface> surface(mask.CreateDrawSurface());
        constexpr std::uint8_t white[3] = {255, 255, 255};
        Graphics::SetSourceColor(*surface, white, 1.0);
        Graphics::FillRectangle(*surface, Core::C2DRectangle(10, 0, 10, 20));
        surface->Flush();
    }
    graphics.SetImage(PushableWidget::kNormal, *j.images[PushableWidget::kNormal], &mask);
    // Seen from the thumb's corner at x = 90, point 95 is column 5, outside the bright half, and
    // point 105 is column 15, inside it.
    EXPECT_FALSE(graphics.HitTest(Core::C2DPoint(95, 50)));
    EXPECT_TRUE(graphics.HitTest(Core::C2DPoint(105, 50)));
    // One given dimension is enough to make the size explicit, even with the other at -1.
    graphics.SetThumbSize(Core::C2DSize(20, -1));
    EXPECT_TRUE(graphics.HitTest(Core::C2DPoint(95, 50))) << "an explicit thumb size is hit as a rectangle";
}

// Each range is the size less twice the margin: 200 - 20 = 180 and 100 - 10 = 90, then 300 - 60 =
// 240 and 50 - 10 = 40.
TEST(ImageJoystick, MarginsAndSizeSetTheDragRanges)
{
    CJoystick j(0.5, 0.5);
    EXPECT_EQ(j.joystick->GetMouseControl().GetXPixelRange(), 180);
    EXPECT_EQ(j.joystick->GetMouseControl().GetYPixelRange(), 90);
    j.joystick->GetJoystickGraphics().SetHMargin(30);
    j.joystick->SetSize(Core::C2DSize(300, 50));
    EXPECT_EQ(j.joystick->GetMouseControl().GetXPixelRange(), 240);
    EXPECT_EQ(j.joystick->GetMouseControl().GetYPixelRange(), 40);
    j.joystick->GetKeyboardControl().OnKeyDown(CKey(GUI::Keys::kArrowRight));
    j.joystick->GetKeyboardControl().OnKeyUp(CKey(GUI::Keys::kArrowRight));
    EXPECT_DOUBLE_EQ(j.px.GetValue(), 0.5 + 1.0 / 240) << "a key step is one pixel of the track";

    // Margins far beyond the size neither overflow nor crash.
    j.joystick->GetJoystickGraphics().SetHMargin(2000000000);
    // 300 - 2 x 2000000000 is about -4 billion, below what an int holds, so the range stops at the
    // lowest int. No resize is needed for it: setting the margin alone updates the range.
    EXPECT_EQ(j.joystick->GetMouseControl().GetXPixelRange(), INT_MIN);
    (void)j.joystick->GetJoystickGraphics().GetThumbPosition();
}

TEST(ImageJoystick, ALargerThumbMovesTheImageToItsBottomRight)
{
    CJoystick j(0.5, 0.5);
    // The size is set while the fixture still owns the joystick; after the release below, its
    // pointer is null.
    j.joystick->GetJoystickGraphics().SetThumbSize(Core::C2DSize(30, 30));
    CGUIImageParamJoystick* joystick = j.joystick.release();
    CHosted hosted(joystick, 230, 130, Core::C2DPoint(10, 10));
    ASSERT_TRUE(hosted.created);
    // Hot spot (15, 15) at (100, 50): the thumb's corner at (85, 35), the image from (95, 45).
    EXPECT_EQ(hosted.Pixel(10 + 95, 10 + 45), kLookPixels[PushableWidget::kNormal]);
    // The 20 x 20 image ends at 95 + 19 = 114 and 45 + 19 = 64. The point at x = 94 is inside the
    // 30 x 30 thumb but left of the image, so the background shows there.
    EXPECT_EQ(hosted.Pixel(10 + 114, 10 + 64), kLookPixels[PushableWidget::kNormal]);
    EXPECT_EQ(hosted.Pixel(10 + 94, 10 + 45), 0xFFFFFFFFu);
}

TEST(ImageJoystick, WithoutZTheWheelKeysAndDoubleClickChangeNothing)
{
    // The same check serves the click pad; the widget class is its template argument.
    SkinTest::ExpectPadWithoutZIgnoresZInput<CGUIImageParamJoystick>();
}
