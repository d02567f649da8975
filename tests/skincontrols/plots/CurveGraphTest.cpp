/*
 * Renders a curve plot into a bitmap and checks it by reading pixels back and by a running count
 * of curve evaluations. The tests share a fixture that puts an identity curve on unit axes, so
 * expected pixels follow from the widget size: value v in column x belongs v of the way up from
 * the bottom row. A test changes the sampling, style, zoom or curve first and renders afterwards,
 * since the pixels and the evaluation count come from drawing. Redraw and extra-pixel notices are
 * counted by watches made after the fixture, which keeps its setup out of their counts.
 */
#include "skincontrols/plots/CurveGraph.h"

#include "skincontrols/plots/Grid.h"

#include "math/Constants.h"
#include "skincontrols/PlotsTestSupport.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace Corvel;
using namespace CorvelTest;
using Corvel::DataModel::GUIWidgets::CCurveGraphics;
using Corvel::DataModel::GUIWidgets::CGUICurveViewer;
using Corvel::DataModel::Objects::CCaptureCurve;

namespace {

// The identity curve over 0..1 drawn in black on a widget of size.
struct CCurveFixture {
    explicit CCurveFixture(Core::C2DSize size) : graph(&curve)
    {
        MakeUnitAxes(curve);
        graph.GetViewer().Connect(&curve);
        graph.SetSize(size);
        graph.GetCurveGraphics().SetAntialias(true); // as the skin's element has it
    }
    CCurveGraphics& graphics() { return graph.GetCurveGraphics(); }

    // Must stay declared before graph: members are built in this order and destroyed in reverse,
    // so the curve whose address the graph receives is there for the graph's whole life.
    CCaptureCurve curve;
    CGUICurveViewer graph;
};

// The row of the darkest pixel of a column.
int DarkestRow(const Graphics::IBitmap& bitmap, int x)
{
    // -1 stands for no line found. Levels run from 0 to 255, so starting at 256 lets the first
    // pixel win, and the strict comparison below keeps the topmost of equally dark rows.
    int best = -1;
    int darkest = 256;
    for (int y = 0; y < bitmap.GetSize().height; ++y) {
        const int level = StoredPixel(bitmap, x, y).red;
        if (level < darkest) {
            darkest = level;
            best = y;
        }
    }
    // A column whose darkest level is 192 or lighter counts as empty, so a faint antialiased
    // fringe is not taken for the line.
    return darkest < 192 ? best : -1;
}


} // namespace

TEST(CurveGraph, IdentityDrawsTheDiagonalWithinOnePixel)
{
    CCurveFixture f({101, 101});
    auto bitmap = RenderPlot(*f.graph.GetGraphics(), "curve_graph_diagonal");
    for (int x = 0; x <= 100; ++x) {
        const int row = DarkestRow(*bitmap, x);
        // This has to stop the test before the distance check: at column 100 the expected row is
        // 0, and a missing line's -1 would pass as being within one pixel.
        ASSERT_GE(row, 0) << "column " << x;
        EXPECT_LE(std::abs(row - (100 - x)), 1) << "column " << x;
    }
}

TEST(CurveGraph, VerticalSamplesDownAndGrowsToTheRight)
{
    CCurveFixture f({101, 101});
    f.graph.GetViewer().SetVertical(true);
    auto bitmap = RenderPlot(*f.graph.GetGraphics(), "curve_graph_vertical");
    // With the axes swapped, x runs down the rows and the value runs right, so the identity passes
    // through (y, y), for example (30, 30).
    for (int y : {0, 30, 70, 100})
        EXPECT_TRUE(IsDark(*bitmap, y, y)) << "row " << y;
    // The top right corner is where the unswapped diagonal ends, so ink here would mean the
    // orientation had no effect.
    EXPECT_FALSE(IsDark(*bitmap, 100, 0));
}

TEST(CurveGraph, SampleCountsAndTheClosingPoint)
{
    CCurveFixture f({100, 50});
    RenderPlot(*f.graph.GetGraphics(), "curve_graph_rate1");
    EXPECT_EQ(f.graphics().GetEvaluationCount(), 100 + 1); // 100 samples and the end of the axis

    CCurveFixture thin({100, 50});
    thin.graphics().SetSampleRate(0.3f);
    auto bitmap = RenderPlot(*thin.graph.GetGraphics(), "curve_graph_rate03");
    // 30 curve samples; the bar graph's run on to the end of the axis (one more), and the end.
    EXPECT_EQ(thin.graphics().GetEvaluationCount(), 31 + 1);
    EXPECT_TRUE(IsDark(*bitmap, 99, 0)); // the closing point at the end of the axis

    CCurveFixture two({101, 50});
    two.graph.GetViewer().GetXConfig().SetPositionsCount(2);
    bitmap = RenderPlot(*two.graph.GetGraphics(), "curve_graph_two");
    // Two positions are just the ends of the axis, joined by one straight segment from value 0 in
    // the bottom row 49 to value 1 in row 0.
    EXPECT_TRUE(IsDark(*bitmap, 0, 49));
    EXPECT_TRUE(IsDark(*bitmap, 100, 0));
}

