/*
 * Opens a menu of a parameter's positions and sets the chosen one, and lets wheel, keys and right
 * click change the same parameter. Execute has FillMenu build the items, then opens the menu; the
 * callback given to Open applies the choice and closes the capture and the running state. The
 * input control works on the action's own parameter control, so both paths move one binding. Key
 * steps keep a capture open from the press until the release or the loss of focus, while a wheel
 * event opens and closes its own.
 */
#include "skincontrols/buttons/ParamMenuButtons.h"

#include "gui/menus/Menu.h"

#include <utility>

namespace Corvel::DataModel::GUIWidgets {

namespace Keys = GUI::Keys;

CDropDownListButtonAction::CDropDownListButtonAction(GUI::ILightWidget* widget, Objects::ICaptureParam* param)
    : Core::CEnable(true), m_widget(widget), m_paramControl(param), m_textViewer(&m_textParam)
{
}

CDropDownListButtonAction::~CDropDownListButtonAction() = default;

void CDropDownListButtonAction::SetRunning(int change)
{
    // Listeners hear only of a change between zero and nonzero, and only after the count has
    // changed, so IsRunning already gives them the new answer.
    const bool was = m_runningCount != 0;
    m_runningCount += change;
    if (was != (m_runningCount != 0))
        m_runningChanged.Notify();
}

int CDropDownListButtonAction::FillMenu(GUI::IMenu& menu)
{
    const int count = m_paramControl.GetZoomedPositionsCount();
    if (count <= 0)
        return count;
    // The texts come from a separate parameter with the same info, so the loop can run through the
    // values without moving the real one.
    if (const Objects::IConstParamInfo* info = m_paramControl.GetParamInfo())
        m_textParam.GetWritableInfo().CopyFrom(*info);
    for (int i = 0; i < count; ++i) {
        // With 5 items, item 1 stands at 1 / 4 = 0.25.
        m_textParam.SetValue(m_paramControl.PositionToValue(ItemPosition(i, count)));
        auto* item = new Objects::CAction();
        item->GetActionInfo().SetName(m_textViewer.GetValue());
        if (menu.AddActionItem(*item, true, nullptr) < 0)
            break; // the menu is full (and said so); the rest would be refused too
    }
    // The nearest item is checked when the parameter stands between two: position 0.3 of 5 items
    // gives 0.3 * 4 + 0.5 = 1.7, so item 1.
    menu.SetItemChecked(GetFrameForPosition(m_paramControl.GetPosition(), count), true);
    return count;
}

void CDropDownListButtonAction::Execute()
{
    if (m_menu)
        return; // open already
    GUI::IWidget* host = m_widget != nullptr ? m_widget->GetParentWidget() : nullptr;
    auto menu = std::make_unique<GUI::CPopupMenu>();
    SetRunning(1);
    const int count = host != nullptr ? FillMenu(*menu) : 0;
    // No host or no positions means no menu and no callback, so the running state is taken back
    // here, before any capture begins.
    if (count <= 0) {
        SetRunning(-1);
        return;
    }
    const Core::C2DPoint origin = m_widget->GetScreenPosition();
    const Core::C2DSize size = m_widget->GetSize();
    const Core::C2DPoint centre(origin.x + size.width / 2, origin.y + size.height / 2);
    // The capture spans the whole time the menu is open; the callback ends it, whether or not
    // something was chosen.
    m_paramControl.BeginCapture();
    m_menu = std::move(menu);
    m_menu->Open(*host, centre, [this, count](int chosen) {
        // Clears m_menu at once, so that Execute can open a new menu, but keeps the closed one
        // alive until the callback has finished.
        const std::unique_ptr<GUI::CPopupMenu> closed = std::move(m_menu);
        // An answer outside 0..count-1 leaves the parameter where it is.
        if (chosen >= 0 && chosen < count)
            m_paramControl.SetPosition(ItemPosition(chosen, count));
        m_paramControl.EndCapture();
        SetRunning(-1);
    });
}

CSkinParamDropDownUserControl::CSkinParamDropDownUserControl(GUI::IMouseTarget& nextMouse,
                                                             GUI::IKeyboardTarget& nextKeyboard,
                                                             Controls::CParamControl& control)
    : GUI::CMouseTarget(&nextMouse), GUI::CKeyboardTarget(&nextKeyboard), m_control(control)
{
}

CSkinParamDropDownUserControl::~CSkinParamDropDownUserControl() = default;

void CSkinParamDropDownUserControl::StepPositions(int count)
{
    // Set even when there turns out to be nowhere to step: the capture opens before that check,
    // and the key's release must find the flag to close it.
    m_keyGesture = true;
    m_control.BeginCapture();
    const int positions = m_control.GetPositionsCount();
    if (positions < 2)
        return;
    // With 5 positions a count of 1 moves by 0.25.
    m_control.SetPosition(m_control.GetPosition() + static_cast<double>(count) / (positions - 1));
}

void CSkinParamDropDownUserControl::OnRightClick(const GUI::IMouseEvent& event)
{
    CMouseTarget::OnRightClick(event);
    ResetInOneGesture(m_control);
}

void CSkinParamDropDownUserControl::OnMouseWheel(const GUI::IMouseWheelEvent& event)
{
    CMouseTarget::OnMouseWheel(event);
    m_control.SetFineMode(event.IsModifierKeyDown(GUI::kShiftKey));
    const int notches = m_reverseMouseWheel ? -event.GetWheelDelta() : event.GetWheelDelta();
    // With 11 visible positions one notch moves by 0.1, or by -0.1 when the wheel is reversed.
    const double positions = m_control.GetVisiblePositionsCount();
    // One position has nowhere to go: no infinite step may reach the parameter.
    const double step = positions > 1.0 ? notches / (positions - 1.0) : 0.0;
    m_control.BeginCapture();
    MoveByStep(m_control, step);
    m_control.EndCapture();
    // Fine mode belongs to this wheel event only; left on, it would carry over into later changes
    // through the shared control.
    m_control.SetFineMode(false);
}

bool CSkinParamDropDownUserControl::IsOwnKey(const GUI::IKeyEvent& event) const
{
    const Keys::EVirtualKey key = event.GetKeyCode();
    // Relies on the arrow codes lying together between these two in the enumeration.
    if (key >= Keys::kArrowUp && key <= Keys::kArrowRight)
        return true;
    if (key != Keys::kCharacter)
        return false;
    const char c = event.GetCharacter();
    // Keep in step with the characters handled in OnKeyDown: OnKeyUp ends a gesture only for keys
    // listed here.
    return c == '+' || c == '-' || c == 'd' || c == 'D';
}

void CSkinParamDropDownUserControl::OnKeyDown(const GUI::IKeyEvent& event)
{
    if (m_defaultKeys.IsEnabled()) {
        const int repeat = event.GetRepeatCount();
        // Plus and minus follow the value, the arrows follow the menu's order. On a reversed
        // parameter '+' steps by -1, while the down arrow still steps by +1.
        const int valueRepeat = m_control.IsReversed() ? -repeat : repeat;
        switch (event.GetKeyCode()) {
        case Keys::kArrowUp:
        case Keys::kArrowLeft:
            StepPositions(-repeat);
            break;
        case Keys::kArrowDown:
        case Keys::kArrowRight:
            StepPositions(repeat);
            break;
        case Keys::kCharacter:
            switch (event.GetCharacter()) {
            case '+':
                StepPositions(valueRepeat);
                break;
            case '-':
                StepPositions(-valueRepeat);
                break;
            case 'd':
            case 'D':
                ResetInOneGesture(m_control);
                break;
            default:
                break;
            }
            break;
        default:
            break;
        }
    }
    CKeyboardTarget::OnKeyDown(event);
}

void CSkinParamDropDownUserControl::OnKeyUp(const GUI::IKeyEvent& event)
{
    // 'd' never sets the flag, so its release ends no capture that StepPositions did not begin.
    if (m_defaultKeys.IsEnabled() && IsOwnKey(event) && std::exchange(m_keyGesture, false))
        m_control.EndCapture();
    CKeyboardTarget::OnKeyUp(event);
}

bool CSkinParamDropDownUserControl::AcceptsKey(const GUI::IKeyEvent& event)
{
    if (m_defaultKeys.IsEnabled() && IsOwnKey(event))
        return true;
    return CKeyboardTarget::AcceptsKey(event);
}

void CSkinParamDropDownUserControl::OnFocusLost(const GUI::IEvent& event)
{
    // The key's release goes elsewhere now: its gesture must not stay open.
    if (std::exchange(m_keyGesture, false))
        m_control.EndCapture();
    CKeyboardTarget::OnFocusLost(event);
}

// The holder base comes first, so the action exists when the button takes its address. The widget
// does not exist yet at that point, hence the null pointer until SetWidget in the body. The
// drop-down control stands in front of the button's own targets.
template <class TGraphics>
TParamDropDownList<TGraphics>::TParamDropDownList(Objects::ICaptureParam* param)
    : CDropDownListActionHolder{CDropDownListButtonAction(nullptr, param)},
      TActionButton<TGraphics>(&menuAction, nullptr),
      m_dropDownControl(TActionButton<TGraphics>::GetButtonMouseTarget(),
                        TActionButton<TGraphics>::GetButtonKeyboardTarget(), menuAction.GetParamControl())
{
    menuAction.SetWidget(this);
}

// The constructor is defined only in this source file, so another graphics type needs its own
// instantiation here.
template class TParamDropDownList<CPushableImageWidgetGraphics>;
template class TParamDropDownList<CInvisibleButtonGraphics>;

} // namespace Corvel::DataModel::GUIWidgets
