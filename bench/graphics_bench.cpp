// Cost of composing a full 800 x 600 offscreen into a window-sized back buffer, as a double-buffered
// editor paint does: a plain copy (the back buffer to the device), the offscreen painted over
// white, and painted over white with opacity 0.5. Each case reports the time per compose and the
// pixels per second. Then what cairo's sweep costs for paths whose edges cross (and for ordinary
// ones) when filled, stroked or used as a clip, beside the sweep measure that bounds it and the
// measure's own time; frames of a canvas by plain cairo calls and with the bound's estimates before
// each fill and stroke; and canvas scripts' calls with the bounds: hostile ones, ordinary ones, the
// frames of plots, cells and text as a canvas redraws them (with the pages each frame takes afresh
// from the system), and the largest path of each family of shapes that the bounds let through. Then
// SVG documents drawn by librsvg as a skin's IMAGE is, measured against what the work estimate
// counts for them: the processor time of each beside its estimate in pixel-units, whether the
// bound admits it, and the nanoseconds a pixel-unit took. Run it from a release build.

#include "core/diagnostics/MessageLog.h"
#include "graphics/Bitmap.h"
#include "graphics/DeviceBridge.h"
#include "graphics/Offscreen.h"
#include "graphics/PaintCost.h"
#include "graphics/PathSweep.h"
#include "graphics/svg/SVGImage.h"
#include "graphics/svg/SVGWorkEstimate.h"
#include "graphics/svg/SVGTestDocuments.h"
#include "graphics/ScriptCanvasGraphics.h"
#include "scripting/engine/ASEngine.h"
#include "support/ResidentMemory.h"

#include <benchmark/benchmark.h>

#include <librsvg/rsvg.h>
#include <sys/resource.h>
#include <time.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Corvel::Graphics;

// Target, offscreen, blit and pixel count all take their size from these two constants, so a
// change here keeps the reported rates consistent: one compose is 800 x 600 = 480,000 pixels.
constexpr int kWidth = 800;
constexpr int kHeight = 600;

// A headless paint target and an offscreen holding a drawing with transparent parts.
struct CComposeScene {
    CComposeScene() : target({kWidth, kHeight}, 32), offscreen({kWidth, kHeight}, nullptr)
    {
        // From here on, what is blitted to dc lands in target's pixels. SelectBitmap hands back
        // the handle that leaves the context, and it is given up here; the destructor does the
        // same for target's handle.
        DeleteNativeBitmap(dc.SelectBitmap(target.GetHandle()));
        std::unique_ptr<IDrawSurface> surface(offscreen.CreateDrawSurface(nullptr));
        std::unique_ptr<IGradientDrawPattern> gradient(surface->GetPatterns().NewLinearGradient(0, 0, kWidth, kHeight));
        gradient->AddColorStopRGBA(0, 0.1, 0.2, 0.8, 1.0);
        gradient->AddColorStopRGBA(1, 0.9, 0.5, 0.1, 0.3);
        // The gradient runs from corner to corner and falls from alpha 1.0 to 0.3, so composing
        // has to blend a different alpha along the diagonal instead of copying opaque pixels.
        gradient->SelectAsSource();
        surface->Paint();
        surface->GetSource().SetRGBA(1, 1, 1, 0.6);
        // Centres lie 20 pixels apart with a radius of 15, so neighbouring circles overlap. They
        // form one path filled once, so the 0.6 white is blended a single time even where two
        // circles meet.
        for (int i = 0; i < 40; ++i)
            surface->GetPath().Arc(20.0 * i, 300, 15, 0, 360);
        surface->FillPath();
        surface->Flush();
        // The added cairo reference lets view and offscreen each hold the same surface: no pixels
        // are copied, and view shows what was drawn above. The flush comes first so that the
        // finished drawing is in the surface before it serves as a source.
        view = std::make_unique<CBitmap>(cairo_surface_reference(offscreen.GetHandle()));
    }
    // This body runs before the members are destroyed, so the context lets go of target's handle
    // while target still exists. The members then go in reverse order of declaration: dc, view,
    // offscreen, target.
    ~CComposeScene() { DeleteNativeBitmap(dc.SelectBitmap(nullptr)); }

    CDIBBitmap target;
    CDDBOffscreen offscreen;
    std::unique_ptr<CBitmap> view;
    Corvel::Platform::CDeviceContext dc;
};

