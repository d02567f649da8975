/*
 * Turns mouse buttons and Enter into a press that runs an action. The handlers go through Press
 * and Release, which take the pushed state in m_state as the record of a press under way and open
 * and close the captures with it. m_pushedByMouse tells who began the press, and m_pushedWhenLeft
 * remembers one suspended when the pointer left. TActionButton ties this control to the bindings,
 * state and graphics, and follows the left action's enabled state.
 */
#include "skincontrols/buttons/ActionButtons.h"

namespace Corvel::DataModel::GUIWidgets {

namespace Keys = GUI::Keys;

CActionButtonUserControl::CActionButtonUserControl(GUI::IMouseTarget& nextMouse, GUI::IKeyboardTarget& nextKeyboard,
                                                   GUI::ILightWidget& widget, Controls::CActionControl& leftAction,
                                                   Controls::CActionControl& rightAction, CPushableWidgetState& state)
    : GUI::CMouseTarget(&nextMouse), GUI::CKeyboardTarget(&nextKeyboard), m_widget(widget), m_leftAction(leftAction),
      m_rightAction(rightAction), m_state(state)
{
}

CActionButtonUserControl::~CActionButtonUserControl() = default;

void CActionButtonUserControl::Run(Controls::CActionControl& action)
{
    // A binding without an action makes the press run nothing.
    if (Objects::IConstAction* target = action.GetAction())
        target->Execute();
}

void CActionButtonUserControl::BeginCaptures()
{
    // Both bindings are captured whichever button was pressed, so EndCaptures need not know which
    // one began it.
    m_leftAction.BeginCapture();
    m_rightAction.BeginCapture();
}

void CActionButtonUserControl::EndCaptures()
{
    m_leftAction.EndCapture();
    m_rightAction.EndCapture();
}

void CActionButtonUserControl::Press(Controls::CActionControl& action, bool byMouse)
{
    // While a press is held, the other button or a repeated Enter is ignored, so captures are not
    // begun twice.
    if (IsPushed())
        return;
    BeginCaptures();
    m_pushedByMouse = byMouse;
    m_state.SetPushed(true);
    if (m_executeOnMouseDown)
        Run(action);
}

void CActionButtonUserControl::Release(Controls::CActionControl* action)
{
    if (IsPushed()) {
        m_state.SetPushed(false);
        EndCaptures();
        // Last: the action may close the window that holds this button.
        if (action != nullptr && !m_executeOnMouseDown)
            Run(*action);
    }
}

void CActionButtonUserControl::EndLostPress(const GUI::IMouseEvent& event)
{
    if (event.IsAnyButtonDown())
        return;
    // Cleared even when nothing is pushed, so that OnMouseEnter does not resume a press whose
    // button is already up.
    m_pushedWhenLeft = false;
    if (m_pushedByMouse && IsPushed())
        Release(nullptr);
}

void CActionButtonUserControl::OnLeftButtonDown(const GUI::IMouseEvent& event)
{
    Press(m_leftAction, true);
    CMouseTarget::OnLeftButtonDown(event);
}

void CActionButtonUserControl::OnLeftButtonUp(const GUI::IMouseEvent& event)
{
    // Released away from the widget, the press ends with a null action and nothing runs.
    Release(m_widget.IsMouseOver() ? &m_leftAction : nullptr);
    m_pushedWhenLeft = false;
    CMouseTarget::OnLeftButtonUp(event);
}

void CActionButtonUserControl::OnLeftDoubleClick(const GUI::IMouseEvent& event)
{
    // A double click gets a whole press and release of its own; a button up arriving afterwards
    // finds nothing pushed and runs nothing.
    Press(m_leftAction, true);
    Release(m_widget.IsMouseOver() ? &m_leftAction : nullptr);
    m_pushedWhenLeft = false;
    CMouseTarget::OnLeftDoubleClick(event);
}

void CActionButtonUserControl::OnRightButtonDown(const GUI::IMouseEvent& event)
{
    Press(m_rightAction, true);
    CMouseTarget::OnRightButtonDown(event);
}

void CActionButtonUserControl::OnRightButtonUp(const GUI::IMouseEvent& event)
{
    Release(m_widget.IsMouseOver() ? &m_rightAction : nullptr);
    m_pushedWhenLeft = false;
    CMouseTarget::OnRightButtonUp(event);
}

void CActionButtonUserControl::OnRightDoubleClick(const GUI::IMouseEvent& event)
{
    Press(m_rightAction, true);
    Release(m_widget.IsMouseOver() ? &m_rightAction : nullptr);
    m_pushedWhenLeft = false;
    CMouseTarget::OnRightDoubleClick(event);
}

void CActionButtonUserControl::OnMouseLeave(const GUI::IEvent& event)
{
    // Only a mouse press follows the pointer; Enter's press waits for its release.
    m_pushedWhenLeft = IsPushed() && m_pushedByMouse;
    if (m_pushedWhenLeft) {
        // The press is suspended: its captures close now, and OnMouseEnter opens new ones if the
        // button is still held.
        m_state.SetPushed(false);
        EndCaptures();
    }
    CMouseTarget::OnMouseLeave(event);
}

void CActionButtonUserControl::OnMouseEnter(const GUI::IMouseEvent& event)
{
    // Must come first, since it clears m_pushedWhenLeft when the button was let go outside.
    EndLostPress(event);
    if (m_pushedWhenLeft && !IsPushed()) {
        // Resumed by hand instead of through Press, so an action that runs on mouse down does not
        // run again on the way back in.
        BeginCaptures();
        m_pushedByMouse = true;
        m_state.SetPushed(true);
    } else if (!m_pushedWhenLeft && IsPushed() && m_pushedByMouse) {
        m_state.SetPushed(false);
        EndCaptures();
    }
    CMouseTarget::OnMouseEnter(event);
}

void CActionButtonUserControl::OnMouseMove(const GUI::IMouseEvent& event)
{
    EndLostPress(event);
    CMouseTarget::OnMouseMove(event);
}

void CActionButtonUserControl::OnKeyDown(const GUI::IKeyEvent& event)
{
    if (m_defaultKeys.IsEnabled() && event.GetKeyCode() == Keys::kEnter)
        Press(m_leftAction, false);
    CKeyboardTarget::OnKeyDown(event);
}

void CActionButtonUserControl::OnKeyUp(const GUI::IKeyEvent& event)
{
    // There is no IsMouseOver test as for the mouse: Enter runs the action wherever the pointer
    // is.
    if (m_defaultKeys.IsEnabled() && event.GetKeyCode() == Keys::kEnter)
        Release(&m_leftAction);
    CKeyboardTarget::OnKeyUp(event);
}

bool CActionButtonUserControl::AcceptsKey(const GUI::IKeyEvent& event)
{
    // This condition has to match the one in OnKeyDown and OnKeyUp.
    if (m_defaultKeys.IsEnabled() && event.GetKeyCode() == Keys::kEnter)
        return true;
    return CKeyboardTarget::AcceptsKey(event);
}

void CActionButtonUserControl::OnFocusLost(const GUI::IEvent& event)
{
    // The window went inactive or another widget took the keys: a release can no longer come
    // here, so the press ends without running anything.
    m_pushedWhenLeft = false;
    if (IsPushed()) {
        m_state.SetPushed(false);
        EndCaptures();
    }
    CKeyboardTarget::OnFocusLost(event);
}

// The next targets are fetched with CLightWidget:: because the overrides in this class return
// m_control, which would then forward events to itself. Members are built in declaration order, so
// the bindings and m_state must stay declared before m_graphics and m_control.
template <class TGraphics>
TActionButton<TGraphics>::TActionButton(Objects::IConstAction* leftAction, Objects::IConstAction* rightAction)
    : m_leftAction(leftAction), m_rightAction(rightAction), m_state(*this), m_graphics(m_state),
      m_control(CLightWidget::GetWidgetMouseTarget(), CLightWidget::GetWidgetKeyboardTarget(), *this, m_leftAction,
                m_rightAction, m_state),
      m_enabledListener(this, &TActionButton::OnActionEnabledChanged)
{
    AttachGraphics();
    SetAutoFocus(true);
    m_leftAction.GetEnabledChangedEventProvider().AddListener(m_enabledListener);
    // The listener hears of later changes, so the starting state is set by hand.
    OnActionEnabledChanged();
}

template <class TGraphics>
TActionButton<TGraphics>::~TActionButton()
{
    DetachGraphics();
    // m_enabledListener is declared after m_leftAction and so is destroyed first; it has to be off
    // the binding's list by then.
    m_leftAction.GetEnabledChangedEventProvider().RemoveListener(&m_enabledListener);
}

// The constructor and destructor are defined in this source file, so another graphics type needs
// its own line here and an extern one in the header.
template class TActionButton<CPushableImageWidgetGraphics>;
template class TActionButton<CInvisibleButtonGraphics>;

} // namespace Corvel::DataModel::GUIWidgets
