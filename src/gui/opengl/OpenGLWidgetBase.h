#pragma once

// A child-window widget that draws with OpenGL: its window carries a native OpenGL view with its
// own context (made when the window is created), and the window's create, size, paint and destroy
// messages become calls of five OpenGL hooks, each with the context current. Abstract: subclasses
// implement at least ResizeGL and PaintGL. Code that needs OpenGL outside a hook brackets it with
// MakeCurrent and DoneCurrent. GUI thread only.

#include "gui/widgets/NativeWidget.h"
#include "gui/opengl/OpenGLNativeView.h"

namespace Corvel::GUI::OpenGL {

class COpenGLWidgetBase : public CWidget, protected IOpenGLHooks {
public:
    explicit COpenGLWidgetBase(bool multisample);
    ~COpenGLWidgetBase() override;

    // Makes the window in the parent widget and, over it, the OpenGL view. False when the window
    // cannot be made; without a display the window is made with no context and no hook runs.
    virtual bool Create(IWidget& parent);
    bool CreateInWidgetImpl(IWidget& parent) override { return Create(parent); }

    bool MakeCurrent() { return m_view.MakeCurrent(); }
    void DoneCurrent() { m_view.DoneCurrent(); }
    // The GLXContext, null before creation and after destruction.
    void* GetGLContext() const { return m_view.GetContext(); }
    // The driver's strings, read when the context was made; empty without one.
    const char* GetGLVendor() const { return m_view.GetVendor().c_str(); }
    const char* GetGLRenderer() const { return m_view.GetRenderer().c_str(); }
    const char* GetGLVersion() const { return m_view.GetVersion().c_str(); }
    // The framebuffer the view got (samples 0: not multisampled).
    const Platform::CGLViewFormat& GetGLFormat() const { return m_view.GetFormat(); }
    // The X window of the view, 0 without one.
    Platform::X11Window GetGLWindow() const { return m_view.GetXWindow(); }

    void OnNativeEvent(const INativeEvent& event) override;

protected:
    void InitGL() override {}
    void ReleaseGL() override {}
    void DrawGL(const Core::C2DRectangle&) override {}

private:
    void OnVisibilityChanged() { m_view.Follow(IsShown()); }

    COpenGLNativeView m_view;
    Core::TCommand<COpenGLWidgetBase> m_visibilityListener;
};

} // namespace Corvel::GUI::OpenGL
