#pragma once

// What the plots share: display positions made safe to draw, the extra pixels of a zoomed axis,
// and premultiplied pixels written into the plots' 32-bit images.

#include "graphics/Bitmap.h"
#include "graphics/PixelAccess.h"

#include <cstdint>

namespace Corvel::DataModel::GUIWidgets {

// +infinity draws above the top (2), -infinity and NaN below the bottom (-1). Finite positions far
// outside the plot are held within +-kMaxPlotPosition, so that no coordinate leaves the range the
// drawing surface computes in exactly; inside the widget nothing changes.
inline constexpr double kMaxPlotPosition = 100.0;
double SanitisePosition(double position);

// How many pixels a zoomed axis exceeds its widget's length by.
inline double ExtraPixels(double zoom, int length)
{
    return (zoom - 1.0) * length;
}

// A line width the drawing surface takes: NaN, infinite and negative widths (from a skin) draw
// nothing; widths are held within a bitmap's largest side.
double DrawableLineWidth(double width);

// A sample count from a float product (trunc toward zero); 0 for NaN, negatives and counts above
// limit are held at limit.
int BoundedCount(double count, int limit);

// Alpha of an opacity, as the plots store it in their pixels.
std::uint8_t OpacityAlpha(double opacity);

// The 32-bit pixel of a colour with alpha, premultiplied as the drawing surface stores it.
std::uint32_t PremultipliedPixel(const Graphics::CRGBColor& color, std::uint8_t alpha);

// Direct writes into a 32-bit bitmap's rows, told to the drawing surface when done.
class CPixelRows {
public:
    explicit CPixelRows(Graphics::IBitmap& bitmap);
    ~CPixelRows();
    CPixelRows(const CPixelRows&) = delete;
    CPixelRows& operator=(const CPixelRows&) = delete;

    bool IsValid() const { return m_bits != nullptr; }
    // The caller keeps x and y inside the bitmap.
    void Set(int x, int y, std::uint32_t pixel)
    {
        reinterpret_cast<std::uint32_t*>(m_bits + static_cast<std::size_t>(y) * m_stride)[x] = pixel;
    }
    std::uint32_t Get(int x, int y) const
    {
        return reinterpret_cast<const std::uint32_t*>(m_bits + static_cast<std::size_t>(y) * m_stride)[x];
    }

private:
    Graphics::IBitmap& m_bitmap;
    unsigned char* m_bits = nullptr;
    std::size_t m_stride = 0;
};

} // namespace Corvel::DataModel::GUIWidgets
