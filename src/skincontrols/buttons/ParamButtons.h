#pragma once

// Parameter buttons: a button that moves its parameter one position further per click (wrapping
// to the first, or staying at the last without loop), and a momentary toggle switch that holds
// its parameter at the top while pressed. Each comes as an image control and as an invisible area.

#include "core/events/Enable.h"
#include "datamodel/bindings/ParamViewer.h"
#include "gui/widgets/LightWidget.h"
#include "gui/widgets/Targets.h"
#include "skincontrols/buttons/ActionButtons.h"
#include "skincontrols/knobs/ImageParamKnob.h"
#include "skincontrols/buttons/PushableImageGraphics.h"
#include "skincontrols/buttons/PushableWidgetState.h"

#include <type_traits>

namespace Corvel::DataModel::GUIWidgets {

// The position after one step of a button from position over positions visible positions; the
// same position when fewer than two positions give nowhere to go.
double GetNextButtonPosition(double position, double positions, bool loop);

class CButtonUserControl : public GUI::CMouseTarget, public GUI::CKeyboardTarget {
public:
    CButtonUserControl(GUI::IMouseTarget& nextMouse, GUI::IKeyboardTarget& nextKeyboard, GUI::ILightWidget& widget,
                       Controls::CParamControl& control, CPushableWidgetState& state);
    ~CButtonUserControl() override;

    void OnLeftButtonDown(const GUI::IMouseEvent& event) override;
    void OnLeftButtonUp(const GUI::IMouseEvent& event) override;
    void OnLeftDoubleClick(const GUI::IMouseEvent& event) override;
    void OnRightButtonDown(const GUI::IMouseEvent& event) override;
    void OnRightButtonUp(const GUI::IMouseEvent& event) override;
    void OnMouseEnter(const GUI::IMouseEvent& event) override;
    void OnMouseMove(const GUI::IMouseEvent& event) override;
    void OnMouseLeave(const GUI::IEvent& event) override;
    void OnKeyDown(const GUI::IKeyEvent& event) override;
    void OnKeyUp(const GUI::IKeyEvent& event) override;
    bool AcceptsKey(const GUI::IKeyEvent& event) override;
    void OnFocusLost(const GUI::IEvent& event) override;

    void SetLoop(bool loop) { m_loop = loop; }
    bool GetLoop() const { return m_loop; }
    void SetResetModifierKey(GUI::EModifierKey key) { m_resetModifier = key; }
    Core::CEnable& GetDefaultKeys() { return m_defaultKeys; }

private:
    bool IsPushed() const { return m_state.GetValue() == PushableWidget::kPushed; }
    // Pushes, or releases and steps when apply.
    void SetPushed(bool pushed, bool apply);
    void EndPress();

    Core::CEnable m_defaultKeys{true};
    GUI::ILightWidget& m_widget;
    bool m_pushedWhenLeft = false;
    bool m_pushedByMouse = false;
    bool m_resetting = false; // the right button's gesture is open
    Controls::CParamControl& m_control;
    CPushableWidgetState& m_state;
    bool m_loop = true;
    GUI::EModifierKey m_resetModifier = GUI::kAltKey;
};

class CToggleSwitchUserControl : public GUI::CMouseTarget, public GUI::CKeyboardTarget {
public:
    CToggleSwitchUserControl(GUI::IMouseTarget& nextMouse, GUI::IKeyboardTarget& nextKeyboard,
                             GUI::ILightWidget& widget, Controls::CParamControl& control, CPushableWidgetState& state);
    ~CToggleSwitchUserControl() override;