TEST(CurveGraph, NothingForEmptyWidgetsAndHostileRates)
{
    // NaN is in the list because it compares false with everything: a test such as rate <= 0 would
    // let it through to the sampling.
    for (float rate : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        CCurveFixture f({60, 40});
        f.graphics().SetSampleRate(rate);
        auto bitmap = RenderPlot(*f.graph.GetGraphics(), "curve_graph_no_rate");
        EXPECT_EQ(f.graphics().GetEvaluationCount(), 0) << rate;
    }
    CCurveFixture empty({0, 40});
    RenderPlot(*empty.graph.GetGraphics(), "curve_graph_empty");
    EXPECT_EQ(empty.graphics().GetEvaluationCount(), 0);
}

// Huge rates and positions counts are thinned to a few samples per pixel.
TEST(CurveGraph, DenseSamplingsStayBounded)
{
    CCurveFixture rate({200, 50});
    rate.graphics().SetSampleRate(1e30f);
    auto bitmap = RenderPlot(*rate.graph.GetGraphics(), "curve_graph_dense_rate");
    // The bound is 8 samples a pixel over 200 pixels plus 2, which is 1602. Unthinned, a rate of
    // 1e30 would ask for 2e32 samples, far beyond what an integer count holds.
    EXPECT_LE(rate.graphics().GetEvaluationCount(), 8 * 200 + 2);
    // The middle of the diagonal must still be there: thinning reduces the samples but may not
    // drop the curve.
    EXPECT_TRUE(IsDark(*bitmap, 100, 25));

    CCurveFixture count({200, 50});
    // The largest 32-bit int, so adding one to the count in int arithmetic would overflow.
    count.graph.GetViewer().GetXConfig().SetPositionsCount(2147483647);
    RenderPlot(*count.graph.GetGraphics(), "curve_graph_dense_count");
    EXPECT_LE(count.graphics().GetEvaluationCount(), 8 * 200 + 2);
}

TEST(CurveGraph, UnchangedRepaintEvaluatesNothingAndAChangeRedraws)
{
    CCurveFixture f({100, 50});
    CInvalidateWatch redraws(*f.graph.GetGraphics());
    RenderPlot(*f.graph.GetGraphics(), "curve_graph_first");
    const long first = f.graphics().GetEvaluationCount();
    RenderPlot(*f.graph.GetGraphics(), "curve_graph_again");
    // The count is a running total over renders, so an equal value means the second render took no
    // samples at all.
    EXPECT_EQ(f.graphics().GetEvaluationCount(), first);
    f.curve.SetValue(Math::CConstantFunction(0.5));
    // Exactly one notice for one change of the curve; the two renders before it must not have
    // asked for a redraw themselves.
    EXPECT_EQ(redraws.Count(), 1);
    auto bitmap = RenderPlot(*f.graph.GetGraphics(), "curve_graph_constant");
    // The constant is sampled as densely as the identity was, so the total doubles: 101
    // evaluations become 202 if the first render took 101.
    EXPECT_EQ(f.graphics().GetEvaluationCount(), 2 * first);
    EXPECT_TRUE(IsDark(*bitmap, 50, 25));

    f.graphics().SetAntialiasMode(0); // stored without a redraw
    EXPECT_EQ(redraws.Count(), 1);
}

// An infinite value has no row. Scanning the whole middle column for both signs shows that the
// line is not clamped to the top or bottom edge either.
TEST(CurveGraph, InfiniteValuesLeaveThePlot)
{
    CCurveFixture f({50, 50});
    f.curve.SetValue(Math::CConstantFunction(std::numeric_limits<double>::infinity()));
    auto bitmap = RenderPlot(*f.graph.GetGraphics(), "curve_graph_infinite");
    for (int y = 0; y < 50; ++y)
        EXPECT_FALSE(IsDark(*bitmap, 25, y));
    f.curve.SetValue(Math::CConstantFunction(-std::numeric_limits<double>::infinity()));
    bitmap = RenderPlot(*f.graph.GetGraphics(), "curve_graph_minus_infinite");
    for (int y = 0; y < 50; ++y)
        EXPECT_FALSE(IsDark(*bitmap, 25, y));
}

