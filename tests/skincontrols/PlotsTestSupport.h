#pragma once

// Plots drawn headless on white into a bitmap of their own size, pixels read back as colours, and
// the unit-range curves and surfaces the plot tests draw.

#include "datamodel/values/CaptureObjects.h"
#include "graphics/GraphicsTestSupport.h"
#include "graphics/Graphics2D.h"
#include "core/events/Command.h"

#include <memory>

namespace CorvelTest {

using namespace Corvel;

// The graphics drawn over white (or over transparent black) at its size; saved as a snapshot.
inline std::unique_ptr<Graphics::CDIBBitmap> RenderPlot(Graphics::I2DGraphics& graphics, const char* snapshot,
                                                        bool onWhite = true)
{
    const Core::C2DSize size = graphics.GetSize();
    auto bitmap = std::make_unique<Graphics::CDIBBitmap>(
        Core::C2DSize(std::max(size.width, 1), std::max(size.height, 1)), 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(bitmap->CreateDrawSurface());
    if (onWhite) {
        surface->GetSource().SetRGB(1, 1, 1);
        surface->Paint();
    }
    graphics.Draw(*surface);
    surface->Flush();
    Snapshot(*bitmap, snapshot);
    return bitmap;
}

// Red, green and blue of an opaque pixel (as stored: premultiplied).
inline CStoredPixel Rgb(int r, int g, int b)
{
    return {255, r, g, b};
}

// A pixel of a black line drawn on white (anti-aliased edges included).
inline bool IsDark(const Graphics::IBitmap& bitmap, int x, int y)
{
    return StoredPixel(bitmap, x, y).red < 192;
}

// A curve or surface value over 0..1 on every axis.
inline void MakeUnitAxes(DataModel::Objects::CCaptureCurve& curve)
{
    curve.GetWritableInfo().GetWritableXInfo().SetMax(1);
    curve.GetWritableInfo().GetWritableYInfo().SetMax(1);
}

inline void MakeUnitAxes(DataModel::Objects::CCaptureSurface& surface)
{
    surface.GetWritableInfo().GetWritableXInfo().SetMax(1);
    surface.GetWritableInfo().GetWritableYInfo().SetMax(1);
    surface.GetWritableInfo().GetWritableZInfo().SetMax(1);
}

// Counts the invalidations a graphics asks for.
class CInvalidateWatch {
public:
    explicit CInvalidateWatch(Graphics::I2DGraphics& graphics) : m_provider(graphics.GetInvalidateEventProvider())
    {
        m_provider.AddListener(&m_command);
    }
    ~CInvalidateWatch() { m_provider.RemoveListener(&m_command); }
    CInvalidateWatch(const CInvalidateWatch&) = delete;
    CInvalidateWatch& operator=(const CInvalidateWatch&) = delete;
    int Count() const { return m_count; }

private:
    void Hit(const Core::C2DRectangle&) { ++m_count; }

    Core::TIArgEventProvider<const Core::C2DRectangle&>& m_provider;
    Core::TArgCommand<CInvalidateWatch, const Core::C2DRectangle&> m_command{this, &CInvalidateWatch::Hit};
    int m_count = 0;
};

} // namespace CorvelTest
