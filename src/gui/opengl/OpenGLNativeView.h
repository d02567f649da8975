#pragma once

// The native side of an OpenGL widget: a real X window with its own context, kept over the
// widget's window of the table (the table composes only software-drawn windows), and the calls of
// the widget's OpenGL hooks around the window's create, size, paint and destroy messages. Each
// hook runs with the view's context current, and whatever context was current before (a host's)
// is current again when the hook returns. Without an X connection serving the thread (headless),
// no view and no context are made: the hooks never run and the driver strings stay empty.

#include "core/Geometry.h"
#include "gui/windows/Events.h"
#include "platform/windowing/X11GLView.h"

#include <functional>
#include <string>

namespace Corvel::GUI::OpenGL {

// The OpenGL hooks of a widget.
class IOpenGLHooks {
public:
    // Once per creation, after the context exists.
    virtual void InitGL() = 0;
    // Before the context goes.
    virtual void ReleaseGL() = 0;
    // After each size change.
    virtual void ResizeGL() = 0;
    // Each paint: PaintGL, then DrawGL with the widget's area, then the buffers are swapped.
    virtual void PaintGL() = 0;
    virtual void DrawGL(const Core::C2DRectangle& area) = 0;
    virtual ~IOpenGLHooks() = default;
};

class COpenGLNativeView {
public:
    explicit COpenGLNativeView(bool multisample) : m_multisample(multisample) {}

    // A message of the widget's window: create, size, move, paint and destroy drive the view and
    // the hooks around the framework's own handling (frameworkHandling), which paint replaces;
    // every other message goes to the framework only. shown: the widget's own flag; size: its size.
    void OnMessage(const INativeEvent& event, bool shown, const Core::C2DSize& size, IOpenGLHooks& hooks,
                   const std::function<void()>& frameworkHandling);

    // The widget's window was created: the view and its context are made over it, the driver
    // strings read, InitGL and then ResizeGL called (as for the size the window was made with).
    // False when no context could be made.
    bool Create(Platform::WindowHandle window, bool shown, IOpenGLHooks& hooks);
    // ReleaseGL (with the context current when there is one), then the view goes.
    void Destroy(IOpenGLHooks& hooks);
    // The view follows the window's place, size and visibility (shown: the widget's own flag).
    void Follow(bool shown);
    void Resize(bool shown, IOpenGLHooks& hooks);
    // Validates the window and, with a context, runs the paint hooks and swaps.
    void Paint(const Core::C2DSize& size, IOpenGLHooks& hooks);

    bool MakeCurrent();
    void DoneCurrent();

    void* GetContext() const { return m_view.GetContext(); }
    Platform::X11Window GetXWindow() const { return m_view.GetWindow(); }
    const Platform::CGLViewFormat& GetFormat() const { return m_view.GetFormat(); }
    const std::string& GetVendor() const { return m_vendor; }
    const std::string& GetRenderer() const { return m_renderer; }
    const std::string& GetVersion() const { return m_version; }

private:
    Core::C2DRectangle PlaceInTopLevel() const;

    bool m_multisample;
    Platform::WindowHandle m_window = nullptr;
    Platform::CX11GLView m_view;
    std::string m_vendor;
    std::string m_renderer;
    std::string m_version;
};

} // namespace Corvel::GUI::OpenGL
