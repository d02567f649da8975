#pragma once

// An action seen by a button: enabled while connected to an enabled action, with events when
// the action, its enabled state or its descriptor changes, and a gesture flag of the button's own
// (not forwarded to the action). The widget runs GetAction(). GUI thread only; the action is
// never owned.

#include "core/events/Capture.h"
#include "core/events/Command.h"
#include "core/events/Connect.h"
#include "core/events/Enable.h"
#include "datamodel/objects/Action.h"

namespace Corvel::DataModel::Controls {

using Objects::IConstAction;

class CActionControl : public Core::CCapture,
                       public virtual Core::TIConnect<IConstAction>,
                       public virtual Core::IConstEnable,
                       public virtual Core::IDisconnect {
public:
    explicit CActionControl(IConstAction* action = nullptr);
    ~CActionControl() override;
    CActionControl(const CActionControl&) = delete;
    CActionControl& operator=(const CActionControl&) = delete;

    // Notifies action-changed, then enabled-changed when the state differs, then info-changed;
    // connecting null notifies nothing.
    void Connect(IConstAction* action) override;
    void Disconnect() override { Connect(nullptr); }
    IConstAction* GetAction() const { return m_action; }

    // False without an action.
    bool IsEnabled() const override { return m_action != nullptr && m_action->IsEnabled(); }
    Core::IEventProvider& GetEnabledChangedEventProvider() const override { return m_enabledChanged; }
    Core::IEventProvider& GetActionChangedEventProvider() { return m_actionChanged; }
    Core::IEventProvider& GetInfoChangedEventProvider() { return m_infoChanged; }

private:
    void OnEnabledChanged() { m_enabledChanged.Notify(); }
    void OnInfoChanged() { m_infoChanged.Notify(); }

    Core::TCommand<CActionControl> m_enabledListener;
    Core::TCommand<CActionControl> m_infoListener;
    IConstAction* m_action = nullptr;
    Core::CEventProvider m_actionChanged;
    mutable Core::CEventProvider m_enabledChanged;
    Core::CEventProvider m_infoChanged;
};

} // namespace Corvel::DataModel::Controls
