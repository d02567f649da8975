// What putting an editor's frame on its X window costs: an 800 x 600 image presented whole, and a
// 100 x 100 part of it as a control's redraw is, each followed by a round trip so that the server
// has drawn it; and a window made, shown once and destroyed with its connection, as an editor that
// opens and closes does. Needs an X display (DISPLAY; Xvfb is enough) and is skipped without one.

#include "platform/windowing/X11Display.h"

#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cstdlib>

namespace {

using Corvel::Platform::CX11Display;
using Corvel::Platform::X11Window;

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// An image with colour everywhere, so that no part of it is a plain fill.
cairo_surface_t* MakeFrame()
{
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* context = cairo_create(image);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, kWidth, kHeight);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.1, 0.2, 0.8);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.9, 0.5, 0.1);
    cairo_set_source(context, gradient);
    cairo_paint(context);
    cairo_pattern_destroy(gradient);
    cairo_destroy(context);
    cairo_surface_flush(image);
    return image;
}

// A window of the benchmark's size shown on display; 0, with the run skipped, when there is none.
X11Window ShowWindow(CX11Display& display, benchmark::State& state)
{
    const X11Window window = display.IsOpen() ? display.CreateWindow(0, 0, 0, kWidth, kHeight) : 0;
    if (window == 0) {
        state.SkipWithError("the display did not open");
        return 0;
    }
    display.Show(window, true);
    return window;
}

bool HasDisplay(benchmark::State& state)
{
    if (std::getenv("DISPLAY") != nullptr)
        return true;
    state.SkipWithError("no X display (DISPLAY)");
    return false;
}

void Present(benchmark::State& state, int width, int height)
{
    if (!HasDisplay(state))
        return;
    CX11Display display(nullptr);
    const X11Window window = ShowWindow(display, state);
    if (window == 0)
        return;
    display.Sync();
    cairo_surface_t* frame = MakeFrame();
    for (auto _ : state) {
        display.Present(window, frame, 0, 0, width, height);
        display.Sync();
    }
    state.SetItemsProcessed(state.iterations() * width * height);
    cairo_surface_destroy(frame);
}

void BM_PresentWholeFrame(benchmark::State& state) { Present(state, kWidth, kHeight); }
BENCHMARK(BM_PresentWholeFrame)->Unit(benchmark::kMicrosecond);

void BM_PresentControl(benchmark::State& state) { Present(state, 100, 100); }
BENCHMARK(BM_PresentControl)->Unit(benchmark::kMicrosecond);

void BM_OpenShowAndClose(benchmark::State& state)
{
    if (!HasDisplay(state))
        return;
    cairo_surface_t* frame = MakeFrame();
    for (auto _ : state) {
        CX11Display display(nullptr);
        const X11Window window = ShowWindow(display, state);
        if (window == 0)
            break;
        display.Present(window, frame, 0, 0, kWidth, kHeight);
        display.Sync();
    }
    cairo_surface_destroy(frame);
}
BENCHMARK(BM_OpenShowAndClose)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
