#pragma once

// Figures, bitmaps and text drawn through an IDrawSurface. The figure functions leave what they set
// (clip, source) for what follows; the bitmap, image and text functions save and restore the state.
// Every function starts a new path.

#include "core/Geometry.h"
#include "graphics/DrawSurface.h"
#include "graphics/PixelAccess.h"

#include <cstdint>

namespace Corvel::Graphics {

using Core::C2DPoint;
using Core::C2DRectangle;
using Core::C2DSize;

class IBitmap;
class IFont;
class ISharedBitmap;

enum : int { kTextAlignTop = 0, kTextAlignMiddle = 1, kTextAlignBottom = 2 };
enum : int { kTextAlignLeft = 0, kTextAlignCenter = 1, kTextAlignRight = 2 };

struct CTextFormat {
    std::uint32_t flags = 0; // bit 0 single line, bit 1 word break (for the text widgets)
    std::int32_t verticalAlignment = kTextAlignTop;
    std::int32_t horizontalAlignment = kTextAlignLeft;
    double angle = 0.0; // degrees, counter-clockwise on screen
};

void FillRectangle(IDrawSurface& surface, const C2DRectangle& r);
// The border pixels exactly, with a one-pixel line; nothing below one pixel wide or high.
void StrokeRectangle(IDrawSurface& surface, const C2DRectangle& r);
void ClipToRectangle(IDrawSurface& surface, const C2DRectangle& r);
bool IsClipEmpty(IDrawSurface& surface);
// Origin truncated, extent rounded up; a value outside 32 bits gives INT32_MIN.
C2DRectangle GetClipBounds(IDrawSurface& surface);
// rgb: red, green, blue bytes.
void SetSourceColor(IDrawSurface& surface, const std::uint8_t rgb[3], double opacity);
void DrawLine(IDrawSurface& surface, const C2DDoublePoint& from, const C2DDoublePoint& to);
// A line through the centres of whole pixels.
void DrawPixelLine(IDrawSurface& surface, const C2DPoint& from, const C2DPoint& to);

// The source part stretched over the destination, edges padded.
void DrawBitmap(IDrawSurface& surface, const IBitmap& bitmap, const C2DRectangle& source, const C2DRectangle& destination,
                PatternFilter filter, double opacity);
void DrawBitmapPart(IDrawSurface& surface, const IBitmap& bitmap, const C2DPoint& source, const C2DPoint& destination,
                    const C2DSize& size);
void DrawBitmapPartWithAlpha(IDrawSurface& surface, const IBitmap& bitmap, const C2DPoint& source,
                             const C2DPoint& destination, const C2DSize& size, int alpha);
void DrawImage(const IBitmap& image, IDrawSurface& surface, const C2DPoint& position, double opacity);
void DrawImageWithAlpha(const IBitmap& image, IDrawSurface& surface, const C2DPoint& position, int alpha);
// The part of source inside the image, drawn at destination.
void DrawImageClipped(const IBitmap& image, IDrawSurface& surface, const C2DRectangle& source,
                      const C2DPoint& destination, double opacity);
void DrawImageClippedWithAlpha(const IBitmap& image, IDrawSurface& surface, const C2DRectangle& source,
                               const C2DPoint& destination, int alpha);
void DrawImageInto(const IBitmap& image, IBitmap& target, const C2DPoint& position);
// Red, green, blue of a pixel; black outside the bitmap or without pixel access.
CRGBColor GetPixelColor(const IBitmap& bitmap, const C2DPoint& p);

// New 32-bit bitmaps for the caller: the image premultiplied by the mask's brightness; the image's
// alpha as an opaque grey (8 bits); the image scaled by factor (null for a size out of bounds).
ISharedBitmap* ApplyMask(const IBitmap& image, const IBitmap& mask);
ISharedBitmap* ExtractAlpha(const IBitmap& image);
ISharedBitmap* Rescale(const IBitmap& image, double factor);

// The typographic box of the text (from min(0, x bearing) to the advance, from minus the ascent
// over ascent plus descent) with font, or the surface's font. Without a surface the process-wide
// measuring surface is used under its lock, from any thread.
C2DDoubleRectangle MeasureText(const char* utf8, const IFont* font, IDrawSurface* surface);
// The box a text of textSize needs, three pixels of room included, rotated by the format's angle.
C2DSize GetTextBoxSize(const C2DDoublePoint& textSize, const CTextFormat& format);
// The text aligned in box (rotated about it), with the surface's current font and source; extents
// may be given when known (typographic extents).
void DrawText(IDrawSurface& surface, const char* utf8, const C2DRectangle& box, const CTextFormat& format,
              const C2DDoubleRectangle* extents);

} // namespace Corvel::Graphics
