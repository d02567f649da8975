/*
 * Connects a tree of light widgets to a native OpenGL view. Native events go to the view, which
 * calls back InitGL, DrawGL and ReleaseGL; DrawGL paints the tree with cairo and presents the
 * image. The cairo device is made in InitGL and ends in ReleaseGL or, failing that, in the
 * destructor.
 */
#include "gui/opengl/GLLightWidgetAdapter.h"

#include "graphics/CairoDrawSurface.h"

#include <GL/gl.h>
#include <cairo.h>

namespace Corvel::GUI::OpenGL {

CGLLightWidgetAdapter::CGLLightWidgetAdapter(ILightWidget* root, bool owned)
    : CLightWidgetAdapter(root, owned), m_view(true), m_visibilityListener(this, &CGLLightWidgetAdapter::OnVisibilityChanged)
{
    SetDoubleBuffered(0);
    GetVisibilityChangedEventProvider().AddListener(&m_visibilityListener);
}

CGLLightWidgetAdapter::~CGLLightWidgetAdapter()
{
    GetVisibilityChangedEventProvider().RemoveListener(&m_visibilityListener);
    // Deleted while its window exists: the window's destruction comes too late for ReleaseGL.
    if (m_device != nullptr) {
        const bool current = m_view.MakeCurrent();
        DestroyCairoGLDevice(m_device);
        if (current)
            m_view.DoneCurrent();
    }
}

void CGLLightWidgetAdapter::OnNativeEvent(const INativeEvent& event)
{
    // The lambda names the base class explicitly, so the view can run the framework's handling
    // without re-entering this override.
    m_view.OnMessage(event, IsShown(), GetSize(), *this, [&] { CLightWidgetAdapter::OnNativeEvent(event); });
}

void CGLLightWidgetAdapter::InitGL()
{
    // A repeated creation replaces the earlier device; on the first call the pointer is still
    // null.
    DestroyCairoGLDevice(m_device);
    m_device = CreateCairoGLDevice(m_view.GetContext());
}

void CGLLightWidgetAdapter::ReleaseGL()
{
    DestroyCairoGLDevice(m_device);
    // Keeps the destructor from destroying the device a second time.
    m_device = nullptr;
}

void CGLLightWidgetAdapter::DrawGL(const Core::C2DRectangle&)
{
    glClear(GL_COLOR_BUFFER_BIT);
    Graphics::I2DGraphics& graphics = GetRootWidget()->GetRecursiveGraphics();
    const C2DSize size = graphics.GetSize();
    cairo_t* context = CreateCairoGLContext(m_device, size.width, size.height);
    if (context == nullptr)
        return; // nothing to draw on this time
    {
        // The inner scope ends the surface's life before its context is presented.
        Graphics::CairoDrawSurface surface(context);
        if (!graphics.SetOpacity(GetOpacity()))
            graphics.SetOpacity(1.0);
        graphics.Draw(surface);
    }
    const C2DSize view = GetSize();
    PresentCairoGLContext(m_device, context, view.width, view.height);
}

} // namespace Corvel::GUI::OpenGL