// Pixels per second beside the time per compose.
void Report(benchmark::State& state)
{
    // The iteration count is 64 bits wide and stands first, which makes the whole product 64-bit.
    // 5,000 composes of 480,000 pixels are 2.4 billion, more than an int holds. It must be called
    // after the timing loop, when the count is final.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_OffscreenCopyToDevice(benchmark::State& state)
{
    CComposeScene scene;
    for (auto _ : state) {
        BlitBitmap(&scene.dc, scene.offscreen.GetHandle(), {0, 0}, {0, 0}, {kWidth, kHeight});
        // Passing the pixel pointer here makes the compiler treat the target as used, so it can't
        // drop the drawing as work without effect. The other loops that draw into a bitmap do the
        // same.
        benchmark::DoNotOptimize(scene.target.GetBits());
    }
    Report(state);
}
BENCHMARK(BM_OffscreenCopyToDevice)->Unit(benchmark::kMillisecond);

// White is laid down once, before the timing starts. Each later pass composes over what the pass
// before it left, so the figure holds the composing alone and not the cost of clearing the back
// buffer.
void ComposeWith(benchmark::State& state, double alpha)
{
    CComposeScene scene;
    std::unique_ptr<IDrawSurface> surface(scene.target.CreateDrawSurface());
    surface->GetSource().SetRGB(1, 1, 1);
    surface->Paint();
    for (auto _ : state) {
        // The source is set again for each pass, so its setup is part of the measured time, as it
        // would be in a paint. At offset 0, 0 source and target pixels match one to one, and the
        // nearest filter needs no interpolation.
        surface->GetSource().SetBitmap(*scene.view, 0, 0, kExtendNone, kFilterNearest);
        // Full opacity goes through plain Paint, so the case with 1.0 doesn't pay for an alpha
        // that changes nothing; the difference between the two benchmarks is then the price of the
        // extra opacity.
        if (alpha < 1.0)
            surface->PaintWithAlpha(alpha);
        else
            surface->Paint();
        // The flush is inside the loop so that drawing still pending on the surface is counted in
        // the pass that asked for it.
        surface->Flush();
        benchmark::DoNotOptimize(scene.target.GetBits());
    }
    Report(state);
}

void BM_OffscreenComposeOver(benchmark::State& state)
{
    ComposeWith(state, 1.0);
}
BENCHMARK(BM_OffscreenComposeOver)->Unit(benchmark::kMillisecond);

void BM_OffscreenComposeHalfAlpha(benchmark::State& state)
{
    ComposeWith(state, 0.5);
}
BENCHMARK(BM_OffscreenComposeHalfAlpha)->Unit(benchmark::kMillisecond);

// ---- paths for cairo's sweep, on a 400 x 300 surface ----

constexpr int kSweepWidth = 400;
// The canvas scripts further down write 400 and 300 as plain numbers, and the point builders use
// centres and ranges chosen for this size, so changing these constants means changing those as
// well.
constexpr int kSweepHeight = 300;

// A path built on a surface: a polyline through points, or a drawing of its own.
struct CSweepShape {
    const char* name;
    // An entry sets either points or draw and leaves the other null. BuildSweepShape looks at draw
    // first and otherwise calls points without a check, so an entry with both null would crash.
    // The lambdas in the table capture nothing, which is what lets them become plain function
    // pointers.
    std::vector<C2DDoublePoint> (*points)();
    void (*draw)(IDrawSurface&);
};

std::vector<C2DDoublePoint> RandomPoints(int count, double side)
{
    // A fixed seed gives the same points in each run and for both benchmarks of a shape, so
    // cairo's time and the measure's time concern the same path. The points fill a square from
    // (100, 50) to (100 + side, 50 + side).
    std::mt19937 random(1);
    std::uniform_real_distribution<double> along(0.0, side);
    std::vector<C2DDoublePoint> points;
    for (int i = 0; i < count; ++i)
        points.push_back({100.0 + along(random), 50.0 + along(random)});
    return points;
}

// Every point joined to the one about half a turn on: each edge crosses most others.
std::vector<C2DDoublePoint> StarPoints(int count)
{
    std::vector<C2DDoublePoint> points;
    // With 1001 points the step is 499, which shares no factor with 1001, so the walk reaches all
    // the points before it repeats. The counts 3001 and 10001 behave the same; a count that shares
    // a factor with its step would trace a smaller star several times over.
    const long step = count / 2 - 1;
    for (int i = 0; i < count; ++i) {
        // Reducing modulo count before the division keeps the angle within one turn. For i = 3 of
        // 1001, 3 * 499 = 1497 becomes 496, or 0.4955 of a turn.
        const double angle = 2.0 * M_PI * static_cast<double>(i * step % count) / count;
        points.push_back({200.0 + 140.0 * std::cos(angle), 150.0 + 140.0 * std::sin(angle)});
    }
    return points;
}

// The flag decides which way the long edges run. With 10000 points, across gives edges 400 pixels
// wide that drop 0.03 pixels each, so an edge meets one or two pixel rows. Otherwise the edges are
// 0.04 pixels wide and run through all 300 rows.
std::vector<C2DDoublePoint> ZigzagPoints(int count, bool across)
{
    std::vector<C2DDoublePoint> points;
    for (int i = 0; i < count; ++i) {
        const double side = i % 2 == 0 ? 0.0 : 1.0;
        points.push_back(across ? C2DDoublePoint{side * kSweepWidth, kSweepHeight * double(i) / count}
                                : C2DDoublePoint{kSweepWidth * double(i) / count, side * kSweepHeight});
    }
    return points;
}

// The angle grows by 0.05 radians a point, so a turn takes about 126 points. 99000 points make
// about 788 turns within a radius of 140, less than a fifth of a pixel apart: many edges in each
// row, but none that should cross another.
std::vector<C2DDoublePoint> SpiralPoints(int count)
{
    std::vector<C2DDoublePoint> points;
    for (int i = 0; i < count; ++i) {
        const double radius = 140.0 * i / count;
        points.push_back({200.0 + radius * std::cos(i * 0.05), 150.0 + radius * std::sin(i * 0.05)});
    }
    return points;
}

// A spectrum: one point per bin, from left to right.
std::vector<C2DDoublePoint> PlotPoints(int count)
{
    // The seed differs from RandomPoints' but is fixed as well. With 4096 points the bins lie
    // about 0.1 pixels apart, so some ten steep edges share each pixel column; the last point
    // stops one bin short of the right edge.
    std::mt19937 random(2);
    std::uniform_real_distribution<double> level(80.0, 220.0);
    std::vector<C2DDoublePoint> points;
    for (int i = 0; i < count; ++i)
        points.push_back({kSweepWidth * double(i) / count, level(random)});
    return points;
}

// The cells form 50 columns and 40 rows. The integer division i / 50 happens before the
// multiplication and yields the row: cell 123 is column 23, row 2, at x = 184 and y = 15. The last
// row ends at 297.5, still inside the surface.
void DrawCells(IDrawSurface& surface)
{
    for (int i = 0; i < 2000; ++i) {
        surface.GetPath().Rectangle(i % 50 * 8, i / 50 * 7.5, 6, 5);
        // cairo joins an arc to the current point with a line. Starting a new subpath drops the
        // point that the rectangle left, so the circle stands alone with no stray edge from the
        // cell's corner.
        surface.GetPath().NewSubPath();
        surface.GetPath().Arc(i % 50 * 8 + 3, i / 50 * 7.5 + 2.5, 2, 0, 360);
    }
}

// The baselines go from 12 to 300 in steps of 12, so the last line sits on the bottom edge. The
// glyph outlines are only added to the path; the caller decides whether to fill or stroke them.
void DrawText(IDrawSurface& surface)
{
    for (int line = 0; line < 25; ++line) {
        surface.GetPath().MoveTo(4, 12 + line * 12);
        surface.GetPath().Text("Gain 0.0 dB  Cutoff 1000 Hz  Q 0.71  Mix 100 %");
    }
}

// An entry's index is the first benchmark argument, and SweepArguments takes the array's size, so
// a new entry gets both benchmarks in all four modes without further change. The 17 entries make
// 68 cases for each benchmark.
const CSweepShape kSweepShapes[] = {
    {"random 3000 in 200 px", [] { return RandomPoints(3000, 200.0); }, nullptr},
    {"random 10000 in 200 px", [] { return RandomPoints(10000, 200.0); }, nullptr},
    {"random 30000 in 200 px", [] { return RandomPoints(30000, 200.0); }, nullptr},
    {"random 30000 in 20 px", [] { return RandomPoints(30000, 20.0); }, nullptr},
    {"random 1000 in 200 px", [] { return RandomPoints(1000, 200.0); }, nullptr},
    {"star 1001", [] { return StarPoints(1001); }, nullptr},
    {"star 3001", [] { return StarPoints(3001); }, nullptr},
    {"star 10001", [] { return StarPoints(10001); }, nullptr},
    {"zigzag across 10000", [] { return ZigzagPoints(10000, true); }, nullptr},
    {"zigzag across 99000", [] { return ZigzagPoints(99000, true); }, nullptr},
    {"zigzag down 10000", [] { return ZigzagPoints(10000, false); }, nullptr},
    {"spiral 99000", [] { return SpiralPoints(99000); }, nullptr},
    {"plot 4096", [] { return PlotPoints(4096); }, nullptr},
    {"plot 16384", [] { return PlotPoints(16384); }, nullptr},
    {"plot 65536", [] { return PlotPoints(65536); }, nullptr},
    {"2000 cells", nullptr, &DrawCells},
    {"25 lines of text", nullptr, &DrawText},
};

// The values index kSweepModeNames, and SweepArguments loops from the first to the last, so a new
// mode needs its name at the same place and the loop's end moved if it comes after kClipSweep.
enum ESweepMode { kFillSweep, kStrokeSweep, kWideStrokeSweep, kClipSweep };
const char* const kSweepModeNames[] = {"fill", "stroke 1 px", "stroke 8 px", "clip and paint"};

void BuildSweepShape(IDrawSurface& surface, const CSweepShape& shape, ESweepMode mode)
{
    // The path is cleared first because it outlives the drawing calls. The line width is set in
    // each mode, though only the strokes draw with it; the wide stroke uses 8 and the rest 1.
    surface.GetPath().Clear();
    surface.GetSettings().SetLineWidth(mode == kWideStrokeSweep ? 8.0 : 1.0);
    if (shape.draw) {
        shape.draw(surface);
        return;
    }
    const std::vector<C2DDoublePoint> points = shape.points();
    // The loop below begins with the first point again, which adds one segment of no length and
    // does not alter the shape. front() needs at least one point, which the counts in the table
    // provide. The path stays open, and a fill closes it by itself.
    surface.GetPath().MoveTo(points.front().x, points.front().y);
    for (const C2DDoublePoint& point : points)
        surface.GetPath().LineTo(point.x, point.y);
}

// The path is read from the surface once more after the timing loop. The fills, strokes and clips
// in that loop must therefore leave it in place, as must the save and restore around them; cairo
// keeps the path outside its saved state.
void ReportSweepMeasure(benchmark::State& state, IDrawSurface& surface, ESweepMode mode)
{
    // Both stroke widths ask for the edges of a stroke, while fill and clip ask for those of the
    // plain path. A shape therefore reports the same counters under fill and under clip, and their
    // times can be compared directly.
    const std::vector<CSweepEdge> edges = CollectPathEdges(surface, mode == kStrokeSweep || mode == kWideStrokeSweep);
    const CSweepWork work = MeasureSweepWork(edges, 1e12, 1e12);
    state.counters["edges"] = static_cast<double>(edges.size());
    state.counters["edgeRows"] = work.edgeRows;
    state.counters["crossings"] = work.crossings;
    state.SetLabel(std::string(kSweepShapes[state.range(0)].name) + ", " + kSweepModeNames[state.range(1)]);
}

// cairo's own time for the path.
void BM_CairoSweep(benchmark::State& state)
{
    const CSweepShape& shape = kSweepShapes[state.range(0)];
    const auto mode = static_cast<ESweepMode>(state.range(1));
    CDIBBitmap target({kSweepWidth, kSweepHeight}, 32);
    std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
    surface->GetSource().SetRGB(1, 0, 0);
    // The path is built once, before the timing, so the figure holds only the sweep and the
    // painting of its result.
    BuildSweepShape(*surface, shape, mode);
    for (auto _ : state) {
        // Clips intersect with the one already set, so without the save and restore a second pass
        // would run under the clip of the first. The pair is used for the other modes too, so that
        // its small cost is the same everywhere.
        surface->SaveState();
        if (mode == kFillSweep) {
            surface->FillPath();
        } else if (mode == kStrokeSweep || mode == kWideStrokeSweep) {
            surface->StrokePath();
        } else {
            surface->ClipWithPath();
            // cairo works a clip into the pixels when something is drawn through it. Without this
            // paint the mode would measure little more than recording the path.
            surface->Paint();
        }
        surface->RestoreState();
        surface->Flush();
        benchmark::DoNotOptimize(target.GetBits());
    }
    ReportSweepMeasure(state, *surface, mode);
}

// The measure's time for the same path.
void BM_SweepMeasure(benchmark::State& state)
{
    const auto mode = static_cast<ESweepMode>(state.range(1));
    CDIBBitmap target({kSweepWidth, kSweepHeight}, 32);
    std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
    BuildSweepShape(*surface, kSweepShapes[state.range(0)], mode);
    // Collecting the edges is timed together with measuring them, since a caller that wants to
    // check a path has to do both. The path itself is built outside the loop.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            MeasureSweepWork(CollectPathEdges(*surface, mode == kStrokeSweep || mode == kWideStrokeSweep), 1e12, 1e12));
    ReportSweepMeasure(state, *surface, mode);
}

// The order of the two arguments is a contract with the benchmarks: range(0) is the shape and
// range(1) the mode.
void SweepArguments(benchmark::internal::Benchmark* benchmark)
{
    for (int shape = 0; shape < static_cast<int>(std::size(kSweepShapes)); ++shape)
        for (int mode = kFillSweep; mode <= kClipSweep; ++mode)
            benchmark->Args({shape, mode});
}
// One iteration keeps the library from repeating the slowest paths until it is satisfied with the
// timing, at the price of a noisier figure. The measure below has no such limit and is repeated as
// often as the library likes.
BENCHMARK(BM_CairoSweep)->Apply(SweepArguments)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SweepMeasure)->Apply(SweepArguments)->Unit(benchmark::kMillisecond);

