/*
 * Mirrors an action that lives on an owner thread so that a consumer can read its state without
 * crossing threads. Source events set dirty flags or pick a running step, and are posted to the
 * consumer invoker. There Update fetches the changed values through the owner invoker and raises
 * the proxy's own events. Execute goes the other way: it blocks while the owner thread runs the
 * source, and counts that run itself.
 */
#include "datamodel/proxies/ActionProxy.h"

namespace Corvel::DataModel::Objects {

using Command = Core::TCommand<CConstActionMTProxy>;

CConstActionMTProxy::CConstActionMTProxy(IConstAction* source, System::IThreadInvoker* consumerInvoker,
                                         System::IThreadInvoker* ownerInvoker)
    : m_runningUpCommand(this, &CConstActionMTProxy::RunningUp), m_runningDownCommand(this, &CConstActionMTProxy::RunningDown),
      m_updateCommand(this, &IProxyValueUpdate::Update), m_refreshInfoCommand(this, &CConstActionMTProxy::RefreshInfo),
      m_refreshEnabledCommand(this, &CConstActionMTProxy::RefreshEnabled),
      m_executeSourceCommand(this, &CConstActionMTProxy::ExecuteSource), m_consumerInvoker(consumerInvoker),
      m_ownerInvoker(ownerInvoker), m_source(source)
{
    Command attach(this, &CConstActionMTProxy::Attach);
    DataModel::Detail::InvokeAndWait(*m_ownerInvoker, attach);
    if (m_running.load() > 0)
        m_runningChanged.Notify();
}

CConstActionMTProxy::~CConstActionMTProxy()
{
    Command detach(this, &CConstActionMTProxy::Detach);
    // If the owner invoker reports failure, the listeners are removed on this thread instead,
    // since they point at this object and must not outlive it.
    if (!DataModel::Detail::InvokeAndWait(*m_ownerInvoker, detach))
        Detach();
    m_posting.Close();
}

void CConstActionMTProxy::Attach()
{
    m_runningListener = new Command(this, &CConstActionMTProxy::OnSourceRunningChanged);
    m_enabledListener = new Command(this, &CConstActionMTProxy::OnSourceEnabledChanged);
    m_infoListener = new Command(this, &CConstActionMTProxy::OnSourceInfoChanged);
    m_source->GetRunningChangedEventProvider().AddListener(m_runningListener);
    m_source->GetEnabledChangedEventProvider().AddListener(m_enabledListener);
    m_source->GetInfo().GetInfoChangedEventProvider().AddListener(m_infoListener);
    RefreshInfo();
    if (m_source->IsRunning())
        m_running.fetch_add(1);
}

void CConstActionMTProxy::Detach()
{
    if (m_runningListener)
        m_source->GetRunningChangedEventProvider().RemoveListener(m_runningListener, true);
    if (m_enabledListener)
        m_source->GetEnabledChangedEventProvider().RemoveListener(m_enabledListener, true);
    if (m_infoListener)
        m_source->GetInfo().GetInfoChangedEventProvider().RemoveListener(m_infoListener, true);
}

void CConstActionMTProxy::RefreshInfo()
{
    // Cleared before the copy: a change arriving during it sets the flag again and the next Update
    // repeats the read. Clearing afterwards would lose that change.
    m_infoDirty.store(false, std::memory_order_release);
    // Notifications stay off while the copy is made on the owner thread; Update raises the change
    // later from its own thread.
    DataModel::Detail::SetInfoNotifications(m_info, false);
    const IConstActionInfo& info = m_source->GetInfo();
    m_info.SetNameAndComment(info);
    m_info.AttachNamedObjectsFactory(info.GetNamedObjectsFactory(), false);
    DataModel::Detail::SetInfoNotifications(m_info, true);
}

void CConstActionMTProxy::RefreshEnabled()
{
    m_enabledDirty.store(false, std::memory_order_release);
    m_enabled.store(m_source->IsEnabled(), std::memory_order_release);
}

void CConstActionMTProxy::ExecuteSource()
{
    // While this is set, OnSourceRunningChanged ignores the source's events, because Execute
    // already counts this run and it would otherwise count twice.
    m_executing.store(true, std::memory_order_release);
    m_source->Execute();
    m_executing.store(false, std::memory_order_release);
}

void CConstActionMTProxy::RunningUp()
{
    // Only the step from 0 to 1 notifies. If the source already runs by itself (1), an Execute
    // goes to 2 and back to 1 without an event, and RunningDown notifies at the final 0.
    if (m_running.fetch_add(1) == 0)
        m_runningChanged.Notify();
}

void CConstActionMTProxy::RunningDown()
{
    if (m_running.fetch_sub(1) == 1)
        m_runningChanged.Notify();
}

void CConstActionMTProxy::OnSourceRunningChanged()
{
    if (!m_consumerInvoker || m_executing.load(std::memory_order_acquire))
        return;
    // Not merged: every start and every end is counted, in order.
    m_posting.Post(*m_consumerInvoker, m_source->IsRunning() ? m_runningUpCommand : m_runningDownCommand);
}

void CConstActionMTProxy::OnSourceEnabledChanged()
{
    m_enabledDirty.store(true, std::memory_order_release);
    // Enabled and info changes share one pending flag, as a single Update handles both dirty
    // flags.
    if (m_consumerInvoker)
        m_posting.Post(*m_consumerInvoker, m_updateCommand, &m_updatePending);
}

void CConstActionMTProxy::OnSourceInfoChanged()
{
    m_infoDirty.store(true, std::memory_order_release);
    if (m_consumerInvoker)
        m_posting.Post(*m_consumerInvoker, m_updateCommand, &m_updatePending);
}

void CConstActionMTProxy::Update()
{
    System::CScopedLock lock(m_lock);
    // The dirty flags stay set while updates are off, so the first Update after enabling picks up
    // the missed changes.
    if (!m_updateEnabled.load(std::memory_order_acquire))
        return;
    if (m_enabledDirty.load(std::memory_order_acquire)) {
        // A flag that went from true to false and back before this point raises no event.
        bool before = m_enabled.load(std::memory_order_acquire);
        DataModel::Detail::InvokeAndWait(*m_ownerInvoker, m_refreshEnabledCommand);
        if (m_enabled.load(std::memory_order_acquire) != before)
            m_enabledChanged.Notify();
    }
    if (m_infoDirty.load(std::memory_order_acquire)) {
        DataModel::Detail::InvokeAndWait(*m_ownerInvoker, m_refreshInfoCommand);
        DataModel::Detail::NotifyInfoChanged(m_info);
    }
}

void CConstActionMTProxy::SetUpdateEnabled(bool enabled)
{
    // Waits for an Update in progress on another thread, so none is still running there once this
    // returns.
    System::CScopedLock lock(m_lock);
    m_updateEnabled.store(enabled, std::memory_order_release);
}

void CConstActionMTProxy::Execute()
{
    if (!m_enabled.load(std::memory_order_acquire))
        return;
    RunningUp();
    DataModel::Detail::InvokeAndWait(*m_ownerInvoker, m_executeSourceCommand);
    RunningDown();
}

} // namespace Corvel::DataModel::Objects
