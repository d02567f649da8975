/*
 * Gives the editor view's tests a GUI whose size, pixels and timer ticks follow from known
 * numbers, and a component that shows how many references are held on it. Open creates the window
 * and passes it the GUI's own address; the window procedure keeps that address as a property of
 * the window and uses it to count timer ticks. A change of zoom or scale ends in Resize, which
 * fits the window to the computed size and then notifies the size listeners. The window refers to
 * the GUI by a plain pointer, so the window has to go first, which the destructor sees to.
 */
#pragma once

// A plug-in GUI for the editor view's tests: one child window of the window table that paints one
// colour, sized by a base size, the skin zoom and the host's scale, with a window timer that it
// starts when it opens (to see where the GUI's timers run).

#include "audio/plugin/PluginGUI.h"
#include "vst3/interfaces/FUnknown.h"
#include "core/events/Events.h"
#include "gui/windows/WindowTable.h"

#include <cairo.h>

#include <cmath>

namespace EditorTesting {

namespace Windows = Corvel::GUI::Windows;
using Corvel::Core::C2DRectangle;
using Corvel::Core::C2DSize;

class CTestEditorGUI : public Corvel::Audio::Plugin::IPluginGUI {
public:
    // Opaque ARGB, for comparing with a pixel of a picture. The paint branch of Procedure spells
    // out the same three colour bytes, so both places have to change together.
    static constexpr std::uint32_t kColour = 0xFF2A7FD4;
    static constexpr unsigned kTimerMs = 5;

    CTestEditorGUI(int width, int height) : m_base(width, height) {}
    // In a destructor the call binds to this class's Close, so an override in a derived class,
    // even one that throws, is not run from here.
    ~CTestEditorGUI() override { Close(); }

    bool SerializeTo(Corvel::Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(const Corvel::Serialization::IReadDataStream&) override { return true; }
    void SetConnections(const Corvel::Audio::Plugin::IPluginGUIConnections*) override {}

    bool Open(WindowHandle parent) override
    {
        if (parent == nullptr)
            return false;
        // Counted before the window is looked at, so a move to another parent counts as an open
        // too, while a null parent does not.
        ++opens;
        // An open GUI moves to the new parent with its window and running timer kept; a second
        // window would lose both.
        if (m_window != nullptr)
            return Windows::SetParent(m_window, static_cast<Windows::WindowHandle>(parent));
        const C2DSize size = GetSize();
        // The last argument comes back to Procedure in the create message, which is how the static
        // function learns its object.
        m_window = Windows::CreateWindow(ClassName(), Windows::Styles::kChild | Windows::Styles::kVisible,
                                         C2DRectangle(0, 0, size.width, size.height),
                                         static_cast<Windows::WindowHandle>(parent), this);
        if (m_window != nullptr)
            Windows::SetTimer(m_window, 1, kTimerMs);
        return m_window != nullptr;
    }
    void Close() override
    {
        // The handle is cleared before the window is destroyed, so a call that arrives meanwhile
        // finds the GUI closed, and a second Close does nothing.
        if (m_window != nullptr)
            Windows::DestroyWindow(std::exchange(m_window, nullptr));
    }
    bool SetScaleFactor(double scale) override
    {
        m_scale = scale;
        Resize();
        return true;
    }
    void Show(bool show) override { shown = show; }
    void SetBounds(const C2DRectangle& bounds) override
    {
        if (m_window != nullptr)
            Windows::MoveWindow(m_window, bounds);
    }
    // Computed from base, zoom and scale, never read from the window, so it holds before Open too.
    // A base of 200 x 120 at zoom 100 and scale 1.5 gives 300 x 180; at zoom 150.2 and scale 1 it
    // gives 300.4 x 180.24, rounded to the same 300 x 180.
    C2DSize GetSize() const override
    {
        const double factor = m_zoom / 100.0 * m_scale;
        return {static_cast<std::int32_t>(std::lround(m_base.width * factor)),
                static_cast<std::int32_t>(std::lround(m_base.height * factor))};
    }
    WindowHandle GetWindowHandle() const override { return m_window; }
    Corvel::Core::IEventProvider& GetSizeChangedEventProvider() override { return m_sizeChanged; }
    Corvel::Core::IEventProvider& GetModifiedEventProvider() override { return m_modified; }
    Corvel::Core::IEventProvider& GetWindowOpacityChangedEventProvider() override { return m_opacity; }
    double GetSkinZoomPercent() const override { return m_zoom; }
    void SetSkinZoomPercent(double percent) override
    {
        m_zoom = percent;
        Resize();
    }
    double GetScale() const { return m_scale; }

    int opens = 0;
    bool shown = false;
    int ticks = 0;

private:
    static const char* ClassName()
    {
        // The static initializer registers the window class on the first call and not again,
        // however many GUIs are made.
        static const char* const name = [] {
            static const char kName[] = "EditorTestGUI";
            Windows::CWindowClass windowClass;
            windowClass.name = kName;
            windowClass.procedure = &Procedure;
            windowClass.instance = kName;
            Windows::RegisterWindowClass(windowClass);
            return kName;
        }();
        return name;
    }
    static Corvel::Platform::MessageResult Procedure(Windows::WindowHandle window, unsigned message,
                                                     Corvel::Platform::MessageParam wParam, Corvel::Platform::MessageLParam lParam)
    {
        if (message == Windows::Messages::kTimer) {
            // The property is missing until the create message has stored it, hence the null
            // check.
            if (auto* self = static_cast<CTestEditorGUI*>(Windows::GetProperty(window, "gui")))
                ++self->ticks;
            return 0;
        }
        if (message == Windows::Messages::kPaint) {
            Windows::CPaintContext paint;
            if (Windows::BeginPaint(window, paint)) {
                cairo_set_source_rgb(paint.context, 0x2A / 255.0, 0x7F / 255.0, 0xD4 / 255.0);
                cairo_paint(paint.context);
                Windows::EndPaint(window, paint);
            }
            return 0;
        }
        if (message == Corvel::Platform::Messages::kCreate) {
            const auto* create = reinterpret_cast<const Windows::CCreateParams*>(lParam);
            Windows::SetProperty(window, "gui", create->createParam);
        }
        return Windows::DefaultWindowProcedure(window, message, wParam, lParam);
    }

    // The window is fitted before the listeners hear of it. They are notified even when no window
    // is open or the size came out the same.
    void Resize()
    {
        if (m_window != nullptr) {
            const C2DSize size = GetSize();
            Windows::MoveWindow(m_window, C2DRectangle(0, 0, size.width, size.height));
        }
        m_sizeChanged.Notify();
    }

    C2DSize m_base;
    double m_zoom = 100.0;
    double m_scale = 1.0;
    Windows::WindowHandle m_window = nullptr;
    Corvel::Core::CEventProvider m_sizeChanged, m_modified, m_opacity;
};

// A component stand-in that counts its references.
class CCountedUnknown : public CorvelExt::VST3Interfaces::FUnknown {
public:
    CorvelExt::VST3Interfaces::tresult queryInterface(const CorvelExt::VST3Interfaces::TUID, void** obj) override
    {
        *obj = nullptr;
        return CorvelExt::VST3Interfaces::kNoInterface;
    }
    CorvelExt::VST3Interfaces::uint32 addRef() override { return ++references; }
    // Counts down without deleting, so a test can keep the object on its stack and read the count
    // after the last view is gone.
    CorvelExt::VST3Interfaces::uint32 release() override { return --references; }
    // Starts at one for the test's own reference; what is above that belongs to the views.
    CorvelExt::VST3Interfaces::uint32 references = 1;
};

} // namespace EditorTesting
