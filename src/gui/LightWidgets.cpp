/*
 * Attaches the given graphics to a widget for as long as the widget lives.
 */
#include "gui/LightWidgets.h"

namespace Corvel::GUI::LightWidgets {

CGraphicsLightWidget::CGraphicsLightWidget(Graphics::I2DGraphics* graphics, int ownership)
    : m_graphics(graphics, ownership)
{
    AttachGraphics();
}

CGraphicsLightWidget::~CGraphicsLightWidget()
{
    // Done in the body, while the m_graphics member still exists.
    DetachGraphics();
}

} // namespace Corvel::GUI::LightWidgets