// ---- canvas frames, with and without the bound ----

// Frames of a 400 x 300 canvas as meters and spectrum views draw them many times a second, by plain
// cairo calls; with the bound, each fill and stroke is first estimated as the script binding does
// it (the path's shape copied once per path, in brief when it is only filled, the sweep's and the
// pixels' estimates).
enum EFrame { kPlotFrame, kTwoPlotsFrame, kCellsFrame, kTextFrame, kGradientsFrame };
// Indexed by EFrame, so the names must keep the order of the enumerators.
const char* const kFrameNames[] = {"plot 4096, area filled, line stroked", "two plots", "2000 cells", "25 lines of text",
                                   "gradients"};

constexpr CSweepCost kBenchFillCost{400.0, 5.0};
constexpr CSweepCost kBenchStrokeCost{800.0, 5.0};
// The pixels' estimate, in nanoseconds, is subtracted from this value, so the bound is on the same
// scale: 5.0e8 is half a second. These constants belong to the benchmark and refuse nothing; they
// only give the estimates something to work against.
constexpr double kBenchBound = 5.0e8;

// The bound's work for a fill or stroke of the surface's path, whose shape is copied already.
void EstimateDrawing(IDrawSurface& surface, const CPathShape& shape, bool stroke)
{
    const double halfWidth = stroke ? GetDeviceHalfLineWidth(surface) : 0.0;
    // The pixels are estimated first, because the sweep's estimate receives what they leave of the
    // bound: if they come to 1.0e8, the sweep is given 4.0e8. A fill passes a half width of 0, as
    // it has no pen that widens its bounds.
    const double pixels =
        CoveredPixels(surface, shape.bounds, stroke, halfWidth) * EstimatePixelNanoseconds(surface, false, {});
    // The verdict is thrown away: the frame is drawn whatever the estimate says, and DoNotOptimize
    // only keeps the calculation from being removed.
    benchmark::DoNotOptimize(EstimatePathSweepNanoseconds(surface, shape, stroke, stroke ? kBenchStrokeCost : kBenchFillCost,
                                                          kBenchBound - pixels));
}

// How a frame is drawn: by plain cairo, with the bound before each drawing, or not at all, its
// paths built with the bound or without.
enum EFrameMode { kPlainFrame, kBoundFrame, kBoundAlone, kPathsAlone };
// The mode is shared state because it has to reach FillAndStroke through DrawFrame and the frame's
// own functions, none of which takes it. BM_CanvasFrame sets it before drawing and puts it back
// afterwards, so frames must be drawn from one thread at a time.
EFrameMode g_frameMode = kPlainFrame;

// This is the single place where the frames fill or stroke, and so where the four modes differ. It
// expects a finished path, with source and line width set, and leaves an empty one, so the caller
// can start its next shape at once.
void FillAndStroke(IDrawSurface& surface, bool fill, bool stroke)
{
    // Kept between calls, so any storage the shape holds can serve the next path instead of being
    // allocated anew. That also makes the function unfit for two threads at once.
    static CPathShape shape;
    const bool bound = g_frameMode == kBoundFrame || g_frameMode == kBoundAlone;
    const bool draw = g_frameMode == kPlainFrame || g_frameMode == kBoundFrame;
    if (bound)
        CopyPathShape(surface, shape, stroke);
    if (fill) {
        if (bound)
            EstimateDrawing(surface, shape, false);
        if (draw)
            surface.FillPath();
    }
    if (stroke) {
        if (bound)
            EstimateDrawing(surface, shape, true);
        if (draw)
            surface.StrokePath();
    }
    // The drawing calls leave the path in place, and the modes that don't draw never touch it.
    // Without this line each shape would pile up on the one before, and frames would grow slower
    // with each iteration.
    surface.GetPath().Clear();
}

// The area runs along the points and back over the two bottom corners. The line is built as a path
// of its own so that those closing edges aren't stroked. The value top lifts the curve: with 60,
// levels of 80 to 220 become 20 to 160.
void DrawPlot(IDrawSurface& surface, const std::vector<C2DDoublePoint>& points, double top)
{
    surface.GetSource().SetRGBA(0.2, 0.5, 0.9, 0.4);
    surface.GetPath().MoveTo(0, kSweepHeight);
    for (const C2DDoublePoint& point : points)
        surface.GetPath().LineTo(point.x, point.y - top);
    surface.GetPath().LineTo(kSweepWidth, kSweepHeight);
    surface.GetPath().Close();
    FillAndStroke(surface, true, false);
    surface.GetSource().SetRGB(0.1, 0.2, 0.6);
    // This width and the colours stay set on the surface until DrawFrame restores the state it
    // saved, so they don't leak into the next frame.
    surface.GetSettings().SetLineWidth(1.5);
    surface.GetPath().MoveTo(points.front().x, points.front().y - top);
    for (const C2DDoublePoint& point : points)
        surface.GetPath().LineTo(point.x, point.y - top);
    FillAndStroke(surface, false, true);
}

void DrawGradients(IDrawSurface& surface)
{
    std::unique_ptr<IGradientDrawPattern> background(surface.GetPatterns().NewLinearGradient(0, 0, 0, kSweepHeight));
    background->AddColorStopRGB(0, 0.1, 0.1, 0.2);
    background->AddColorStopRGB(1, 0.3, 0.3, 0.4);
    background->SelectAsSource();
    surface.GetPath().Rectangle(0, 0, kSweepWidth, kSweepHeight);
    FillAndStroke(surface, true, false);
    // Six knobs of radius 28 stand at x = 40, 104 and so on up to 360. At 64 pixels apart they
    // never touch, and the outermost ones end 12 pixels from the sides.
    for (int knob = 0; knob < 6; ++knob) {
        const double x = 40.0 + knob * 64.0;
        // The inner circle sits 8 pixels up and to the left of the knob's centre, which places the
        // highlight there. The pattern lives until the end of the loop's body and so outlasts the
        // fill that uses it; creating it is part of the frame's cost.
        std::unique_ptr<IGradientDrawPattern> face(surface.GetPatterns().NewRadialGradient(x - 8, 142, 2, x, 150, 28));
        face->AddColorStopRGB(0, 0.9, 0.9, 0.9);
        face->AddColorStopRGB(0.7, 0.5, 0.5, 0.55);
        face->AddColorStopRGB(1, 0.2, 0.2, 0.25);
        face->SelectAsSource();
        surface.GetPath().Arc(x, 150, 28, 0, 360);
        FillAndStroke(surface, true, false);
    }
}

