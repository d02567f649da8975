/*
 * Draws grids into small bitmaps and finds their lines by exact colour. The fixture gives main,
 * subdivision and origin lines a colour of their own, so a pixel tells which kind was painted
 * there last. Tests set positions counts, zoom and subdivisions on the axis configurations,
 * render, and compare the coloured columns or rows with positions worked out from the widget size.
 * Further tests bound the number of lines for extreme settings, count redraw and extra-pixel
 * notices, and check a grid that takes its axes from a curve.
 */
#include "skincontrols/plots/Grid.h"

#include "skincontrols/PlotsTestSupport.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace Corvel;
using namespace CorvelTest;
using TestSupport::CWatch;
using Corvel::DataModel::GUIWidgets::CGridGraphics;
using Corvel::DataModel::GUIWidgets::CGUICurveGridViewer;
using Corvel::DataModel::GUIWidgets::CGUIGrid;
using Corvel::DataModel::Objects::CParamInfo;

namespace {

const std::uint8_t kRed[3] = {255, 0, 0};
const std::uint8_t kBlue[3] = {0, 0, 255};
const std::uint8_t kGreen[3] = {0, 255, 0};

// A grid over two 0..1 parameters whose default is at position 0, main lines red, origin blue.
struct CGridFixture {
    CGridFixture(int width, int height) : grid(&x, &y)
    {
        // The configurations are brought up to date from the parameters explicitly; a test that
        // changes a parameter's range or default later calls this again before rendering.
        grid.GetXConfig().UpdateFromParamInfo();
        grid.GetYConfig().UpdateFromParamInfo();
        grid.SetSize({width, height});
        graphics().SetColor(kRed);
        graphics().SetSubdivColor(kGreen);
        graphics().SetOriginColor(kBlue);
    }
    CGridGraphics& graphics() { return grid.GetGridGraphics(); }

    // Both parameters must stay declared before the grid, which is given their addresses and so
    // has to be destroyed first.
    CParamInfo x{DataModel::kParamTypeReal, 0, 1, 0};
    CParamInfo y{DataModel::kParamTypeReal, 0, 1, 0};
    CGUIGrid grid;
};

// The columns of a row that hold colour.
std::vector<int> ColumnsOf(const Graphics::IBitmap& bitmap, int row, const CStoredPixel& colour)
{
    // Columns come out in ascending order, and the match is exact: a blended or antialiased line
    // would not be listed.
    std::vector<int> columns;
    for (int x = 0; x < bitmap.GetSize().width; ++x)
        if (StoredPixel(bitmap, x, row) == colour)
            columns.push_back(x);
    return columns;
}

} // namespace

TEST(Grid, MainLinesStepFromTheOriginAndTheOriginLineGoesOnTop)
{
    CGridFixture f(101, 50);
    f.grid.GetXConfig().SetPositionsCount(5);
    // Horizontal lines are turned off because one falling on the row that is read would colour it
    // from side to side.
    f.graphics().SetShowYLines(false);
    auto bitmap = RenderPlot(*f.grid.GetGraphics(), "grid_n5");
    // Five positions make four steps over the 100 pixels from first to last column, 25 each.
    // Column 0 is missing because the blue origin line covers it.
    EXPECT_EQ(ColumnsOf(*bitmap, 20, Rgb(255, 0, 0)), (std::vector<int>{25, 50, 75, 100}));
    // The neighbour of the line at 25 is pure white, so the line is one sharp column with no
    // smear.
    EXPECT_EQ(StoredPixel(*bitmap, 24, 20), Rgb(255, 255, 255));
    EXPECT_EQ(ColumnsOf(*bitmap, 20, Rgb(0, 0, 255)), (std::vector<int>{0}));
}

