// Cost of composing a full 800 x 600 offscreen into a window-sized back buffer, as a double-buffered
// editor paint does: a plain copy (the back buffer to the device), the offscreen painted over
// white, and painted over white with opacity 0.5. Each case reports the time per compose and the
// pixels per second. Run it from a release build.

#include "graphics/Bitmap.h"
#include "graphics/DeviceBridge.h"
#include "graphics/Offscreen.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace Corvel::Graphics;

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// A headless paint target and an offscreen holding a drawing with transparent parts.
struct CComposeScene {
    CComposeScene() : target({kWidth, kHeight}, 32), offscreen({kWidth, kHeight}, nullptr)
    {
        DeleteNativeBitmap(dc.SelectBitmap(target.GetHandle()));
        std::unique_ptr<IDrawSurface> surface(offscreen.CreateDrawSurface(nullptr));
        std::unique_ptr<IGradientDrawPattern> gradient(surface->GetPatterns().NewLinearGradient(0, 0, kWidth, kHeight));
        gradient->AddColorStopRGBA(0, 0.1, 0.2, 0.8, 1.0);
        gradient->AddColorStopRGBA(1, 0.9, 0.5, 0.1, 0.3);
        gradient->SelectAsSource();
        surface->Paint();
        surface->GetSource().SetRGBA(1, 1, 1, 0.6);
        for (int i = 0; i < 40; ++i)
            surface->GetPath().Arc(20.0 * i, 300, 15, 0, 360);
        surface->FillPath();
        surface->Flush();
        view = std::make_unique<CBitmap>(cairo_surface_reference(offscreen.GetHandle()));
    }
    ~CComposeScene() { DeleteNativeBitmap(dc.SelectBitmap(nullptr)); }

    CDIBBitmap target;
    CDDBOffscreen offscreen;
    std::unique_ptr<CBitmap> view;
    Corvel::Platform::CDeviceContext dc;
};

// Pixels per second beside the time per compose.
void Report(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_OffscreenCopyToDevice(benchmark::State& state)
{
    CComposeScene scene;
    for (auto _ : state) {
        BlitBitmap(&scene.dc, scene.offscreen.GetHandle(), {0, 0}, {0, 0}, {kWidth, kHeight});
        benchmark::DoNotOptimize(scene.target.GetBits());
    }
    Report(state);
}
BENCHMARK(BM_OffscreenCopyToDevice)->Unit(benchmark::kMillisecond);

void ComposeWith(benchmark::State& state, double alpha)
{
    CComposeScene scene;
    std::unique_ptr<IDrawSurface> surface(scene.target.CreateDrawSurface());
    surface->GetSource().SetRGB(1, 1, 1);
    surface->Paint();
    for (auto _ : state) {
        surface->GetSource().SetBitmap(*scene.view, 0, 0, kExtendNone, kFilterNearest);
        if (alpha < 1.0)
            surface->PaintWithAlpha(alpha);
        else
            surface->Paint();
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

} // namespace

BENCHMARK_MAIN();
