// Cost of drawing the plots: a 1,000-point curve graph (1000 x 200, one sample per pixel) and a
// 256 x 256 surface colour map, each when its value changed (sampled again, then drawn) and when
// nothing changed (a repaint: the kept samples drawn again), and a 1,024-point XY curves graph.
// Run it from a release build.

#include "math/BinaryFunctions.h"
#include "math/UnaryFunctions.h"
#include "skincontrols/plots/ColorMaps.h"
#include "skincontrols/plots/CurveGraph.h"
#include "skincontrols/pads/XYCurves.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace Corvel;
using namespace Corvel::DataModel::GUIWidgets;
using Corvel::DataModel::Objects::CCaptureCurve;
using Corvel::DataModel::Objects::CCaptureSurface;

// A target bitmap and a surface on it, cleared once.
struct CTarget {
    explicit CTarget(Core::C2DSize size) : bitmap(size, 32), surface(bitmap.CreateDrawSurface())
    {
        surface->GetSource().SetRGB(1, 1, 1);
        surface->Paint();
    }
    Graphics::CDIBBitmap bitmap;
    std::unique_ptr<Graphics::IDrawSurface> surface;
};

// sin over 0..2 pi, shown from -1 to 1, anti-aliased as skins draw it.
struct CCurveScene {
    CCurveScene() : curve(Math::TFunction<Math::FunctionsLibrary::Sin>::GetInstance(), false), graph(&curve), target({1000, 200})
    {
        curve.GetWritableInfo().GetWritableXInfo().SetMax(6.283185307179586);
        curve.GetWritableInfo().GetWritableYInfo().SetMin(-1);
        curve.GetWritableInfo().GetWritableYInfo().SetMax(1);
        graph.GetViewer().Connect(&curve);
        graph.SetSize({1000, 200});
        graph.GetCurveGraphics().SetAntialias(true);
    }
    CCaptureCurve curve;
    CGUICurveViewer graph;
    CTarget target;
};

void BM_CurveGraph1000Changed(benchmark::State& state)
{
    CCurveScene scene;
    for (auto _ : state) {
        scene.graph.GetViewer().Update(); // as a new curve value does
        scene.graph.GetGraphics()->Draw(*scene.target.surface);
        scene.target.surface->Flush();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_CurveGraph1000Changed)->Unit(benchmark::kMicrosecond);

void BM_CurveGraph1000Repaint(benchmark::State& state)
{
    CCurveScene scene;
    for (auto _ : state) {
        scene.graph.GetGraphics()->Draw(*scene.target.surface);
        scene.target.surface->Flush();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_CurveGraph1000Repaint)->Unit(benchmark::kMicrosecond);

// (x + y) / 2 over 0..1, sampled 256 x 256 on a 256 x 256 widget.
struct CSurfaceScene {
    CSurfaceScene()
        : surface(&Math::TBinaryFunction<Math::FunctionsLibrary::Average>::GetInstance(), false), map(&surface),
          target({256, 256})
    {
        surface.GetWritableInfo().GetWritableXInfo().SetMax(1);
        surface.GetWritableInfo().GetWritableYInfo().SetMax(1);
        surface.GetWritableInfo().GetWritableZInfo().SetMax(1);
        map.GetViewer().Connect(&surface);
        map.SetSize({256, 256});
        map.GetDrawer().SetHighColor({255, 40, 0});
    }
    CCaptureSurface surface;
    CGUISurfaceColorMap map;
    CTarget target;
};

void BM_SurfaceMap256Changed(benchmark::State& state)
{
    CSurfaceScene scene;
    for (auto _ : state) {
        scene.map.GetViewer().Update();
        scene.map.GetGraphics()->Draw(*scene.target.surface);
        scene.target.surface->Flush();
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(BM_SurfaceMap256Changed)->Unit(benchmark::kMicrosecond);

void BM_SurfaceMap256Repaint(benchmark::State& state)
{
    CSurfaceScene scene;
    for (auto _ : state) {
        scene.map.GetGraphics()->Draw(*scene.target.surface);
        scene.target.surface->Flush();
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(BM_SurfaceMap256Repaint)->Unit(benchmark::kMicrosecond);

void BM_XYCurves1024Changed(benchmark::State& state)
{
    CCaptureCurve x;
    CCaptureCurve y(Math::TFunction<Math::FunctionsLibrary::Sin>::GetInstance(), false);
    x.GetWritableInfo().GetWritableXInfo().SetMax(1);
    x.GetWritableInfo().GetWritableYInfo().SetMax(1);
    y.GetWritableInfo().GetWritableXInfo().SetMax(6.283185307179586);
    y.GetWritableInfo().GetWritableYInfo().SetMin(-1);
    y.GetWritableInfo().GetWritableYInfo().SetMax(1);
    CXYCurvesViewer graph(&x, &y);
    graph.GetXViewer().Connect(&x);
    graph.GetYViewer().Connect(&y);
    graph.SetSize({400, 200});
    graph.GetXYGraphics().SetGraphStyle(CXYCurvesGraphics::kCurve);
    CTarget target({400, 200});
    for (auto _ : state) {
        graph.GetYViewer().Update();
        graph.GetGraphics()->Draw(*target.surface);
        target.surface->Flush();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_XYCurves1024Changed)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
