#pragma once

// Pictures made in code for the button, meter and slider tests, and a mouse event with a button
// held (the window's own events say so, the plain test events do not).

#include "SkinControlsTestSupport.h"
#include "graphics/Bitmap.h"
#include "graphics/DrawingUtilities.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace SkinTest {

struct CRGB {
    std::uint8_t rgb[3];
};

inline constexpr CRGB kRed{{255, 0, 0}};
inline constexpr CRGB kYellow{{255, 255, 0}};
inline constexpr CRGB kGreen{{0, 255, 0}};
inline constexpr CRGB kCyan{{0, 255, 255}};
inline constexpr CRGB kBlue{{0, 0, 255}};
inline constexpr CRGB kGrey{{128, 128, 128}};

// Frames of width x height, one colour each, stacked from the top (or side by side).
inline std::unique_ptr<Graphics::CDIBBitmap> Strip(int width, int height, std::initializer_list<CRGB> colours,
                                                   bool vertical = true)
{
    const int count = static_cast<int>(colours.size());
    auto image = std::make_unique<Graphics::CDIBBitmap>(
        vertical ? Core::C2DSize(width, height * count) : Core::C2DSize(width * count, height), 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(image->CreateDrawSurface());
    int i = 0;
    for (const CRGB& colour : colours) {
        Graphics::SetSourceColor(*surface, colour.rgb, 1.0);
        Graphics::FillRectangle(*surface, vertical ? Core::C2DRectangle(0, height * i, width, height)
                                                   : Core::C2DRectangle(width * i, 0, width, height));
        ++i;
    }
    surface->Flush();
    return image;
}

inline std::unique_ptr<Graphics::CDIBBitmap> Solid(int width, int height, const CRGB& colour)
{
    return Strip(width, height, {colour});
}

// A mouse event of the left button held down.
class CHeldMouse : public CMouse {
public:
    using CMouse::CMouse;
    bool IsButtonDown(int button) const override { return button == GUI::kLeftButton; }
    bool IsAnyButtonDown() const override { return true; }
};

} // namespace SkinTest

#include "core/events/Command.h"
#include "core/Geometry.h"

namespace SkinTest {

// Records the areas a graphics asks to have repainted, while it lives.
class CInvalidations {
public:
    explicit CInvalidations(Graphics::I2DGraphics& graphics) : m_graphics(graphics)
    {
        m_graphics.GetInvalidateEventProvider().AddListener(m_listener);
    }
    ~CInvalidations() { m_graphics.GetInvalidateEventProvider().RemoveListener(&m_listener); }
    CInvalidations(const CInvalidations&) = delete;
    CInvalidations& operator=(const CInvalidations&) = delete;

    std::vector<Core::C2DRectangle> areas;

private:
    void Add(const Core::C2DRectangle& area) { areas.push_back(area); }

    Graphics::I2DGraphics& m_graphics;
    Core::TArgCommand<CInvalidations, const Core::C2DRectangle&> m_listener{this, &CInvalidations::Add};
};

} // namespace SkinTest
