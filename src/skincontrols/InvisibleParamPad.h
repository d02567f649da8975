#pragma once

// The invisible click pad: a press jumps x and y to the pressed point (x from the left edge, y
// from the bottom edge, divided by the width and the height), and the drag goes on from there
// with ranges of the pad's size, so that the point stays under the pointer. The rest (z by wheel,
// keys and fine edit, the reset gestures) is the scratch pad's input.

#include "datamodel/ParamViewer.h"
#include "gui/LightWidget.h"
#include "skincontrols/PushableWidgetState.h"
#include "skincontrols/ScratchPad.h"

namespace Corvel::DataModel::GUIWidgets {

class CParamPadMouseTarget : public CScratchPadMouseControl {
public:
    using CScratchPadMouseControl::CScratchPadMouseControl;

    void OnLeftButtonDown(const GUI::IMouseEvent& event) override;
};

class CGUIInvisibleParamPad : public GUI::CLightWidget {
public:
    explicit CGUIInvisibleParamPad(Objects::ICaptureParam* x = nullptr, Objects::ICaptureParam* y = nullptr,
                                   Objects::ICaptureParam* z = nullptr);
    ~CGUIInvisibleParamPad() override;

    GUI::IKeyboardTarget& GetWidgetKeyboardTarget() override { return m_keyboard; }
    GUI::IMouseTarget& GetWidgetMouseTarget() override { return m_mouse; }
    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

    // Off: z takes no fine edit.
    void SetZEnabled(bool enabled);
    // The drag ranges become the pad's width and height.
    void UpdatePixelRanges();

    Controls::CParamControl& GetXBinding() { return m_x; }
    Controls::CParamControl& GetYBinding() { return m_y; }
    Controls::CParamControl& GetZBinding() { return m_z; }
    CPushableWidgetState& GetPushableState() { return m_state; }
    CParamPadMouseTarget& GetMouseControl() { return m_mouse; }
    CScratchPadKeyboardControl& GetKeyboardControl() { return m_keyboard; }

private:
    Controls::CParamControl m_x;
    Controls::CParamControl m_y;
    Controls::CParamControl m_z;
    CPushableWidgetState m_state;
    C2DEmptyGraphics m_graphics;
    CParamPadMouseTarget m_mouse;
    CScratchPadKeyboardControl m_keyboard;
    Core::TCommand<CGUIInvisibleParamPad> m_rangesCommand;
};

} // namespace Corvel::DataModel::GUIWidgets
