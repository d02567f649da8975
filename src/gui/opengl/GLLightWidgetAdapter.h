#pragma once

// The light-widget adapter whose tree draws through OpenGL: the tree lives in a native OpenGL view
// of its own and gets mouse, keyboard, focus, size and enable handling exactly as in the plain
// adapter; each paint draws the whole tree with cairo into an image at the tree's size and lays it
// over the view (see graphics/CairoGLContext.h). GUI thread only.

#include "graphics/CairoGLContext.h"
#include "gui/widgets/LightWidgetAdapter.h"
#include "gui/opengl/OpenGLNativeView.h"

namespace Corvel::GUI::OpenGL {

class CGLLightWidgetAdapter : public CLightWidgetAdapter, protected IOpenGLHooks {
public:
    // The root is deleted with the adapter when owned.
    CGLLightWidgetAdapter(ILightWidget* root, bool owned);
    ~CGLLightWidgetAdapter() override;

    ILightWidget* GetRootLightWidget() const { return GetRootWidget(); }
    bool CreateInWidgetImpl(IWidget& parent) override { return CreateChildWindow(parent, true, true, 0); }
    void OnNativeEvent(const INativeEvent& event) override;

    bool MakeCurrent() { return m_view.MakeCurrent(); }
    void DoneCurrent() { m_view.DoneCurrent(); }
    void* GetGLContext() const { return m_view.GetContext(); }
    const char* GetGLVendor() const { return m_view.GetVendor().c_str(); }
    Platform::X11Window GetGLWindow() const { return m_view.GetXWindow(); }
    bool HasCairoDevice() const { return m_device != nullptr; }

protected:
    void InitGL() override;
    void ReleaseGL() override;
    void ResizeGL() override {}
    void PaintGL() override {}
    void DrawGL(const Core::C2DRectangle& area) override;

private:
    void OnVisibilityChanged() { m_view.Follow(IsShown()); }

    COpenGLNativeView m_view;
    CCairoGLDevice* m_device = nullptr;
    Core::TCommand<CGLLightWidgetAdapter> m_visibilityListener;
};

} // namespace Corvel::GUI::OpenGL
