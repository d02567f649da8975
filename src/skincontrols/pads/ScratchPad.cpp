/*
 * Turns mouse, wheel and key events into moves of three axes, each move made between a
 * BeginCapture and an EndCapture. A drag or a right-button reset keeps its captures open until the
 * button is released, while a wheel event opens and closes its own. Key moves leave theirs open
 * until a key release or a loss of focus, tracked by one flag. Mouse and keyboard controls hold
 * separate copies of the pixel ranges, so the widget sets both together. Handlers also pass their
 * event on to the base target.
 */
#include "skincontrols/pads/ScratchPad.h"

#include "skincontrols/knobs/ParamKnobControls.h"

#include <climits>
#include <cmath>
#include <utility>

namespace Corvel::DataModel::GUIWidgets {

using GUI::IKeyEvent;
using GUI::IMouseEvent;
namespace Keys = GUI::Keys;

namespace {

void BeginAll(const CScratchPadAxes& axes)
{
    axes.x.BeginCapture();
    axes.y.BeginCapture();
    axes.z.BeginCapture();
}

void EndAll(const CScratchPadAxes& axes)
{
    axes.x.EndCapture();
    axes.y.EndCapture();
    axes.z.EndCapture();
}

void ResetAll(const CScratchPadAxes& axes)
{
    // All three captures open before the first value changes and close after the last, so the
    // resets overlap as one action.
    BeginAll(axes);
    axes.x.ResetToDefault();
    axes.y.ResetToDefault();
    axes.z.ResetToDefault();
    EndAll(axes);
}

// A pixel range to the nearest integer, halves away from zero (adding a half and truncating
// would turn a negative range set as -3 into -2); one outside the integers (or NaN) is 0.
int RoundedRange(double range)
{
    const double rounded = std::round(range);
    // The test must come before the cast, because converting a double that int cannot hold is
    // undefined behaviour. NaN and the infinities fail isfinite.
    if (!std::isfinite(rounded) || rounded < INT_MIN || rounded > INT_MAX)
        return 0;
    return static_cast<int>(rounded);
}

} // namespace

bool C2DEmptyGraphics::HitTest(const Core::C2DPoint& point)
{
    const Core::C2DSize size = GetSize();
    // The right and bottom edges are outside: a width of 10 takes x from 0 to 9, and an empty size
    // is never hit.
    return point.x >= 0 && point.y >= 0 && point.x < size.width && point.y < size.height;
}

CScratchPadMouseControl::CScratchPadMouseControl(GUI::IMouseTarget& next, GUI::ILightWidget& widget,
                                                 const CScratchPadAxes& axes, CPushableWidgetState* state)
    : GUI::CMouseTarget(&next), m_widget(widget), m_axes(axes), m_state(state)
{
}

CScratchPadMouseControl::~CScratchPadMouseControl() = default;

void CScratchPadMouseControl::ApplyFine(bool fine)
{
    m_axes.x.SetFineMode(fine);
    m_axes.y.SetFineMode(fine);
}

// Drag points are kept in screen coordinates, so a widget that moves during a drag does not shift
// the measured distance.
Core::C2DPoint CScratchPadMouseControl::ToScreen(const Core::C2DPoint& local) const
{
    const Core::C2DPoint origin = m_widget.GetScreenPosition();
    return Core::C2DPoint(origin.x + local.x, origin.y + local.y);
}

void CScratchPadMouseControl::OnLeftButtonDown(const IMouseEvent& event)
{
    CMouseTarget::OnLeftButtonDown(event);
    if (event.IsModifierKeyDown(m_resetModifier)) {
        // The reset opens and closes its own captures. Returning with m_dragging unset makes the
        // following drag events and the release leave the axes' captures alone.
        ResetAll(m_axes);
        return;
    }
    m_dragging = true;
    // Positions during the drag are computed from these start values and the anchor, not added up
    // event by event, so rounding does not accumulate.
    m_startX = m_axes.x.GetPosition();
    m_startY = m_axes.y.GetPosition();
    m_anchor = ToScreen(event.GetPosition());
    m_lastPoint = m_anchor;
    ApplyFine(event.IsModifierKeyDown(GUI::kShiftKey));
    // Read back from the axes, not from the key, so that OnMouseDrag compares like with like.
    m_fineAtLastEvent = m_axes.x.IsFineMode() || m_axes.y.IsFineMode();
    m_axes.x.BeginCapture();
    m_axes.y.BeginCapture();
    if (m_state != nullptr)
        m_state->SetPushed(true);
}

bool CScratchPadMouseControl::OnMouseDrag(const IMouseEvent& event)
{
    CMouseTarget::OnMouseDrag(event);
    if (!m_dragging)
        return true;
    ApplyFine(event.IsModifierKeyDown(GUI::kShiftKey));
    const bool fine = m_axes.x.IsFineMode() || m_axes.y.IsFineMode();
    // When fine mode switches, the drag restarts from the last point and the current values.
    // Otherwise the whole distance would be rescaled and the value would jump: with a range of 40,
    // 20 pixels at scale 1 add 0.5, but at a scale of 0.1 the same 20 pixels would add only 0.05.
    // The anchor is the previous point, so this event's own movement already counts at the new
    // scale.
    if (fine != m_fineAtLastEvent) {
        m_anchor = m_lastPoint;
        m_startX = m_axes.x.GetPosition();
        m_startY = m_axes.y.GetPosition();
    }
    const Core::C2DPoint point = ToScreen(event.GetPosition());
    // A range of 0 switches the axis off for dragging and avoids the division; a negative one
    // reverses the direction.
    if (m_xRange != 0.0)
        m_axes.x.SetPosition(m_startX + (point.x - m_anchor.x) * GetFineScale(m_axes.x) / m_xRange);
    // Screen y grows downwards, hence anchor minus point: moving from 100 up to 90 with a range of
    // 40 at scale 1 adds 0.25.
    if (m_yRange != 0.0)
        m_axes.y.SetPosition(m_startY + (m_anchor.y - point.y) * GetFineScale(m_axes.y) / m_yRange);
    m_fineAtLastEvent = fine;
    m_lastPoint = point;
    return true;
}

void CScratchPadMouseControl::OnLeftButtonUp(const IMouseEvent& event)
{
    CMouseTarget::OnLeftButtonUp(event);
    // A release after a modifier reset finds no drag, so it ends no capture that the press did not
    // leave open.
    if (m_dragging) {
        m_dragging = false;
        if (m_state != nullptr)
            m_state->SetPushed(false);
        m_axes.x.EndCapture();
        m_axes.y.EndCapture();
    }
    ApplyFine(event.IsModifierKeyDown(GUI::kShiftKey));
}

void CScratchPadMouseControl::OnMouseWheel(const GUI::IMouseWheelEvent& event)
{
    CMouseTarget::OnMouseWheel(event);
    m_axes.z.BeginCapture();
    // Fine mode is set before the step is asked for and cleared before the capture ends, so Shift
    // affects this one wheel event only.
    m_axes.z.SetFineMode(event.IsModifierKeyDown(GUI::kShiftKey));
    const int notches = m_reverseWheel ? -event.GetWheelDelta() : event.GetWheelDelta();
    MoveByStep(m_axes.z, notches * GetPositionStep(m_axes.z, m_zRange));
    m_axes.z.SetFineMode(false);
    m_axes.z.EndCapture();
}

void CScratchPadMouseControl::OnRightButtonDown(const IMouseEvent& event)
{
    CMouseTarget::OnRightButtonDown(event);
    // The captures stay open while the button is held; the flag tells OnRightButtonUp that there
    // are captures to end.
    m_resetting = true;
    for (Controls::IParamControl* axis : {&m_axes.x, &m_axes.y, &m_axes.z}) {
        axis->BeginCapture();
        axis->ResetToDefault();
    }
}

void CScratchPadMouseControl::OnRightButtonUp(const IMouseEvent& event)
{
    CMouseTarget::OnRightButtonUp(event);
    if (std::exchange(m_resetting, false))
        EndAll(m_axes);
}

void CScratchPadMouseControl::OnLeftDoubleClick(const IMouseEvent& event)
{
    CMouseTarget::OnLeftDoubleClick(event);
    if (m_fineEditEnabled)
        m_dialog.Open(m_axes.z, m_widget, ToScreen(event.GetPosition()));
}

CScratchPadKeyboardControl::CScratchPadKeyboardControl(GUI::IKeyboardTarget& next, GUI::ILightWidget& widget,
                                                       const CScratchPadAxes& axes)
    : GUI::CKeyboardTarget(&next), Core::CEnable(true), m_widget(widget), m_axes(axes)
{
}

CScratchPadKeyboardControl::~CScratchPadKeyboardControl() = default;

void CScratchPadKeyboardControl::ApplyFine(bool fine)
{
    m_axes.x.SetFineMode(fine);
    m_axes.y.SetFineMode(fine);
    m_axes.z.SetFineMode(fine);
}

// The capture is left open on return, so a held key's repeats belong to one gesture. OnKeyUp, or
// EndKeyGestures on focus loss, closes it.
void CScratchPadKeyboardControl::MoveSteps(Controls::IParamControl& axis, int count, double range)
{
    m_keyGesture = true;
    axis.BeginCapture();
    MoveByStep(axis, GetPositionStep(axis, range) * count);
}

void CScratchPadKeyboardControl::MovePages(Controls::IParamControl& axis, int count, double range)
{
    m_keyGesture = true;
    axis.BeginCapture();
    MoveByStep(axis, GetPositionStep(axis, range) * count * axis.GetPageStepFactor());
}

void CScratchPadKeyboardControl::OnKeyDown(const IKeyEvent& event)
{
    if (IsEnabled()) {
        ApplyFine(event.IsModifierKeyDown(GUI::kShiftKey));
        const int repeat = event.GetRepeatCount();
        switch (event.GetKeyCode()) {
        case Keys::kArrowUp:
            MoveSteps(m_axes.y, repeat, m_yRange);
            break;
        case Keys::kArrowDown:
            MoveSteps(m_axes.y, -repeat, m_yRange);
            break;
        case Keys::kArrowLeft:
            MoveSteps(m_axes.x, -repeat, m_xRange);
            break;
        case Keys::kArrowRight:
            MoveSteps(m_axes.x, repeat, m_xRange);
            break;
        case Keys::kPageUp:
            MovePages(m_axes.y, repeat, m_yRange);
            break;
        case Keys::kPageDown:
            MovePages(m_axes.y, -repeat, m_yRange);
            break;
        case Keys::kCharacter: {
            // On a reversed z the sign is flipped for both keys: with a repeat count of 3, '+'
            // moves by -3 steps and '-' by 3.
            const int valueRepeat = m_axes.z.IsReversed() ? -repeat : repeat;
            switch (event.GetCharacter()) {
            case '+':
                MoveSteps(m_axes.z, valueRepeat, m_zRange);
                break;
            case '-':
                MoveSteps(m_axes.z, -valueRepeat, m_zRange);
                break;
            case 'D':
            case 'd':
                // Opens and closes its own captures, so m_keyGesture is not set here.
                ResetAll(m_axes);
                break;
            case 'E':
            case 'e':
                if (m_fineEditEnabled) {
                    const Core::C2DPoint origin = m_widget.GetScreenPosition();
                    const Core::C2DSize size = m_widget.GetSize();
                    // A key press has no pointer position, so the dialog is given the widget's
                    // centre in screen coordinates.
                    m_dialog.Open(m_axes.z, m_widget,
                                  Core::C2DPoint(origin.x + size.width / 2, origin.y + size.height / 2));
                }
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

void CScratchPadKeyboardControl::OnKeyUp(const IKeyEvent& event)
{
    if (IsEnabled()) {
        // Only the keys' own gestures end, not the fine-edit dialog's on Z.
        if (AcceptsKey(event) && std::exchange(m_keyGesture, false))
            EndAll(m_axes);
        // Runs for any key's release, so letting go of Shift itself also updates fine mode.
        ApplyFine(event.IsModifierKeyDown(GUI::kShiftKey));
    } else {
        EndKeyGestures(); // switched off while a key was held
    }
    CKeyboardTarget::OnKeyUp(event);
}

void CScratchPadKeyboardControl::OnFocusLost(const GUI::IEvent& event)
{
    // The key's release goes elsewhere now: its gestures must not stay open.
    EndKeyGestures();
    CKeyboardTarget::OnFocusLost(event);
}

// Clearing the flag in the same step as testing it makes a second call harmless, for example a
// focus loss after the key was already released.
void CScratchPadKeyboardControl::EndKeyGestures()
{
    if (std::exchange(m_keyGesture, false))
        EndAll(m_axes);
}

// OnKeyUp uses this test to decide whether a release ends the key gestures. A moving key added to
// OnKeyDown must be accepted here too, or its captures stay open after the release.
bool CScratchPadKeyboardControl::AcceptsKey(const IKeyEvent& event)
{
    if (IsEnabled()) {
        const Keys::EVirtualKey key = event.GetKeyCode();
        // Relies on the order of the key codes: whatever lies between kArrowUp and kPageDown is
        // accepted.
        if (key >= Keys::kArrowUp && key <= Keys::kPageDown)
            return true;
        if (key == Keys::kCharacter) {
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

CParamScratchPad::CParamScratchPad(Objects::ICaptureParam* x, Objects::ICaptureParam* y, Objects::ICaptureParam* z)
    : TScratchPadWidget(x, y, z)
{
    // Attached although it never changes by itself, so that a new size reaches the widget's
    // listeners and repaints its area.
    AttachGraphics();
}

CParamScratchPad::~CParamScratchPad()
{
    // Done in the body because m_graphics is destroyed right after it, before the base class.
    DetachGraphics();
}

void CParamScratchPad::SetXPixelRange(int pixels)
{
    // Both controls take the same range, so that key steps stay in proportion to dragging.
    m_mouse.SetXPixelRange(pixels);
    m_keyboard.SetXPixelRange(pixels);
}

void CParamScratchPad::SetYPixelRange(int pixels)
{
    m_mouse.SetYPixelRange(pixels);
    m_keyboard.SetYPixelRange(pixels);
}

void CParamScratchPad::SetZPixelRange(int pixels)
{
    m_mouse.SetZPixelRange(pixels);
    m_keyboard.SetZPixelRange(pixels);
}

// Reads the mouse control's copy; the setters above give the keyboard the same value.
int CParamScratchPad::GetXPixelRange() const { return RoundedRange(m_mouse.GetXPixelRange()); }
int CParamScratchPad::GetYPixelRange() const { return RoundedRange(m_mouse.GetYPixelRange()); }
int CParamScratchPad::GetZPixelRange() const { return RoundedRange(m_mouse.GetZPixelRange()); }

} // namespace Corvel::DataModel::GUIWidgets