    void OnLeftButtonDown(const GUI::IMouseEvent& event) override;
    void OnLeftButtonUp(const GUI::IMouseEvent& event) override;
    void OnLeftDoubleClick(const GUI::IMouseEvent& event) override;
    void OnMouseEnter(const GUI::IMouseEvent& event) override;
    void OnMouseMove(const GUI::IMouseEvent& event) override;
    void OnMouseLeave(const GUI::IEvent& event) override;
    void OnKeyDown(const GUI::IKeyEvent& event) override;
    void OnKeyUp(const GUI::IKeyEvent& event) override;
    bool AcceptsKey(const GUI::IKeyEvent& event) override;
    void OnFocusLost(const GUI::IEvent& event) override;

    bool IsPressed() const { return m_pressed; }
    Core::CEnable& GetDefaultKeys() { return m_defaultKeys; }

private:
    void SetPressed(bool pressed);

    Core::CEnable m_defaultKeys{true};
    GUI::ILightWidget& m_widget;
    bool m_pressed = false;
    bool m_pressedWhenLeft = false;
    bool m_pressedByMouse = false;
    Controls::CParamControl& m_control;
    CPushableWidgetState& m_state;
};

// The composition of both button kinds: binding, look, graphics, user control.
template <class TGraphics, class TControl>
class TParamButton : public GUI::CLightWidget {
public:
    ~TParamButton() override { DetachGraphics(); }

    GUI::IKeyboardTarget& GetWidgetKeyboardTarget() override { return m_control; }
    GUI::IMouseTarget& GetWidgetMouseTarget() override { return m_control; }
    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

    Controls::CParamControl& GetBinding() { return m_binding; }
    CPushableWidgetState& GetPushableState() { return m_state; }
    TGraphics& GetButtonGraphics() { return m_graphics; }
    TControl& GetUserControl() { return m_control; }

protected:
    explicit TParamButton(Objects::ICaptureParam* param)
        : m_binding(param), m_state(*this), m_graphics(MakeGraphics(m_binding, m_state)),
          m_control(CLightWidget::GetWidgetMouseTarget(), CLightWidget::GetWidgetKeyboardTarget(), *this, m_binding,
                    m_state)
    {
        AttachGraphics();
        SetAutoFocus(true);
    }

private:
    static TGraphics MakeGraphics(Controls::CParamControl& binding,
                                  const Core::TIConstValue<PushableWidget::EStateValue>& state)
    {
        // Only the parameter button's frames follow the binding.
        if constexpr (std::is_same_v<TGraphics, CParamKnobGraphics>)
            return TGraphics(binding, state);
        else
            return TGraphics(state);
    }

    Controls::CParamControl m_binding;
    CPushableWidgetState m_state;
    TGraphics m_graphics;
    TControl m_control;
};

// Shows the frame of its position from the strip of its look.
class CGUIImageParamButton : public TParamButton<CParamKnobGraphics, CButtonUserControl> {
public:
    explicit CGUIImageParamButton(Objects::ICaptureParam* param = nullptr);
    void SetLoop(bool loop) { GetUserControl().SetLoop(loop); }
    bool GetLoop() { return GetUserControl().GetLoop(); }
};

class CGUIInvisibleParamButton : public TParamButton<CInvisibleButtonGraphics, CButtonUserControl> {
public:
    explicit CGUIInvisibleParamButton(Objects::ICaptureParam* param = nullptr) : TParamButton(param) {}
    void SetLoop(bool loop) { GetUserControl().SetLoop(loop); }
    bool GetLoop() { return GetUserControl().GetLoop(); }
};

// Two positions; the pushed picture shows while held.
class CGUIImageParamToggleSwitch : public TParamButton<CPushableImageWidgetGraphics, CToggleSwitchUserControl> {
public:
    explicit CGUIImageParamToggleSwitch(Objects::ICaptureParam* param = nullptr);
};

class CGUIInvisibleParamToggleSwitch : public TParamButton<CInvisibleButtonGraphics, CToggleSwitchUserControl> {
public:
    explicit CGUIInvisibleParamToggleSwitch(Objects::ICaptureParam* param = nullptr);
};

} // namespace Corvel::DataModel::GUIWidgets
