#pragma once

// The standard input of a parameter control (knobs, sliders, the parameter text control): drag
// from an anchor, wheel notches, arrow and page keys, '+' and '-', reset gestures and the
// fine-edit dialog. They work in display positions 0..1 through the binding; Shift asks for the
// binding's fine mode. Every gesture is bracketed by a capture on the binding.

#include "core/events/Enable.h"
#include "datamodel/bindings/ParamViewer.h"
#include "gui/widgets/LightWidget.h"
#include "gui/widgets/Targets.h"
#include "gui/widgets/Widget.h"
#include "skincontrols/text/FineEditDialogs.h"
#include "skincontrols/buttons/PushableWidgetState.h"

namespace Corvel::DataModel::GUIWidgets {

// The distance one step of a binding moves: one of its visible positions, else (a continuous
// binding) one pixel of a pixel range, finer in fine mode. 0 when neither gives a step: a single
// position, or no range. Never NaN or infinite.
double GetPositionStep(const Controls::IParamControl& control, double pixelRange);
// The factor of the fine mode: 1 ÷ the fine factor while fine, else 1.
double GetFineScale(const Controls::IParamControl& control);
// Moves the position by step; a step of 0 (or not a number) sets nothing.
void MoveByStep(Controls::IParamControl& control, double step);
// Sets the default as a whole gesture of its own, so that the host records one edit.
void ResetInOneGesture(Controls::IParamControl& control);

class CParamKnobMouseControl : public GUI::CMouseTarget {
public:
    // next: the widget's own default mouse target; state may be null.
    CParamKnobMouseControl(GUI::IMouseTarget& next, GUI::ILightWidget& widget, CPushableWidgetState* state,
                           Controls::IParamControl& control);
    ~CParamKnobMouseControl() override;

    void OnLeftButtonDown(const GUI::IMouseEvent& event) override;
    void OnLeftButtonUp(const GUI::IMouseEvent& event) override;
    void OnLeftDoubleClick(const GUI::IMouseEvent& event) override;
    void OnRightButtonDown(const GUI::IMouseEvent& event) override;
    void OnRightButtonUp(const GUI::IMouseEvent& event) override;
    bool OnMouseDrag(const GUI::IMouseEvent& event) override;
    void OnMouseWheel(const GUI::IMouseWheelEvent& event) override;

    void SetResetModifierKey(GUI::EModifierKey key) { m_resetModifier = key; }
    void SetReverseMouseWheel(bool reverse) { m_reverseWheel = reverse; }
    void SetPixelRange(int pixels) { m_pixelRange = pixels; }
    double GetPixelRange() const { return m_pixelRange; }
    void SetHorizontal(bool horizontal) { m_horizontal = horizontal; }
    bool IsHorizontal() const { return m_horizontal; }
    bool IsDragging() const { return m_dragging; }
    CFineEditDialogSlot& GetFineEditDialog() { return m_dialog; }

protected:
    void ApplyFine(const GUI::IMouseEvent& event) { m_control.SetFineMode(event.IsModifierKeyDown(GUI::kShiftKey)); }
    Core::C2DPoint ToScreen(const Core::C2DPoint& local) const;

    GUI::ILightWidget& m_widget;
    Controls::IParamControl& m_control;
    CPushableWidgetState* m_state;
    bool m_dragging = false;
    bool m_fineAtLastEvent = false;
    GUI::EModifierKey m_resetModifier = GUI::kAltKey;
    bool m_reverseWheel = false;
    Core::C2DPoint m_anchor;
    Core::C2DPoint m_lastPoint;
    double m_startPosition = 0.0;
    double m_pixelRange = 60.0;
    bool m_horizontal = false;
    bool m_resetting = false; // the right button's gesture is open
    CFineEditDialogSlot m_dialog;
};

class CParamKnobKeyboardControl : public GUI::CKeyboardTarget, public Core::CEnable {
public:
    CParamKnobKeyboardControl(GUI::IKeyboardTarget& next, GUI::ILightWidget& widget, Controls::IParamControl& control);
    ~CParamKnobKeyboardControl() override;

    void OnKeyDown(const GUI::IKeyEvent& event) override;
    void OnKeyUp(const GUI::IKeyEvent& event) override;
    bool AcceptsKey(const GUI::IKeyEvent& event) override;
    void OnFocusLost(const GUI::IEvent& event) override;

    void SetPixelRange(int pixels) { m_pixelRange = pixels; }
    double GetStepSize() const { return GetPositionStep(m_control, m_pixelRange); }
    void MoveSteps(int count);
    void MovePages(int count);
    CFineEditDialogSlot& GetFineEditDialog() { return m_dialog; }

private:
    void EndKeyGesture();

    Controls::IParamControl& m_control;
    double m_pixelRange = 60.0;
    CFineEditDialogSlot m_dialog;
    GUI::ILightWidget& m_widget;
    bool m_keyGesture = false; // the arrows, page keys, '+' or '-' began a gesture
};

// A widget edited as a knob: one binding edited by the knob's mouse and keyboard input, and the
// pushed look. The derived widget owns the graphics and attaches them.
class CParamKnobInputWidget : public GUI::CLightWidget {
public:
    CParamKnobInputWidget();
    ~CParamKnobInputWidget() override;

    GUI::IKeyboardTarget& GetWidgetKeyboardTarget() override { return m_keyboard; }
    GUI::IMouseTarget& GetWidgetMouseTarget() override { return m_mouse; }

    // Mouse and keys move by the same number of pixels a full range.
    void SetPixelRange(int pixels);
    void SetHorizontal(bool horizontal) { m_mouse.SetHorizontal(horizontal); }

    CPushableWidgetState& GetPushableState() { return m_state; }
    CParamKnobMouseControl& GetMouseControl() { return m_mouse; }
    CParamKnobKeyboardControl& GetKeyboardControl() { return m_keyboard; }

protected:
    Controls::CParamControl m_binding; // the one the input edits
    CPushableWidgetState m_state;
    CParamKnobMouseControl m_mouse;
    CParamKnobKeyboardControl m_keyboard;
};

} // namespace Corvel::DataModel::GUIWidgets
