/*
 * Turns mouse and key events into position changes on a parameter binding, measured as a share of
 * the full range. GetPositionStep gives the wheel and the keys their step, while a drag works out
 * each position from an anchor taken at the press. Both controls set the binding's fine mode from
 * Shift before they compute a move, because the scale is read back from the binding. Flags record
 * which gestures are open, so that a release ends its own capture. CParamKnobInputWidget joins
 * both controls to one binding.
 */
#include "skincontrols/knobs/ParamKnobControls.h"

#include <cmath>
#include <utility>

namespace Corvel::DataModel::GUIWidgets {

using GUI::IKeyEvent;
using GUI::IMouseEvent;
namespace Keys = GUI::Keys;

double GetFineScale(const Controls::IParamControl& control)
{
    const int factor = control.GetFineFactor();
    // A factor below 1 counts as no fine mode, which also keeps zero out of the division. A factor
    // of 10 gives 0.1 while fine.
    return control.IsFineMode() && factor >= 1 ? 1.0 / factor : 1.0;
}

double GetPositionStep(const Controls::IParamControl& control, double pixelRange)
{
    // A count that is zero, negative, infinite or NaN marks a continuous binding and falls through
    // to the pixel range. Five positions have four gaps between them, so their step is 0.25, and
    // the fine mode does not divide it.
    const double positions = control.GetVisiblePositionsCount();
    if (std::isfinite(positions) && positions > 0.0)
        return positions > 1.0 ? 1.0 / (positions - 1.0) : 0.0; // one position: nowhere to step to
    // A range of 60 pixels gives 1/60, and a fine factor of 10 makes that 1/600. The test keeps a
    // zero range from giving an infinite step.
    if (pixelRange != 0.0 && std::isfinite(pixelRange))
        return GetFineScale(control) / pixelRange;
    return 0.0;
}

CParamKnobMouseControl::CParamKnobMouseControl(GUI::IMouseTarget& next, GUI::ILightWidget& widget,
                                               CPushableWidgetState* state, Controls::IParamControl& control)
    : GUI::CMouseTarget(&next), m_widget(widget), m_control(control), m_state(state)
{
}

CParamKnobMouseControl::~CParamKnobMouseControl() = default;

Core::C2DPoint CParamKnobMouseControl::ToScreen(const Core::C2DPoint& local) const
{
    // Screen coordinates keep a drag's distances right even if the widget itself moves under the
    // pointer.
    const Core::C2DPoint origin = m_widget.GetScreenPosition();
    return Core::C2DPoint(origin.x + local.x, origin.y + local.y);
}

void CParamKnobMouseControl::OnLeftButtonDown(const IMouseEvent& event)
{
    CMouseTarget::OnLeftButtonDown(event);
    ApplyFine(event);
    // The reset is a complete gesture, and the early return starts no drag, so the release that
    // follows has no capture to end.
    if (event.IsModifierKeyDown(m_resetModifier)) {
        ResetInOneGesture(m_control);
        return;
    }
    m_dragging = true;
    // Position and pointer are recorded as a pair; the drag measures from this pair until the fine
    // mode switches.
    m_startPosition = m_control.GetPosition();
    m_anchor = ToScreen(event.GetPosition());
    m_lastPoint = m_anchor;
    m_fineAtLastEvent = m_control.IsFineMode();
    m_control.BeginCapture();
    if (m_state != nullptr)
        m_state->SetPushed(true);
}

bool CParamKnobMouseControl::OnMouseDrag(const IMouseEvent& event)
{
    CMouseTarget::OnMouseDrag(event);
    if (!m_dragging)
        return true;
    ApplyFine(event);
    const bool fine = m_control.IsFineMode();
    // The last point, not the current one, becomes the anchor, so that the movement within this
    // event already counts at the new scale.
    if (fine != m_fineAtLastEvent) {
        // Switching the fine mode re-anchors: the knob never jumps.
        m_anchor = m_lastPoint;
        m_startPosition = m_control.GetPosition();
    }
    const double scale = GetFineScale(m_control);
    const Core::C2DPoint point = ToScreen(event.GetPosition());
    if (m_pixelRange != 0.0) {
        // Measured from the anchor and not from the previous event, so rounding or snapping in the
        // binding does not add up. Right or up is positive: 30 pixels on a range of 60 add 0.5, or
        // 0.05 with a fine factor of 10.
        const double moved = m_horizontal ? point.x - m_anchor.x : m_anchor.y - point.y;
        m_control.SetPosition(m_startPosition + moved * scale / m_pixelRange);
    }
    m_fineAtLastEvent = fine;
    m_lastPoint = point;
    return true;
}

void CParamKnobMouseControl::OnLeftButtonUp(const IMouseEvent& event)
{
    CMouseTarget::OnLeftButtonUp(event);
    ApplyFine(event);
    // The flag is copied and cleared first, so the drag no longer counts as running when the look
    // changes and the capture ends.
    const bool dragged = m_dragging;
    m_dragging = false;
    if (m_state != nullptr)
        m_state->SetPushed(false);
    // Only the drag's own gesture ends: the release that follows a double click must not end the
    // gesture of the fine-edit dialog it opened on the same binding.
    if (dragged)
        m_control.EndCapture();
}

void CParamKnobMouseControl::OnLeftDoubleClick(const IMouseEvent& event)
{
    CMouseTarget::OnLeftDoubleClick(event);
    m_dialog.Open(m_control, m_widget, ToScreen(event.GetPosition()));
}

void CParamKnobMouseControl::OnRightButtonDown(const IMouseEvent& event)
{
    CMouseTarget::OnRightButtonDown(event);
    // This capture stays open until the right button comes up; the flag lets OnRightButtonUp
    // ignore a release without a press of its own.
    m_resetting = true;
    m_control.BeginCapture();
    m_control.ResetToDefault();
}

void CParamKnobMouseControl::OnRightButtonUp(const IMouseEvent& event)
{
    CMouseTarget::OnRightButtonUp(event);
    if (std::exchange(m_resetting, false))
        m_control.EndCapture();
}

void CParamKnobMouseControl::OnMouseWheel(const GUI::IMouseWheelEvent& event)
{
    CMouseTarget::OnMouseWheel(event);
    // The fine mode must be set before GetPositionStep reads it. No release event follows a notch,
    // so it is switched off again below. Two notches on five positions move by 0.5.
    m_control.SetFineMode(event.IsModifierKeyDown(GUI::kShiftKey));
    const int notches = m_reverseWheel ? -event.GetWheelDelta() : event.GetWheelDelta();
    const double step = notches * GetPositionStep(m_control, m_pixelRange);
    m_control.BeginCapture();
    MoveByStep(m_control, step);
    m_control.EndCapture();
    m_control.SetFineMode(false);
}

CParamKnobKeyboardControl::CParamKnobKeyboardControl(GUI::IKeyboardTarget& next, GUI::ILightWidget& widget,
                                                     Controls::IParamControl& control)
    : GUI::CKeyboardTarget(&next), Core::CEnable(true), m_control(control), m_widget(widget)
{
}

CParamKnobKeyboardControl::~CParamKnobKeyboardControl() = default;

void MoveByStep(Controls::IParamControl& control, double step)
{
    // Without a step the position is left alone: setting it again could snap the value.
    if (step != 0.0 && std::isfinite(step))
        control.SetPosition(control.GetPosition() + step);
}

void ResetInOneGesture(Controls::IParamControl& control)
{
    control.BeginCapture();
    control.ResetToDefault();
    control.EndCapture();
}

void CParamKnobKeyboardControl::MoveSteps(int count)
{
    // The flag tells OnKeyUp and OnFocusLost that there is a capture to end. A count of 3 with a
    // step of 0.25 becomes a single move of 0.75.
    m_keyGesture = true;
    m_control.BeginCapture();
    MoveByStep(m_control, GetStepSize() * count);
}

void CParamKnobKeyboardControl::MovePages(int count)
{
    m_keyGesture = true;
    m_control.BeginCapture();
    // With 101 positions and a page factor of 10, one page is 0.01 * 10 = 0.1.
    MoveByStep(m_control, GetStepSize() * count * m_control.GetPageStepFactor());
}

void CParamKnobKeyboardControl::OnKeyDown(const IKeyEvent& event)
{
    if (IsEnabled()) {
        // Set before the switch because GetStepSize depends on the fine mode. Shift pressed alone
        // changes just the mode.
        m_control.SetFineMode(event.IsModifierKeyDown(GUI::kShiftKey));
        const int repeat = event.GetRepeatCount();
        switch (event.GetKeyCode()) {
        case Keys::kArrowUp:
        case Keys::kArrowRight:
            MoveSteps(repeat);
            break;
        case Keys::kArrowDown:
        case Keys::kArrowLeft:
            MoveSteps(-repeat);
            break;
        case Keys::kPageUp:
            MovePages(repeat);
            break;
        case Keys::kPageDown:
            MovePages(-repeat);
            break;
        case Keys::kCharacter: {
            // '+' and '-' act on the value, so a reversed display turns them round.
            const int valueRepeat = m_control.IsReversed() ? -repeat : repeat;
            switch (event.GetCharacter()) {
            case '+':
                MoveSteps(valueRepeat);
                break;
            case '-':
                MoveSteps(-valueRepeat);
                break;
            case 'D':
            case 'd':
                ResetInOneGesture(m_control);
                break;
            case 'E':
            case 'e':
                // A key event carries no pointer position, so the dialog gets the widget's own.
                m_dialog.Open(m_control, m_widget, m_widget.GetScreenPosition());
                break;
            default:
                break;
            }
            break;
        }
        default:
            break;
        }
    }
    CKeyboardTarget::OnKeyDown(event);
}

void CParamKnobKeyboardControl::OnKeyUp(const IKeyEvent& event)
{
    // AcceptsKey is asked before the flag is cleared: the release of a refused key leaves the
    // gesture open.
    if (IsEnabled()) {
        m_control.SetFineMode(event.IsModifierKeyDown(GUI::kShiftKey));
        // Only the keys' own gesture ends: releasing E must not end the gesture of the fine-edit
        // dialog it opened on the same binding.
        if (AcceptsKey(event) && std::exchange(m_keyGesture, false))
            m_control.EndCapture();
    } else {
        EndKeyGesture(); // switched off while a key was held
    }
    CKeyboardTarget::OnKeyUp(event);
}

void CParamKnobKeyboardControl::OnFocusLost(const GUI::IEvent& event)
{
    // The key's release goes elsewhere now: its gesture must not stay open.
    EndKeyGesture();
    CKeyboardTarget::OnFocusLost(event);
}

void CParamKnobKeyboardControl::EndKeyGesture()
{
    // Reading the flag also clears it, so a focus loss followed by the key's release ends the
    // capture once.
    if (std::exchange(m_keyGesture, false))
        m_control.EndCapture();
}

bool CParamKnobKeyboardControl::AcceptsKey(const IKeyEvent& event)
{
    if (IsEnabled()) {
        const Keys::EVirtualKey key = event.GetKeyCode();
        // The comparison relies on the order of EVirtualKey: the arrows and both page keys must
        // lie from kArrowUp to kPageDown.
        if (key == Keys::kShift || (key >= Keys::kArrowUp && key <= Keys::kPageDown))
            return true;
        if (key == Keys::kCharacter) {
            // Keep these characters in step with OnKeyDown. OnKeyUp asks here too, so a character
            // missing from the list could leave its gesture open.
            switch (event.GetCharacter()) {
            case '+':
            case '-':
            case 'D':
            case 'd':
            case 'E':
            case 'e':
                return true;
            default:
                break;
            }
        }
    }
    return CKeyboardTarget::AcceptsKey(event);
}

// The qualified calls fetch the base widget's own targets; unqualified, they would reach this
// class's overrides and make each control its own next target.
CParamKnobInputWidget::CParamKnobInputWidget()
    : m_state(*this), m_mouse(CLightWidget::GetWidgetMouseTarget(), *this, &m_state, m_binding),
      m_keyboard(CLightWidget::GetWidgetKeyboardTarget(), *this, m_binding)
{
    SetAutoFocus(true);
}

CParamKnobInputWidget::~CParamKnobInputWidget() = default;

void CParamKnobInputWidget::SetPixelRange(int pixels)
{
    m_mouse.SetPixelRange(pixels);
    m_keyboard.SetPixelRange(pixels);
}

} // namespace Corvel::DataModel::GUIWidgets
