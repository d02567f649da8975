// Pictures of skin elements: alpha detection, lengths and sizes in skin units.

#include "appengine/ui/attributes/SkinUIImageSupport.h"

#include "appengine/parser/AttributeReaders.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Corvel::AppEngine {

// Named rather than anonymous: the module is compiled in unity batches with its neighbours.
namespace ImageSupport {

// To the nearest, halves away from zero, within 0 and the length bound; NaN gives 0.
int BoundedLength(double value)
{
    const double rounded = std::round(value);
    return std::isnan(rounded) ? 0 : static_cast<int>(std::clamp(rounded, 0.0, static_cast<double>(kMaxSkinLength)));
}

} // namespace ImageSupport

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

int ReadSkinLength(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    const int value = GetIntAttribute(attributes, name, -1);
    return value == -1 ? -1 : std::clamp(value, 0, kMaxSkinLength);
}

int UnitsToPixels(int units, double scale) { return ImageSupport::BoundedLength(units * scale); }

Core::C2DSize SizeInSkinUnits(const Core::C2DSize& pixels, double scale)
{
    if (!(scale > 0) || !std::isfinite(scale))
        return Core::C2DSize(0, 0);
    return Core::C2DSize(ImageSupport::BoundedLength(pixels.width / scale), ImageSupport::BoundedLength(pixels.height / scale));
}

} // namespace Corvel::AppEngine
