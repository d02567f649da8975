#pragma once

// What librsvg's drawing of a document costs over the pixels it is drawn on, from the work its
// text shows (SVGWorkEstimate.h), in pixel-units fitted to librsvg 2.54's times by
// bench/graphics_bench.cpp; and the bound a document is drawn within.

#include "graphics/svg/SVGWorkEstimate.h"

#include <string>

namespace Corvel::Graphics {

// About three seconds of librsvg's processor time, in pixel-units: a unit over one pixel is 60 to
// 100 ns on a busy machine, the memory of its pictures kept for reuse.
inline constexpr double kMaxSVGWork = 3.6e7;

// The pixels an image is drawn over: its area on the device, its area at its own size (96 DPI),
// and the largest scale between the two along any direction.
struct CSVGCanvas {
    double pixels = 0.0;
    double documentPixels = 0.0;
    double scale = 1.0;
};

// What drawing a document costs over a canvas, in pixel-units, by what it is spent on.
struct CSVGCost {
    double filters = 0.0;
    double layers = 0.0;
    double copies = 0.0;
    double crossings = 0.0;
    double text = 0.0;
    double dashes = 0.0;
    // The dashes cairo makes of the strokes' patterns.
    double dashCount = 0.0;
    // The text element that costs most: its characters, those past the Latin letters, its size
    // in pixels.
    CSVGTextWork costliestText;

    double Total() const { return filters + layers + copies + crossings + text + dashes; }
};
CSVGCost SVGWorkCost(const CSVGWork& work, const CSVGCanvas& canvas);

// The bytes of the pictures of the canvas's size that librsvg holds at once drawing the document:
// the image, the layers nested deepest, a filter's results, a primitive's scaled input.
double SVGPictureBytes(const CSVGWork& work, const CSVGCanvas& canvas);

// The heap to keep for the reuse of those pictures (Platform::KeepFreedHeapForReuse): twice one
// picture, so that each comes from the heap, or those of the layers nested deepest and of a
// filter (its source and result), so that none is given back between.
double SVGKeptHeapBytes(const CSVGWork& work, const CSVGCanvas& canvas);

// Why a document is not drawn over the canvas: it cannot be bounded from its text, librsvg or the
// font library cannot draw its text, its filters or all its work would take too long, its
// pictures would hold too much memory, its drawing would nest too deep. Empty when it is drawn.
std::string SVGWorkRefusal(const CSVGWork& work, const CSVGCanvas& canvas);

} // namespace Corvel::Graphics