TEST(CurveGraph, BarsAndFillStandOnTheDefaultValue)
{
    CCurveFixture f({101, 51});
    f.graphics().SetGraphStyle(CCurveGraphics::kBarGraph);
    // Eleven positions on 101 columns put a bar on every tenth column, so 50 has one and 55 lies
    // between two. Value 0.5 is row 25 of 51, which places row 40 inside the bar and row 10 above
    // it.
    f.graph.GetViewer().GetXConfig().SetPositionsCount(11);
    auto bitmap = RenderPlot(*f.graph.GetGraphics(), "curve_graph_bars");
    EXPECT_TRUE(IsDark(*bitmap, 50, 40));  // the bar at x 0.5 from the bottom up to 0.5
    EXPECT_FALSE(IsDark(*bitmap, 50, 10)); // above it
    EXPECT_FALSE(IsDark(*bitmap, 0, 50));  // the sample at the base draws no bar
    EXPECT_FALSE(IsDark(*bitmap, 55, 40)); // between bars

    f.graphics().SetGraphStyle(CCurveGraphics::kFilled);
    bitmap = RenderPlot(*f.graph.GetGraphics(), "curve_graph_filled");
    EXPECT_TRUE(IsDark(*bitmap, 55, 40));
    EXPECT_FALSE(IsDark(*bitmap, 30, 10));
    // At column 60 the curve is at row 20, so row 45 lies in the filled area and row 5 above it.
    EXPECT_TRUE(f.graphics().HitTest({60, 45}));
    EXPECT_FALSE(f.graphics().HitTest({60, 5}));
    // No render follows this change, so the hit tests must answer for the new style without a
    // repaint. (50, 40) would be inside the fill but is well off the bare line.
    f.graphics().SetGraphStyle(CCurveGraphics::kCurve);
    EXPECT_TRUE(f.graphics().HitTest({50, 25}));
    EXPECT_FALSE(f.graphics().HitTest({50, 40}));
}

TEST(CurveGraph, ExtraPixelsFollowTheZoomAndTheWidgetIsNotMouseSensitive)
{
    CCurveFixture f({300, 100});
    EXPECT_FALSE(f.graph.IsMouseSensitive());
    TestSupport::CWatch extra(f.graphics().GetExtraPixelsChangedEventProvider());
    f.graph.GetViewer().GetYConfig().SetZoom(3);
    EXPECT_EQ(extra.Count(), 1);
    // Zoomed 3 times, the 100 pixel height becomes 300, of which 200 do not fit. The x axis is not
    // zoomed and has nothing to spare.
    EXPECT_DOUBLE_EQ(f.graphics().GetYExtraPixels(), 200.0);
    EXPECT_DOUBLE_EQ(f.graphics().GetXExtraPixels(), 0.0);
    // Widening an unzoomed x axis leaves both amounts as they were by that sum, yet a second
    // notice is expected: it goes with the resize.
    f.graph.SetSize({400, 100});
    EXPECT_EQ(extra.Count(), 2);
}

// What a user sees of a curve plot: the grid and the rulers of the curve's axes around its graph.
TEST(CurveGraph, GridGraphAndRulersOfOneCurveLineUp)
{
    CCurveFixture f({201, 101});
    f.graph.GetViewer().GetXConfig().SetPositionsCount(5);
    Corvel::DataModel::GUIWidgets::CGUICurveGridViewer grid(&f.curve);
    grid.SetSize({201, 101});
    grid.GetViewer().GetXConfig().SetPositionsCount(5);
    grid.GetViewer().GetYConfig().SetPositionsCount(5);
    const std::uint8_t lightGrey[3] = {200, 200, 200};
    grid.GetGridGraphics().SetColor(lightGrey);
    grid.GetGridGraphics().SetOriginColor(lightGrey);
    Graphics::CDIBBitmap bitmap({201, 101}, 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(bitmap.CreateDrawSurface());
    surface->GetSource().SetRGB(1, 1, 1);
    surface->Paint();
    // The grid goes first so that the graph lies over it; in the other order the grey lines would
    // cut through the curve where they cross.
    grid.GetGraphics()->Draw(*surface);
    f.graph.GetGraphics()->Draw(*surface);
    surface->Flush();
    Snapshot(bitmap, "curve_plot_with_grid");
    // Five positions on 201 columns are 50 apart, so column 50 is x 0.25. Row 10 lies between the
    // horizontal lines at rows 0 and 25 and far from the curve, which leaves the vertical line's
    // plain colour.
    EXPECT_EQ(StoredPixel(bitmap, 50, 10), Rgb(200, 200, 200)); // a grid line at x 0.25
    EXPECT_TRUE(IsDark(bitmap, 50, 75));                        // the curve crosses it at y 0.25
}