void DrawFrame(IDrawSurface& surface, EFrame frame, const std::vector<C2DDoublePoint>& plot)
{
    surface.SaveState();
    // Cells and text are drawn in this red. The plots and gradients choose their own sources
    // before they fill.
    surface.GetSource().SetRGB(1, 0, 0);
    switch (frame) {
    case kPlotFrame:
        DrawPlot(surface, plot, 0.0);
        break;
    case kTwoPlotsFrame:
        DrawPlot(surface, plot, 0.0);
        DrawPlot(surface, plot, 60.0);
        break;
    case kCellsFrame:
        DrawCells(surface);
        FillAndStroke(surface, true, false);
        break;
    case kTextFrame:
        DrawText(surface);
        FillAndStroke(surface, true, false);
        break;
    case kGradientsFrame:
        DrawGradients(surface);
        break;
    }
    // Undoes the colour, pattern and line width of the frame, so each iteration starts from the
    // same state. The flush after it brings pending drawing into the measured frame.
    surface.RestoreState();
    surface.Flush();
}

// range(0): the frame; range(1): how it is drawn (EFrameMode). The bound alone, less the paths
// alone, is what the bound adds to a frame, apart from cairo's drawing, whose time varies more.
void BM_CanvasFrame(benchmark::State& state)
{
    const auto frame = static_cast<EFrame>(state.range(0));
    g_frameMode = static_cast<EFrameMode>(state.range(1));
    CDIBBitmap target({kSweepWidth, kSweepHeight}, 32);
    std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
    // The points are made once, outside the timing, so the modes differ only in what is done with
    // the paths. Frames without a plot ignore them.
    const std::vector<C2DDoublePoint> plot = PlotPoints(4096);
    for (auto _ : state) {
        DrawFrame(*surface, frame, plot);
        benchmark::DoNotOptimize(target.GetBits());
    }
    const char* const modes[] = {", plain cairo", ", with the bound", ", the bound alone", ", the paths alone"};
    // The label still needs the mode, so it is written before the mode is reset below. The names
    // in modes follow the order of EFrameMode.
    state.SetLabel(std::string(kFrameNames[frame]) + modes[g_frameMode]);
    g_frameMode = kPlainFrame;
}
BENCHMARK(BM_CanvasFrame)
    ->ArgsProduct({{kPlotFrame, kTwoPlotsFrame, kCellsFrame, kTextFrame, kGradientsFrame},
                   {kPlainFrame, kBoundFrame, kBoundAlone, kPathsAlone}})
    ->Unit(benchmark::kMillisecond);

// A canvas script's call as the skin makes it, bounds included: paths past the sweep's bound end
// with an exception in the time the measure takes; the others draw.
const struct {
    const char* name;
    // The text is a function body that uses c, which WithContext declares. Its random numbers come
    // from a generator in wrapping 32-bit arithmetic: s = 7 becomes 3429651764, s >> 8 is
    // 13397077, and modulo 200 that is 77, so the first x is 177. The shift drops the low bits,
    // which repeat after a short cycle.
    const char* code;
} kCanvasScripts[] = {
    {"random 30000 in 200 px, fill",
     "uint s = 7; for (int i = 0; i < 30000; i++) { s = s * 1103515245 + 12345; double x = 100 + (s >> 8) % 200;"
     " s = s * 1103515245 + 12345; c.path.LineTo(x, 50 + (s >> 8) % 200); } c.FillPath();"},
    {"random 30000 in 200 px, stroke",
     "uint s = 7; for (int i = 0; i < 30000; i++) { s = s * 1103515245 + 12345; double x = 100 + (s >> 8) % 200;"
     " s = s * 1103515245 + 12345; c.path.LineTo(x, 50 + (s >> 8) % 200); } c.StrokePath();"},
    {"star 10001, fill",
     "for (int i = 0; i < 10001; i++) { double a = 6.283185307 * ((i * 4999) % 10001) / 10001;"
     " c.path.LineTo(200 + 140 * cos(a), 150 + 140 * sin(a)); } c.FillPath();"},
    {"spiral 99000, stroke",
     "for (int i = 0; i < 99000; i++) c.path.LineTo(200 + 140.0 * i / 99000 * cos(i * 0.05),"
     " 150 + 140.0 * i / 99000 * sin(i * 0.05)); c.StrokePath();"},
    {"clips of a circle and a star of 1501, then random 10000 in 200 px, fill",
     "c.path.Arc(200, 150, 100, 0, 360); c.ClipWithPath(); c.path.Clear(); for (int i = 0; i < 1501; i++) {"
     " double a = 6.283185307 * ((i * 749) % 1501) / 1501; c.path.LineTo(200 + 140 * cos(a), 150 + 140 * sin(a)); }"
     " c.ClipWithPath(); c.path.Clear(); uint s = 7; for (int i = 0; i < 10000; i++) { s = s * 1103515245 + 12345;"
     " double x = 100 + (s >> 8) % 200; s = s * 1103515245 + 12345; c.path.LineTo(x, 50 + (s >> 8) % 200); }"
     " c.FillPath();"},
    {"a circle's clip, then random 3000 in 200 px, fill",
     "c.path.Arc(200, 150, 100, 0, 360); c.ClipWithPath(); c.path.Clear(); uint s = 7; for (int i = 0; i < 3000; i++) {"
     " s = s * 1103515245 + 12345; double x = 100 + (s >> 8) % 200; s = s * 1103515245 + 12345;"
     " c.path.LineTo(x, 50 + (s >> 8) % 200); } c.FillPath();"},
    {"random 3000 in 200 px, stroke",
     "uint s = 7; for (int i = 0; i < 3000; i++) { s = s * 1103515245 + 12345; double x = 100 + (s >> 8) % 200;"
     " s = s * 1103515245 + 12345; c.path.LineTo(x, 50 + (s >> 8) % 200); } c.StrokePath();"},
    {"plot 4096, stroke 8 px",
     "uint s = 3; for (int i = 0; i < 4096; i++) { s = s * 1103515245 + 12345; c.path.LineTo(400.0 * i / 4096,"
     " 80 + (s >> 8) % 140); } c.settings.lineWidth = 8; c.StrokePath();"},
    {"two plots, areas filled and lines stroked",
     "for (int p = 0; p < 2; p++) { uint s = 2; c.source.SetRGBA(0.2, 0.5, 0.9, 0.4); c.path.MoveTo(0, 300);"
     " for (int i = 0; i < 4096; i++) { s = s * 1103515245 + 12345; c.path.LineTo(400.0 * i / 4096,"
     " 80 - 60 * p + (s >> 8) % 14000 / 100.0); } c.path.LineTo(400, 300); c.path.Close(); c.FillPath();"
     " c.path.Clear(); c.source.SetRGB(0.1, 0.2, 0.6); c.settings.lineWidth = 1.5; s = 2; for (int i = 0; i < 4096; i++) {"
     " s = s * 1103515245 + 12345; c.path.LineTo(400.0 * i / 4096, 80 - 60 * p + (s >> 8) % 14000 / 100.0); }"
     " c.StrokePath(); c.path.Clear(); }"},
    {"2000 cells, the path alone",
     "for (int i = 0; i < 2000; i++) { c.path.Rectangle(i % 50 * 8, i / 50 * 7.5, 6, 5); c.path.NewSubPath();"
     " c.path.Arc(i % 50 * 8 + 3, i / 50 * 7.5 + 2.5, 2, 0, 360); }"},
    {"2000 cells, fill and stroke",
     "for (int i = 0; i < 2000; i++) { c.path.Rectangle(i % 50 * 8, i / 50 * 7.5, 6, 5); c.path.NewSubPath();"
     " c.path.Arc(i % 50 * 8 + 3, i / 50 * 7.5 + 2.5, 2, 0, 360); } c.FillPath(); c.StrokePath();"},
    {"25 lines of text, filled as one path",
     "for (int line = 0; line < 25; line++) { c.path.MoveTo(4, 12 + line * 12);"
     " c.path.Text(\"Gain 0.0 dB  Cutoff 1000 Hz  Q 0.71  Mix 100 %\"); } c.FillPath();"},
    {"25 lines of text, each filled",
     "for (int line = 0; line < 25; line++) { c.path.MoveTo(4, 12 + line * 12);"
     " c.path.Text(\"Gain 0.0 dB  Cutoff 1000 Hz  Q 0.71  Mix 100 %\"); c.FillPath(); c.path.Clear(); }"},
    {"25 lines of text, written",
     "for (int line = 0; line < 25; line++) { c.path.MoveTo(4, 12 + line * 12);"
     " c.WriteText(\"Gain 0.0 dB  Cutoff 1000 Hz  Q 0.71  Mix 100 %\"); }"},
};

