#pragma once

// What cairo's compositing costs for each pixel a drawing covers: its source pattern (a gradient
// looks through its stops for every pixel, a bitmap scaled down with a good filter reads many of
// its pixels for each), its mask, and the operator (the blend modes compute per pixel in floating
// point). Measured on the image backend, with headroom.

#include "graphics/DrawSurface.h"
#include "graphics/PathSweep.h"

namespace Corvel::Graphics {

// Pixels of a bitmap pattern for one pixel of the target (an area ratio), as when the pattern was
// selected: cairo keeps the transform in force then, which may differ from the one when drawing.
struct CPatternScales {
    double source = 1.0;
    double mask = 1.0;
};

// Nanoseconds per pixel covered for the surface's source, operator and, withMask, its mask
// pattern. A surface that is not drawn by cairo costs nothing.
double EstimatePixelNanoseconds(IDrawSurface& surface, bool withMask, const CPatternScales& scales);

// Pixels of a bitmap pattern for one pixel of the target under the surface's transform now, for a
// pattern at user scale.
double GetPatternScale(IDrawSurface& surface);

// The pixels a fill or stroke of a flattened path may cover: its bounds, widened for a stroke by
// the line's half width and the miter joins, within the clip.
double CoveredPixels(IDrawSurface& surface, const CDeviceBox& bounds, bool stroke, double halfWidth);

} // namespace Corvel::Graphics
