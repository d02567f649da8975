// The sweep measure: exact crossings for edges that pass through its row bands, never fewer than
// the edges really make, its caps, and the edges it collects from a surface's path.

#include "graphics/Bitmap.h"
#include "graphics/PathSweep.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace PathSweepTest {

using namespace Corvel::Graphics;

constexpr double kNoCap = 1e18;

// Whether two segments cross at a point inside both (touching ends do not count).
bool Cross(const CSweepEdge& a, const CSweepEdge& b)
{
    const auto side = [](const CSweepEdge& e, double x, double y) {
        return (e.x1 - e.x0) * (y - e.y0) - (e.y1 - e.y0) * (x - e.x0);
    };
    const double a0 = side(a, b.x0, b.y0), a1 = side(a, b.x1, b.y1);
    const double b0 = side(b, a.x0, a.y0), b1 = side(b, a.x1, a.y1);
    return ((a0 < 0) != (a1 < 0)) && a0 != 0 && a1 != 0 && ((b0 < 0) != (b1 < 0)) && b0 != 0 && b1 != 0;
}

double CountCrossings(const std::vector<CSweepEdge>& edges)
{
    double crossings = 0;
    for (std::size_t i = 0; i < edges.size(); ++i)
        for (std::size_t j = i + 1; j < edges.size(); ++j)
            crossings += Cross(edges[i], edges[j]) ? 1 : 0;
    return crossings;
}

TEST(PathSweep, SmallSetsCountTheirRowsAndCrossings)
{
    const struct {
        const char* name;
        std::vector<CSweepEdge> edges;
        double edgeRows;
        double crossings;
    } cases[] = {
        {"nothing", {}, 0, 0},
        {"a horizontal edge is not swept", {{0, 5, 100, 5}}, 0, 0},
        {"a vertical edge", {{3, 0.5, 3, 10.5}}, 11, 0},
        {"an X", {{0, 0, 10, 10}, {10, 0, 0, 10}}, 22, 1},
        {"two parallels", {{0, 0, 10, 10}, {5, 0, 15, 10}}, 22, 0},
        {"a triangle's sides meet only at corners", {{0, 0, 10, 10}, {10, 10, 20, 0}, {20, 0, 0, 0}}, 22, 0},
        {"three lines crossing each other", {{0, 0, 30, 30}, {30, 0, 0, 30}, {10, 0, 12, 30}}, 93, 3},
    };
    for (const auto& c : cases) {
        const CSweepWork work = MeasureSweepWork(c.edges, kNoCap, kNoCap);
        EXPECT_EQ(work.edgeRows, c.edgeRows) << c.name;
        EXPECT_EQ(CountEdgeRows(c.edges), c.edgeRows) << c.name;
        EXPECT_EQ(work.crossings, c.crossings) << c.name;
    }
}

// Without a sweep, the pairs of edges that share a row bound the crossings when they are few
// enough: the edges of a row of parallels all share their rows.
TEST(PathSweep, PairsSharingRowsAreTheBoundWhenFewEnough)
{
    std::vector<CSweepEdge> edges;
    for (int i = 0; i < 10; ++i)
        edges.push_back({i * 10.0, 0, i * 10.0 + 5, 20});
    edges.push_back({0, 30, 5, 40}); // apart: rows 30 to 40
    const double pairs = 10 * 9 / 2 * 21;
    EXPECT_EQ(MeasureSweepWork(edges, kNoCap, kNoCap, pairs).crossings, pairs);
    EXPECT_EQ(MeasureSweepWork(edges, kNoCap, kNoCap, pairs - 1).crossings, 0) << "swept";
    EXPECT_EQ(MeasureSweepWork(edges, kNoCap, kNoCap).crossings, 0);
}

