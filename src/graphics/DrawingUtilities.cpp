/*
 * Draws figures, bitmaps and text through an IDrawSurface, and builds new bitmaps by masking,
 * alpha extraction and scaling. Image calls funnel down to DrawBitmapPartWithAlpha, which draws
 * unscaled, while DrawBitmap handles stretching. DrawText and GetTextBoxSize are two halves of one
 * calculation: the second turns a text size into a rotated bounding box, and the first solves that
 * box back into the unrotated text area. The mask and alpha functions work on raw pixel bytes, so
 * they must keep cairo informed around direct access. Measuring without a surface shares one
 * hidden surface, which is only used under its lock.
 */
#include "graphics/DrawingUtilities.h"

#include "core/threads/CriticalSection.h"
#include "graphics/Bitmap.h"
#include "graphics/DeviceBridge.h"
#include "graphics/Font.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace Corvel::Graphics {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Truncation toward zero into 32 bits; INT32_MIN outside.
std::int32_t ClipCoordinate(double value, bool roundUp)
{
    const double v = roundUp ? std::ceil(value) : std::trunc(value);
    // The comparison is written positively and then negated so that NaN, which fails both tests,
    // also takes this exit. Casting NaN or an out-of-range double to an integer would be undefined
    // behaviour.
    if (!(v >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
          v <= static_cast<double>(std::numeric_limits<std::int32_t>::max())))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Member order matters: the surface is created from the bitmap, so the bitmap has to be
// constructed first and is destroyed last. Two by two pixels suffice because text is only measured
// here, not drawn.
struct CMeasuringSurface {
    CDIBBitmap bitmap{C2DSize(2, 2), 32};
    std::unique_ptr<IDrawSurface> surface{bitmap.CreateDrawSurface()};
    System::CCriticalSection lock;
};

CMeasuringSurface& MeasuringSurface()
{
    // A function-local static is built on first use, and the language makes that construction
    // happen once even when several threads arrive together. Later use of the surface still needs
    // the lock member.
    static CMeasuringSurface measuring;
    return measuring;
}

// A 32-bit bitmap with pixels of the image's size: the image itself when it is one, else a copy
// drawn into `copy`.
const IBitmap* As32BitPixels(const IBitmap& image, const C2DSize& size, std::unique_ptr<CDIBBitmap>& copy)
{
    // The returned pointer is borrowed, either from the image or from `copy`, so both must outlive
    // its use.
    if (image.GetBitsPerPixel() == 32 && image.GetBits() != nullptr)
        return &image;
    copy = std::make_unique<CDIBBitmap>(size, 32);
    DrawImageInto(image, *copy, C2DPoint(0, 0));
    return copy.get();
}

} // namespace

void FillRectangle(IDrawSurface& surface, const C2DRectangle& r)
{
    surface.GetPath().Clear();
    surface.GetPath().Rectangle(r.origin.x, r.origin.y, r.size.width, r.size.height);
    surface.FillPath();
}

void StrokeRectangle(IDrawSurface& surface, const C2DRectangle& r)
{
    if (r.size.width < 1 || r.size.height < 1)
        return;
    surface.GetPath().Clear();
    // A stroke straddles its path, so the path runs through pixel centres. With x = 10 and width 5
    // it goes from 10.5 to 14.5, and a one-pixel line covers exactly pixels 10 and 14 at the two
    // sides.
    surface.GetPath().Rectangle(r.origin.x + 0.5, r.origin.y + 0.5, r.size.width - 1.0, r.size.height - 1.0);
    surface.StrokePath();
}

void ClipToRectangle(IDrawSurface& surface, const C2DRectangle& r)
{
    surface.GetPath().Clear();
    surface.GetPath().Rectangle(r.origin.x, r.origin.y, r.size.width, r.size.height);
    // There is no SaveState here: a caller that wants the clip to end must save the state before
    // and restore it afterwards.
    surface.ClipWithPath();
}

bool IsClipEmpty(IDrawSurface& surface)
{
    const C2DDoubleRectangle extents = surface.GetClipping().GetClipExtents();
    return !(extents.width != 0.0 && extents.height != 0.0);
}

