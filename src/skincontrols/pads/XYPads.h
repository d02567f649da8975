#pragma once

// The XY parameter pad: an invisible area whose pointer position, wherever it moves over the pad
// (button held or not), sets two parameters: x from the left edge (0) to the right edge (1), y
// from the bottom edge (0) to the top edge (1). It begins no gesture and takes no other input.

#include "datamodel/bindings/ParamViewer.h"
#include "graphics/Graphics2D.h"
#include "gui/widgets/LightWidget.h"
#include "skincontrols/pads/ScratchPad.h"

namespace Corvel::DataModel::GUIWidgets {

// Follows the pointer; every event passes on to the next target first.
class CMouseCoordinatesMouseControl : public GUI::CMouseTarget {
public:
    // All must outlive the control.
    CMouseCoordinatesMouseControl(GUI::IMouseTarget& next, const Graphics::IConst2DSize& sizeSource,
                                  Controls::IParamControl& xControl, Controls::IParamControl& yControl);

    // The first move over the pad comes as its entering.
    void OnMouseEnter(const GUI::IMouseEvent& event) override;
    void OnMouseMove(const GUI::IMouseEvent& event) override;

protected:
    // Sets x and y from a point inside the pad.
    void Follow(const GUI::IMouseEvent& event);

    const Graphics::IConst2DSize& m_sizeSource;
    Controls::IParamControl& m_xControl;
    Controls::IParamControl& m_yControl;
};

class CGUIParamMouseCoordinates : public GUI::CLightWidget {
public:
    explicit CGUIParamMouseCoordinates(Objects::ICaptureParam* x = nullptr, Objects::ICaptureParam* y = nullptr);
    ~CGUIParamMouseCoordinates() override;

    GUI::IMouseTarget& GetWidgetMouseTarget() override { return m_mouse; }
    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

    Controls::CParamControl& GetXBinding() { return m_x; }
    Controls::CParamControl& GetYBinding() { return m_y; }
    CMouseCoordinatesMouseControl& GetMouseControl() { return m_mouse; }

private:
    Controls::CParamControl m_x;
    Controls::CParamControl m_y;
    C2DEmptyGraphics m_graphics;
    CMouseCoordinatesMouseControl m_mouse;
};

} // namespace Corvel::DataModel::GUIWidgets