// Edges from the top row to the bottom one pass through every band: the count is the exact one. Short
// ones start and end everywhere: the count may be more, never less.
TEST(PathSweep, RandomEdgesAreNeverCountedBelowTheirCrossings)
{
    std::mt19937 random(7);
    const struct {
        double side;
        double length;
        bool exact;
    } sets[] = {{200, 400, true}, {40, 3, false}, {20, 20, false}, {1000, 100, false}};
    for (const auto& set : sets) {
        std::uniform_real_distribution<double> at(0, set.side);
        std::uniform_real_distribution<double> step(-set.length, set.length);
        std::vector<CSweepEdge> edges;
        for (int i = 0; i < 600; ++i) {
            if (set.exact) {
                edges.push_back({at(random), 0, at(random), set.side});
            } else {
                const double x = at(random), y = at(random);
                edges.push_back({x, y, x + step(random), y + step(random)});
            }
        }
        const double exact = CountCrossings(edges);
        const CSweepWork work = MeasureSweepWork(edges, kNoCap, kNoCap);
        EXPECT_GT(exact, 100) << set.side;
        if (set.exact)
            EXPECT_EQ(work.crossings, exact) << set.side;
        else
            EXPECT_GE(work.crossings, exact) << set.side << " " << set.length;
        // ... and within a small factor of it for the random sets measured here.
        EXPECT_LE(work.crossings, 4 * exact + static_cast<double>(edges.size())) << set.side << " " << set.length;
        // The pairs sharing a cell of a grid, fine or coarse, are never fewer either.
        for (const double cells : {16.0, 16384.0, 1e6})
            EXPECT_GE(BoundCrossingsInCells(edges, cells), exact) << set.side << " " << set.length << " " << cells;
    }
}

// The grid's bound is what spares the sweep: for edges spread over the target, each in a few cells,
// it stays far below the pairs of edges; edges all in one place meet all in one cell.
TEST(PathSweep, ThePairsInCellsBoundSpreadEdgesClosely)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> level(80, 220);
    std::vector<CSweepEdge> plot;
    double y = 150;
    for (int i = 0; i < 4096; ++i) {
        const double next = level(random);
        plot.push_back({400.0 * i / 4096, y, 400.0 * (i + 1) / 4096, next});
        y = next;
    }
    const double pairs = 4096.0 * 4095 / 2;
    EXPECT_LT(BoundCrossingsInCells(plot), pairs / 10);
    EXPECT_GE(BoundCrossingsInCells(plot), CountCrossings(plot));
    const std::vector<CSweepEdge> bundle(100, CSweepEdge{10, 10, 10.5, 10.5});
    EXPECT_EQ(BoundCrossingsInCells(bundle), 100 * 99 / 2);
    EXPECT_EQ(BoundCrossingsInCells({{0, 0, 5, 0}, {0, 0, 0, 0}}), 0) << "no edge the sweep takes";
}

TEST(PathSweep, TheCountStopsAtItsCaps)
{
    std::vector<CSweepEdge> edges;
    for (int i = 0; i < 200; ++i)
        edges.push_back({static_cast<double>(i), 0, static_cast<double>(200 - i), 100});
    EXPECT_EQ(MeasureSweepWork(edges, kNoCap, kNoCap).crossings, 200 * 199 / 2);
    EXPECT_GE(MeasureSweepWork(edges, kNoCap, 1000).crossings, 1000);
    const CSweepWork rows = MeasureSweepWork(edges, 1000, kNoCap);
    EXPECT_EQ(rows.edgeRows, 200 * 101);
    EXPECT_EQ(rows.crossings, 0) << "past the edge-rows, nothing is swept";
}

