/*
 * Drives one parameter from button-like input. CButtonUserControl moves it to the next position
 * when a press ends over the widget or a key is released, using GetNextButtonPosition;
 * CToggleSwitchUserControl holds it at 1 during the press and puts it back to 0 afterwards. Both
 * keep the capture and the pushed look together, and remember whether the mouse or a key began the
 * press, so that pointer movement leaves key presses alone.
 */
#include "skincontrols/buttons/ParamButtons.h"

#include <cmath>
#include <utility>

namespace Corvel::DataModel::GUIWidgets {

namespace Keys = GUI::Keys;

namespace {

// Enter, the arrows and the page keys press a button or a switch as the mouse would.
bool IsPressKey(Keys::EVirtualKey key)
{
    // The range relies on the order of the enumerators: a key added between kArrowUp and kPageDown
    // would become a press key too.
    return key == Keys::kEnter || (key >= Keys::kArrowUp && key <= Keys::kPageDown);
}

} // namespace

// Positions are spaced evenly from 0 to 1. With 5 of them last is 4, so 0.25 is step 1 and the
// result is 2 / 4, or 0.5.
double GetNextButtonPosition(double position, double positions, bool loop)
{
    // A count or position that is infinite or not a number leaves the position as it was, which
    // the caller takes as no step.
    if (!std::isfinite(positions) || !std::isfinite(position))
        return position;
    // A fractional count is cut down: 2.9 counts as 2 positions.
    const float count = static_cast<float>(std::trunc(positions));
    if (count <= 1.0f)
        return position; // one position: nowhere to step to
    const float last = count - 1.0f;
    // Adding a half before truncating picks the nearest step, so a position between steps works
    // too: with 5 positions, 0.3 gives 1.7, hence step 1, and moves on to 0.5.
    const double step = std::trunc(position * last + 0.5);
    // The comparison also catches a position above 1, which then wraps or stops like the last one.
    if (step >= last)
        return loop ? 0.0 : 1.0;
    // The quotient is a float widened to double: with 4 positions, the step from 0 gives a third
    // in float precision, so it may differ from 1.0 / 3.0.
    return static_cast<float>(step + 1.0) / last;
}

CButtonUserControl::CButtonUserControl(GUI::IMouseTarget& nextMouse, GUI::IKeyboardTarget& nextKeyboard,
                                       GUI::ILightWidget& widget, Controls::CParamControl& control,
                                       CPushableWidgetState& state)
    : GUI::CMouseTarget(&nextMouse), GUI::CKeyboardTarget(&nextKeyboard), m_widget(widget), m_control(control),
      m_state(state)
{
}

CButtonUserControl::~CButtonUserControl() = default;

// apply matters only when a press ends; on the way in it is ignored, whichever value the caller
// passes. A call that changes nothing returns early, so a stray release makes no step.
void CButtonUserControl::SetPushed(bool pushed, bool apply)
{
    if (pushed == IsPushed())
        return;
    if (pushed) {
        m_control.BeginCapture();
        m_state.SetPushed(true);
        return;
    }
    if (apply) {
        const double position = m_control.GetPosition();
        const double next = GetNextButtonPosition(position, m_control.GetVisiblePositionsCount(), m_loop);
        // Written before EndPress closes the capture, so the step belongs to the gesture. At the
        // last position without looping, next equals position and nothing is written.
        if (next != position)
            m_control.SetPosition(next);
    }
    EndPress();
}

void CButtonUserControl::EndPress()
{
    // Shared by a normal release and by the paths that drop a press; calling it directly ends the
    // press without a step.
    m_state.SetPushed(false);
    m_control.EndCapture();
}

void CButtonUserControl::OnLeftButtonDown(const GUI::IMouseEvent& event)
{
    m_control.SetFineMode(event.IsModifierKeyDown(GUI::kShiftKey));
    // The reset starts no press, so the button up that follows finds nothing pushed and does not
    // step away from the default.
    if (event.IsModifierKeyDown(m_resetModifier)) {
        ResetInOneGesture(m_control);
    } else if (!IsPushed()) {
        m_pushedByMouse = true;
        SetPushed(true, false);
    }
    CMouseTarget::OnLeftButtonDown(event);
}

void CButtonUserControl::OnLeftButtonUp(const GUI::IMouseEvent& event)
{
    m_control.SetFineMode(event.IsModifierKeyDown(GUI::kShiftKey));
    // Letting go outside the widget ends the press without a step.
    SetPushed(false, m_widget.IsMouseOver());
    m_pushedWhenLeft = false;
    CMouseTarget::OnLeftButtonUp(event);
}

void CButtonUserControl::OnLeftDoubleClick(const GUI::IMouseEvent& event)
{
    // Both halves run in full, so a double click steps once more, and the next target receives a
    // down and an up before the double click itself.
    OnLeftButtonDown(event);
    OnLeftButtonUp(event);
    CMouseTarget::OnLeftDoubleClick(event);
}

void CButtonUserControl::OnRightButtonDown(const GUI::IMouseEvent& event)
{
    // The reset happens on the way down; the flag tells OnRightButtonUp that this gesture is still
    // waiting for its end.
    m_resetting = true;
    m_control.BeginCapture();
    m_control.ResetToDefault();
    CMouseTarget::OnRightButtonDown(event);
}

void CButtonUserControl::OnRightButtonUp(const GUI::IMouseEvent& event)
{
    // Only the right button's own gesture ends, not a left press still held.
    if (std::exchange(m_resetting, false) && !IsPushed())
        m_control.EndCapture();
    CMouseTarget::OnRightButtonUp(event);
}

void CButtonUserControl::OnMouseLeave(const GUI::IEvent& event)
{
    // Only a mouse press follows the pointer; a key's press waits for its release.
    m_pushedWhenLeft = IsPushed() && m_pushedByMouse;
    // Leaving takes no step; the position moves only if the pointer comes back with the button
    // held and is released over the widget.
    if (m_pushedWhenLeft)
        EndPress();
    CMouseTarget::OnMouseLeave(event);
}

void CButtonUserControl::OnMouseEnter(const GUI::IMouseEvent& event)
{
    // Without a button held the release was lost while outside: nothing to push again.
    if (!event.IsAnyButtonDown())
        m_pushedWhenLeft = false;
    if (m_pushedWhenLeft)
        m_pushedByMouse = true;
    // A key held down keeps its press: its release makes the step.
    if (m_pushedByMouse || !IsPushed())
        SetPushed(m_pushedWhenLeft, false);
    CMouseTarget::OnMouseEnter(event);
}

void CButtonUserControl::OnMouseMove(const GUI::IMouseEvent& event)
{
    // A mouse press whose release never came (the window lost the capture) ends without a step.
    if (!event.IsAnyButtonDown() && m_pushedByMouse && IsPushed())
        EndPress();
    CMouseTarget::OnMouseMove(event);
}

void CButtonUserControl::OnKeyDown(const GUI::IKeyEvent& event)
{
    if (m_defaultKeys.IsEnabled()) {
        const Keys::EVirtualKey key = event.GetKeyCode();
        if (key == Keys::kCharacter && (event.GetCharacter() == 'd' || event.GetCharacter() == 'D')) {
            ResetInOneGesture(m_control);
        } else if (IsPressKey(key) && !IsPushed()) {
            // Marks the press as a key's, so OnMouseLeave and OnMouseMove do not end it. The
            // IsPushed test above keeps a repeated key down from starting another one.
            m_pushedByMouse = false;
            SetPushed(true, true);
        }
    }
    CKeyboardTarget::OnKeyDown(event);
}

void CButtonUserControl::OnKeyUp(const GUI::IKeyEvent& event)
{
    // Ignored if the mouse began the press. A key's release steps without asking where the pointer
    // is.
    if (m_defaultKeys.IsEnabled() && IsPressKey(event.GetKeyCode()) && !m_pushedByMouse)
        SetPushed(false, true);
    CKeyboardTarget::OnKeyUp(event);
}

bool CButtonUserControl::AcceptsKey(const GUI::IKeyEvent& event)
{
    if (m_defaultKeys.IsEnabled()) {
        const Keys::EVirtualKey key = event.GetKeyCode();
        // The keys claimed here have to stay the same as those OnKeyDown acts on.
        if (IsPressKey(key) || (key == Keys::kCharacter && (event.GetCharacter() == 'd' || event.GetCharacter() == 'D')))
            return true;
    }
    return CKeyboardTarget::AcceptsKey(event);
}

void CButtonUserControl::OnFocusLost(const GUI::IEvent& event)
{
    // The window went inactive or the keys went elsewhere: the release cannot come here.
    m_pushedWhenLeft = false;
    if (IsPushed())
        EndPress();
    CKeyboardTarget::OnFocusLost(event);
}

CToggleSwitchUserControl::CToggleSwitchUserControl(GUI::IMouseTarget& nextMouse, GUI::IKeyboardTarget& nextKeyboard,
                                                   GUI::ILightWidget& widget, Controls::CParamControl& control,
                                                   CPushableWidgetState& state)
    : GUI::CMouseTarget(&nextMouse), GUI::CKeyboardTarget(&nextKeyboard), m_widget(widget), m_control(control),
      m_state(state)
{
}

CToggleSwitchUserControl::~CToggleSwitchUserControl() = default;

// The early return lets handlers ask for a state without checking the current one, and keeps
// BeginCapture and EndCapture paired.
void CToggleSwitchUserControl::SetPressed(bool pressed)
{
    if (pressed == m_pressed)
        return;
    m_pressed = pressed;
    if (pressed) {
        m_control.BeginCapture();
        m_state.SetPushed(true);
        m_control.SetPosition(1.0);
    } else {
        // The return to 0 comes before EndCapture, so the rise and the fall belong to one gesture.
        m_control.SetPosition(0.0);
        m_state.SetPushed(false);
        m_control.EndCapture();
    }
}

void CToggleSwitchUserControl::OnLeftButtonDown(const GUI::IMouseEvent& event)
{
    // The next target gets the event before the parameter changes here, the reverse of
    // CButtonUserControl; the key handlers below act first and pass on afterwards.
    CMouseTarget::OnLeftButtonDown(event);
    if (!m_pressed) {
        m_pressedByMouse = true;
        SetPressed(true);
    }
}

void CToggleSwitchUserControl::OnLeftButtonUp(const GUI::IMouseEvent& event)
{
    CMouseTarget::OnLeftButtonUp(event);
    // No IsMouseOver test is needed: wherever the release happens, the parameter goes to 0.
    SetPressed(false);
    m_pressedWhenLeft = false;
}

void CToggleSwitchUserControl::OnLeftDoubleClick(const GUI::IMouseEvent& event)
{
    // Gives one full pulse, to 1 and back to 0, if the switch was not already pressed.
    OnLeftButtonDown(event);
    OnLeftButtonUp(event);
    CMouseTarget::OnLeftDoubleClick(event);
}

void CToggleSwitchUserControl::OnMouseLeave(const GUI::IEvent& event)
{
    CMouseTarget::OnMouseLeave(event);
    // Only a mouse press follows the pointer; a key's press waits for its release.
    m_pressedWhenLeft = m_pressed && m_pressedByMouse;
    // The parameter drops to 0 as the pointer leaves, and OnMouseEnter raises it to 1 again if the
    // button is still held.
    if (m_pressedWhenLeft)
        SetPressed(false);
}

void CToggleSwitchUserControl::OnMouseEnter(const GUI::IMouseEvent& event)
{
    CMouseTarget::OnMouseEnter(event);
    if (!event.IsAnyButtonDown())
        m_pressedWhenLeft = false; // released outside, and the release was lost
    if (m_pressedWhenLeft)
        m_pressedByMouse = true;
    // A press held by a key is skipped, since m_pressedWhenLeft is false for it and would release
    // it.
    if (m_pressedByMouse || !m_pressed)
        SetPressed(m_pressedWhenLeft);
}

void CToggleSwitchUserControl::OnMouseMove(const GUI::IMouseEvent& event)
{
    CMouseTarget::OnMouseMove(event);
    // A lost release must not hold the parameter at the top.
    if (!event.IsAnyButtonDown() && m_pressedByMouse)
        SetPressed(false);
}

void CToggleSwitchUserControl::OnKeyDown(const GUI::IKeyEvent& event)
{
    if (m_defaultKeys.IsEnabled() && IsPressKey(event.GetKeyCode()) && !m_pressed) {
        // Keeps a pointer passing over the switch from ending the key's press.
        m_pressedByMouse = false;
        SetPressed(true);
    }
    CKeyboardTarget::OnKeyDown(event);
}

void CToggleSwitchUserControl::OnKeyUp(const GUI::IKeyEvent& event)
{
    if (m_defaultKeys.IsEnabled() && IsPressKey(event.GetKeyCode()) && !m_pressedByMouse)
        SetPressed(false);
    CKeyboardTarget::OnKeyUp(event);
}

bool CToggleSwitchUserControl::AcceptsKey(const GUI::IKeyEvent& event)
{
    if (m_defaultKeys.IsEnabled() && IsPressKey(event.GetKeyCode()))
        return true;
    return CKeyboardTarget::AcceptsKey(event);
}

void CToggleSwitchUserControl::OnFocusLost(const GUI::IEvent& event)
{
    m_pressedWhenLeft = false;
    // Unlike CButtonUserControl, which drops the press with the parameter untouched, losing the
    // focus here writes 0.
    SetPressed(false);
    CKeyboardTarget::OnFocusLost(event);
}

CGUIImageParamButton::CGUIImageParamButton(Objects::ICaptureParam* param) : TParamButton(param)
{
    // This sets the number of pictures and leaves the binding's positions alone, unlike the two
    // switches below.
    GetButtonGraphics().SetImagesCount(2);
}

CGUIImageParamToggleSwitch::CGUIImageParamToggleSwitch(Objects::ICaptureParam* param) : TParamButton(param)
{
    // Two positions match the two values, 0.0 and 1.0, that CToggleSwitchUserControl writes.
    GetBinding().SetPositionsCount(2);
}

CGUIInvisibleParamToggleSwitch::CGUIInvisibleParamToggleSwitch(Objects::ICaptureParam* param) : TParamButton(param)
{
    GetBinding().SetPositionsCount(2);
}

} // namespace Corvel::DataModel::GUIWidgets
