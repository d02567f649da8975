/*
 * Checks an invisible pad on which a press sets two parameters to the pressed point and a drag
 * carries on from there. Positions and drag ranges come from the pad's full size, without margins,
 * with y growing upwards. Jump and drag form one capture, from the press to the release, while a
 * press with the reset key puts all three parameters back to their defaults.
 */
#include "skincontrols/pads/InvisibleParamPad.h"

#include "skincontrols/PadTestSupport.h"
#include "skincontrols/SkinControlsTestSupport.h"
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

// A 200 x 100 click pad over x, y and z in 0..1 (defaults 0.1, 0.2, 0.3), all at 0.7.
struct CClickPad {
    // The three defaults differ from each other and from the common start of 0.7, so a reset shows
    // which parameter got which default.
    CClickPad()
    {
        SkinTest::SetRange(px, 0, 1, 0.7, 0.1);
        SkinTest::SetRange(py, 0, 1, 0.7, 0.2);
        SkinTest::SetRange(pz, 0, 1, 0.7, 0.3);
        for (auto* binding : {&pad->GetXBinding(), &pad->GetYBinding(), &pad->GetZBinding()})
            binding->SetPositionsCount(-1);
        pad->SetSize(Core::C2DSize(200, 100));
    }

    CCaptureParam px, py, pz;
    std::unique_ptr<CGUIInvisibleParamPad> pad = std::make_unique<CGUIInvisibleParamPad>(&px, &py, &pz);
};

} // namespace

TEST(InvisibleParamPad, APressJumpsToThePressedPoint)
{
    // The value is x / 200 and 1 - y / 100, so the last pixel (199, 99) gives 0.995 and 0.01: a
    // press inside the pad stops just short of the right and bottom limits.
    struct Case {
        int x, y;
        double expectedX, expectedY;
    } cases[] = {{0, 0, 0.0, 1.0}, {100, 50, 0.5, 0.5}, {199, 99, 0.995, 0.01}};
    for (const Case& c : cases) {
        CClickPad p;
        CWatch xBegins(p.px.GetBeginCaptureEventProvider());
        p.pad->GetMouseControl().OnLeftButtonDown(CMouse(c.x, c.y));
        EXPECT_NEAR(p.px.GetValue(), c.expectedX, 1e-12) << c.x << "," << c.y;
        EXPECT_NEAR(p.py.GetValue(), c.expectedY, 1e-12) << c.x << "," << c.y;
        EXPECT_TRUE(p.px.IsCapturing() && p.py.IsCapturing());
        p.pad->GetMouseControl().OnLeftButtonUp(CMouse(c.x, c.y));
        EXPECT_FALSE(p.px.IsCapturing() || p.py.IsCapturing()) << "the jump and the drag are one gesture";
        // A separate capture for the jump would make this count 2.
        EXPECT_EQ(xBegins.Count(), 1);
    }
}

// Through the window's own mouse messages, the pad at (10, 10).
TEST(InvisibleParamPad, TheDragGoesOnFromThePressedPointWithThePadsSizeAsRanges)
{
    CClickPad p;
    CGUIInvisibleParamPad* pad = p.pad.release();
    CHosted hosted(pad, 230, 130, Core::C2DPoint(10, 10));
    ASSERT_TRUE(hosted.created);
    hosted.Mouse(Msg::kMouseMove, 110, 60);
    hosted.Mouse(Msg::kLButtonDown, 110, 60, Flags::kLeftButton);
    EXPECT_EQ(pad->GetPushableState().GetValue(), PushableWidget::kPushed);
    // The press at pad point (100, 50) set both values to 0.5. Moving 20 right adds 20 / 200 and
    // moving 10 up adds 10 / 100, so both reach 0.6.
    hosted.Mouse(Msg::kMouseMove, 130, 50, Flags::kLeftButton);
    hosted.Mouse(Msg::kLButtonUp, 130, 50);
    EXPECT_DOUBLE_EQ(p.px.GetValue(), 0.6);
    EXPECT_DOUBLE_EQ(p.py.GetValue(), 0.6);
    EXPECT_FALSE(p.px.IsCapturing() || p.py.IsCapturing());
    EXPECT_NE(pad->GetPushableState().GetValue(), PushableWidget::kPushed);
    EXPECT_EQ(hosted.Pixel(110, 60), 0xFFFFFFFFu) << "the pad draws nothing";

    pad->SetSize(Core::C2DSize(50, 40));
    EXPECT_EQ(pad->GetMouseControl().GetXPixelRange(), 50);
    EXPECT_EQ(pad->GetMouseControl().GetYPixelRange(), 40);
}

TEST(InvisibleParamPad, TheResetClickSetsNoPointButTheDefaults)
{
    CClickPad p;
    // As a plain press this point would set x and y to 0.5. The defaults, z's included, are in
    // place and the captures closed before any release is sent.
    p.pad->GetMouseControl().OnLeftButtonDown(CMouse(100, 50, {GUI::kAltKey}));
    EXPECT_DOUBLE_EQ(p.px.GetValue(), 0.1);
    EXPECT_DOUBLE_EQ(p.py.GetValue(), 0.2);
    EXPECT_DOUBLE_EQ(p.pz.GetValue(), 0.3);
    EXPECT_FALSE(p.px.IsCapturing() || p.py.IsCapturing() || p.pz.IsCapturing());
}

TEST(InvisibleParamPad, WithoutZTheWheelKeysAndDoubleClickChangeNothing)
{
    SkinTest::ExpectPadWithoutZIgnoresZInput<CGUIInvisibleParamPad>();
}