// The edges cairo makes of a path, in pixels of the target: a fill closes each sub-path; a stroke
// sweeps both sides of its line, the bevels between them and its ends.
TEST(PathSweep, EdgesAreCollectedInPixelsOfTheTarget)
{
    CDIBBitmap bitmap({100, 100}, 32);
    std::unique_ptr<IDrawSurface> surface(bitmap.CreateDrawSurface());
    surface->GetTransform().Scale(2, 2);
    surface->GetPath().MoveTo(10, 10);
    surface->GetPath().LineTo(20, 10);
    surface->GetPath().LineTo(20, 20);
    std::vector<CSweepEdge> fill = CollectPathEdges(*surface, false);
    ASSERT_EQ(fill.size(), 3u);
    EXPECT_EQ(fill[1].x0, 40);
    EXPECT_EQ(fill[1].y1, 40);
    EXPECT_EQ(fill[2].x0, 40);
    EXPECT_EQ(fill[2].y1, 20) << "closed back to the start";

    surface->GetSettings().SetLineWidth(4);
    const std::vector<CSweepEdge> stroke = CollectPathEdges(*surface, true);
    EXPECT_EQ(stroke.size(), 2u * 2 + 2 + 2);
    // The line is 8 pixels wide: the first segment's sides are horizontal; the second's run from
    // y = 20 to 40 at x = 36 and 44; the bevels from y = 20 to 24 and 16 to 20; the start from 16
    // to 24; the end is horizontal.
    EXPECT_EQ(MeasureSweepWork(stroke, kNoCap, kNoCap).edgeRows, 21 * 2 + 5 * 2 + 9);
    // cairo sweeps only the rows of the target (a pixel either side): rows 0 to 99 of 100.
    surface->GetPath().Clear();
    surface->GetPath().MoveTo(10, -100);
    surface->GetPath().LineTo(15, 200);
    surface->GetPath().LineTo(30, 300);
    fill = CollectPathEdges(*surface, false);
    ASSERT_EQ(fill.size(), 2u) << "the edge below the target is left out";
    EXPECT_EQ(fill[0].y0, -1);
    EXPECT_EQ(fill[0].y1, 101);
    EXPECT_NEAR(fill[0].x0, 20 + 10.0 * 199 / 600, 1e-9);
    EXPECT_EQ(fill[1].y0, 101) << "closed back to the start, upwards";
    EXPECT_EQ(fill[1].y1, -1);
    surface->GetPath().Clear();
    EXPECT_TRUE(CollectPathEdges(*surface, false).empty());
}

