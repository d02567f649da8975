#pragma once

// Small windowless widgets: one that shows any graphics it is given.

#include "core/Ownership.h"
#include "gui/LightWidget.h"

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

} // namespace Corvel::GUI::LightWidgets
