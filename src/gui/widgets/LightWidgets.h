#pragma once

// Small windowless widgets: one that shows any graphics it is given, one that shows a text its
// owner sets.

#include "core/events/Capture.h"
#include "core/objects/Ownership.h"
#include "graphics/ImageGraphics.h"
#include "gui/widgets/LightWidget.h"
#include "gui/widgets/TextDrawer.h"

namespace Corvel::GUI::LightWidgets {

class CGraphicsLightWidget : public CLightWidget {
public:
    // ownership 1: the widget deletes the graphics; any other value: the caller keeps it alive
    // at least as long as the widget.
    CGraphicsLightWidget(Graphics::I2DGraphics* graphics, int ownership);
    ~CGraphicsLightWidget() override;

    using CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return m_graphics.Get(); }

private:
    Core::TOwnership<Graphics::I2DGraphics> m_graphics;
};

// Shows one image; its owner sets the image, draw mode and size through the graphics.
class CBitmapLightWidget : public CLightWidget {
public:
    CBitmapLightWidget();
    ~CBitmapLightWidget() override;

    using CLightWidget::GetGraphics;
    Graphics::CImageGraphics* GetGraphics() override { return &m_graphics; }

private:
    Graphics::CImageGraphics m_graphics;
};

// Owners set the text through text.SetValue and the look through the drawer.
class CTextLightWidget : public CLightWidget {
public:
    // Drawn in the system's window text colour, on its window background unless transparent.
    CTextLightWidget(bool transparent, bool autoSize);
    ~CTextLightWidget() override;

    using CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &drawer; }

    DataModel::CCaptureText text;
    Graphics::CTextDrawer drawer;
};

} // namespace Corvel::GUI::LightWidgets
