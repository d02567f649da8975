#pragma once

// How work reaches a thread: coalesced timer runs, batched posts, and timers that tick on one
// thread while their commands run on another.

#include "core/events/Command.h"
#include "core/threads/CriticalSection.h"
#include "core/events/Enable.h"
#include "core/events/MTEventProvider.h"
#include "core/threads/MessageLoop.h"
#include "core/objects/Ownership.h"
#include "core/threads/ThreadInvoker.h"

#include <boost/unordered_map.hpp>

#include <atomic>
#include <list>
#include <memory>

namespace Corvel::System {

// Turns any number of Execute calls (from any thread) into at most one run of the wrapped command
// per timer period, on the provider's thread.
class CTimerCommandAdapter : public virtual Core::ICommand, public virtual IRefreshTime {
public:
    CTimerCommandAdapter(ITimerProvider* provider, Core::ICommand* command, bool owned);
    ~CTimerCommandAdapter() override;
    CTimerCommandAdapter(const CTimerCommandAdapter&) = delete;
    CTimerCommandAdapter& operator=(const CTimerCommandAdapter&) = delete;

    virtual void OnTimer();

    // Only marks a run as pending.
    void Execute() override;
    void SetRefreshTime(int milliseconds) override;
    int GetRefreshTime() const override;

private:
    std::atomic<bool> m_pending { false };
    ITimerProvider* m_provider;
    Core::TOwnership<Core::ICommand> m_command;
    Core::ICommand* m_timerCommand = nullptr;
    int m_refreshTime = 50;
};

// Batches commands posted for another thread and runs them there in one flush, periodically (with
// a timer provider and a refresh time) or posted to the target invoker on demand.
class CThreadInvokerSerializer : public virtual IThreadInvoker, public virtual Core::ICommand, public virtual IRefreshTime {
public:
    CThreadInvokerSerializer(IThreadInvoker* invoker, ITimerProvider* provider, int refreshTimeMs);
    // Clears the queue. A flush posted earlier and run later does nothing; a flush running on
    // another thread is waited for. Owners Stop first.
    ~CThreadInvokerSerializer() override;
    CThreadInvokerSerializer(const CThreadInvokerSerializer&) = delete;
    CThreadInvokerSerializer& operator=(const CThreadInvokerSerializer&) = delete;

    // Not serialized: straight to the target invoker (false without one; the command stays the caller's).
    bool Invoke(Core::ICommand* command, bool owned) override;
    // False while FlushAndClear runs: the command is then neither queued nor deleted.
    bool InvokeAsync(Core::ICommand* command, bool owned) override;
    bool IsCurrentThread() const override;

    // The flush.
    void Execute() override;

    void Start();
    void Stop();
    void Clear();
    // Runs what is pending now on the calling thread, then clears; refuses posts meanwhile.
    void FlushAndClear();

    void SetRefreshTime(int milliseconds) override;
    int GetRefreshTime() const override;

private:
    struct CLifeToken;
    class CPostedFlush;

    bool IsPeriodic() const { return m_refreshTime > 0 && m_provider; }
    void PostFlush();

    std::list<Core::TOwnership<Core::ICommand>> m_queue;
    ITimerProvider* m_provider;
    IThreadInvoker* m_invoker;
    CCriticalSection m_queueLock;
    CCriticalSection m_flushLock;
    int m_refreshTime;
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_accepting { true };
    std::shared_ptr<CLifeToken> m_token;
};

// Timers that tick on the underlying provider's thread while their commands run on the invoker's
// thread, with at most one run pending per timer (at most 16 ticks are dropped in a row).
// AddTimer, RemoveTimer and the runs belong to the invoker's thread.
class CTimerWithThreadSynchronization : public virtual ITimerProvider {
public:
    class CThreadSyncCommandAdapter : public virtual Core::ICommand {
    public:
        CThreadSyncCommandAdapter(Core::ICommand* command, CTimerWithThreadSynchronization* owner);
        // On the ticking thread.
        void Execute() override;

    private:
        friend class CTimerWithThreadSynchronization;
        Core::ICommand* m_command;
        CTimerWithThreadSynchronization* m_owner;
        bool m_done = true;
        CCriticalSection m_lock;
        int m_skippedTicks = 0;
    };

    CTimerWithThreadSynchronization(ITimerProvider* provider, IThreadInvoker* invoker);
    // Deletes the adapters without removing them from the provider: its owner stops the provider
    // first. Runs posted earlier and executed later do nothing.
    ~CTimerWithThreadSynchronization() override;
    CTimerWithThreadSynchronization(const CTimerWithThreadSynchronization&) = delete;
    CTimerWithThreadSynchronization& operator=(const CTimerWithThreadSynchronization&) = delete;

    void AddTimer(int periodMs, Core::ICommand* command) override;
    void RemoveTimer(Core::ICommand* command, bool destroyCommand) override;

    void OnInvoke(Core::ICommand* command);

    static constexpr int kMaxSkippedTicks = 16;

private:
    struct CLifeToken;
    class CPostedRun;

    void Post(Core::ICommand* command);

    ITimerProvider* m_provider;
    IThreadInvoker* m_invoker;
    boost::unordered_map<Core::ICommand*, CThreadSyncCommandAdapter*> m_adapters;
    std::shared_ptr<CLifeToken> m_token;
};

// A timer thread of its own whose commands run on the invoker's thread. The thread exists while
// the timer is enabled.
class CThreadedTimer : public virtual ITimerProvider, public virtual Core::IEnable {
public:
    CThreadedTimer(IThreadInvoker* invoker, bool enabled);
    ~CThreadedTimer() override;
    CThreadedTimer(const CThreadedTimer&) = delete;
    CThreadedTimer& operator=(const CThreadedTimer&) = delete;

    void AddTimer(int periodMs, Core::ICommand* command) override;
    void RemoveTimer(Core::ICommand* command, bool destroyCommand) override;

    bool IsEnabled() const override;
    Core::IEventProvider& GetEnabledChangedEventProvider() const override;
    // Disabling returns when the timer thread has ended.
    void SetEnabled(bool enabled) override;

private:
    std::unique_ptr<CMessageLoop> m_loop;
    std::unique_ptr<CTimerWithThreadSynchronization> m_synchronization;
    std::atomic<bool> m_enabled;
    mutable CMTEventProvider m_enabledChanged;
};

} // namespace Corvel::System