TEST(Grid, SubdivisionsOfThePartialIntervalOnlyInsideTheWidget)
{
    CGridFixture f(100, 20);
    f.grid.GetXConfig().SetPositionsCount(11);
    f.grid.GetXConfig().SetZoom(3); // 1 / (visible count - 1) = 0.3
    f.graphics().SetXSubdivCount(3);
    f.graphics().SetShowYLines(false);
    auto bitmap = RenderPlot(*f.grid.GetGraphics(), "grid_subdivisions");
    // A step is 0.3 of the 99 pixels from first to last column, 29.7, giving 29.7, 59.4 and 89.1,
    // rounded. The next line, at 118.8, is outside.
    EXPECT_EQ(ColumnsOf(*bitmap, 10, Rgb(255, 0, 0)), (std::vector<int>{30, 59, 89}));
    // Three subdivisions cut a step into four parts of about 7.4 pixels. After the main line at 89
    // there is room for just the one at 97; the next would be near 104, past the last column, 99.
    EXPECT_EQ(ColumnsOf(*bitmap, 10, Rgb(0, 255, 0)), (std::vector<int>{8, 15, 23, 37, 44, 52, 67, 74, 82, 97}));
}

TEST(Grid, HorizontalLinesCountFromTheBottomRow)
{
    CGridFixture f(20, 101);
    f.grid.GetYConfig().SetPositionsCount(5);
    f.graphics().SetShowXLines(false);
    auto bitmap = RenderPlot(*f.grid.GetGraphics(), "grid_rows");
    std::vector<int> rows;
    for (int y = 0; y < 101; ++y)
        if (StoredPixel(*bitmap, 10, y) == Rgb(255, 0, 0))
            rows.push_back(y);
    // Position 0 is the bottom row, 100, and the steps of 25 go up from there. Row 100 is not in
    // the list because it holds the origin's colour.
    EXPECT_EQ(rows, (std::vector<int>{0, 25, 50, 75}));
    EXPECT_EQ(StoredPixel(*bitmap, 10, 100), Rgb(0, 0, 255)); // origin, drawn first, not overdrawn
}

TEST(Grid, CountOfOneDrawsOnlyTheVerticalOriginAndNothingOnAnEmptyWidget)
{
    CGridFixture f(50, 20);
    // One position leaves no interval, and a step of 1 / (count - 1) would divide by zero. The
    // main lines drop out while the vertical origin line stays.
    f.grid.GetXConfig().SetPositionsCount(1);
    f.grid.GetYConfig().SetPositionsCount(1);
    auto bitmap = RenderPlot(*f.grid.GetGraphics(), "grid_one");
    EXPECT_EQ(ColumnsOf(*bitmap, 10, Rgb(0, 0, 255)), (std::vector<int>{0}));
    EXPECT_TRUE(ColumnsOf(*bitmap, 10, Rgb(255, 0, 0)).empty());

    f.grid.SetSize({0, 20});
    RenderPlot(*f.grid.GetGraphics(), "grid_empty"); // nothing to draw, no fault
}