C2DRectangle GetClipBounds(IDrawSurface& surface)
{
    const C2DDoubleRectangle e = surface.GetClipping().GetClipExtents();
    // Each value is rounded on its own: x = 10.7 with width 5.2 gives 10 and 6.
    return {ClipCoordinate(e.x, false), ClipCoordinate(e.y, false), ClipCoordinate(e.width, true),
            ClipCoordinate(e.height, true)};
}

void SetSourceColor(IDrawSurface& surface, const std::uint8_t rgb[3], double opacity)
{
    const float scale = 1.0f / 255.0f;
    const double r = rgb[0] * scale;
    const double g = rgb[1] * scale;
    const double b = rgb[2] * scale;
    // An opacity of one or more takes the opaque call; anything lower is passed on as it is,
    // without a lower bound.
    if (opacity >= 1.0)
        surface.GetSource().SetRGB(r, g, b);
    else
        surface.GetSource().SetRGBA(r, g, b, opacity);
}

void DrawLine(IDrawSurface& surface, const C2DDoublePoint& from, const C2DDoublePoint& to)
{
    surface.GetPath().Clear();
    surface.GetPath().MoveTo(from.x, from.y);
    surface.GetPath().LineTo(to.x, to.y);
    surface.StrokePath();
}

void DrawPixelLine(IDrawSurface& surface, const C2DPoint& from, const C2DPoint& to)
{
    surface.GetPath().Clear();
    // A horizontal line starts at the left edge of its first pixel, other lines at the centre.
    // From (2, 5) to (6, 5) the path runs from (2, 5.5) to (6.5, 5.5); from (3, 1) to (3, 4) it
    // runs from (3.5, 1.5) to (3.5, 4.5).
    if (from.y == to.y)
        surface.GetPath().MoveTo(from.x, from.y + 0.5);
    else
        surface.GetPath().MoveTo(from.x + 0.5, from.y + 0.5);
    surface.GetPath().LineTo(to.x + 0.5, to.y + 0.5);
    surface.StrokePath();
}

void DrawBitmap(IDrawSurface& surface, const IBitmap& bitmap, const C2DRectangle& source, const C2DRectangle& destination,
                PatternFilter filter, double opacity)
{
    // The scale below divides by the source size, so an empty source has to leave first.
    if (source.size.width == 0 || source.size.height == 0)
        return;
    surface.SaveState();
    // Translate comes before Scale, so the offset stays in destination units while everything
    // after it is in source units. A source 10 wide drawn 30 wide gets a scale of 3, and the
    // 10-unit clip path covers 30 units on the surface.
    surface.GetTransform().Translate(destination.origin.x, destination.origin.y);
    surface.GetTransform().Scale(static_cast<double>(destination.size.width) / source.size.width,
                                 static_cast<double>(destination.size.height) / source.size.height);
    surface.GetSource().SetBitmap(bitmap, source.origin.x, source.origin.y, kExtendPad, filter);
    surface.GetPath().Clear();
    surface.GetPath().Rectangle(0, 0, source.size.width, source.size.height);
    // Paint fills the whole clip, so this clip is what limits the drawing to the source part.
    // RestoreState removes it together with the transform and the source.
    surface.ClipWithPath();
    if (opacity == 1.0)
        surface.Paint();
    else
        surface.PaintWithAlpha(opacity);
    surface.RestoreState();
}

// Draws at the bitmap's own size. A negative alpha selects the plain Paint, while 0 to 255 is
// divided by 255, so 128 paints at about 0.502.
void DrawBitmapPartWithAlpha(IDrawSurface& surface, const IBitmap& bitmap, const C2DPoint& source,
                             const C2DPoint& destination, const C2DSize& size, int alpha)
{
    surface.SaveState();
    surface.GetTransform().Translate(destination.x, destination.y);
    surface.GetSource().SetBitmap(bitmap, source.x, source.y, kExtendNone, kFilterBilinear);
    surface.GetPath().Clear();
    surface.GetPath().Rectangle(0, 0, size.width, size.height);
    surface.ClipWithPath();
    if (alpha < 0)
        surface.Paint();
    else
        surface.PaintWithAlpha(alpha / 255.0);
    surface.RestoreState();
}

void DrawBitmapPart(IDrawSurface& surface, const IBitmap& bitmap, const C2DPoint& source, const C2DPoint& destination,
                    const C2DSize& size)
{
    // A negative alpha paints plainly.
    DrawBitmapPartWithAlpha(surface, bitmap, source, destination, size, -1);
}

