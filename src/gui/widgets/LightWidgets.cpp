/*
 * Constructors and destructors of the light widgets that show a graphics object: each attaches it
 * once its members exist and detaches it before they are destroyed.
 */
#include "gui/widgets/LightWidgets.h"

#include "core/desktop/Desktop.h"

namespace Corvel::GUI::LightWidgets {

CGraphicsLightWidget::CGraphicsLightWidget(Graphics::I2DGraphics* graphics, int ownership)
    : m_graphics(graphics, ownership)
{
    AttachGraphics();
}

CGraphicsLightWidget::~CGraphicsLightWidget()
{
    // Must stay in this body: m_graphics is destroyed right after it, and with ownership 1 the
    // graphics goes too.
    DetachGraphics();
}

CBitmapLightWidget::CBitmapLightWidget()
{
    AttachGraphics();
}

CBitmapLightWidget::~CBitmapLightWidget()
{
    DetachGraphics();
}

namespace {

void SetSystemColor(Graphics::CTextDrawer& drawer, int kind, bool background)
{
    System::CSystemColor color;
    System::GetSystemColor(color, kind);
    const std::uint8_t rgb[3] = {color.red, color.green, color.blue};
    if (background)
        drawer.SetBackgroundColor(rgb);
    else
        drawer.SetColor(rgb);
}

} // namespace

CTextLightWidget::CTextLightWidget(bool transparent, bool autoSize) : drawer(text, autoSize)
{
    drawer.SetTransparent(transparent);
    // Colours are read once, here; the background is set even when transparent.
    SetSystemColor(drawer, 3, true);
    SetSystemColor(drawer, 0, false);
    AttachGraphics();
}

CTextLightWidget::~CTextLightWidget()
{
    DetachGraphics();
}

} // namespace Corvel::GUI::LightWidgets
