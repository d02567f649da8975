/*
 * Tests the plot that CXYCurvesViewer draws from two curves sharing one variable t, the first
 * giving the horizontal and the second the vertical position. CXYFixture connects both curves and
 * sets the size; RenderPlot then paints the graphics into a bitmap whose pixels are checked. The
 * number of positions decides how many values of t are evaluated, and the evaluation counter shows
 * when a repaint reuses earlier points.
 */
#include "skincontrols/pads/XYCurves.h"

#include "math/Constants.h"
#include "skincontrols/PlotsTestSupport.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

using namespace Corvel;
using namespace CorvelTest;
using Corvel::DataModel::GUIWidgets::CXYCurvesGraphics;
using Corvel::DataModel::GUIWidgets::CXYCurvesViewer;
using Corvel::DataModel::Objects::CCaptureCurve;

namespace {

// x = t and y = t over 0..1, drawn in black.
struct CXYFixture {
    explicit CXYFixture(Core::C2DSize size) : graph(&x, &y)
    {
        // The axes are set to 0..1 before the viewers are connected to the curves.
        MakeUnitAxes(x);
        MakeUnitAxes(y);
        graph.GetXViewer().Connect(&x);
        graph.GetYViewer().Connect(&y);
        graph.SetSize(size);
    }
    CXYCurvesGraphics& graphics() { return graph.GetXYGraphics(); }

    // The curves come before the graph, which is given their addresses, so they outlive it.
    CCaptureCurve x;
    CCaptureCurve y;
    CXYCurvesViewer graph;
};


} // namespace

TEST(XYCurves, IdentityCurvesDrawTheDiagonal)
{
    CXYFixture f({101, 101});
    f.graphics().SetGraphStyle(CXYCurvesGraphics::kCurve);
    f.graphics().SetAntiAlias(true);
    auto bitmap = RenderPlot(*f.graph.GetGraphics(), "xy_curves_diagonal");
    // Value 0 lies in the bottom row, so column x should be dark at row 100 - x; the row above is
    // accepted too.
    for (int x = 1; x < 100; ++x)
        EXPECT_TRUE(IsDark(*bitmap, x, 100 - x) || IsDark(*bitmap, x, 99 - x)) << "column " << x;
    // The diagonal crosses column 80 at row 20, so this pixel must stay clear.
    EXPECT_FALSE(IsDark(*bitmap, 80, 80));
}

TEST(XYCurves, DotsAtEachPointAndNothingBelowTwoPoints)
{
    CXYFixture f({101, 101});
    // Two positions are t = 0 and t = 1, which land in the bottom-left and top-right corners. With
    // no curve style set, nothing joins them across the middle.
    f.graphics().SetPositionsCount(2);
    f.graphics().SetLineWidth(4);
    auto bitmap = RenderPlot(*f.graph.GetGraphics(), "xy_curves_two_dots");
    EXPECT_TRUE(IsDark(*bitmap, 0, 100));
    EXPECT_TRUE(IsDark(*bitmap, 100, 0));
    EXPECT_FALSE(IsDark(*bitmap, 50, 50));

    for (int count : {1, 0, -5}) {
        f.graphics().SetPositionsCount(count);
        bitmap = RenderPlot(*f.graph.GetGraphics(), "xy_curves_none");
        EXPECT_FALSE(IsDark(*bitmap, 0, 100)) << count;
    }
}

TEST(XYCurves, UnconnectedPointsCollapseOnTheDefaults)
{
    CXYCurvesViewer graph;
    graph.SetSize({50, 50});
    graph.GetXYGraphics().SetLineWidth(3);
    auto bitmap = RenderPlot(*graph.GetGraphics(), "xy_curves_unconnected");
    EXPECT_TRUE(IsDark(*bitmap, 0, 49)); // both defaults at position 0
    EXPECT_FALSE(IsDark(*bitmap, 25, 25));
}

TEST(XYCurves, HugeCountsAreBoundedAndUnchangedRepaintsEvaluateNothing)
{
    CXYFixture f({100, 100});
    f.graphics().SetPositionsCount(2147483647);
    RenderPlot(*f.graph.GetGraphics(), "xy_curves_huge");
    // Both curves are evaluated once per point, hence the factor of 2, and the point count is held
    // to kMaxPoints.
    EXPECT_EQ(f.graphics().GetEvaluationCount(), 2 * CXYCurvesGraphics::kMaxPoints);
    RenderPlot(*f.graph.GetGraphics(), "xy_curves_again");
    EXPECT_EQ(f.graphics().GetEvaluationCount(), 2 * CXYCurvesGraphics::kMaxPoints);
    // Only y changes, yet both curves are evaluated again, which takes the total from 2 to 4 times
    // kMaxPoints.
    f.y.SetValue(Math::CConstantFunction(0.5));
    RenderPlot(*f.graph.GetGraphics(), "xy_curves_changed");
    EXPECT_EQ(f.graphics().GetEvaluationCount(), 4 * CXYCurvesGraphics::kMaxPoints);
}

TEST(XYCurves, ExtraPixelsFromTheValueAxesOfBothCurves)
{
    CXYFixture f({300, 100});
    TestSupport::CWatch changed(f.graphics().GetChangedEventProvider());
    // The value axis of the x curve runs across the plot: at zoom 2 the 300 pixels of width become
    // 600, which is 300 extra. The y curve keeps its zoom and adds none.
    f.graph.GetXViewer().GetYConfig().SetZoom(2);
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_DOUBLE_EQ(f.graphics().GetXExtraPixels(), 300.0);
    EXPECT_DOUBLE_EQ(f.graphics().GetYExtraPixels(), 0.0);
    EXPECT_FALSE(f.graph.IsMouseSensitive());
}