// The bound read from the path as cairo keeps it (curves by their control points) is never below
// what the path flattened as cairo draws it makes: its edge-rows and, whichever of its bounds
// answers, its crossings.
TEST(PathSweep, TheShapeBoundIsNeverBelowTheFlattenedPath)
{
    CDIBBitmap bitmap({400, 300}, 32);
    std::unique_ptr<IDrawSurface> surface(bitmap.CreateDrawSurface());
    std::mt19937 random(5);
    std::uniform_real_distribution<double> at(0, 300);
    const struct {
        const char* name;
        void (*draw)(IDrawSurface&, std::mt19937&);
        double lineWidth;
    } shapes[] = {
        {"circles", [](IDrawSurface& s, std::mt19937&) {
             for (int i = 0; i < 300; ++i) {
                 s.GetPath().NewSubPath();
                 s.GetPath().Arc(20 + i % 20 * 18, 20 + i / 20 * 18, 3 + i % 7, 0, 360);
             }
         }, 1.0},
        {"random curves", [](IDrawSurface& s, std::mt19937& r) {
             std::uniform_real_distribution<double> p(0, 300);
             s.GetPath().MoveTo(p(r), p(r));
             for (int i = 0; i < 300; ++i) {
                 s.GetPath().CurveTo(p(r), p(r), p(r), p(r), p(r), p(r));
                 s.GetPath().LineTo(p(r), p(r));
             }
         }, 3.0},
        {"text", [](IDrawSurface& s, std::mt19937&) {
             for (int line = 0; line < 10; ++line) {
                 s.GetPath().MoveTo(4, 14 + line * 14);
                 s.GetPath().Text("Gain 0.0 dB  Cutoff 1000 Hz");
             }
         }, 1.0},
        {"closed curves reaching past the target", [](IDrawSurface& s, std::mt19937&) {
             s.GetPath().MoveTo(200, -100);
             s.GetPath().CurveTo(500, -100, 500, 400, 200, 400);
             s.GetPath().CurveTo(-100, 400, -100, -100, 200, -100);
             s.GetPath().Close();
         }, 8.0},
        // A fill is bounded from its sub-paths' boxes first: boxes that overlap, sub-paths that go on
        // after a close without a move, and points placed through a transform.
        {"rectangles overlapping", [](IDrawSurface& s, std::mt19937& r) {
             std::uniform_real_distribution<double> p(0, 200);
             for (int i = 0; i < 300; ++i)
                 s.GetPath().Rectangle(p(r), p(r), p(r) / 2, p(r) / 2);
         }, 1.0},
        {"rectangles, lines and closes mixed", [](IDrawSurface& s, std::mt19937& r) {
             std::uniform_real_distribution<double> p(0, 300);
             for (int i = 0; i < 100; ++i) {
                 s.GetPath().Rectangle(p(r), p(r), 30, 20);
                 s.GetPath().LineTo(p(r), p(r));
                 s.GetPath().LineTo(p(r), p(r));
                 s.GetPath().Close();
                 s.GetPath().LineTo(p(r), p(r));
             }
         }, 2.0},
        {"bow ties apart, each crossing itself", [](IDrawSurface& s, std::mt19937&) {
             for (int i = 0; i < 400; ++i) {
                 const double x = 10 + i % 20 * 15.3;
                 const double y = 10 + i / 20 * 13.7;
                 s.GetPath().MoveTo(x, y);
                 s.GetPath().LineTo(x + 3, y + 3);
                 s.GetPath().LineTo(x + 3, y);
                 s.GetPath().LineTo(x, y + 3);
                 s.GetPath().Close();
             }
         }, 1.0},
        {"rotated and scaled cells", [](IDrawSurface& s, std::mt19937&) {
             s.GetTransform().Translate(200, 0);
             s.GetTransform().Rotate(30);
             s.GetTransform().Scale(1.5, 0.6);
             for (int i = 0; i < 400; ++i) {
                 s.GetPath().Rectangle(i % 20 * 8, i / 20 * 7.5, 6, 5);
                 s.GetPath().NewSubPath();
                 s.GetPath().Arc(i % 20 * 8 + 3, i / 20 * 7.5 + 2.5, 4, 0, 360);
             }
         }, 1.0},
    };
    for (const auto& shape : shapes) {
        for (const bool stroke : {false, true}) {
            surface->SaveState();
            surface->GetPath().Clear();
            surface->GetSettings().SetLineWidth(shape.lineWidth);
            shape.draw(*surface, random);
            const std::vector<CSweepEdge> flat = CollectPathEdges(*surface, stroke);
            const CSweepWork exact = MeasureSweepWork(flat, kNoCap, kNoCap);
            // Copied whole, or in brief (the estimate copies the rest when it needs it).
            for (const bool withOperations : {true, false}) {
                CPathShape copied;
                CopyPathShape(*surface, copied, withOperations);
                const std::string name = std::string(shape.name) + (stroke ? ", stroke" : ", fill") +
                                         (withOperations ? "" : ", copied in brief");
                const double rows = EstimatePathSweepNanoseconds(*surface, copied, stroke, {1.0, 0.0}, kNoCap);
                EXPECT_GE(rows, exact.edgeRows) << name;
                // Room for half of all pairs: the grid's bound, or the sweep counted, answers.
                const double pairs = static_cast<double>(flat.size()) * static_cast<double>(flat.size() - 1) / 2.0;
                const double crossings = EstimatePathSweepNanoseconds(*surface, copied, stroke, {0.0, 1.0}, pairs / 2.0);
                EXPECT_GE(crossings, exact.crossings) << name;
            }
            EXPECT_GT(exact.edgeRows, 100) << shape.name;
            surface->RestoreState();
        }
    }
}

} // namespace PathSweepTest
