#include "gui/opengl/OpenGLWidgetBase.h"

namespace Corvel::GUI::OpenGL {

COpenGLWidgetBase::COpenGLWidgetBase(bool multisample)
    : m_view(multisample), m_visibilityListener(this, &COpenGLWidgetBase::OnVisibilityChanged)
{
    // The window's back buffer is OpenGL's.
    SetDoubleBuffered(0);
    GetVisibilityChangedEventProvider().AddListener(&m_visibilityListener);
}

COpenGLWidgetBase::~COpenGLWidgetBase() { GetVisibilityChangedEventProvider().RemoveListener(&m_visibilityListener); }

bool COpenGLWidgetBase::Create(IWidget& parent)
{
    // No double clicks: every click of a gesture reaches the mouse target as a click.
    return CreateChildWindow(parent, true, false, 0);
}

void COpenGLWidgetBase::OnNativeEvent(const INativeEvent& event)
{
    m_view.OnMessage(event, IsShown(), GetSize(), *this, [&] { CWidget::OnNativeEvent(event); });
}

} // namespace Corvel::GUI::OpenGL
