/*
 * Checks the viewers that show a whole curve or surface through one parameter axis per dimension.
 * A viewer evaluates the connected function at the given coordinates and sends the result through
 * its output axis, so that axis's reversal and range shape the position. Changes of the axes and
 * of the function are gathered into the viewer's own events, which the tests count by kind.
 * Disconnecting also releases the axes from their descriptors.
 */
#include "datamodel/bindings/PlotViewers.h"

#include "math/Constants.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;
using Corvel::DataModel::Controls::CCurveViewer;
using Corvel::DataModel::Controls::CSurfaceViewer;
using TestSupport::CWatch;

namespace {

// The identity curve with both axes from 0 to 1.
void MakeUnitCurve(CCaptureCurve& curve)
{
    // Only the maxima are set: the minima stay at their default of 0.
    curve.GetWritableInfo().GetWritableXInfo().SetMax(1);
    curve.GetWritableInfo().GetWritableYInfo().SetMax(1);
}

} // namespace

TEST(CurveViewer, PositionsOfTheCurveThroughItsAxes)
{
    CCaptureCurve curve;
    MakeUnitCurve(curve);
    CCurveViewer viewer;
    EXPECT_DOUBLE_EQ(viewer.GetYPosition(0.3, true), 0.0); // no curve: the y axis's default
    viewer.Connect(&curve);
    EXPECT_EQ(viewer.GetCurve(), &curve);
    EXPECT_DOUBLE_EQ(viewer.GetYPosition(0.3, true), 0.3);
    viewer.GetYConfig().SetReverse(true);
    EXPECT_DOUBLE_EQ(viewer.GetYPosition(0.3, true), 0.7);

    curve.GetWritableInfo().GetWritableYInfo().SetDefaultValue(2); // outside: clamped
    viewer.Disconnect();
    EXPECT_EQ(viewer.GetXConfig().GetParamInfo(), nullptr);
    // The y axis is still reversed. The default 2 is limited to the maximum 1, and the reversed
    // axis places that at 0.
    EXPECT_DOUBLE_EQ(viewer.GetYPosition(0.3, true), 0.0);
}

TEST(CurveViewer, MergesTheEventsOfTheCurveAndItsAxes)
{
    CCaptureCurve curve;
    MakeUnitCurve(curve);
    CCurveViewer viewer(&curve);
    CWatch changed(viewer.GetChangedEventProvider());
    CWatch display(viewer.GetDisplayChangedEventProvider());
    CWatch zoom(viewer.GetZoomChangedEventProvider());
    // One zoom step on an axis reaches three listeners' lists: the zoom event, the display event
    // and the general one.
    viewer.GetXConfig().SetZoom(2);
    EXPECT_EQ(zoom.Count(), 1);
    EXPECT_EQ(display.Count(), 1);
    EXPECT_EQ(changed.Count(), 1);

    viewer.SetVertical(true);
    // Repeating the same orientation is no change, so the counts below rise by one and not by two.
    viewer.SetVertical(true);
    EXPECT_TRUE(viewer.IsVertical());
    EXPECT_EQ(display.Count(), 2);
    EXPECT_EQ(changed.Count(), 2);

    curve.SetValue(Math::CConstantFunction(0.5)); // a new value: changed only
    EXPECT_EQ(changed.Count(), 3);
    EXPECT_EQ(display.Count(), 2);

    CWatch begin(viewer.GetBeginCaptureEventProvider());
    curve.BeginCapture();
    EXPECT_TRUE(viewer.IsCapturing());
    curve.EndCapture();
    EXPECT_EQ(begin.Count(), 1);

    viewer.Disconnect(); // silent; the curve is no longer followed
    curve.BeginCapture();
    EXPECT_FALSE(viewer.IsCapturing());
    EXPECT_EQ(begin.Count(), 1);
    // The count is the same as before the disconnect, which shows that letting go raised nothing.
    EXPECT_EQ(changed.Count(), 3);
    curve.EndCapture();
}

TEST(SurfaceViewer, PositionOfTheSurfaceOnTheZAxis)
{
    CCaptureSurface surface(new Math::CConstantBinaryFunction(25), true);
    surface.GetWritableInfo().GetWritableZInfo().SetMax(100);
    CSurfaceViewer viewer;
    EXPECT_EQ(viewer.GetPosition(0.5, 0.5, true), 0.0);
    CWatch changed(viewer.GetChangedEventProvider());
    viewer.Connect(&surface);
    EXPECT_EQ(changed.Count(), 3); // one per axis
    // The constant 25 on a z axis from 0 to 100 gives 0.25 at any coordinates; the reversal below
    // turns it into 0.75.
    EXPECT_DOUBLE_EQ(viewer.GetPosition(0.5, 0.5, true), 0.25);
    viewer.GetZConfig().SetReverse(true);
    EXPECT_DOUBLE_EQ(viewer.GetPosition(0.1, 0.9, true), 0.75);
    viewer.GetZConfig().SetPositionsCount(3);
    viewer.ResetPositionsCounts();
    // The reset drops the count of 3 and returns the z axis to its natural state, continuous.
    EXPECT_EQ(viewer.GetZConfig().GetPositionsCount(), -1);
}