// A script engine with the graphics namespace, and a 400 x 300 canvas for its calls.
struct CCanvasScriptHost {
    CCanvasScriptHost() : target({kSweepWidth, kSweepHeight}, 32), surface(target.CreateDrawSurface())
    {
        // The log is attached before Setup so that messages from setting up the engine have
        // somewhere to go. The namespace is imported only if Setup succeeds, and ready stays false
        // when either step fails; callers must check it before running code.
        host.SetMessageLog(&log);
        ready = host.Setup() && host.ImportNamespace("Zq::Graphics");
    }
    ~CCanvasScriptHost() { host.Shutdown(); }

    // Runs code in a render call, compiled for it; true when it drew without an exception.
    bool Run(const std::string& code)
    {
        // Compiling is part of this call and so part of the time BM_CanvasScript reports. A
        // compile error reaches the same log as an exception, so either one makes the result
        // false.
        return Render([&] { host.Execute(WithContext(code).c_str(), &log); });
    }
    // Runs a script compiled once in a render call, as a canvas's redraw does.
    bool Run(Corvel::AngelScriptEngine::IASScript& script)
    {
        return Render([&] { script.Execute(&log); });
    }
    static std::string WithContext(const std::string& code)
    {
        // The prefix and the code end up on one line, so messages keep the line of the given text,
        // though columns move. It gives the script its context as c and a red source.
        return "Zq::Graphics::Context@ c = Zq::Graphics::GetCurrentContext(); c.source.SetRGB(1, 0, 0);" + code;
    }

    template <typename Call>
    bool Render(Call call)
    {
        // The log is emptied first because the verdict at the end is simply whether it is still
        // empty: any message left by an earlier run, even a warning, would count as a refusal.
        log.Clear();
        surface->SaveState();
        // Most of the scripts end without clearing their path, and the saved state doesn't include
        // it. Without this line a repeated script would add its points to those of the run before
        // and measure a longer path each time.
        surface->GetPath().Clear();
        IDrawSurface* previous = SetCurrentScriptSurface(surface.get());
        call();
        // The surface that was current before is put back, so scripts reach this canvas only
        // during the call. The restore that follows removes the clips, colours and line widths the
        // script left, such as its lineWidth of 8.
        SetCurrentScriptSurface(previous);
        surface->RestoreState();
        surface->Flush();
        return log.GetMessages().empty();
    }

    // The engine is given this log's address, so the log is declared before it and, as members are
    // destroyed in reverse, outlives it. For the same reason target stands before surface, which
    // is created from it.
    Corvel::CoreUtilities::CMemMessageLog log;
    Corvel::AngelScriptEngine::CASEngine host;
    CDIBBitmap target;
    std::unique_ptr<IDrawSurface> surface;
    bool ready = false;
};

void BM_CanvasScript(benchmark::State& state)
{
    CCanvasScriptHost canvas;
    if (!canvas.ready) {
        state.SkipWithError("no script engine");
        return;
    }
    bool drawn = false;
    // Only the last run's verdict reaches the label. The runs start from the same state, so they
    // are expected to agree.
    for (auto _ : state)
        drawn = canvas.Run(kCanvasScripts[state.range(0)].code);
    state.SetLabel(std::string(kCanvasScripts[state.range(0)].name) + (drawn ? ": drawn" : ": refused"));
}
// DenseRange includes its upper end, hence the subtraction of 1.
BENCHMARK(BM_CanvasScript)->DenseRange(0, static_cast<int>(std::size(kCanvasScripts)) - 1)->Unit(benchmark::kMillisecond);

// The frames among those scripts as a canvas redraws them: compiled once, run for each redraw.
// Their time with the C library's heap thresholds fixed (MALLOC_MMAP_THRESHOLD_=33554432
// MALLOC_TRIM_THRESHOLD_=67108864 in the environment) shows what memory given back and taken
// again from the system costs them; faults counts the pages taken afresh per frame.
void BM_CanvasScriptFrame(benchmark::State& state)
{
    CCanvasScriptHost canvas;
    // Declared after canvas, so the script is released before the host shuts its engine down. A
    // null pointer stands for both an engine that isn't ready and code that doesn't compile, which
    // lets one check cover the two.
    const std::unique_ptr<Corvel::AngelScriptEngine::IASScript> script(
        canvas.ready ? canvas.host.CompileFunction(CCanvasScriptHost::WithContext(kCanvasScripts[state.range(0)].code).c_str(),
                                                   &canvas.log)
                     : nullptr);
    if (!script) {
        state.SkipWithError("the script does not compile");
        return;
    }
    bool drawn = false;
    const long faults = BenchSupport::ThreadMinorFaults();
    for (auto _ : state)
        drawn = canvas.Run(*script);
    // The counter is the thread's count of page faults now less the count before the loop, and
    // kAvgIterations divides it by the number of frames: 3,000 faults over 100 frames show as 30.
    state.counters["faults"] =
        benchmark::Counter(static_cast<double>(BenchSupport::ThreadMinorFaults() - faults), benchmark::Counter::kAvgIterations);
    state.SetLabel(std::string(kCanvasScripts[state.range(0)].name) + (drawn ? ": drawn" : ": refused"));
}
// These are positions in kCanvasScripts: the two plots, the filled and stroked cells, and the
// three ways of drawing text. Number 9 only builds a path and is left out. An entry inserted
// before them shifts the numbers, so they must be adjusted with it.
BENCHMARK(BM_CanvasScriptFrame)->Arg(8)->Arg(10)->Arg(11)->Arg(12)->Arg(13)->Unit(benchmark::kMillisecond);

// The largest of a family of paths that the bounds still let through (found by halving), drawn:
// the slowest drawing call a script gets. N stands for the count of points.
const struct {
    const char* name;
    // WithCount replaces each capital N, so the code can't use a name that contains one, such as
    // NewSubPath. Coordinates here come in hundredths of a pixel: 13397077 modulo 20000 is 17077,
    // which gives an offset of 170.77.
    const char* code;
} kCanvasFamilies[] = {
    {"random in 200 px, fill",
     "uint s = 7; for (int i = 0; i < N; i++) { s = s * 1103515245 + 12345; double x = 100 + (s >> 8) % 20000 / 100.0;"
     " s = s * 1103515245 + 12345; c.path.LineTo(x, 50 + (s >> 8) % 20000 / 100.0); } c.FillPath();"},
    {"random in 200 px, stroke",
     "uint s = 7; for (int i = 0; i < N; i++) { s = s * 1103515245 + 12345; double x = 100 + (s >> 8) % 20000 / 100.0;"
     " s = s * 1103515245 + 12345; c.path.LineTo(x, 50 + (s >> 8) % 20000 / 100.0); } c.StrokePath();"},
    {"random in 20 px, fill",
     "uint s = 7; for (int i = 0; i < N; i++) { s = s * 1103515245 + 12345; double x = 100 + (s >> 8) % 2000 / 100.0;"
     " s = s * 1103515245 + 12345; c.path.LineTo(x, 50 + (s >> 8) % 2000 / 100.0); } c.FillPath();"},
    {"random in 20 px, stroke 8 px",
     "uint s = 7; for (int i = 0; i < N; i++) { s = s * 1103515245 + 12345; double x = 100 + (s >> 8) % 2000 / 100.0;"
     " s = s * 1103515245 + 12345; c.path.LineTo(x, 50 + (s >> 8) % 2000 / 100.0); } c.settings.lineWidth = 8;"
     " c.StrokePath();"},
    {"a circle's clip, then random in 200 px, fill",
     "c.path.Arc(200, 150, 100, 0, 360); c.ClipWithPath(); c.path.Clear(); uint s = 7; for (int i = 0; i < N; i++) {"
     " s = s * 1103515245 + 12345; double x = 100 + (s >> 8) % 20000 / 100.0; s = s * 1103515245 + 12345;"
     " c.path.LineTo(x, 50 + (s >> 8) % 20000 / 100.0); } c.FillPath();"},
    {"a circle's clip, then plot, stroke 8 px",
     "c.path.Arc(200, 150, 140, 0, 360); c.ClipWithPath(); c.path.Clear(); uint s = 3; for (int i = 0; i < N; i++) {"
     " s = s * 1103515245 + 12345; c.path.LineTo(400.0 * i / N, 80 + (s >> 8) % 14000 / 100.0); }"
     " c.settings.lineWidth = 8; c.StrokePath();"},
    {"random in 200 px, clip and 20 paints",
     "uint s = 7; for (int i = 0; i < N; i++) { s = s * 1103515245 + 12345; double x = 100 + (s >> 8) % 20000 / 100.0;"
     " s = s * 1103515245 + 12345; c.path.LineTo(x, 50 + (s >> 8) % 20000 / 100.0); } c.ClipWithPath();"
     " for (int i = 0; i < 20; i++) c.Paint();"},
    {"star, fill",
     "for (int i = 0; i < N; i++) { double a = 6.283185307 * ((i * (N / 2 - 1)) % N) / N;"
     " c.path.LineTo(200 + 140 * cos(a), 150 + 140 * sin(a)); } c.FillPath();"},
    {"star, stroke",
     "for (int i = 0; i < N; i++) { double a = 6.283185307 * ((i * (N / 2 - 1)) % N) / N;"
     " c.path.LineTo(200 + 140 * cos(a), 150 + 140 * sin(a)); } c.StrokePath();"},
    {"spiral, stroke",
     "for (int i = 0; i < N; i++) c.path.LineTo(200 + 140.0 * i / N * cos(i * 0.05), 150 + 140.0 * i / N * sin(i * 0.05));"
     " c.StrokePath();"},
    {"plot, stroke",
     "uint s = 3; for (int i = 0; i < N; i++) { s = s * 1103515245 + 12345; c.path.LineTo(400.0 * i / N,"
     " 80 + (s >> 8) % 14000 / 100.0); } c.StrokePath();"},
    {"plot, stroke 8 px",
     "uint s = 3; for (int i = 0; i < N; i++) { s = s * 1103515245 + 12345; c.path.LineTo(400.0 * i / N,"
     " 80 + (s >> 8) % 14000 / 100.0); } c.settings.lineWidth = 8; c.StrokePath();"},
    {"zigzag at scattered heights in 40 px, fill",
     "for (int i = 0; i < N; i++) c.path.LineTo(i % 2 == 0 ? 0 : 40, (i * 37) % 300); c.FillPath();"},
    {"zigzag down, stroke", "for (int i = 0; i < N; i++) c.path.LineTo(i % 2 == 0 ? 0 : 400, 300.0 * i / N); c.StrokePath();"},
};

