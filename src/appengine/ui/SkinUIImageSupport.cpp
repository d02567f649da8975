// Pictures of skin elements: alpha detection and sizes in skin units.

#include "appengine/ui/SkinUIImageSupport.h"

#include <climits>
#include <cmath>
#include <cstddef>

namespace Corvel::AppEngine {

// Named rather than anonymous: the module is compiled in unity batches with its neighbours.
namespace ImageSupport {

int RoundedUnits(double value)
{
    const double rounded = std::round(value); // halves away from zero
    if (std::isnan(rounded))
        return 0;
    if (rounded >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (rounded <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(rounded);
}

} // namespace ImageSupport

using namespace ImageSupport;

bool HasTransparentPixels(const Graphics::IBitmap& image)
{
    const unsigned char* bits = image.GetBits();
    const Core::C2DSize size = image.GetSize();
    if (!bits || image.GetBitsPerPixel() != 32 || size.width <= 0 || size.height <= 0)
        return false;
    // 32-bit rows are packed: blue, green, red, alpha.
    const std::size_t count = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
    for (std::size_t i = 0; i < count; ++i)
        if (bits[i * 4 + 3] != 255)
            return true;
    return false;
}

Core::C2DSize SizeInSkinUnits(const Core::C2DSize& pixels, double scale)
{
    if (!(scale > 0) || !std::isfinite(scale))
        return Core::C2DSize(0, 0);
    return Core::C2DSize(RoundedUnits(pixels.width / scale), RoundedUnits(pixels.height / scale));
}

} // namespace Corvel::AppEngine
