#pragma once

// A window for tests of the control kit: a top-level window holding a host widget painted in the
// theme's window colour, with helpers to click, type, read pixels and write snapshots; and a log of
// the gestures and values a bound object sees.

#include "graphics/ImageDrawers.h"
#include "gui/controls/ControlKit.h"
#include "gui/controls/ControlTheme.h"
#include "gui/widgets/NativeWidget.h"
#include "gui/WindowTestSupport.h"

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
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

// Logs what a capture object (a parameter, a string) sees: "begin", "end" and "set <value>", the
// object's name after the word when one is given ("begin Cutoff", "set Cutoff 5"). Listens from
// Listen (after the object is set up, so that its set-up is not logged) until it is destroyed.
template <class TObject>
class TGestureLog {
public:
    TGestureLog(std::vector<std::string>& log, std::function<std::string()> value, std::string name = {})
        : m_begin([&log, name] { log.push_back(Entry("begin", name)); }),
          m_end([&log, name] { log.push_back(Entry("end", name)); }),
          m_set([&log, name, value = std::move(value)] { log.push_back(Entry("set", name) + " " + value()); })
    {
    }
    ~TGestureLog() { Stop(); }
    TGestureLog(const TGestureLog&) = delete;
    TGestureLog& operator=(const TGestureLog&) = delete;

    void Listen(TObject& object)
    {
        Stop();
        m_object = &object;
        object.GetBeginCaptureEventProvider().AddListener(&m_begin);
        object.GetEndCaptureEventProvider().AddListener(&m_end);
        object.GetValueChangedEventProvider().AddListener(&m_set);
    }
    void Stop()
    {
        if (m_object == nullptr)
            return;
        m_object->GetBeginCaptureEventProvider().RemoveListener(&m_begin);
        m_object->GetEndCaptureEventProvider().RemoveListener(&m_end);
        m_object->GetValueChangedEventProvider().RemoveListener(&m_set);
        m_object = nullptr;
    }

private:
    static std::string Entry(const char* word, const std::string& name) { return name.empty() ? word : word + (" " + name); }

    TObject* m_object = nullptr;
    CFunctionCommand m_begin, m_end, m_set;
};

inline std::uint32_t Rgb(const Corvel::GUI::ControlTheme::CColor& c) { return (c.r << 16) | (c.g << 8) | c.b; }

} // namespace CorvelTest

// The short names every test of the control kit uses.
using CorvelTest::CControlWindow;
namespace W = Corvel::GUI::Windows;
namespace M = Corvel::Platform::Messages;
namespace VK = Corvel::Platform::VirtualKeys;
namespace Ctl = Corvel::GUI::Controls::Messages;
