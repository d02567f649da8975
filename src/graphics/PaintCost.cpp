#include "graphics/PaintCost.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace Corvel::Graphics {

namespace {

// Nanoseconds per pixel: any drawing, and what each part adds to it.
constexpr double kBasePixel = 2.0;
constexpr double kBlendPixel = 35.0;    // multiply to exclusion
constexpr double kHSLBlendPixel = 60.0; // hue, saturation, color, luminosity
constexpr double kGradientPixel = 30.0;
constexpr double kGradientStopPixel = 0.3; // a stop looked through
constexpr double kBitmapPixel = 5.0;
constexpr double kRepeatPixel = 2.0;
// For each pixel of the bitmap read for one of the target: a box filter, and the wider kernel of
// the best filter, which reads several even at full size.
constexpr double kGoodFilterPixel = 8.0;
constexpr double kBestFilterPixel = 110.0;
constexpr double kMaskPixel = 5.0;
// Patterns that scripts cannot make (meshes, raster sources): taken as costly.
constexpr double kOtherPatternPixel = 200.0;

double PatternPixelNanoseconds(cairo_pattern_t* pattern, double scale)
{
    if (!pattern)
        return 0.0;
    const cairo_extend_t extend = cairo_pattern_get_extend(pattern);
    const double repeat = extend == CAIRO_EXTEND_REPEAT || extend == CAIRO_EXTEND_REFLECT ? kRepeatPixel : 0.0;
    switch (cairo_pattern_get_type(pattern)) {
    case CAIRO_PATTERN_TYPE_SOLID:
        return 0.0;
    case CAIRO_PATTERN_TYPE_LINEAR:
    case CAIRO_PATTERN_TYPE_RADIAL: {
        int stops = 0;
        cairo_pattern_get_color_stop_count(pattern, &stops);
        return kGradientPixel + kGradientStopPixel * stops + repeat;
    }
    case CAIRO_PATTERN_TYPE_SURFACE: {
        const cairo_filter_t filter = cairo_pattern_get_filter(pattern);
        const double read = std::max(scale, 1.0);
        if (filter == CAIRO_FILTER_GOOD)
            return kBitmapPixel + repeat + kGoodFilterPixel * read;
        if (filter == CAIRO_FILTER_BEST)
            return kBitmapPixel + repeat + kBestFilterPixel * read;
        return kBitmapPixel + repeat;
    }
    default:
        return kOtherPatternPixel;
    }
}

double OperatorPixelNanoseconds(cairo_operator_t op)
{
    if (op >= CAIRO_OPERATOR_HSL_HUE)
        return kHSLBlendPixel;
    if (op >= CAIRO_OPERATOR_MULTIPLY)
        return kBlendPixel;
    return 0.0;
}

} // namespace

double EstimatePixelNanoseconds(IDrawSurface& surface, bool withMask, const CPatternScales& scales)
{
    auto* context = static_cast<cairo_t*>(surface.GetInterface(kCairoContextInterfaceId));
    if (!context)
        return 0.0;
    double nanoseconds = kBasePixel + OperatorPixelNanoseconds(cairo_get_operator(context)) +
                         PatternPixelNanoseconds(cairo_get_source(context), scales.source);
    if (withMask) {
        auto* mask = static_cast<cairo_pattern_t*>(surface.GetInterface(kCairoMaskPatternInterfaceId));
        nanoseconds += kMaskPixel + PatternPixelNanoseconds(mask, scales.mask);
    }
    return nanoseconds;
}

double GetPatternScale(IDrawSurface& surface)
{
    auto* context = static_cast<cairo_t*>(surface.GetInterface(kCairoContextInterfaceId));
    if (!context)
        return 1.0;
    cairo_matrix_t matrix;
    cairo_get_matrix(context, &matrix);
    // A pixel of the target spans this many of user space, as a pattern at user scale does.
    const double determinant = std::fabs(matrix.xx * matrix.yy - matrix.xy * matrix.yx);
    return determinant > 0.0 ? 1.0 / determinant : HUGE_VAL;
}

double CoveredPixels(IDrawSurface& surface, const CDeviceBox& bounds, bool stroke, double halfWidth)
{
    if (!(bounds.Area() > 0.0) && !stroke)
        return 0.0;
    double widen = 1.0;
    if (stroke) {
        auto* context = static_cast<cairo_t*>(surface.GetInterface(kCairoContextInterfaceId));
        const bool miter = context && cairo_get_line_join(context) == CAIRO_LINE_JOIN_MITER;
        widen += halfWidth * (miter ? std::max(1.0, cairo_get_miter_limit(context)) : 1.0);
    }
    const CDeviceBox widened{bounds.left - widen, bounds.top - widen, bounds.right + widen, bounds.bottom + widen};
    return widened.Intersect(GetClipBox(surface)).Area();
}

} // namespace Corvel::Graphics