void DrawImage(const IBitmap& image, IDrawSurface& surface, const C2DPoint& position, double opacity)
{
    if (opacity < 1.0) {
        // Rounds to the nearest of 256 levels: 0.5 gives 127.5 + 0.5 = 128.
        DrawImageWithAlpha(image, surface, position, static_cast<int>(opacity * 255.0 + 0.5));
        return;
    }
    DrawBitmapPart(surface, image, C2DPoint(0, 0), position, image.GetSize());
}

void DrawImageWithAlpha(const IBitmap& image, IDrawSurface& surface, const C2DPoint& position, int alpha)
{
    // The mask keeps the low byte, so the value can't be negative and can't select the plain Paint
    // below: -1 becomes 255 and 256 becomes 0.
    DrawBitmapPartWithAlpha(surface, image, C2DPoint(0, 0), position, image.GetSize(), alpha & 0xFF);
}

void DrawImageClipped(const IBitmap& image, IDrawSurface& surface, const C2DRectangle& source,
                      const C2DPoint& destination, double opacity)
{
    if (opacity < 1.0) {
        DrawImageClippedWithAlpha(image, surface, source, destination, static_cast<int>(opacity * 255.0 + 0.5));
        return;
    }
    // Only the source is cut; the destination isn't shifted to match. With an image 10 wide, a
    // source at x = -5 and width 20 becomes x = 0 and width 10, still drawn at the destination
    // itself.
    const C2DRectangle part = C2DRectangle::Intersection(source, C2DRectangle(C2DPoint(0, 0), image.GetSize()));
    DrawBitmapPart(surface, image, part.origin, destination, part.size);
}

void DrawImageClippedWithAlpha(const IBitmap& image, IDrawSurface& surface, const C2DRectangle& source,
                               const C2DPoint& destination, int alpha)
{
    const C2DRectangle part = C2DRectangle::Intersection(source, C2DRectangle(C2DPoint(0, 0), image.GetSize()));
    DrawBitmapPartWithAlpha(surface, image, part.origin, destination, part.size, alpha & 0xFF);
}

void DrawImageInto(const IBitmap& image, IBitmap& target, const C2DPoint& position)
{
    std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
    if (surface)
        DrawImage(image, *surface, position, 1.0);
}

CRGBColor GetPixelColor(const IBitmap& bitmap, const C2DPoint& p)
{
    const C2DSize size = bitmap.GetSize();
    if (p.x < 0 || p.y < 0 || p.x >= size.width || p.y >= size.height)
        return {};
    // The access object is created and destroyed on each call, so reading many pixels this way
    // pays for it every time.
    std::unique_ptr<IRGBPixelAccess> access(bitmap.CreatePixelAccess());
    return access ? access->GetPixel(p) : CRGBColor{};
}

// The caller owns the result, which is returned even when some pixels can't be reached. The
// image's own alpha byte isn't read: the mask alone decides the result's alpha.
ISharedBitmap* ApplyMask(const IBitmap& image, const IBitmap& mask)
{
    const C2DSize size = image.GetSize();
    auto* result = new CDIBBitmap(size, 32);
    std::unique_ptr<CDIBBitmap> imageCopy;
    std::unique_ptr<CDIBBitmap> maskCopy;
    const IBitmap* pixels = As32BitPixels(image, size, imageCopy);
    const IBitmap* maskPixels = As32BitPixels(mask, size, maskCopy);
    unsigned char* out = result->GetBits();
    const unsigned char* in = pixels->GetBits();
    const unsigned char* m = maskPixels->GetBits();
    if (out == nullptr || in == nullptr || m == nullptr)
        return result;
    const C2DSize maskSize = maskPixels->GetSize();
    // Rows may be padded and the three bitmaps may differ, so each one is walked with its own
    // stride.
    const int outStride = GetBitmapStride(result->GetHandle());
    const int inStride = GetBitmapStride(pixels->GetHandle());
    const int maskStride = GetBitmapStride(maskPixels->GetHandle());
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            unsigned char* o = out + static_cast<std::size_t>(y) * outStride + static_cast<std::size_t>(x) * 4;
            const unsigned char* i = in + static_cast<std::size_t>(y) * inStride + static_cast<std::size_t>(x) * 4;
            // A smaller mask leaves the rest transparent.
            if (x >= maskSize.width || y >= maskSize.height)
                continue;
            const unsigned char* k = m + static_cast<std::size_t>(y) * maskStride + static_cast<std::size_t>(x) * 4;
            // The weights 1, 2, 1 add up to 4, hence the shift by two, and white stays 255. Bytes
            // 40, 100, 200 give (40 + 200 + 200) >> 2 = 110.
            const unsigned d = (k[0] + 2u * k[1] + k[2]) >> 2;
            // Colours are scaled by the same value that becomes the alpha, as cairo's
            // premultiplied format requires: 200 at d = 110 gives 86.
            o[0] = static_cast<unsigned char>(i[0] * d / 255);
            o[1] = static_cast<unsigned char>(i[1] * d / 255);
            o[2] = static_cast<unsigned char>(i[2] * d / 255);
            o[3] = static_cast<unsigned char>(d);
        }
    }
    // The bytes were written behind cairo's back, so it must be told before it uses the surface
    // again.
    cairo_surface_mark_dirty(result->GetHandle());
    return result;
}

