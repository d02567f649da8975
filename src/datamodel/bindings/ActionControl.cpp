/*
 * Forwards the events of the connected action: Connect moves both listeners from the old action to
 * the new one, so an action already left no longer reaches the control.
 */
#include "datamodel/bindings/ActionControl.h"

namespace Corvel::DataModel::Controls {

CActionControl::CActionControl(IConstAction* action)
    : m_enabledListener(this, &CActionControl::OnEnabledChanged), m_infoListener(this, &CActionControl::OnInfoChanged)
{
    Connect(action);
}

CActionControl::~CActionControl() { Connect(nullptr); }

void CActionControl::Connect(IConstAction* action)
{
    // Read while m_action is still the old action, which must therefore still exist; swapping one
    // enabled action for another then raises no enabled event.
    const bool wasEnabled = IsEnabled();
    if (m_action != nullptr) {
        m_action->GetEnabledChangedEventProvider().RemoveListener(&m_enabledListener);
        m_action->GetInfo().GetInfoChangedEventProvider().RemoveListener(&m_infoListener);
    }
    m_action = action;
    if (m_action == nullptr)
        return;
    m_action->GetEnabledChangedEventProvider().AddListener(&m_enabledListener);
    m_action->GetInfo().GetInfoChangedEventProvider().AddListener(&m_infoListener);
    m_actionChanged.Notify();
    if (IsEnabled() != wasEnabled)
        m_enabledChanged.Notify();
    m_infoChanged.Notify();
}

} // namespace Corvel::DataModel::Controls
