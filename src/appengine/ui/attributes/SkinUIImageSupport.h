#pragma once

// Pieces shared by the elements that show pictures or take lengths: how a loaded picture is
// stored in a graphics object, the bounds of lengths and strips, and the size in skin units of a
// widget drawn at the pixel scale.

#include "core/Geometry.h"
#include "core/containers/NamedAttributes.h"
#include "core/diagnostics/MessageLog.h"
#include "core/text/StringFunctions.h"
#include "graphics/Bitmap.h"

#include <string>

namespace Corvel::AppEngine {

class ISkinUI;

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

// The path of a picture drawn at twice its size: "@2x" before the file name's extension
// ("knob.png" gives "knob@2x.png"); empty when the file name has no extension.
std::string DoubleSizePicturePath(const char* path);

// The picture of an image file at a pixel scale. Above scale 1, a picture drawn at twice the size
// beside the file (DoubleSizePicturePath) is shown instead of the enlarged file, resampled from
// twice the size when the scale is not 2; one that is not exactly twice the file's size is
// reported to log and left out. Null as the skin's own LoadImage.
// A path that names no regular file gives null, and no message: the element tells its author.
const Graphics::ISharedBitmap* LoadSkinPicture(ISkinUI& skin, const char* path, double scale, Core::IMessageLog& log);
// The message of a picture an element could not load: "cannot load the image 'x.png' of "image":
// the file does not exist." (written is the attribute's value, path what it named; either null;
// refusal: why the skin refused to draw the file, ISkinUI::GetImageRefusal).
std::string MissingPictureMessage(const char* element, const char* attribute, const char* written, const char* path,
                                  const std::string& refusal = {});

// Lengths of a skin's widgets stay within a million units or pixels, so that graphics and layout
// can add several of them without overflow, whatever a skin asks for.
inline constexpr int kMaxSkinLength = 1 << 20;

// A film strip cannot hold more frames than a picture has pixels along it.
inline constexpr int kMaxStripFrames = 32767;

// "width", "height" ...: -1 (absent, or left to the layout) or a length within 0 and the bound.
int ReadSkinLength(const Containers::IConstNamedAttributes& attributes, const char* name);

// Skin units to pixels at scale: to the nearest, halves away from zero, within 0 and the bound.
int UnitsToPixels(int units, double scale);

// The skin units of a widget of pixels pixels drawn at scale pixels per unit: each axis to the
// nearest integer, halves away from zero, within the length bound; 0 x 0 when the scale is not a
// positive number.
Core::C2DSize SizeInSkinUnits(const Core::C2DSize& pixels, double scale);

} // namespace Corvel::AppEngine
