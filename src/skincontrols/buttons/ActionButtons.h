#pragma once

// Action buttons: a picture (or an invisible area) that runs a model action when clicked or when
// Enter is pressed, and optionally a second action on the right button. The button is disabled
// whenever its left action is missing or disabled.

#include "core/events/Enable.h"
#include "datamodel/bindings/ActionControl.h"
#include "gui/widgets/LightWidget.h"
#include "gui/widgets/Targets.h"
#include "skincontrols/buttons/PushableImageGraphics.h"
#include "skincontrols/buttons/PushableWidgetState.h"
#include "skincontrols/pads/ScratchPad.h"

namespace Corvel::DataModel::GUIWidgets {

// The graphics of an invisible button: nothing drawn, hit anywhere inside the widget's size. It
// takes the look it would show, to be built like the image buttons' graphics.
class CInvisibleButtonGraphics : public C2DEmptyGraphics {
public:
    explicit CInvisibleButtonGraphics(const Core::TIConstValue<PushableWidget::EStateValue>&) {}
};

// Pushes the button while a mouse button or Enter is held and runs the action of that button on
// release over the widget (or on press, when asked). Both bindings' gestures bracket the press.
class CActionButtonUserControl : public GUI::CMouseTarget, public GUI::CKeyboardTarget {
public:
    CActionButtonUserControl(GUI::IMouseTarget& nextMouse, GUI::IKeyboardTarget& nextKeyboard,
                             GUI::ILightWidget& widget, Controls::CActionControl& leftAction,
                             Controls::CActionControl& rightAction, CPushableWidgetState& state);
    ~CActionButtonUserControl() override;

    void OnLeftButtonDown(const GUI::IMouseEvent& event) override;
    void OnLeftButtonUp(const GUI::IMouseEvent& event) override;
    void OnLeftDoubleClick(const GUI::IMouseEvent& event) override;
    void OnRightButtonDown(const GUI::IMouseEvent& event) override;
    void OnRightButtonUp(const GUI::IMouseEvent& event) override;
    void OnRightDoubleClick(const GUI::IMouseEvent& event) override;
    void OnMouseEnter(const GUI::IMouseEvent& event) override;
    void OnMouseMove(const GUI::IMouseEvent& event) override;
    void OnMouseLeave(const GUI::IEvent& event) override;
    void OnKeyDown(const GUI::IKeyEvent& event) override;
    void OnKeyUp(const GUI::IKeyEvent& event) override;
    bool AcceptsKey(const GUI::IKeyEvent& event) override;
    void OnFocusLost(const GUI::IEvent& event) override;

    void SetExecuteOnMouseDown(bool onDown) { m_executeOnMouseDown = onDown; }
    bool IsExecuteOnMouseDown() const { return m_executeOnMouseDown; }
    // "default_keys_enabled": Enter acts only while this is on.
    Core::CEnable& GetDefaultKeys() { return m_defaultKeys; }

private:
    bool IsPushed() const { return m_state.GetValue() == PushableWidget::kPushed; }
    void Press(Controls::CActionControl& action, bool byMouse);
    // Ends the press; runs action (may be null) once the gesture is over.
    void Release(Controls::CActionControl* action);
    void BeginCaptures();
    void EndCaptures();
    // The release of a mouse press never came (the window lost the capture): the press ends
    // without running anything.
    void EndLostPress(const GUI::IMouseEvent& event);
    static void Run(Controls::CActionControl& action);

    Core::CEnable m_defaultKeys{true};
    GUI::ILightWidget& m_widget;
    bool m_pushedWhenLeft = false;
    bool m_executeOnMouseDown = false;
    bool m_pushedByMouse = false;
    Controls::CActionControl& m_leftAction;
    Controls::CActionControl& m_rightAction;
    CPushableWidgetState& m_state;
};

// The composition shared by the image and the invisible action buttons.
template <class TGraphics>
class TActionButton : public GUI::CLightWidget {
public:
    TActionButton(Objects::IConstAction* leftAction, Objects::IConstAction* rightAction);
    ~TActionButton() override;

    GUI::IKeyboardTarget& GetWidgetKeyboardTarget() override { return m_control; }
    GUI::IMouseTarget& GetWidgetMouseTarget() override { return m_control; }
    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

    Controls::CActionControl& GetLeftAction() { return m_leftAction; }
    Controls::CActionControl& GetRightAction() { return m_rightAction; }
    CPushableWidgetState& GetPushableState() { return m_state; }
    TGraphics& GetButtonGraphics() { return m_graphics; }
    CActionButtonUserControl& GetUserControl() { return m_control; }

protected:
    // Extra input in front of the button's own (the menu buttons').
    GUI::IMouseTarget& GetButtonMouseTarget() { return m_control; }
    GUI::IKeyboardTarget& GetButtonKeyboardTarget() { return m_control; }

private:
    void OnActionEnabledChanged() { SetEnabled(m_leftAction.IsEnabled()); }

    Controls::CActionControl m_leftAction;
    Controls::CActionControl m_rightAction;
    CPushableWidgetState m_state;
    TGraphics m_graphics;
    CActionButtonUserControl m_control;
    Core::TCommand<TActionButton> m_enabledListener;
};

// Five pictures, one per look; the disabled one shows while the action is missing or disabled.
class CGUIImageActionButton : public TActionButton<CPushableImageWidgetGraphics> {
public:
    explicit CGUIImageActionButton(Objects::IConstAction* leftAction = nullptr,
                                   Objects::IConstAction* rightAction = nullptr)
        : TActionButton(leftAction, rightAction)
    {
    }
};

// Draws nothing and is hit anywhere inside the size the layout gives it.
class CGUIInvisibleActionButton : public TActionButton<CInvisibleButtonGraphics> {
public:
    explicit CGUIInvisibleActionButton(Objects::IConstAction* leftAction = nullptr,
                                       Objects::IConstAction* rightAction = nullptr)
        : TActionButton(leftAction, rightAction)
    {
    }
};

extern template class TActionButton<CPushableImageWidgetGraphics>;
extern template class TActionButton<CInvisibleButtonGraphics>;

} // namespace Corvel::DataModel::GUIWidgets