// Huge positions counts, far origins and huge subdivision counts all draw within a few widget
// lengths of work: a few lines a pixel at most, however large the counts.
TEST(Grid, HostileCountsAndOriginsStayBounded)
{
    struct Case {
        const char* name;
        int count;
        double origin;
        int subdivisions;
    };
    // Each case makes a plain loop over lines too long. With 1001 positions a step is 0.001, so an
    // origin at 1e9 is about 1e12 steps from the widget. At 1e15 neighbouring doubles are 0.125
    // apart, so adding a step of about 5e-10 changes nothing and a loop that advances that way
    // would not end.
    const Case cases[] = {
        {"huge count", 2147483647, 0.0, 0},
        {"far origin to the right", 1001, 1e9, 0},
        {"far origin to the left", 1001, -1e9, 3},
        {"huge subdivisions", 3, 0.0, 2147483647},
        {"far origin, tiny step", 2147483647, 1e15, 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGridFixture f(200, 100);
        f.x.SetMin(-2e15);
        f.x.SetMax(2e15);
        f.x.SetDefaultValue(0);
        f.grid.GetXConfig().UpdateFromParamInfo();
        // The default position is what the axis makes of the default value; set it through the range.
        f.x.SetMin(0);
        f.x.SetMax(1);
        f.x.SetDefaultValue(c.origin);
        f.grid.GetXConfig().UpdateFromParamInfo();
        f.grid.GetXConfig().SetPositionsCount(c.count);
        f.graphics().SetXSubdivCount(c.subdivisions);
        f.graphics().SetShowYLines(false);
        auto bitmap = RenderPlot(*f.grid.GetGraphics(), "grid_hostile");
        // At most 800 lines for 200 columns, whatever the count asks for.
        EXPECT_LE(f.graphics().GetLastLineCount(), 4 * 200);
        // Steps far smaller than a pixel must reach each column, so no white may be left in the
        // row. The condition leaves out the other case with this count, whose origin is far away.
        if (c.count == 2147483647 && c.origin == 0.0) { // a line on every pixel
            EXPECT_EQ(ColumnsOf(*bitmap, 50, Rgb(255, 255, 255)).size(), 0u);
        }
    }
}

TEST(Grid, RedrawsOnAxisChangesAndAnnouncesExtraPixels)
{
    CGridFixture f(300, 100);
    CInvalidateWatch redraws(*f.grid.GetGraphics());
    CWatch extra(f.graphics().GetExtraPixelsChangedEventProvider());
    f.grid.GetXConfig().SetZoom(2);
    // At least one, as a zoom may invalidate more than once; the extra-pixel notice below must
    // come exactly once.
    EXPECT_GE(redraws.Count(), 1);
    EXPECT_EQ(extra.Count(), 1);
    // At zoom 2 the 300 pixel width becomes 600, so 300 do not fit.
    EXPECT_DOUBLE_EQ(f.graphics().GetXExtraPixels(), 300.0);
    f.graphics().SetColor(kRed); // unchanged: no redraw
    const int before = redraws.Count();
    f.graphics().SetColor(kBlue);
    EXPECT_EQ(redraws.Count(), before + 1);
}

TEST(Grid, CurveGridFollowsTheCurveAxesAndLetsClicksThrough)
{
    DataModel::Objects::CCaptureCurve curve;
    MakeUnitAxes(curve);
    CGUICurveGridViewer grid(&curve);
    EXPECT_FALSE(grid.IsMouseSensitive());
    grid.SetSize({101, 40});
    grid.GetGridGraphics().SetColor(kRed);
    grid.GetGridGraphics().SetShowYLines(false);
    grid.GetViewer().GetXConfig().SetPositionsCount(3);
    auto bitmap = RenderPlot(*grid.GetGraphics(), "curve_grid");
    EXPECT_EQ(ColumnsOf(*bitmap, 20, Rgb(255, 0, 0)), (std::vector<int>{50, 100}));
    grid.GetViewer().GetXConfig().SetZoom(2); // the x axis zoomed: lines move
    bitmap = RenderPlot(*grid.GetGraphics(), "curve_grid_zoom");
    // Three positions are 50 pixels apart on 101 columns. Zoom 2 doubles that to 100, which moves
    // the first main line from column 50 to column 100.
    EXPECT_EQ(ColumnsOf(*bitmap, 20, Rgb(255, 0, 0)).front(), 100);
}

// Widths from a skin that the drawing surface would refuse leave it working for what follows.
TEST(Grid, HostileLineWidthsLeaveTheSurfaceWorking)
{
    for (double width : {std::nan(""), -3.0, 1e300}) {
        SCOPED_TRACE(width);
        CGridFixture f(40, 20);
        f.graphics().SetLineWidth(width);
        f.graphics().SetOriginLineWidth(width);
        Graphics::CDIBBitmap bitmap({40, 20}, 32);
        std::unique_ptr<Graphics::IDrawSurface> surface(bitmap.CreateDrawSurface());
        // The same surface is used on purpose for the fill below: if a bad width left it in a
        // failed state, later drawing would be lost and the pixel would not turn green.
        f.grid.GetGraphics()->Draw(*surface);
        surface->GetSource().SetRGB(0, 1, 0);
        // Drops whatever path the grid may have left, so that the fill covers just the rectangle.
        surface->GetPath().Clear();
        surface->GetPath().Rectangle(0, 0, 40, 20);
        surface->FillPath();
        surface->Flush();
        EXPECT_EQ(StoredPixel(bitmap, 20, 10), Rgb(0, 255, 0));
    }
}
