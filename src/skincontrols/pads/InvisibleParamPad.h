#pragma once

// The invisible click pad: a press jumps x and y to the pressed point (x from the left edge, y
// from the bottom edge, divided by the width and the height), and the drag goes on from there
// with ranges of the pad's size, so that the point stays under the pointer. The rest (z by wheel,
// keys and fine edit, the reset gestures) is the scratch pad's input.

#include "datamodel/bindings/ParamViewer.h"
#include "gui/widgets/LightWidget.h"
#include "skincontrols/buttons/PushableWidgetState.h"
#include "skincontrols/pads/ScratchPad.h"

namespace Corvel::DataModel::GUIWidgets {

class CParamPadMouseTarget : public CScratchPadMouseControl {
public:
    using CScratchPadMouseControl::CScratchPadMouseControl;

    void OnLeftButtonDown(const GUI::IMouseEvent& event) override;
};

class CGUIInvisibleParamPad : public TScratchPadWidget<CParamPadMouseTarget> {
public:
    explicit CGUIInvisibleParamPad(Objects::ICaptureParam* x = nullptr, Objects::ICaptureParam* y = nullptr,
                                   Objects::ICaptureParam* z = nullptr);
    ~CGUIInvisibleParamPad() override;

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

    // Off: z takes no fine edit.
    void SetZEnabled(bool enabled) { SetFineEditEnabled(enabled); }
    // The drag ranges become the pad's width and height.
    void UpdatePixelRanges();

private:
    C2DEmptyGraphics m_graphics;
    Core::TCommand<CGUIInvisibleParamPad> m_rangesCommand;
};

} // namespace Corvel::DataModel::GUIWidgets
