/*
 * Shows one image over a widget's area: tiled, stretched or placed once at the top left. The image
 * sits in place 0 of a one-place catalog, which also answers hit tests for the tiled and plain
 * modes. Stretching goes through a cached bitmap of the widget's size. Setting an image marks that
 * cache dirty, and the next stretched draw or hit test rebuilds it.
 */
#include "graphics/ImageGraphics.h"

#include "graphics/DrawingUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace Corvel::Graphics {

CImageGraphics::CImageGraphics() : m_catalog(1), m_stretchCache(C2DSize(0, 0), 32)
{
    // The element takes its own share, so this local may go out of scope. Place 0 holds an element
    // from the start.
    const CSharedBitmap empty;
    m_catalog.SetAlphaImage(0, empty, nullptr, 255);
}

void CImageGraphics::SetImage(const ISharedBitmap& image, const ISharedBitmap* mask)
{
    m_catalog.SetImage(0, image, mask);
    m_cacheDirty = true;
}

void CImageGraphics::SetAlphaImage(const ISharedBitmap& image, const ISharedBitmap* mask, int opacity)
{
    m_catalog.SetAlphaImage(0, image, mask, opacity);
    m_cacheDirty = true;
}

void CImageGraphics::SetDrawMode(int mode)
{
    if (mode == m_drawMode)
        return;
    m_drawMode = mode;
    Invalidate();
}

bool CImageGraphics::SetOpacity(double opacity)
{
    m_opacity = opacity;
    return true;
}

void CImageGraphics::UpdateStretchCache()
{
    const C2DSize size = GetSize();
    // A size change is noticed here, on the next use of the cache, not when SetSize is called.
    if (m_stretchCache.GetSize() != size) {
        m_stretchCache.SetSize(size);
        m_cacheDirty = true;
    }
    if (!m_cacheDirty)
        return;
    // Reset before the early returns, so an image without area is not tried again until the image
    // or the size changes.
    m_cacheDirty = false;
    m_stretchCache.Clear();
    const ISharedBitmap* image = m_catalog.GetImage(0);
    const C2DSize imageSize = GetImageSize();
    if (image == nullptr || imageSize.width <= 0 || imageSize.height <= 0)
        return;
    const std::unique_ptr<IDrawSurface> surface(m_stretchCache.CreateDrawSurface());
    if (surface == nullptr)
        return;
    // Stretched at full opacity. The widget's opacity is applied when the cache is drawn, so
    // changing it needs no rebuild.
    DrawBitmap(*surface, *image, C2DRectangle(0, 0, imageSize.width, imageSize.height),
               C2DRectangle(0, 0, size.width, size.height), kFilterBilinear, 1.0);
    surface->Flush();
}

void CImageGraphics::Draw(IDrawSurface& surface)
{
    const C2DSize size = GetSize();
    switch (m_drawMode) {
    case kDrawRepeat: {
        const C2DSize tile = GetImageSize();
        if (tile.width <= 0 || tile.height <= 0)
            return;
        // Only the tiles that meet the clip are drawn: a large area of small tiles costs what shows.
        const C2DDoubleRectangle clip = surface.GetClipping().GetClipExtents();
        // Rounds the clip start down to a tile boundary: 70 with tiles of 32 gives 64. Negative or
        // non-finite starts give 0, and the 4e9 cap keeps the cast in range.
        const auto firstTile = [](double from, int length) {
            return std::isfinite(from) && from > 0 ? static_cast<std::int64_t>(std::min(from, 4e9)) / length * length : 0;
        };
        // Rounds the clip end up and limits it to the widget: 100.2 becomes 101 if the widget is
        // that large. A non-finite end means the whole size.
        const auto clipEnd = [](double from, double length, int size) {
            const double end = from + length;
            return std::isfinite(end) ? static_cast<std::int64_t>(std::clamp(std::ceil(end), 0.0, static_cast<double>(size)))
                                      : std::int64_t{size};
        };
        const std::int64_t endY = clipEnd(clip.y, clip.height, size.height);
        const std::int64_t endX = clipEnd(clip.x, clip.width, size.width);
        // The 64-bit counters cannot overflow when a tile is added close to the largest int.
        for (std::int64_t y = firstTile(clip.y, tile.height); y < endY; y += tile.height) {
            // The last row is cut to what remains: height 100 with tiles of 32 leaves 4 at y = 96.
            const int height = static_cast<int>(std::min<std::int64_t>(tile.height, size.height - y));
            for (std::int64_t x = firstTile(clip.x, tile.width); x < endX; x += tile.width) {
                const int width = static_cast<int>(std::min<std::int64_t>(tile.width, size.width - x));
                m_catalog.DrawClipped(0, surface, C2DRectangle(0, 0, width, height),
                                      C2DPoint(static_cast<int>(x), static_cast<int>(y)), m_opacity);
            }
        }
        return;
    }
    case kDrawStretch:
        UpdateStretchCache();
        if (m_stretchCache.GetHandle() == nullptr)
            return;
        // An opaque image at full opacity takes the plain path. Otherwise opacity becomes a
        // rounded byte: 0.5 gives 128.
        if (IsTransparent() || m_opacity < 1.0)
            DrawBitmapPartWithAlpha(surface, m_stretchCache, C2DPoint(0, 0), C2DPoint(0, 0), size,
                                    static_cast<int>(std::lround(std::clamp(m_opacity, 0.0, 1.0) * 255.0)));
        else
            DrawBitmapPart(surface, m_stretchCache, C2DPoint(0, 0), C2DPoint(0, 0), size);
        return;
    default:
        m_catalog.DrawClipped(0, surface, C2DRectangle(0, 0, size.width, size.height), C2DPoint(0, 0), m_opacity);
        return;
    }
}

bool CImageGraphics::HitTest(const C2DPoint& point)
{
    switch (m_drawMode) {
    case kDrawRepeat: {
        const C2DSize tile = GetImageSize();
        if (tile.width <= 0 || tile.height <= 0)
            return false;
        // Folds the point back into the first tile: x = 70 with tiles 32 wide tests x = 6.
        return m_catalog.HitTest(0, C2DPoint(point.x % tile.width, point.y % tile.height), 0.2f, C2DPoint(0, 0));
    }
    case kDrawStretch:
        UpdateStretchCache();
        // The mask is not consulted in this mode; each point counts as a hit.
        return true;
    default:
        return m_catalog.HitTest(0, point, 0.2f, C2DPoint(0, 0));
    }
}

} // namespace Corvel::Graphics
