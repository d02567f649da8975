#pragma once

// SVG documents drawn from their bytes, as RenderSVGFile draws a file's (ImageLoading.h): for a
// reader of the bytes that holds them already, and for the renderer's fuzz harness, which draws
// exactly what the product would.

#include "graphics/ImageLoading.h"
#include "graphics/svg/SVGWorkEstimate.h"

#include <string>

namespace Corvel::Graphics {

// About two seconds of librsvg's work on a busy machine, in pixel-units: a unit over one pixel is
// 50 to 90 ns there, where the pages of each new picture cost their first touch (the work
// estimate's units are fitted to librsvg's times so, by bench/graphics_bench.cpp).
inline constexpr double kMaxSVGWork = 3.6e7;

// The pixels an image is drawn over: its area on the device, its area at its own size (96 DPI),
// and the largest scale between the two along any direction.
struct CSVGCanvas {
    double pixels = 0.0;
    double documentPixels = 0.0;
    double scale = 1.0;
};

// What drawing a document costs over a canvas, in pixel-units: its filters, and the rest (its
// layers and its shapes drawn again).
struct CSVGCost {
    double filters = 0.0;
    double others = 0.0;
};
CSVGCost SVGWorkCost(const CSVGWork& work, const CSVGCanvas& canvas);

// RenderSVGFile's work on a document's bytes; name stands for the file in the log.
NativeBitmap RenderSVGData(const std::string& bytes, double scale, const char* name, bool* hasAlpha,
                           std::string* refusal = nullptr);

} // namespace Corvel::Graphics
