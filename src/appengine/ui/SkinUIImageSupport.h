#pragma once

// Pieces shared by the elements that show pictures: how a loaded picture is stored in a
// graphics object, and the size in skin units of a widget drawn at the pixel scale.

#include "core/Geometry.h"
#include "graphics/Bitmap.h"

namespace Corvel::AppEngine {

// True when some pixel of a 32-bit picture is not fully opaque; pictures of other depths have
// no alpha channel.
bool HasTransparentPixels(const Graphics::IBitmap& image);

// Stores image in the slot of a graphics object with image slots (SetImage / SetAlphaImage with a
// slot index): as an alpha image when it has transparent pixels, so that the widget counts as
// see-through and what lies behind it is drawn first.
template <class TGraphics>
void StoreSlotImage(TGraphics& graphics, int slot, const Graphics::ISharedBitmap& image)
{
    if (HasTransparentPixels(image))
        graphics.SetAlphaImage(slot, image, nullptr, 255);
    else
        graphics.SetImage(slot, image, nullptr);
}

// The skin units of a widget of pixels pixels drawn at scale pixels per unit: each axis to the
// nearest integer, halves away from zero, held within the int range; 0 x 0 when the scale is
// not a positive number.
Core::C2DSize SizeInSkinUnits(const Core::C2DSize& pixels, double scale);

} // namespace Corvel::AppEngine