ISharedBitmap* ExtractAlpha(const IBitmap& image)
{
    const C2DSize size = image.GetSize();
    CDIBBitmap drawn(size, 32);
    // Drawing blends over what is there, so the bitmap starts cleared to leave only the image's
    // alpha.
    drawn.Clear();
    {
        // The inner scope destroys the drawing surface before the pixels are read.
        std::unique_ptr<IDrawSurface> surface(drawn.CreateDrawSurface());
        if (surface)
            DrawBitmapPartWithAlpha(*surface, image, C2DPoint(0, 0), C2DPoint(0, 0), size, 255);
    }
    auto* result = new CDIBBitmap(size, 8);
    const unsigned char* in = drawn.GetBits();
    unsigned char* out = result->GetBits();
    if (in == nullptr || out == nullptr)
        return result;
    // Completes any pending cairo drawing, without which the direct read below could see old
    // bytes.
    cairo_surface_flush(drawn.GetHandle());
    // Grey bitmaps hold one level byte per pixel: the level is the source's alpha.
    const int inStride = GetBitmapStride(drawn.GetHandle());
    const int outStride = GetBitmapStride(result->GetHandle());
    // Copies the fourth byte of each source pixel: x = 2 reads byte 2 * 4 + 3 = 11 of its row.
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            out[static_cast<std::size_t>(y) * outStride + x] =
                in[static_cast<std::size_t>(y) * inStride + static_cast<std::size_t>(x) * 4 + 3];
    cairo_surface_mark_dirty(result->GetHandle());
    return result;
}

ISharedBitmap* Rescale(const IBitmap& image, double factor)
{
    const C2DSize size = image.GetSize();
    const C2DSize scaled = BoundedBitmapSize(size.width * factor, size.height * factor);
    // A zero width is how BoundedBitmapSize reports a size it rejects. Otherwise 100 by 50 at
    // factor 1.5 becomes 150 by 75, and the whole image is stretched over it.
    if (scaled.width == 0)
        return nullptr;
    auto* result = new CDIBBitmap(scaled, image.GetBitsPerPixel());
    result->Clear();
    std::unique_ptr<IDrawSurface> surface(result->CreateDrawSurface());
    if (surface)
        DrawBitmap(*surface, image, C2DRectangle(C2DPoint(0, 0), size), C2DRectangle(C2DPoint(0, 0), scaled),
                   kFilterBilinear, 1.0);
    return result;
}

C2DDoubleRectangle MeasureText(const char* utf8, const IFont* font, IDrawSurface* surface)
{
    // Held through a pointer so that the lock is taken only for the shared surface, yet lasts
    // until the function returns, after the state has been restored.
    std::unique_ptr<System::CScopedLock> lock;
    if (surface == nullptr) {
        CMeasuringSurface& measuring = MeasuringSurface();
        lock = std::make_unique<System::CScopedLock>(measuring.lock);
        surface = measuring.surface.get();
        if (surface == nullptr)
            return {};
    }
    // Saving and restoring keeps the font set here from leaking into the caller's surface or into
    // the next measurement on the shared one.
    surface->SaveState();
    if (font != nullptr)
        surface->GetFont().SetFont(font);
    const C2DDoubleRectangle extents = surface->GetFont().GetTextExtents(utf8, kTextAsTypographicLine);
    surface->RestoreState();
    return extents;
}

