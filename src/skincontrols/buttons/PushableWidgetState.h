#pragma once

// Skin controls are windowless widgets composed the same way, as members constructed in this
// order (and destroyed in reverse):
//   1. the binding (Corvel::DataModel::Controls), unconnected until the skin names its model object;
//   2. the state values (CPushableWidgetState) of controls with pressed, hover and focus looks;
//   3. the graphics, which listens to the binding and the state and invalidates itself;
//   4. the input controls: a CMouseTarget and a CKeyboardTarget whose next target is the widget's
//      own empty default (CLightWidget::GetWidgetMouseTarget / GetWidgetKeyboardTarget).
// The control's constructor then calls AttachGraphics (its destructor DetachGraphics first), and
// overrides GetWidgetMouseTarget, GetWidgetKeyboardTarget and GetGraphics to return its members.
// Input controls bracket every user gesture with BeginCapture / EndCapture on the binding.

#include "core/events/Command.h"
#include "core/events/Events.h"
#include "core/events/Connect.h"
#include "core/events/Values.h"
#include "gui/widgets/Widget.h"

#include <cstdint>

namespace Corvel::DataModel::GUIWidgets {

namespace PushableWidget {
// Also the indexes of the image sets of image controls: skins address them by number.
enum EStateValue : std::int32_t { kDisabled = 0, kNormal = 1, kFocus = 2, kHover = 3, kPushed = 4 };
inline constexpr int kStateCount = 5;
} // namespace PushableWidget

// The look of a control the user can press: disabled, pushed, hovered, focused or normal, first
// rule that holds. It follows the widget's own state value and the pushed flag that the control's
// mouse input sets.
class CPushableWidgetState : public Core::TValue<PushableWidget::EStateValue>, public virtual Core::IUpdate {
public:
    explicit CPushableWidgetState(GUI::ILightWidget& widget);
    ~CPushableWidgetState() override;
    CPushableWidgetState(const CPushableWidgetState&) = delete;
    CPushableWidgetState& operator=(const CPushableWidgetState&) = delete;

    void Update() override;
    // Notifies only when the flag changes.
    void SetPushed(bool pushed);
    bool IsPushed() const { return m_pushed; }
    Core::IEventProvider& GetPushedChangedEventProvider() { return m_pushedChanged; }

private:
    Core::TCommand<CPushableWidgetState> m_updateCommand;
    GUI::ILightWidget& m_widget;
    bool m_pushed = false;
    Core::CEventProvider m_pushedChanged;
};

} // namespace Corvel::DataModel::GUIWidgets
