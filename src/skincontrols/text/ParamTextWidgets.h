#pragma once

// A parameter's value as text: the display-only widget, and the control that is changed like a
// knob (drag, wheel, keys, reset, fine edit) and colours its text by its look.

#include "datamodel/bindings/ParamTextViewer.h"
#include "datamodel/bindings/ParamViewer.h"
#include "gui/widgets/LightWidget.h"
#include "gui/widgets/TextDrawer.h"
#include "skincontrols/knobs/ParamKnobControls.h"
#include "skincontrols/buttons/PushableWidgetState.h"

#include <cstdint>

namespace Corvel::DataModel::GUIWidgets {

// Takes no input and is not mouse-sensitive: a click goes to the widget beneath. The element
// handler connects the binding and sets the drawer's font, colours, format and sizing.
class CGUIParamTextWidget : public GUI::CLightWidget {
public:
    explicit CGUIParamTextWidget(bool autoSize);
    ~CGUIParamTextWidget() override;

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &drawer; }

    Controls::CParamTextViewer binding;
    Graphics::CTextDrawer drawer;
};

// The text drawn in the colour of the control's look; an auto-sized text resizes the control.
class CTextControlGraphics : public Graphics::C2DGraphicsBase {
public:
    // Both must outlive the graphics.
    CTextControlGraphics(const Core::TIConstValue<const char*>& text,
                         const Core::TIConstValue<PushableWidget::EStateValue>& state, bool autoSize);
    ~CTextControlGraphics() override;

    // look: a PushableWidget::EStateValue; others are ignored.
    void SetStateColor(int look, const std::uint8_t rgb[3]);
    const std::uint8_t* GetStateColor(int look) const;
    void UpdateColor();
    void UpdateSize();

    void Draw(Graphics::IDrawSurface& surface) override { drawer.Draw(surface); }
    bool HitTest(const Core::C2DPoint& point) override { return drawer.HitTest(point); }
    bool SetOpacity(double opacity) override { return drawer.SetOpacity(opacity); }
    bool IsTransparent() const override { return drawer.IsTransparent(); }
    void SetSize(const Core::C2DSize& size) override;

    Graphics::CTextDrawer drawer;

private:
    void OnDrawerInvalidated(const Core::C2DRectangle& area) { Invalidate(area); }

    std::uint8_t m_colors[PushableWidget::kStateCount][3] = {};
    Core::TArgCommand<CTextControlGraphics, const Core::C2DRectangle&> m_invalidateRelay;
    Core::TCommand<CTextControlGraphics> m_colorCommand;
    Core::TCommand<CTextControlGraphics> m_sizeCommand;
    const Core::TIConstValue<PushableWidget::EStateValue>& m_state;
};

class CGUIParamTextControl : public CParamKnobInputWidget {
public:
    CGUIParamTextControl(bool transparent, bool autoSize);
    ~CGUIParamTextControl() override;

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

    // The edit binding takes the user's changes; the text binding gives the text shown.
    Controls::CParamControl& GetEditBinding() { return m_binding; }
    Controls::CParamTextViewer& GetTextBinding() { return m_textBinding; }
    CTextControlGraphics& GetTextGraphics() { return m_graphics; }

private:
    Controls::CParamTextViewer m_textBinding;
    CTextControlGraphics m_graphics;
};

} // namespace Corvel::DataModel::GUIWidgets
