#pragma once

// A window for tests of the control kit: a top-level window holding a host widget painted in the
// theme's window colour, with helpers to click, type, read pixels and write snapshots.

#include "graphics/ImageDrawers.h"
#include "gui/ControlTheme.h"
#include "gui/NativeWidget.h"
#include "gui/WindowTestSupport.h"

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace CorvelTest {

class CControlHost : public Corvel::GUI::CWidget {
public:
    CControlHost() : m_background(kColor, true) {}
    Corvel::Graphics::I2DGraphics* GetGraphics() override { return &m_background; }

private:
    static constexpr std::uint8_t kColor[3] = {Corvel::GUI::ControlTheme::kWindowBackground.r,
                                               Corvel::GUI::ControlTheme::kWindowBackground.g,
                                               Corvel::GUI::ControlTheme::kWindowBackground.b};
    Corvel::Graphics::CColorDrawer m_background;
};

struct CControlWindow {
    explicit CControlWindow(int width = 320, int height = 200)
    {
        namespace W = Corvel::GUI::Windows;
        top = NewTopLevelWindow(width, height);
        host = std::make_unique<CControlHost>();
        host->SetSize(Corvel::Core::C2DSize(width, height));
        host->CreateInWidget(*Corvel::GUI::CWidgetAdapter::FromHandle(top));
        W::ProcessMessages();
    }
    ~CControlWindow()
    {
        host.reset();
        Corvel::GUI::Windows::DestroyWindow(top);
    }
    // Position in the top-level window's client coordinates.
    void Click(int x, int y)
    {
        namespace W = Corvel::GUI::Windows;
        namespace M = Corvel::Platform::Messages;
        W::InjectMouse(top, M::kLButtonDown, Corvel::Core::C2DPoint(x, y), Corvel::Platform::MouseFlags::kLeftButton);
        W::InjectMouse(top, M::kLButtonUp, Corvel::Core::C2DPoint(x, y));
        W::ProcessMessages();
    }
    static void Type(const char* text)
    {
        for (const char* c = text; *c != '\0'; ++c)
            Corvel::GUI::Windows::InjectKey(Corvel::Platform::Messages::kChar, static_cast<unsigned char>(*c));
        Corvel::GUI::Windows::ProcessMessages();
    }
    static void Key(unsigned message, unsigned key)
    {
        Corvel::GUI::Windows::InjectKey(message, key);
        Corvel::GUI::Windows::ProcessMessages();
    }
    // Red, green, blue bytes of a pixel of the back buffer (0xRRGGBB).
    std::uint32_t Pixel(int x, int y)
    {
        Corvel::GUI::Windows::ProcessMessages();
        cairo_surface_t* buffer = Corvel::GUI::Windows::GetBackBuffer(top);
        cairo_surface_flush(buffer);
        const unsigned char* row = cairo_image_surface_get_data(buffer) + y * cairo_image_surface_get_stride(buffer);
        std::uint32_t pixel;
        std::memcpy(&pixel, row + x * 4, 4);
        return pixel & 0xFFFFFFu;
    }
    // Rows [first, last] of the rectangle holding pixels darker than the threshold (-1 when none).
    std::pair<int, int> DarkRows(int x, int y, int width, int height, int threshold = 128)
    {
        int first = -1, last = -1;
        for (int row = y; row < y + height; ++row)
            for (int column = x; column < x + width; ++column) {
                const std::uint32_t p = Pixel(column, row);
                const int luminance = (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
                if (luminance < threshold) {
                    if (first < 0)
                        first = row;
                    last = row;
                    break;
                }
            }
        return {first, last};
    }
    void Snapshot(const char* name)
    {
        Corvel::GUI::Windows::ProcessMessages();
        const char* folder = std::getenv("CORVEL_TEST_SNAPSHOTS");
        if (folder != nullptr && *folder != '\0')
            Corvel::GUI::Windows::WriteSnapshot(top, (std::string(folder) + "/" + name + ".png").c_str());
    }

    Corvel::Platform::WindowHandle top = nullptr;
    std::unique_ptr<CControlHost> host;
};

inline std::uint32_t Rgb(const Corvel::GUI::ControlTheme::CColor& c) { return (c.r << 16) | (c.g << 8) | c.b; }

} // namespace CorvelTest
