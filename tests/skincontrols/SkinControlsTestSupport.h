/*
 * Lets tests drive a control at two levels. CMouse, CWheel and CKey are passed straight to a
 * control's handlers, with no window involved, and answer just what their constructor was given.
 * CHosted instead puts the control into a real top-level window, injects mouse messages and reads
 * back the painted pixels. Reading a pixel or writing a snapshot handles the waiting messages
 * first, so a test sees the effect of what it has just done.
 */
#pragma once

// Input events made by hand for the skin control tests, and a parameter with a range.

#include "datamodel/values/CaptureObjects.h"
#include "gui/windows/Events.h"

#include <cstdint>
#include <initializer_list>
#include <set>

namespace SkinTest {

using namespace Corvel;

// Reports no button as held, even when passed to a button-down handler. Controls that look at the
// button state during a move or an enter therefore take it as a release that was missed;
// CHeldMouse is the variant for a drag.
class CMouse : public virtual GUI::IMouseEvent {
public:
    CMouse(int x, int y, std::initializer_list<int> modifiers = {}) : m_position(x, y), m_modifiers(modifiers) {}
    const GUI::INativeEvent& GetNativeEvent() const override { return m_native; }
    Core::C2DPoint GetPosition() const override { return m_position; }
    bool IsModifierKeyDown(int key) const override { return m_modifiers.count(key) != 0; }
    bool IsButtonDown(int) const override { return false; }
    bool IsAnyButtonDown() const override { return false; }

private:
    Core::C2DPoint m_position;
    std::set<int> m_modifiers;
    GUI::CDummyEvent m_native;
};

class CWheel : public virtual GUI::IMouseWheelEvent {
public:
    explicit CWheel(int notches, std::initializer_list<int> modifiers = {}) : m_notches(notches), m_modifiers(modifiers) {}
    const GUI::INativeEvent& GetNativeEvent() const override { return m_native; }
    // The delta is handed over as the plain notch count, with its sign and without scaling.
    int GetWheelDelta() const override { return m_notches; }
    bool IsModifierKeyDown(int key) const override { return m_modifiers.count(key) != 0; }

private:
    int m_notches;
    std::set<int> m_modifiers;
    GUI::CDummyEvent m_native;
};

class CKey : public virtual GUI::IKeyEvent {
public:
    CKey(GUI::Keys::EVirtualKey key, char character = 0, std::initializer_list<int> modifiers = {},
         std::uint16_t repeat = 1)
        : m_key(key), m_character(character), m_modifiers(modifiers), m_repeat(repeat)
    {
        // The second element stays zero from the member initialiser, so the text is a terminated
        // string of one character.
        m_text[0] = character;
    }
    static CKey Char(char character, std::initializer_list<int> modifiers = {})
    {
        return CKey(GUI::Keys::kCharacter, character, modifiers);
    }
    const GUI::INativeEvent& GetNativeEvent() const override { return m_native; }
    GUI::Keys::EVirtualKey GetKeyCode() const override { return m_key; }
    char GetCharacter() const override { return m_character; }
    // Keys other than kCharacter have no text, even if a character was passed to the constructor.
    const char* GetText() const override { return m_key == GUI::Keys::kCharacter ? m_text : nullptr; }
    bool IsModifierKeyDown(int key) const override { return m_modifiers.count(key) != 0; }
    std::uint16_t GetRepeatCount() const override { return m_repeat; }

private:
    GUI::Keys::EVirtualKey m_key;
    char m_character;
    char m_text[2] = {};
    std::set<int> m_modifiers;
    std::uint16_t m_repeat;
    GUI::CDummyEvent m_native;
};

// The maximum first, so that a value above the old maximum is not clamped by it.
inline void SetRange(DataModel::Objects::CCaptureParam& param, double min, double max, double value,
                     double defaultValue = 0.0)
{
    param.GetWritableInfo().SetMax(max);
    param.GetWritableInfo().SetMin(min);
    param.GetWritableInfo().SetDefaultValue(defaultValue);
    // The value goes last, when both new limits are in place. The default stays 0 unless given,
    // even for a range that does not contain 0.
    param.SetValue(value);
}

} // namespace SkinTest

#include "gui/GuiTestSupport.h"
#include "gui/widgets/LightWidgetAdapter.h"
#include "gui/WindowTestSupport.h"

#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace SkinTest {

// 0xAARRGGBB of a window's picture once its messages are handled.
inline std::uint32_t WindowPixel(GUI::WindowHandle top, int x, int y)
{
    namespace W = Corvel::GUI::Windows;
    // Paints still waiting in the queue must reach the back buffer before it is read.
    W::ProcessMessages();
    cairo_surface_t* surface = W::GetBackBuffer(top);
    // Cairo requires a flush before the pixel memory is read directly.
    cairo_surface_flush(surface);
    std::uint32_t pixel;
    // Rows are a stride apart and pixels 4 bytes: with a stride of 240, pixel (30, 20) starts at
    // byte 20 * 240 + 30 * 4 = 4920. There is no bounds check, so x and y must lie inside the
    // window.
    std::memcpy(&pixel, cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + x * 4, 4);
    return pixel;
}

// Writes the window's picture as name.png into $CORVEL_TEST_SNAPSHOTS, when set, for a look by eye.
inline void WriteSnapshot(GUI::WindowHandle top, const char* name)
{
    // Runs whether or not a folder is set, so a test handles its messages at the same points with
    // snapshots on or off.
    Corvel::GUI::Windows::ProcessMessages();
    const char* folder = std::getenv("CORVEL_TEST_SNAPSHOTS");
    if (folder != nullptr && *folder != '\0')
        Corvel::GUI::Windows::WriteSnapshot(top, (std::string(folder) + "/" + name + ".png").c_str());
}

// A control on a white root in a top-level window of the table, hosted by a light-widget adapter.
struct CHosted {
    // The window must exist before the adapter can be created in it, and it is made active before
    // the first messages are handled. Failure is only recorded in created, so a test should assert
    // that before it reads pixels.
    CHosted(GUI::ILightWidget* control, int width, int height, const Core::C2DPoint& at)
    {
        namespace W = Corvel::GUI::Windows;
        top = CorvelTest::NewTopLevelWindow(width, height);
        auto* root = CorvelTest::NewColorWidget(1, 1, 1, width, height);
        control->SetPosition(at);
        root->AddChild(control, true, nullptr);
        adapter = std::make_unique<GUI::CLightWidgetAdapter>(root, true);
        created = adapter->CreateInWidget(*GUI::CWidgetAdapter::FromHandle(top));
        W::SetActiveWindow(top);
        W::ProcessMessages();
    }
    ~CHosted()
    {
        // The adapter lives inside the window and goes first. Left to the member's own destructor,
        // it would be released after the window was destroyed.
        adapter.reset();
        Corvel::GUI::Windows::DestroyWindow(top);
    }
    // Coordinates are those of the window, not of the control: a control at (20, 10) gets its
    // local (10, 10) from (30, 20). The keys argument carries the buttons held during the message.
    void Mouse(unsigned message, int x, int y, unsigned keys = 0)
    {
        Corvel::GUI::Windows::InjectMouse(top, message, Core::C2DPoint(x, y), keys);
    }
    // 0xAARRGGBB of the window's picture.
    std::uint32_t Pixel(int x, int y) { return WindowPixel(top, x, y); }
    void Snapshot(const char* name) { WriteSnapshot(top, name); }

    GUI::WindowHandle top;
    std::unique_ptr<GUI::CLightWidgetAdapter> adapter;
    bool created = false;
};

} // namespace SkinTest