namespace {

int RoundHalfAway(double v)
{
    return RoundToDevicePixel(v);
}

} // namespace

C2DSize GetTextBoxSize(const C2DDoublePoint& textSize, const CTextFormat& format)
{
    const int w = RoundHalfAway(textSize.x + 3.0);
    const int h = RoundHalfAway(textSize.y + 3.0);
    if (format.angle == 0.0)
        return {w, h};
    const float a = static_cast<float>(format.angle * kPi / 180.0);
    // Bounding box of a rotated rectangle. Text of 40 by 10 becomes 43 by 13 with the margin, and
    // at 90 degrees, where c is 0 and s is 1, the box is 13 by 43.
    const double c = std::fabs(std::cos(a));
    const double s = std::fabs(std::sin(a));
    return {static_cast<int>(c * w + s * h + 0.5), static_cast<int>(c * h + s * w + 0.5)};
}

void DrawText(IDrawSurface& surface, const char* utf8, const C2DRectangle& box, const CTextFormat& format,
              const C2DDoubleRectangle* extents)
{
    const char* text = utf8 ? utf8 : "";
    surface.SaveState();
    surface.GetTransform().Translate(box.origin.x, box.origin.y);
    double W = box.size.width;
    double H = box.size.height;
    if (format.angle != 0.0) {
        const double radians = format.angle * kPi / 180.0;
        const double c = std::fabs(std::cos(radians));
        const double s = std::fabs(std::sin(radians));
        double w = 0.0;
        double h = 0.0;
        // Solves W = c*w + s*h and H = c*h + s*w for the unrotated w and h, the reverse of
        // GetTextBoxSize. At 90 degrees a 13 by 43 box gives w = 43 and h = 13.
        if (std::fabs(c - s) >= 0.000001) {
            w = (c * W - s * H) / (c * c - s * s);
            h = (c * H - s * W) / (c * c - s * s);
        } else {
            // Near 45 degrees and its odd multiples c equals s and the divisor vanishes, so the
            // equations no longer fix both sides. The height is taken from the text, and H = c *
            // (w + h) then yields w.
            h = surface.GetFont().GetTextExtents(text, kTextAsTypographicLine).height;
            w = H / c - h;
        }
        // Adding 360 brings angles down to -360 into the range 0 to 360, so -90 is handled as 270.
        const double l = std::fmod(format.angle + 360.0, 360.0);
        C2DDoublePoint corner;
        // Picks the point of the box where the unrotated area's top-left corner lands. For the 13
        // by 43 box at 90 degrees it is (0, 43), from where the text runs upwards.
        if (l <= 90.0)
            corner = {0.0, s * w};
        else if (l <= 180.0)
            corner = {c * w, H};
        else if (l <= 270.0)
            corner = {W, H - s * w};
        else
            corner = {W - c * w, 0.0};
        surface.GetTransform().Translate(corner.x, corner.y);
        // The sign flips because positive angles turn clockwise when y grows downwards, while the
        // format counts counter-clockwise.
        surface.GetTransform().Rotate(-format.angle);
        W = w;
        H = h;
    }
    const C2DDoubleRectangle e = extents ? *extents : surface.GetFont().GetTextExtents(text, kTextAsTypographicLine);
    double horizontal = 0.0;
    // Text wider than the area gets a negative offset: 40 in 30 starts at -5 and sticks out
    // equally on both sides, as nothing clips it here.
    if (format.horizontalAlignment == kTextAlignCenter)
        horizontal = (W - e.width) / 2.0;
    else if (format.horizontalAlignment == kTextAlignRight)
        horizontal = W - e.width;
    const double vertical = format.verticalAlignment == kTextAlignBottom ? H - e.height : (H - e.height) / 2.0;
    surface.GetPath().Clear();
    // Text is placed by its baseline origin, not by its box corner. With an ascent of 10, e.y is
    // -10, so a box top at 4 puts the baseline at 14.
    surface.GetPath().MoveTo(horizontal - e.x, vertical - e.y);
    surface.WriteText(text);
    surface.RestoreState();
}

} // namespace Corvel::Graphics
