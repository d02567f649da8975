// Pictures of skin elements: alpha detection, lengths and sizes in skin units.

#include "appengine/ui/attributes/SkinUIImageSupport.h"

#include "appengine/parser/AttributeReaders.h"
#include "appengine/ui/SkinUIContext.h"
#include "platform/files/Files.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Corvel::AppEngine {

// Named rather than anonymous: the module is compiled in unity batches with its neighbours.
namespace ImageSupport {

// To the nearest, halves away from zero, within 0 and the length bound; NaN gives 0.
int BoundedLength(double value)
{
    // NaN has to be caught before the cast, because clamp would let it through and converting it
    // to int is undefined. Infinities need no such test: clamp brings them to 0 or the bound.
    const double rounded = std::round(value);
    return std::isnan(rounded) ? 0 : static_cast<int>(std::clamp(rounded, 0.0, static_cast<double>(kMaxSkinLength)));
}

} // namespace ImageSupport

bool HasTransparentPixels(const Graphics::IBitmap& image)
{
    const unsigned char* bits = image.GetBits();
    const Core::C2DSize size = image.GetSize();
    // Without pixels to inspect, or at another depth, the picture counts as opaque.
    if (!bits || image.GetBitsPerPixel() != 32 || size.width <= 0 || size.height <= 0)
        return false;
    // 32-bit rows are packed: blue, green, red, alpha.
    const std::size_t count = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
    // Byte 3 of each pixel is alpha, and the first value below 255 settles the answer. The count
    // is computed in size_t so that a large width times height does not overflow int.
    for (std::size_t i = 0; i < count; ++i)
        if (bits[i * 4 + 3] != 255)
            return true;
    return false;
}

std::string DoubleSizePicturePath(const char* path)
{
    const std::string file(path ? path : "");
    const std::size_t slash = file.find_last_of('/');
    const std::size_t dot = file.rfind('.');
    // The dot must belong to the file name and not begin it: "art.v2/knob" has its last dot before
    // the slash, and "art/.png" has no name in front of it, so both give an empty string.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == (slash == std::string::npos ? 0 : slash + 1))
        return std::string();
    return file.substr(0, dot) + "@2x" + file.substr(dot);
}

std::string MissingPictureMessage(const char* element, const char* attribute, const char* written, const char* path,
                                  const std::string& refusal)
{
    const std::string head = std::string(element ? element : "") + ": ";
    // Neither a written value nor a path: the message can only name the attribute.
    if (Core::IsStringEmpty(written) && Core::IsStringEmpty(path))
        return head + "no image given (the attribute \"" + (attribute ? attribute : "") + "\").";
    const char* shown = Core::IsStringEmpty(path) ? written : path;
    const bool exists = !Core::IsStringEmpty(path) && Platform::IsRegularFile(path);
    // The causes are tested in order: a missing file hides any refusal, and the refusal is quoted
    // only for a file that exists.
    const std::string problem = !exists            ? "the file does not exist"
                                : refusal.empty() ? "the file is no picture this build reads"
                                                  : "it is not drawn: " + refusal;
    return head + "cannot load the image '" + shown + "' of \"" + (attribute ? attribute : "") + "\": " + problem + ".";
}

// Each obstacle to using the double-size picture ends in the same fallback, the plain file loaded
// at the requested scale. Only a path that is null or names no regular file returns null before
// any loading.
const Graphics::ISharedBitmap* LoadSkinPicture(ISkinUI& skin, const char* path, double scale, Core::IMessageLog& log)
{
    if (!path || !skin.IsRegularFile(path))
        return nullptr;
    // Written as a negation so that a NaN scale also takes the plain route.
    if (!(scale > 1.0))
        return skin.LoadImage(path, scale);
    const std::string doubled = DoubleSizePicturePath(path);
    if (doubled.empty() || !skin.IsRegularFile(doubled.c_str()))
        return skin.LoadImage(path, scale);
    // Only a picture of exactly twice the size keeps the widgets' sizes and a strip's frames.
    const Graphics::ISharedBitmap* single = skin.LoadImage(path, 1.0);
    // Both pictures are loaded at scale 1 so that their sizes can be compared directly; the second
    // load is skipped when the first fails.
    const Graphics::ISharedBitmap* twice = single ? skin.LoadImage(doubled.c_str(), 1.0) : nullptr;
    if (!single || !twice)
        return skin.LoadImage(path, scale);
    // A 64 x 32 picture needs a companion of exactly 128 x 64.
    const Core::C2DSize expected(single->GetSize().width * 2, single->GetSize().height * 2);
    if (!(twice->GetSize() == expected)) {
        log.LogMessage(Core::IMessageLog::kWarning,
                       ("The picture \"" + doubled + "\" is not twice the size of \"" + path + "\": the latter is enlarged instead.").c_str(), 0);
        return skin.LoadImage(path, scale);
    }
    // The doubled file already contains a factor of 2, so only the rest is applied: scale 3 loads
    // it at 1.5, and scale 1.5 at 0.75.
    return scale == 2.0 ? twice : skin.LoadImage(doubled.c_str(), scale / 2.0);
}

int ReadSkinLength(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    const int value = GetIntAttribute(attributes, name, -1);
    // An absent attribute and a written -1 read alike and stay -1; other negative values become 0,
    // so -5 is a length of 0 and not "left to the layout".
    return value == -1 ? -1 : std::clamp(value, 0, kMaxSkinLength);
}

// For example, 3 units at scale 1.5 are 4.5 pixels, rounded to 5.
int UnitsToPixels(int units, double scale) { return ImageSupport::BoundedLength(units * scale); }

Core::C2DSize SizeInSkinUnits(const Core::C2DSize& pixels, double scale)
{
    // The negated comparison rejects NaN along with zero and negative scales, which keeps the
    // divisions below from dividing by zero; infinity needs its own test.
    if (!(scale > 0) || !std::isfinite(scale))
        return Core::C2DSize(0, 0);
    // Each axis is rounded separately: 101 x 40 pixels at scale 2 give 51 x 20 units.
    return Core::C2DSize(ImageSupport::BoundedLength(pixels.width / scale), ImageSupport::BoundedLength(pixels.height / scale));
}

} // namespace Corvel::AppEngine