// Turns "i < N" into "i < (16)" for a count of 16. The parentheses keep the number a single
// operand, and the search resumes behind the inserted text, so each N is replaced once.
std::string WithCount(std::string code, int count)
{
    const std::string number = "(" + std::to_string(count) + ")";
    for (std::size_t at = code.find('N'); at != std::string::npos; at = code.find('N', at + number.size()))
        code.replace(at, 1, number);
    return code;
}

void BM_CanvasScriptAtTheBound(benchmark::State& state)
{
    CCanvasScriptHost canvas;
    if (!canvas.ready) {
        state.SkipWithError("no script engine");
        return;
    }
    const char* code = kCanvasFamilies[state.range(0)].code;
    // The search starts from the assumption that 16 points are let through, without trying it, and
    // that if a count is refused, larger ones are too. All the trial runs happen before the timing
    // loop.
    int drawn = 16;
    int refused = 100000;
    // When even the largest count draws, the two ends become equal, the halving below is skipped
    // and 100000 is the count that gets timed.
    if (canvas.Run(WithCount(code, refused)))
        drawn = refused;
    // Throughout, drawn is a count taken as let through and refused one that isn't. The loop stops
    // at a gap of about 2 %: at 5000 points, 101 or less. The added 1 matters below 50 points,
    // where drawn / 50 is 0: with a gap of 1, middle would equal drawn and the loop would never
    // end.
    while (refused - drawn > drawn / 50 + 1) {
        const int middle = (drawn + refused) / 2;
        (canvas.Run(WithCount(code, middle)) ? drawn : refused) = middle;
    }
    const std::string last = WithCount(code, drawn);
    for (auto _ : state)
        canvas.Run(last);
    state.counters["points"] = drawn;
    state.SetLabel(kCanvasFamilies[state.range(0)].name);
}
BENCHMARK(BM_CanvasScriptAtTheBound)
    ->DenseRange(0, static_cast<int>(std::size(kCanvasFamilies)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// ---- SVG documents: librsvg's time against the work estimate ----

std::string Svg(int width, int height, const std::string& body)
{
    // Without a viewBox one user unit is one pixel, so the width and height given here are the
    // intrinsic size the benchmark draws at. The xlink namespace is declared for the feImage
    // document, which refers to its group by xlink:href. The body goes in as it is, so it must be
    // well-formed.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">" + body + "</svg>";
}

std::string Times(int count, const std::string& text)
{
    std::string repeated;
    for (int i = 0; i < count; ++i) {
        std::string one = text;
        for (std::size_t at = one.find("#I"); at != std::string::npos; at = one.find("#I", at))
            one.replace(at, 2, std::to_string(i));
        repeated += one;
    }
    return repeated;
}

// Lines between points scattered over 100 x 100, most of them crossing many others.
std::string CrossingLines(int count)
{
    std::string data = "M0 0";
    // The fixed seed gives the same path each time, and unsigned arithmetic wraps without
    // undefined behaviour. The coordinates use the upper 16 bits modulo 100: the first step yields
    // 3429651764, whose upper half is 52332, so the first x is 32.
    std::uint32_t seed = 7;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::uint32_t x = (seed >> 16) % 100;
        seed = seed * 1103515245u + 12345u;
        data += " L" + std::to_string(x) + " " + std::to_string((seed >> 16) % 100);
    }
    return data;
}

// A filter of the primitives given over a rectangle filling the image, its region the rectangle's.
std::string Filled(int width, int height, const std::string& primitives)
{
    // The region is given in fractions of the rectangle's box, so 0, 0, 1, 1 covers it exactly.
    // SVG's defaults would add a tenth on each side, and the filter would then work on more pixels
    // than the size in the document's name says.
    return Svg(width, height, "<filter id=\"f\" x=\"0\" y=\"0\" width=\"1\" height=\"1\">" + primitives +
                                  "</filter><rect width=\"" + std::to_string(width) + "\" height=\"" +
                                  std::to_string(height) + "\" fill=\"#c84\" filter=\"url(#f)\"/>");
}

// The offset takes the blur's result because it names no input, and the first merge node takes the
// offset's; the graphic itself is merged last and lies on top. This string and the two below must
// stay above kSVGDocuments, whose initialisation reads them.
const std::string kShadow = "<filter id=\"s\"><feGaussianBlur in=\"SourceAlpha\" stdDeviation=\"4\"/><feOffset dx=\"2\" "
                            "dy=\"3\"/><feMerge><feMergeNode/><feMergeNode in=\"SourceGraphic\"/></feMerge></filter>";
// The card refers to the filter with id s, so its document must contain kShadow as well. Copies
// stand 10 pixels apart and are 140 wide, so they overlap heavily.
const std::string kCard = "<rect x=\"#I0\" y=\"40\" width=\"140\" height=\"220\" rx=\"8\" fill=\"#eee\" filter=\"url(#s)\"/>";
// Placed first in a filter, the noise becomes the input of the next primitive that names none,
// which gives that primitive varied pixels to work on instead of one flat colour.
const std::string kNoise = "<feTurbulence baseFrequency=\"0.05\" numOctaves=\"2\"/>";

// One text element of characters (letters and symbols, whose glyphs cost more than plain letters
// do) at a font size.
std::string Text(int characters, const std::string& size)
{
    // The ten characters are repeated in turn, so each tenth one is a space. None of them has a
    // meaning in XML, so the text needs no escaping.
    const std::string letters = "MWmw@#%ab ";
    std::string text;
    for (int i = 0; i < characters; ++i)
        text += letters[static_cast<std::size_t>(i) % letters.size()];
    return "<text x=\"0\" y=\"50\" font-size=\"" + size + "\">" + text + "</text>";
}

struct CSVGBenchDocument {
    const char* name;
    std::string text;
};

// The texts are all built when the program starts, even if a filter then selects a single case.
// Entries called "the same" refer to the one before, so their order matters. Where the dash array
// is written out here, "dashed by" counts dash and gap together: 0.05 alone repeats every 0.1,
// about 18,850 times around a circle of radius 300.
const CSVGBenchDocument kSVGDocuments[] = {
    {"turbulence 1 octave, 1000 x 1000", Filled(1000, 1000, "<feTurbulence baseFrequency=\"0.01\" numOctaves=\"1\"/>")},
    {"turbulence 4 octaves, 1000 x 1000", Filled(1000, 1000, "<feTurbulence baseFrequency=\"0.01\" numOctaves=\"4\"/>")},
    {"turbulence 4 octaves, 2000 x 2000", Filled(2000, 2000, "<feTurbulence baseFrequency=\"0.01\" numOctaves=\"4\"/>")},
    {"turbulence 8 octaves, 2000 x 2000", Filled(2000, 2000, "<feTurbulence baseFrequency=\"0.01\" numOctaves=\"8\"/>")},
    {"turbulence 8 octaves over 200 x 200 of 2000 x 2000",
     Svg(2000, 2000, "<filter id=\"f\"><feTurbulence numOctaves=\"8\"/></filter><rect width=\"200\" height=\"200\" filter=\"url(#f)\"/>")},
    {"blur 4, 1600 x 1000", Filled(1600, 1000, "<feGaussianBlur stdDeviation=\"4\"/>")},
    {"blur 30, 1600 x 1000", Filled(1600, 1000, "<feGaussianBlur stdDeviation=\"30\"/>")},
    {"drop shadow, 1000 x 1000", Filled(1000, 1000, "<feDropShadow dx=\"4\" dy=\"4\" stdDeviation=\"5\"/>")},
    {"2 shadowed cards, 1600 x 1000",
     Svg(1600, 1000, kShadow + "<rect width=\"1600\" height=\"1000\" fill=\"#345\"/>" + Times(2, kCard))},
    {"16 shadowed cards, 1600 x 1000",
     Svg(1600, 1000, kShadow + "<rect width=\"1600\" height=\"1000\" fill=\"#345\"/>" + Times(16, kCard))},
    {"40 offsets on small rectangles, 1600 x 1000",
     Svg(1600, 1000, "<filter id=\"o\"><feOffset dx=\"1\"/></filter>" +
                         Times(40, "<rect x=\"#I0\" width=\"8\" height=\"8\" filter=\"url(#o)\"/>"))},
    {"40 filters of 8 offsets on small rectangles, 1600 x 1000",
     Svg(1600, 1000, "<filter id=\"o\">" + Times(8, "<feOffset dx=\"1\"/>") + "</filter>" +
                         Times(40, "<rect x=\"#I0\" width=\"8\" height=\"8\" filter=\"url(#o)\"/>"))},
    {"10 glowing layers, 1600 x 1000",
     Svg(1600, 1000, "<filter id=\"g\" x=\"-50%\" y=\"-50%\" width=\"200%\" height=\"200%\"><feGaussianBlur stdDeviation=\"6\"/>"
                     "<feColorMatrix type=\"saturate\" values=\"0.5\"/></filter><rect width=\"1600\" height=\"1000\"/>" +
                         Times(10, "<g opacity=\"0.8\" filter=\"url(#g)\" transform=\"translate(#I50 100)\"><circle cx=\"60\" "
                                   "cy=\"60\" r=\"40\" fill=\"#4af\"/></g>"))},
    {"40 opacity groups over the image, 1600 x 1000",
     Svg(1600, 1000, Times(40, "<g opacity=\"0.5\"><rect width=\"1600\" height=\"1000\" fill=\"#48c\"/></g>"))},
    {"40 small opacity groups, 1600 x 1000",
     Svg(1600, 1000, Times(40, "<g opacity=\"0.5\"><rect x=\"#I0\" width=\"8\" height=\"8\"/></g>"))},
    {"10 masks, 1000 x 1000",
     Svg(1000, 1000, "<mask id=\"m\"><rect width=\"1000\" height=\"1000\" fill=\"#888\"/></mask>" +
                         Times(10, "<rect width=\"1000\" height=\"1000\" mask=\"url(#m)\"/>"))},
    {"morphology 2 on noise, 1000 x 1000", Filled(1000, 1000, kNoise + "<feMorphology radius=\"2\"/>")},
    {"morphology 6 on noise, 1000 x 1000", Filled(1000, 1000, kNoise + "<feMorphology radius=\"6\"/>")},
    {"convolution 5 x 5 on noise, 1000 x 1000",
     Filled(1000, 1000, kNoise + "<feConvolveMatrix order=\"5\" kernelMatrix=\"" + Times(25, "1 ") + "\"/>")},
    {"convolution 20 x 20 on noise, 400 x 400",
     Filled(400, 400, kNoise + "<feConvolveMatrix order=\"20\" kernelMatrix=\"" + Times(400, "1 ") + "\"/>")},
    {"convolution 3 x 3 in kernel units of a quarter, 400 x 400",
     Filled(400, 400, kNoise + "<feConvolveMatrix kernelMatrix=\"1 1 1 1 1 1 1 1 1\" kernelUnitLength=\"0.25\"/>")},
    {"diffuse and specular lighting on noise, 1000 x 1000",
     Filled(1000, 1000, kNoise + "<feDiffuseLighting result=\"d\"><feDistantLight azimuth=\"45\" elevation=\"30\"/>"
                                 "</feDiffuseLighting><feSpecularLighting in=\"d\" specularExponent=\"10\"><fePointLight "
                                 "x=\"500\" y=\"500\" z=\"200\"/></feSpecularLighting>")},
    {"colour matrix, transfer, arithmetic, 1000 x 1000",
     Filled(1000, 1000, kNoise + "<feColorMatrix type=\"hueRotate\" values=\"30\"/><feComponentTransfer><feFuncR "
                                 "type=\"gamma\" exponent=\"2\"/></feComponentTransfer><feComposite in2=\"SourceGraphic\" "
                                 "operator=\"arithmetic\" k1=\"0.5\" k2=\"0.5\"/>")},
    {"displacement, 1000 x 1000", Filled(1000, 1000, kNoise + "<feDisplacementMap in=\"SourceGraphic\" scale=\"20\"/>")},
    {"merge of 8, 1000 x 1000", Filled(1000, 1000, kNoise + "<feMerge>" + Times(8, "<feMergeNode/>") + "</feMerge>")},
    {"flood and tile, 1000 x 1000",
     Filled(1000, 1000, "<feFlood flood-color=\"#0a0\" x=\"0\" y=\"0\" width=\"50\" height=\"50\"/><feTile/>")},
    {"feImage of a group, 1000 x 1000",
     Svg(1000, 1000, "<defs><g id=\"p\">" + Times(20, "<circle cx=\"#I0\" cy=\"50\" r=\"30\"/>") +
                         "</g></defs><filter id=\"f\" x=\"0\" y=\"0\" width=\"1\" height=\"1\"><feImage xlink:href=\"#p\"/></filter>"
                         "<rect width=\"1000\" height=\"1000\" filter=\"url(#f)\"/>")},
    {"1000 uses of a shape, 1000 x 1000",
     Svg(1000, 1000, "<defs><path id=\"u\" d=\"M0 0h900v900z\"/></defs>" + Times(1000, "<use href=\"#u\"/>"))},
    {"a pattern over the image, 1000 x 1000",
     Svg(1000, 1000, "<pattern id=\"p\" width=\"20\" height=\"20\" patternUnits=\"userSpaceOnUse\"><circle cx=\"10\" "
                     "cy=\"10\" r=\"8\"/></pattern><rect width=\"1000\" height=\"1000\" fill=\"url(#p)\"/>")},
    {"a text of 1000 characters, 200 x 100", Svg(200, 100, Text(1000, "16"))},
    {"a text of 3000 characters, 200 x 100", Svg(200, 100, Text(3000, "16"))},
    {"a text of 5000 characters, 200 x 100", Svg(200, 100, Text(5000, "16"))},
    {"a text of 7000 characters, 200 x 100", Svg(200, 100, Text(7000, "16"))},
    {"a text of 2000 characters at 100 pixels, 200 x 100", Svg(200, 100, Text(2000, "100"))},
    {"a text of 2000 characters at 480 pixels, 200 x 100", Svg(200, 100, Text(2000, "480"))},
    {"a text of 2000 characters under scale(30), 200 x 100",
     Svg(200, 100, "<g transform=\"scale(30)\">" + Text(2000, "16") + "</g>")},
    {"a text of 500 characters at 20000 pixels, 200 x 100", Svg(200, 100, Text(500, "20000"))},
    {"a text of 1000 characters outside ASCII, 200 x 100",
     Svg(200, 100, "<text x=\"0\" y=\"50\">" + Times(1000, "\xe6\xbc\xa2") + "</text>")},
    {"a text of 2000 characters outside ASCII, 200 x 100",
     Svg(200, 100, "<text x=\"0\" y=\"50\">" + Times(2000, "\xe6\xbc\xa2") + "</text>")},
    {"100 texts of 100 characters, 200 x 100", Svg(200, 100, Times(100, Text(100, "16")))},
    {"a background of 10 layers with gradients, shadows and a glow, 1600 x 1000", CorvelTest::SVGLayeredBackground()},
    {"10 glowing layers over the image, 1600 x 1000",
     Svg(1600, 1000, "<filter id=\"g\" x=\"-50%\" y=\"-50%\" width=\"200%\" height=\"200%\"><feGaussianBlur "
                     "stdDeviation=\"6\"/><feColorMatrix type=\"saturate\" values=\"0.5\"/></filter>" +
                         Times(10, "<g opacity=\"0.8\" filter=\"url(#g)\"><rect width=\"1600\" height=\"1000\" "
                                   "fill=\"#123\"/><circle cx=\"#I50\" cy=\"500\" r=\"300\" fill=\"#4af\"/></g>"))},
    {"ten labelled cards, blurred or shadowed, 1600 x 1000", CorvelTest::SVGLabelledCards()},
    {"a text of 500 characters outside ASCII, 200 x 100",
     Svg(200, 100, "<text x=\"0\" y=\"50\">" + Times(500, "\xe6\xbc\xa2") + "</text>")},
    {"a text of 3000 characters outside ASCII, 200 x 100",
     Svg(200, 100, "<text x=\"0\" y=\"50\">" + Times(3000, "\xe6\xbc\xa2") + "</text>")},
    {"a text of 2000 Latin letters with accents, 200 x 100",
     Svg(200, 100, "<text x=\"0\" y=\"50\">" + Times(1000, "\xc3\xa9\xc3\xbc") + "</text>")},
    {"80 texts of 150 characters dashed by 0.2, 1600 x 1000", CorvelTest::SVGDashedTexts("0.2")},
    {"the same stroked without dashes, 1600 x 1000", CorvelTest::SVGDashedTexts("none")},
    {"40 circles of radius 3000 dashed by 0.05, 1000 x 1000", CorvelTest::SVGDashedCircles("0.05")},
    {"100 circles of radius 300 dashed by 0.1, 1000 x 1000",
     Svg(1000, 1000, Times(100, "<circle cx=\"500\" cy=\"500\" r=\"300\" fill=\"none\" stroke=\"#000\" "
                                "stroke-dasharray=\"0.05\"/>"))},
    {"the same 4 wide", Svg(1000, 1000, Times(100, "<circle cx=\"500\" cy=\"500\" r=\"300\" fill=\"none\" stroke=\"#000\" "
                                                   "stroke-width=\"4\" stroke-dasharray=\"0.05\"/>"))},
    {"the same dashed by 4, 16 wide, round caps",
     Svg(1000, 1000, Times(100, "<circle cx=\"500\" cy=\"500\" r=\"300\" fill=\"none\" stroke=\"#000\" "
                                "stroke-width=\"16\" stroke-dasharray=\"2\" stroke-linecap=\"round\"/>"))},
    {"200 diagonal lines dashed by 0.1, 1000 x 1000",
     Svg(1000, 1000, Times(200, "<path d=\"M0 #I0 l700 707\" stroke=\"#000\" stroke-dasharray=\"0.05\"/>"))},
    {"the same 16 wide", Svg(1000, 1000, Times(200, "<path d=\"M0 #I0 l700 707\" stroke=\"#000\" stroke-width=\"16\" "
                                                    "stroke-dasharray=\"0.05\"/>"))},
    {"the same dashed by 4", Svg(1000, 1000, Times(200, "<path d=\"M0 #I0 l700 707\" stroke=\"#000\" stroke-width=\"16\" "
                                                        "stroke-dasharray=\"2\"/>"))},
    {"20 horizontal lines dashed by 0.1, 4 wide, round caps",
     Svg(1000, 1000, Times(20, "<path d=\"M0 #I0 h989\" stroke=\"#000\" stroke-width=\"4\" stroke-dasharray=\"0.05\" "
                               "stroke-linecap=\"round\"/>"))},
    {"a path of 3000 lines that cross, 100 x 100", Svg(100, 100, "<path d=\"" + CrossingLines(3000) + "\"/>")},
    {"blur functions on 20 rectangles, 1000 x 1000",
     Svg(1000, 1000, Times(20, "<rect x=\"#I0\" width=\"100\" height=\"100\" style=\"filter: blur(3px)\"/>"))},
};

// The process's processor time: librsvg hands parts of its filters to a pool of threads, and the
// time they take on an idle machine is at most the processor time of them all.
double ProcessSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// librsvg's processor time for a document at its own size, as the product draws it (the heap kept
// for the reuse of its pictures) but without the bound (the bound's verdict is reported beside it).
void BM_SVGDrawnAgainstEstimate(benchmark::State& state)
{
    const CSVGBenchDocument& document = kSVGDocuments[state.range(0)];
    // The estimate needs only the text and is made once, outside the clock, so the measured
    // seconds are librsvg's and cairo's work alone.
    const CSVGWork work = EstimateSVGWork(document.text);
    double seconds = 0.0;
    double pixels = 0.0;
    for (auto _ : state) {
        // The clock covers reading the document, creating the surface, drawing and releasing it
        // all, since it is read again only after the last release below.
        const double start = ProcessSeconds();
        RsvgHandle* handle =
            rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(document.text.data()), document.text.size(), nullptr);
        if (handle == nullptr) {
            state.SkipWithError("librsvg does not read the document");
            return;
        }
        rsvg_handle_set_dpi(handle, 96.0);
        double width = 0.0, height = 0.0;
        rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height);
        // This comes before the surface is created and the document drawn, so that it can take
        // effect on their allocations. It needs the intrinsic size, which is known only once the
        // handle has read the document.
        KeepSVGPicturesForReuse(work, CSVGCanvas{width * height, width * height, 1.0});
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
        cairo_t* context = cairo_create(surface);
        // The viewport equals the image's size, so the document is drawn at scale 1 and the pixels
        // counted below are the pixels drawn.
        const RsvgRectangle viewport{0.0, 0.0, width, height};
        rsvg_handle_render_document(handle, context, &viewport, nullptr);
        cairo_destroy(context);
        cairo_surface_destroy(surface);
        g_object_unref(handle);
        const double elapsed = ProcessSeconds() - start;
        // UseManualTime makes the library report exactly what is set here instead of its own
        // clock. The same value is summed in seconds for the counters worked out after the loop.
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        pixels = width * height;
    }
    const CSVGCanvas canvas{pixels, pixels, 1.0};
    // The estimate uses the same canvas as the drawing: the pixel count left by the last
    // iteration, which is the same for each as the document doesn't change.
    const double estimate = SVGWorkCost(work, canvas).Total();
    const double measured = seconds / static_cast<double>(state.iterations());
    state.counters["estimate_Mpu"] = estimate / 1e6;
    // The refusal is a text that is empty when the document passes, so 1 means admitted. It is
    // only reported; refused documents have been drawn and timed like the others.
    state.counters["admitted"] = SVGWorkRefusal(work, canvas).empty() ? 1 : 0;
    // Shows how well the estimate follows the real cost: 0.1 seconds against 50 million
    // pixel-units is 2 ns each. Similar values across the documents mean the estimate ranks them
    // well, and a high one marks work it counts too low. A zero estimate reports 0 instead of
    // dividing by it.
    state.counters["ns_per_pu"] = estimate > 0.0 ? measured * 1e9 / estimate : 0.0;
    state.counters["ns_per_px"] = measured * 1e9 / pixels;
    state.counters["est_u_per_px"] = estimate / pixels;
    state.SetLabel(document.name);
}
BENCHMARK(BM_SVGDrawnAgainstEstimate)
    ->DenseRange(0, static_cast<int>(std::size(kSVGDocuments)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

} // namespace

// The macro defines main, so it has to stand outside the unnamed namespace. The benchmarks above
// registered themselves before it runs.
BENCHMARK_MAIN();
