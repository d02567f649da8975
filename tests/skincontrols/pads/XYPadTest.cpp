/*
 * Tests CGUIParamMouseCoordinates, a pad that writes the pointer position into two parameters on
 * plain mouse moves. CXYPad supplies the parameters, both starting at 0.3, and the pad, which is
 * driven either through its mouse control or inside a CHosted window. A move inside the pad sets x
 * from the column and y from the row, counted upwards. Following the pointer opens no capture
 * gesture, and buttons, drags, the wheel and keys leave the values alone.
 */
#include "skincontrols/pads/XYPads.h"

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

namespace {

// Two continuous parameters 0..1 at 0.3 on a pad of the given size.
struct CXYPad {
    CXYPad(int width, int height)
    {
        SkinTest::SetRange(px, 0, 1, 0.3);
        SkinTest::SetRange(py, 0, 1, 0.3);
        // A continuous axis keeps the exact fraction of the pointer position instead of rounding
        // it to a grid of positions.
        pad->GetXBinding().SetPositionsCount(-1);
        pad->GetYBinding().SetPositionsCount(-1);
        pad->SetSize(Core::C2DSize(width, height));
    }

    // Declared before the pad, which is given their addresses, so that they outlive it.
    CCaptureParam px, py;
    std::unique_ptr<CGUIParamMouseCoordinates> pad = std::make_unique<CGUIParamMouseCoordinates>(&px, &py);
};

} // namespace

TEST(XYPad, PointerPositionsOverA101By51PadGiveTheCornersAndTheMiddle)
{
    CXYPad p(101, 51);
    struct Case {
        // The divisor is the size less one, so that the last pixel gives exactly 1. For (25, 40)
        // on 101 by 51, x is 25/100 = 0.25 and y is 1 - 40/50 = 0.2.
        int x, y;
        double expectedX, expectedY;
    } cases[] = {{0, 50, 0.0, 0.0}, {100, 0, 1.0, 1.0}, {50, 25, 0.5, 0.5}, {25, 40, 0.25, 0.2}, {100, 50, 1.0, 0.0}};
    for (const Case& c : cases) {
        p.pad->GetMouseControl().OnMouseMove(CMouse(c.x, c.y));
        EXPECT_DOUBLE_EQ(p.px.GetValue(), c.expectedX) << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(p.py.GetValue(), c.expectedY) << c.x << "," << c.y;
    }
}

// Through the window's own mouse messages: the pad at (20, 10) follows the pointer with no button,
// from the move that enters it on.
TEST(XYPad, FollowsThePointerInAWindowWithoutAnyGesture)
{
    CXYPad p(101, 51);
    // The fixture gives up the pad but keeps the parameters, which outlive hosted because p is
    // declared first.
    CGUIParamMouseCoordinates* pad = p.pad.release();
    CHosted hosted(pad, 160, 80, Core::C2DPoint(20, 10));
    ASSERT_TRUE(hosted.created);
    CWatch begins(p.px.GetBeginCaptureEventProvider());
    // Starts outside the pad, which covers 20..120 by 10..60 in the window, so that the next move
    // is the one that enters it.
    hosted.Mouse(Msg::kMouseMove, 150, 70);
    // Less the pad's corner this is (50, 25), the middle of both axes.
    hosted.Mouse(Msg::kMouseMove, 70, 35);
    EXPECT_DOUBLE_EQ(p.px.GetValue(), 0.5);
    EXPECT_DOUBLE_EQ(p.py.GetValue(), 0.5);
    // This is pad pixel (100, 50), the last column and the bottom row.
    hosted.Mouse(Msg::kMouseMove, 120, 60);
    EXPECT_DOUBLE_EQ(p.px.GetValue(), 1.0);
    EXPECT_DOUBLE_EQ(p.py.GetValue(), 0.0);
    hosted.Mouse(Msg::kMouseMove, 150, 70);
    EXPECT_DOUBLE_EQ(p.px.GetValue(), 1.0) << "leaving the pad changes nothing";
    EXPECT_EQ(begins.Count(), 0) << "following the pointer is no edit gesture";
    EXPECT_EQ(hosted.Pixel(70, 35), 0xFFFFFFFFu) << "the pad draws nothing";
}

TEST(XYPad, AnAxisOfOnePixelOrWithoutParameterStaysAndTheOtherFollows)
{
    // With a width of 1 the divisor would be zero, so x must keep its 0.3 while y still reaches 1
    // in the top row.
    CXYPad wide(1, 51);
    wide.pad->GetMouseControl().OnMouseMove(CMouse(0, 0));
    EXPECT_DOUBLE_EQ(wide.px.GetValue(), 0.3);
    EXPECT_DOUBLE_EQ(wide.py.GetValue(), 1.0);

    CXYPad high(101, 1);
    high.pad->GetMouseControl().OnMouseMove(CMouse(100, 0));
    EXPECT_DOUBLE_EQ(high.px.GetValue(), 1.0);
    EXPECT_DOUBLE_EQ(high.py.GetValue(), 0.3);

    CCaptureParam px;
    SkinTest::SetRange(px, 0, 1, 0.3);
    // A null parameter is allowed for an axis; x still takes 5/10 = 0.5.
    CGUIParamMouseCoordinates xOnly(&px, nullptr);
    xOnly.GetXBinding().SetPositionsCount(-1);
    xOnly.SetSize(Core::C2DSize(11, 11));
    xOnly.GetMouseControl().OnMouseMove(CMouse(5, 5));
    EXPECT_DOUBLE_EQ(px.GetValue(), 0.5);
}

TEST(XYPad, MovesOutsideThePadAndEveryOtherInputChangeNothing)
{
    CXYPad p(101, 51);
    auto& mouse = p.pad->GetMouseControl();
    // 101 and 51 are the first column and row past the edge. Such positions are ignored, not held
    // to the nearest edge.
    for (const CMouse& outside : {CMouse(101, 10), CMouse(10, 51), CMouse(-1, 10), CMouse(10, -1)})
        mouse.OnMouseMove(outside);
    // A plain move to (100, 0) would set both values to 1, so an input wrongly taken for a move
    // would show.
    mouse.OnLeftButtonDown(CMouse(100, 0));
    mouse.OnMouseDrag(CMouse(100, 0));
    mouse.OnLeftButtonUp(CMouse(100, 0));
    mouse.OnRightButtonDown(CMouse(100, 0));
    mouse.OnRightButtonUp(CMouse(100, 0));
    mouse.OnLeftDoubleClick(CMouse(100, 0));
    mouse.OnMouseWheel(CWheel(3));
    p.pad->GetKeyboardTarget().OnKeyDown(CKey(GUI::Keys::kArrowUp));
    EXPECT_DOUBLE_EQ(p.px.GetValue(), 0.3);
    EXPECT_DOUBLE_EQ(p.py.GetValue(), 0.3);
    EXPECT_FALSE(p.px.IsCapturing() || p.py.IsCapturing());
}
