#pragma once

// Linear controls over the bar graphics: the read-only linear meter, the image slider (a click
// on the bar moves the parameter there and drags on from there), and the invisible slider and
// knob laid over a skin's own drawing.

#include "datamodel/bindings/ParamViewer.h"
#include "gui/widgets/LightWidget.h"
#include "skincontrols/knobs/LinearMeterGraphics.h"
#include "skincontrols/knobs/ParamKnobControls.h"
#include "skincontrols/buttons/PushableWidgetState.h"
#include "skincontrols/pads/ScratchPad.h"

namespace Corvel::DataModel::GUIWidgets {

// Takes no input: clicks reach the widgets below it.
class CGUIImageParamLinearMeter : public GUI::CLightWidget {
public:
    CGUIImageParamLinearMeter();
    ~CGUIImageParamLinearMeter() override;

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

    Controls::CParamViewer& GetViewer() { return m_viewer; }
    CGUIImageParamLinearMeterGraphics& GetMeterGraphics() { return m_graphics; }

private:
    Controls::CParamViewer m_viewer;
    CGUIImageParamLinearMeterGraphics m_graphics;
};

// The knob's mouse control, with a press on the bar that first moves the position under the
// pointer. Without graphics (the invisible slider) the widget's whole length is the track.
class CParamSliderMouseTarget : public CParamKnobMouseControl {
public:
    CParamSliderMouseTarget(GUI::IMouseTarget& next, GUI::ILightWidget& widget, CPushableWidgetState* state,
                            Controls::IParamControl& control, CSkinParamLinearSliderGraphics* graphics = nullptr);

    void OnLeftButtonDown(const GUI::IMouseEvent& event) override;

private:
    // The position under a point of the widget; 0 on a track without length.
    double PositionAt(const Core::C2DPoint& point) const;

    CSkinParamLinearSliderGraphics* m_graphics;
};

class CSkinLinearParamSlider : public GUI::CLightWidget {
public:
    CSkinLinearParamSlider();
    ~CSkinLinearParamSlider() override;

    GUI::IKeyboardTarget& GetWidgetKeyboardTarget() override { return m_keyboard; }
    GUI::IMouseTarget& GetWidgetMouseTarget() override { return m_mouse; }
    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

    void SetHorizontal(bool horizontal);
    // Holds until the bar's size next changes.
    void SetPixelRange(int pixels);

    Controls::CParamControl& GetBinding() { return m_binding; }
    CPushableWidgetState& GetPushableState() { return m_state; }
    CSkinParamLinearSliderGraphics& GetSliderGraphics() { return m_graphics; }
    CParamSliderMouseTarget& GetMouseControl() { return m_mouse; }
    CParamKnobKeyboardControl& GetKeyboardControl() { return m_keyboard; }

private:
    // A drag of the track's length covers the whole range: the thumb follows the pointer.
    void OnBarSizeChanged();

    Controls::CParamControl m_binding;
    CPushableWidgetState m_state;
    CSkinParamLinearSliderGraphics m_graphics;
    CParamSliderMouseTarget m_mouse;
    CParamKnobKeyboardControl m_keyboard;
    Core::TCommand<CSkinLinearParamSlider> m_barSizeCommand;
};

// The input of a knob or slider over an area that draws nothing.
template <class TMouse>
class TInvisibleParamControl : public GUI::CLightWidget {
public:
    ~TInvisibleParamControl() override { DetachGraphics(); }

    GUI::IKeyboardTarget& GetWidgetKeyboardTarget() override { return m_keyboard; }
    GUI::IMouseTarget& GetWidgetMouseTarget() override { return m_mouse; }
    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

    void SetPixelRange(int pixels)
    {
        m_mouse.SetPixelRange(pixels);
        m_keyboard.SetPixelRange(pixels);
    }

    Controls::CParamControl& GetBinding() { return m_binding; }
    CPushableWidgetState& GetPushableState() { return m_state; }
    TMouse& GetMouseControl() { return m_mouse; }
    CParamKnobKeyboardControl& GetKeyboardControl() { return m_keyboard; }

protected:
    TInvisibleParamControl();

private:
    Controls::CParamControl m_binding;
    CPushableWidgetState m_state;
    C2DEmptyGraphics m_graphics;
    TMouse m_mouse;
    CParamKnobKeyboardControl m_keyboard;
};

// A click does not move the parameter; only a drag does.
class CGUIInvisibleParamKnob : public TInvisibleParamControl<CParamKnobMouseControl> {
public:
    CGUIInvisibleParamKnob() = default;
};

// A click sets the position under the pointer along the widget; the pixel range follows the
// widget's length.
class CGUIInvisibleParamLinearSlider : public TInvisibleParamControl<CParamSliderMouseTarget> {
public:
    CGUIInvisibleParamLinearSlider();
    ~CGUIInvisibleParamLinearSlider() override;

private:
    void OnSizeChanged();

    Core::TCommand<CGUIInvisibleParamLinearSlider> m_sizeCommand;
};

extern template class TInvisibleParamControl<CParamKnobMouseControl>;
extern template class TInvisibleParamControl<CParamSliderMouseTarget>;

} // namespace Corvel::DataModel::GUIWidgets
