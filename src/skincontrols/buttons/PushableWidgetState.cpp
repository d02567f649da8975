/*
 * Reduces the widget's own state and the pushed flag to a single look, worked out afresh whenever
 * either changes.
 */
#include "skincontrols/buttons/PushableWidgetState.h"

namespace Corvel::DataModel::GUIWidgets {

CPushableWidgetState::CPushableWidgetState(GUI::ILightWidget& widget)
    : Core::TValue<PushableWidget::EStateValue>(PushableWidget::kNormal),
      m_updateCommand(this, &CPushableWidgetState::Update),
      m_widget(widget)
{
    m_widget.GetState().GetValueChangedEventProvider().AddListener(m_updateCommand);
    Update();
}

CPushableWidgetState::~CPushableWidgetState()
{
    m_widget.GetState().GetValueChangedEventProvider().RemoveListener(&m_updateCommand);
}

void CPushableWidgetState::Update()
{
    PushableWidget::EStateValue value = PushableWidget::kNormal;
    // Disabled wins without clearing the flag: a pushed widget that is disabled shows kDisabled,
    // and kPushed again once enabled if the flag is still set.
    if (!m_widget.IsEnabled())
        value = PushableWidget::kDisabled;
    else if (m_pushed)
        value = PushableWidget::kPushed;
    else if (m_widget.IsMouseOver())
        value = PushableWidget::kHover;
    else if (m_widget.HasFocus())
        value = PushableWidget::kFocus;
    SetValue(value);
}

void CPushableWidgetState::SetPushed(bool pushed)
{
    if (pushed == m_pushed)
        return;
    m_pushed = pushed;
    // The look is brought up to date first, so listeners to the pushed flag already read the
    // matching value.
    Update();
    m_pushedChanged.Notify();
}

} // namespace Corvel::DataModel::GUIWidgets
