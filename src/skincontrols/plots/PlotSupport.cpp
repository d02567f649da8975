/*
 * Turns raw numbers into values that can be drawn: NaN and out-of-range positions, widths, counts
 * and opacities get a defined result, before any cast to an integer. CPixelRows brackets direct
 * pixel writes, flushing the cairo surface when constructed and marking it dirty when destroyed.
 */
#include "skincontrols/plots/PlotSupport.h"

#include "graphics/DeviceBridge.h"

#include <cmath>

namespace Corvel::DataModel::GUIWidgets {

double SanitisePosition(double position)
{
    if (std::isnan(position))
        return -1.0;
    if (std::isinf(position))
        return position > 0 ? 2.0 : -1.0;
    return std::fmax(-kMaxPlotPosition, std::fmin(kMaxPlotPosition, position));
}

double DrawableLineWidth(double width)
{
    if (!(width > 0.0))
        return 0.0;
    return std::fmin(width, static_cast<double>(Graphics::kMaxBitmapDimension));
}

int BoundedCount(double count, int limit)
{
    // Written as a negation so that NaN, which fails every comparison, also ends here instead of
    // reaching the cast.
    if (!(count > 0.0))
        return 0;
    if (count >= static_cast<double>(limit))
        return limit;
    return static_cast<int>(count);
}

std::uint8_t OpacityAlpha(double opacity)
{
    if (!(opacity > 0.0))
        return 0;
    if (opacity >= 1.0)
        return 255;
    // Adding 0.5 rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128.
    return static_cast<std::uint8_t>(opacity * 255.0 + 0.5);
}

std::uint32_t PremultipliedPixel(const Graphics::CRGBColor& color, std::uint8_t alpha)
{
    // Rounded division by 255, as cairo premultiplies.
    const auto scale = [alpha](std::uint8_t component) -> std::uint32_t {
        const unsigned t = static_cast<unsigned>(component) * alpha + 128;
        return (t + (t >> 8)) >> 8;
    };
    return (static_cast<std::uint32_t>(alpha) << 24) | (scale(color.red) << 16) | (scale(color.green) << 8) |
           scale(color.blue);
}

CPixelRows::CPixelRows(Graphics::IBitmap& bitmap) : m_bitmap(bitmap)
{
    // Any other bitmap leaves m_bits null, so IsValid() is false and the destructor does nothing.
    if (bitmap.GetBitsPerPixel() != 32 || bitmap.GetHandle() == nullptr)
        return;
    cairo_surface_flush(bitmap.GetHandle());
    m_bits = bitmap.GetBits();
    m_stride = static_cast<std::size_t>(Graphics::GetBitmapStride(bitmap.GetHandle()));
}

CPixelRows::~CPixelRows()
{
    if (m_bits != nullptr)
        cairo_surface_mark_dirty(m_bitmap.GetHandle());
}

} // namespace Corvel::DataModel::GUIWidgets
