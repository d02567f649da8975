#pragma once

// An action that lives on another thread, watched and triggered from the consumer thread. The
// proxy keeps copies of the action's descriptor, enabled flag and running state; it reads and
// runs the action on the owner thread. Destroy it on its consumer thread (or any thread that its
// invokers never wait for).

#include "core/threads/CriticalSection.h"
#include "core/threads/ThreadInvoker.h"
#include "datamodel/objects/Action.h"
#include "datamodel/proxies/CrossThreadProxy.h"
#include "datamodel/proxies/CrossThreadProxyPosting.h"

#include <atomic>

namespace Corvel::DataModel::Objects {

class IConstActionProxy : public virtual IConstAction, public virtual IProxyValueUpdate {
};

class CConstActionMTProxy : public virtual IConstActionProxy {
public:
    // The source and both invokers must outlive the proxy; the consumer invoker may be null.
    CConstActionMTProxy(IConstAction* source, System::IThreadInvoker* consumerInvoker, System::IThreadInvoker* ownerInvoker);
    ~CConstActionMTProxy() override;
    CConstActionMTProxy(const CConstActionMTProxy&) = delete;
    CConstActionMTProxy& operator=(const CConstActionMTProxy&) = delete;

    // True until the source reports a change of its own.
    bool IsEnabled() const override { return m_enabled.load(std::memory_order_acquire); }
    Core::IEventProvider& GetEnabledChangedEventProvider() const override { return m_enabledChanged; }
    bool IsRunning() const override { return m_running.load(std::memory_order_acquire) != 0; }
    Core::IEventProvider& GetRunningChangedEventProvider() const override { return m_runningChanged; }
    const IConstActionInfo& GetInfo() const override { return m_info; }

    // Runs the source on the owner thread and waits; the proxy reports running from before the
    // run to after it.
    void Execute() override;
    void Update() override;
    void SetUpdateEnabled(bool enabled) override;

private:
    void Attach();
    void Detach();
    void RefreshInfo();
    void RefreshEnabled();
    void ExecuteSource();
    void RunningUp();
    void RunningDown();
    void OnSourceRunningChanged();
    void OnSourceEnabledChanged();
    void OnSourceInfoChanged();

    CActionInfo m_info;
    Core::TCommand<CConstActionMTProxy> m_runningUpCommand;
    Core::TCommand<CConstActionMTProxy> m_runningDownCommand;
    Core::TCommand<IProxyValueUpdate> m_updateCommand;
    Core::TCommand<CConstActionMTProxy> m_refreshInfoCommand;
    Core::TCommand<CConstActionMTProxy> m_refreshEnabledCommand;
    Core::TCommand<CConstActionMTProxy> m_executeSourceCommand;
    Core::ICommand* m_runningListener = nullptr;
    Core::ICommand* m_enabledListener = nullptr;
    Core::ICommand* m_infoListener = nullptr;
    System::IThreadInvoker* m_consumerInvoker;
    System::IThreadInvoker* m_ownerInvoker;
    IConstAction* m_source;
    mutable Core::CEventProvider m_enabledChanged;
    mutable Core::CEventProvider m_runningChanged;
    std::atomic<bool> m_enabled{true};
    std::atomic<int> m_running{0};
    std::atomic<bool> m_executing{false};
    std::atomic<bool> m_updateEnabled{true};
    std::atomic<bool> m_infoDirty{false};
    std::atomic<bool> m_enabledDirty{false};
    std::atomic<bool> m_updatePending{false};
    System::CCriticalSection m_lock;
    DataModel::Detail::CPostingGuard m_posting;
};

} // namespace Corvel::DataModel::Objects
