#pragma once

// The framework's worker thread: commands posted to it run in order, timers run periodically, and
// the thread sleeps in between. Also the serializer that multiplexes many timers onto one.

#include "core/events/Command.h"
#include "core/threads/CriticalSection.h"
#include "core/events/Enable.h"
#include "core/events/Events.h"
#include "core/objects/Ownership.h"
#include "core/threads/PreciseCPUWatch.h"
#include "core/threads/Thread.h"
#include "core/threads/ThreadInvoker.h"

#include <boost/unordered_map.hpp>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

namespace Corvel::System {

// Runs any number of timer clients on one timer of an underlying provider, at the greatest common
// divisor of their periods (rounded up to tens of milliseconds). Not locked: clients, ticks and
// enabling belong to the provider's thread.
class CTimerSerializer : public virtual Core::ICommand, public virtual ITimerProvider, public virtual Core::IEnable {
public:
    CTimerSerializer(ITimerProvider* provider, bool enabled);
    // Does not unregister: the owner removes it from the provider (or stops the provider) first.
    ~CTimerSerializer() override;

    // Adding a command that is already a client adds a second client for it.
    void AddTimer(int periodMs, Core::ICommand* command) override;
    void RemoveTimer(Core::ICommand* command, bool destroyCommand) override;
    // The tick.
    void Execute() override;

    bool IsEnabled() const override;
    Core::IEventProvider& GetEnabledChangedEventProvider() const override;
    void SetEnabled(bool enabled) override;

    void SetTimerProvider(ITimerProvider* provider);
    void ResetCounters();
    // -1 while there is no client.
    int GetBasePeriod() const { return m_basePeriod; }

    static int RoundPeriod(int periodMs);

private:
    struct CClient {
        Core::ICommand* command;
        int accumulated;
        int period;
    };

    void Reregister();

    std::list<CClient> m_clients;
    std::list<CClient>::iterator m_cursor;
    int m_basePeriod = -1;
    ITimerProvider* m_provider;
    bool m_enabled;
    mutable Core::CEventProvider m_enabledChanged;
};

// A thread that runs posted commands and timers. Any thread may post and add or remove timers.
// Never destroy a loop from its own thread.
class CMessageLoop : public virtual IThreadInvoker, public virtual ITimerProvider {
public:
    CMessageLoop();
    // Stops the thread, then releases what is still queued (owned commands deleted) and the timers
    // (their commands are not deleted).
    ~CMessageLoop() override;
    CMessageLoop(const CMessageLoop&) = delete;
    CMessageLoop& operator=(const CMessageLoop&) = delete;

    // Returns when the loop thread runs; false only when no thread could be created. A running
    // loop stays as it is.
    virtual bool Start(float priority);
    // From another thread, returns when the loop thread has ended; from the loop thread, the loop
    // ends after the current command.
    virtual void Stop();
    bool IsThreadActive() const { return m_threadActive.load(std::memory_order_acquire); }

    CTimerSerializer& GetTimerSerializer() { return m_serializer; }

    // False, without running the command, when the loop is not running or stops before it ran
    // (the command then stays the caller's).
    bool Invoke(Core::ICommand* command, bool owned) override;
    // Queued even while the loop is stopped: a later Start runs it.
    bool InvokeAsync(Core::ICommand* command, bool owned) override;
    bool IsCurrentThread() const override;

    // The first run comes one full period after adding; adding again changes the period and
    // restarts the count. Ignored while a removal waits for a run of the command, or once its own
    // run asked for its deletion.
    void AddTimer(int periodMs, Core::ICommand* command) override;
    // From another thread, waits for a run of the command under way (also one that added it
    // again), and none starts after it returns unless it is added again. From the command's own
    // run, a deletion waits until the run has returned.
    void RemoveTimer(Core::ICommand* command, bool destroyCommand) override;

private:
    struct CCompletion;
    struct CQueuedItem {
        Core::TOwnership<Core::ICommand> command;
        CCompletion* completion = nullptr;
    };
    // Deadlines advance by whole periods from the previous deadline, so that late wake-ups do not
    // add up; a run that is more than a period late counts its next period from its own start.
    // A run holds lock; the other fields are written under the timer lock (removed is also read
    // outside it).
    struct CTimerRecord {
        std::int64_t deadline = 0; // counter value
        std::int64_t period = 0;
        bool due = false; // waiting in the due list
        Core::ICommand* command = nullptr;
        CCriticalSection lock;
        std::atomic<bool> removed { false }; // a run not yet started never starts
        // Of the record being run: its command gets no timer again before the run has returned
        // (a removal waits for it, or its run asked for its deletion).
        bool closing = false;
        bool deleteAfterRun = false;
    };
    using TimerPtr = std::shared_ptr<CTimerRecord>;

    void Run();
    bool Drain();
    void Schedule();
    void CancelWaitingInvokes();
    std::int64_t PeriodTicks(int periodMs) const;

    CCriticalSection m_queueLock;
    std::list<CQueuedItem> m_queue;
    bool m_acceptingInvoke = false; // under the queue lock: the thread will still drain the queue

    CCriticalSection m_timerLock;
    boost::unordered_map<Core::ICommand*, TimerPtr> m_timers;
    std::list<TimerPtr> m_due;
    // The record the loop thread took to run; the map may hold another one for its command once
    // the run has re-added it.
    TimerPtr m_runningTimer;

    std::atomic<bool> m_running { false };
    std::atomic<bool> m_threadActive { false };
    CWaitableEvent m_wake { false };
    CEvent m_started { false };
    int m_waitTimeout = -1; // loop thread only
    std::int64_t m_frequency;
    CTimerSerializer m_serializer;
    // Last: destroyed (and joined) first.
    CCommandThread m_thread;
};

// A message loop that runs from construction to destruction.
class CMessageLoopThread : public CMessageLoop {
public:
    CMessageLoopThread();
};

} // namespace Corvel::System
