#include "core/threads/MessageLoop.h"

#include "core/threads/TimerGrid.h"

#include "platform/threads/Clock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace Corvel::System {

// ---- CTimerSerializer

CTimerSerializer::CTimerSerializer(ITimerProvider* provider, bool enabled)
    : m_cursor(m_clients.end())
    , m_provider(provider)
    , m_enabled(enabled)
{
}

CTimerSerializer::~CTimerSerializer() = default;

int CTimerSerializer::RoundPeriod(int periodMs)
{
    const std::int64_t p = std::max(periodMs, 10);
    const std::int64_t rounded = (p + 9) / 10 * 10;
    return static_cast<int>(std::min<std::int64_t>(rounded, std::numeric_limits<int>::max() / 10 * 10));
}

void CTimerSerializer::AddTimer(int periodMs, Core::ICommand* command)
{
    if (!command)
        return;
    const int rounded = RoundPeriod(periodMs);
    m_clients.push_back({ command, 0, rounded });
    const int previous = m_basePeriod;
    if (m_basePeriod < 0) {
        m_basePeriod = rounded;
    } else {
        const int divisor = std::gcd(m_basePeriod, rounded);
        m_basePeriod = divisor == 0 ? 10 : divisor;
    }
    if (m_basePeriod != previous && m_enabled)
        Reregister();
}

void CTimerSerializer::RemoveTimer(Core::ICommand* command, bool destroyCommand)
{
    if (!command)
        return;
    auto found = std::find_if(m_clients.begin(), m_clients.end(), [command](const CClient& client) { return client.command == command; });
    if (found != m_clients.end()) {
        if (m_cursor == found)
            ++m_cursor;
        m_clients.erase(found);
    }
    if (destroyCommand)
        delete command;

    if (m_clients.empty()) {
        if (m_provider)
            m_provider->RemoveTimer(this, false);
        m_basePeriod = -1;
        return;
    }
    const int previous = m_basePeriod;
    int divisor = 0;
    for (const CClient& client : m_clients)
        divisor = std::gcd(divisor, client.period);
    m_basePeriod = std::max(divisor, 10);
    if (m_basePeriod != previous && m_enabled)
        Reregister();
}

void CTimerSerializer::Execute()
{
    // The cursor moves before a client runs, so that a client may remove clients (itself too).
    m_cursor = m_clients.begin();
    while (m_cursor != m_clients.end()) {
        CClient& client = *m_cursor;
        ++m_cursor;
        client.accumulated += m_basePeriod;
        if (client.accumulated >= client.period) {
            client.accumulated = 0;
            client.command->Execute();
        }
    }
}

bool CTimerSerializer::IsEnabled() const
{
    return m_enabled;
}

Core::IEventProvider& CTimerSerializer::GetEnabledChangedEventProvider() const
{
    return m_enabledChanged;
}

void CTimerSerializer::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (m_provider) {
        if (enabled && m_basePeriod > 0)
            m_provider->AddTimer(m_basePeriod, this);
        else
            m_provider->RemoveTimer(this, false);
    }
    m_enabledChanged.Notify();
}

void CTimerSerializer::SetTimerProvider(ITimerProvider* provider)
{
    const bool enabled = m_enabled;
    SetEnabled(false);
    m_provider = provider;
    SetEnabled(enabled);
}

void CTimerSerializer::ResetCounters()
{
    for (CClient& client : m_clients)
        client.accumulated = 0;
}

void CTimerSerializer::Reregister()
{
    SetEnabled(false);
    SetEnabled(true);
}

// ---- CMessageLoop

// Lives on the stack of a caller waiting in Invoke.
struct CMessageLoop::CCompletion {
    CEvent done { false };
    bool executed = false; // written before done is set
};

CMessageLoop::CMessageLoop()
    : m_frequency(Platform::GetPerformanceFrequency())
    , m_serializer(this, true)
    , m_thread(new Core::TCommand<CMessageLoop>(this, &CMessageLoop::Run), true, false)
{
}

CMessageLoop::~CMessageLoop()
{
    Stop();
    {
        CScopedLock lock(m_queueLock);
        m_queue.clear();
    }
    // The thread has ended, so no timer runs; a record still held elsewhere outlives the map.
    CScopedLock lock(m_timerLock);
    m_due.clear();
    m_timers.clear();
}

bool CMessageLoop::Start(float priority)
{
    if (m_threadActive.load(std::memory_order_acquire)) {
        if (m_running.load(std::memory_order_acquire))
            return true;
        if (IsCurrentThread()) {
            // Stopped from a command of this loop and started again before it ended.
            m_running.store(true, std::memory_order_release);
            return true;
        }
        // Its own record, not the process's table by id: a thread started while memory ran short
        // may be missing from that table, and a wait there would return at once.
        m_thread.Wait(-1);
    }
    m_running.store(true, std::memory_order_release);
    if (!m_thread.Start(priority) && m_thread.Wait(0) == Platform::kWaitObject0) {
        // No thread: nobody will ever set the started event.
        m_running.store(false, std::memory_order_release);
        return false;
    }
    m_started.Wait(-1);
    return true;
}

void CMessageLoop::Stop()
{
    if (!m_threadActive.load(std::memory_order_acquire))
        return;
    m_running.store(false, std::memory_order_release);
    m_wake.Set();
    const std::uint32_t id = m_thread.GetThreadId();
    if (id == 0 || CThread::IsSameThread(id, CThread::GetCurrentThreadId()))
        return;
    // As in Start: owners free what the loop's commands and timers use once this returns.
    m_thread.Wait(-1);
}

bool CMessageLoop::IsCurrentThread() const
{
    return m_threadActive.load(std::memory_order_acquire) && m_thread.IsCurrentThread();
}

bool CMessageLoop::Invoke(Core::ICommand* command, bool owned)
{
    if (!command)
        return false;
    if (IsCurrentThread()) {
        command->Execute();
        if (owned)
            delete command;
        return true;
    }
    CCompletion completion;
    {
        CScopedLock lock(m_queueLock);
        if (!m_acceptingInvoke || !m_running.load(std::memory_order_acquire))
            return false;
        CQueuedItem& item = m_queue.emplace_back();
        item.command.Set(command, owned ? 1 : 0);
        item.completion = &completion;
    }
    m_wake.Set();
    completion.done.Wait(-1);
    return completion.executed;
}

bool CMessageLoop::InvokeAsync(Core::ICommand* command, bool owned)
{
    if (!command)
        return false;
    // Woken under the queue's lock: the loop cannot take the command (which may destroy the loop,
    // and the event with it) until the wake-up is done with the event.
    CScopedLock lock(m_queueLock);
    m_queue.emplace_back().command.Set(command, owned ? 1 : 0);
    m_wake.Set();
    return true;
}

std::int64_t CMessageLoop::PeriodTicks(int periodMs) const
{
    return m_frequency * std::max(periodMs, 0) / 1000;
}

void CMessageLoop::AddTimer(int periodMs, Core::ICommand* command)
{
    if (!command)
        return;
    {
        const std::int64_t now = Platform::GetPerformanceCounter();
        CScopedLock lock(m_timerLock);
        if (m_runningTimer && m_runningTimer->command == command && m_runningTimer->closing)
            return;
        auto found = m_timers.find(command);
        TimerPtr record;
        if (found != m_timers.end()) {
            record = found->second;
            if (record->due) {
                m_due.remove(record);
                record->due = false;
            }
        } else {
            record = std::make_shared<CTimerRecord>();
            record->command = command;
            m_timers.emplace(command, record);
        }
        record->period = PeriodTicks(periodMs);
        record->deadline = FirstTimerDeadline(now, record->period, periodMs);
    }
    m_wake.Set();
}

void CMessageLoop::RemoveTimer(Core::ICommand* command, bool destroyCommand)
{
    if (!command)
        return;
    const bool fromLoop = IsCurrentThread();
    TimerPtr running;
    bool deleteAfterRun = false;
    {
        CScopedLock lock(m_timerLock);
        auto found = m_timers.find(command);
        if (found != m_timers.end()) {
            TimerPtr record = std::move(found->second);
            m_timers.erase(found);
            if (record->due)
                m_due.remove(record);
            record->due = false;
            record->removed.store(true, std::memory_order_release);
        }
        // The record taken to run may no longer be the one in the map: the run re-paced its timer.
        if (m_runningTimer && m_runningTimer->command == command) {
            if (!fromLoop) {
                m_runningTimer->removed.store(true, std::memory_order_release);
                m_runningTimer->closing = true;
                running = m_runningTimer;
            } else if (destroyCommand) {
                // From inside its own run, the only thing the loop thread runs while a timer runs.
                m_runningTimer->closing = true;
                m_runningTimer->deleteAfterRun = true;
                deleteAfterRun = true;
            }
        }
    }
    if (running) {
        // Waits outside the timer lock, which the run may need.
        running->lock.Lock();
        running->lock.Unlock();
    }
    if (destroyCommand && !deleteAfterRun)
        delete command;
}

void CMessageLoop::Run()
{
    Platform::SetCurrentThreadName("loop");
    {
        CScopedLock lock(m_queueLock);
        m_acceptingInvoke = true;
    }
    m_threadActive.store(true, std::memory_order_release);
    Schedule(); // timers kept over a stop must not wait for a wake-up
    m_started.Set();

    while (m_running.load(std::memory_order_acquire)) {
        m_wake.Wait(m_waitTimeout);
        if (!Drain())
            break;
        Schedule();
    }

    CancelWaitingInvokes();
    m_started.Reset();
    m_threadActive.store(false, std::memory_order_release);
}

bool CMessageLoop::Drain()
{
    for (;;) {
        if (!m_running.load(std::memory_order_acquire))
            return false;
        bool ran = false;

        std::list<CQueuedItem> taken;
        {
            CScopedLock lock(m_queueLock);
            if (!m_queue.empty())
                taken.splice(taken.begin(), m_queue, m_queue.begin());
        }
        if (!taken.empty()) {
            CQueuedItem& item = taken.front();
            ExecuteCaught(*item.command, "a command of a message loop");
            CCompletion* completion = item.completion;
            taken.clear(); // an owned command is gone before its caller returns
            if (completion) {
                completion->executed = true;
                completion->done.Set();
            }
            ran = true;
        }

        TimerPtr record;
        {
            CScopedLock lock(m_timerLock);
            if (!m_due.empty()) {
                record = std::move(m_due.front());
                m_due.pop_front();
                record->due = false;
                const std::int64_t now = Platform::GetPerformanceCounter();
                record->deadline = NextTimerDeadline(record->deadline, now, record->period);
                m_runningTimer = record;
            }
        }
        if (record) {
            CScopedLock runLock(record->lock);
            if (!record->removed.load(std::memory_order_acquire))
                ExecuteCaught(*record->command, "a timer of a message loop");
            bool deleteCommand = false;
            {
                // Before the run's lock is let go: a remover that waited for the run may add the
                // command again as soon as it returns.
                CScopedLock lock(m_timerLock);
                deleteCommand = record->deleteAfterRun;
                m_runningTimer.reset();
            }
            if (deleteCommand)
                delete record->command;
            ran = true;
        }

        if (!ran)
            return true;
    }
}

void CMessageLoop::Schedule()
{
    const std::int64_t now = Platform::GetPerformanceCounter();
    bool anyTimer = false;
    std::int64_t nearest = std::numeric_limits<std::int64_t>::max();
    {
        CScopedLock lock(m_timerLock);
        for (auto& [command, record] : m_timers) {
            anyTimer = true;
            if (!record->due && record->deadline - now <= 0) {
                record->due = true;
                m_due.push_back(record);
            }
            nearest = std::min(nearest, record->due ? now : record->deadline);
        }
    }
    if (!anyTimer) {
        m_waitTimeout = -1;
        return;
    }
    const std::int64_t left = std::max<std::int64_t>(nearest - Platform::GetPerformanceCounter(), 0);
    // Rounded up: a wait that ends before the deadline wakes the thread for nothing.
    const double ms = std::ceil(static_cast<double>(left) * 1000.0 / static_cast<double>(m_frequency));
    const int timeout = ms >= static_cast<double>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : static_cast<int>(ms);
    m_waitTimeout = timeout > 0 ? timeout : 0;
}

void CMessageLoop::CancelWaitingInvokes()
{
    // Callers waiting in Invoke would otherwise wait for ever: they get false and keep their command.
    std::list<CQueuedItem> cancelled;
    {
        CScopedLock lock(m_queueLock);
        m_acceptingInvoke = false;
        for (auto it = m_queue.begin(); it != m_queue.end();) {
            auto next = std::next(it);
            if (it->completion)
                cancelled.splice(cancelled.end(), m_queue, it);
            it = next;
        }
    }
    for (CQueuedItem& item : cancelled) {
        item.command.Detach();
        item.completion->done.Set();
    }
}

// ---- CMessageLoopThread

CMessageLoopThread::CMessageLoopThread()
{
    Start(-1.0f);
}

} // namespace Corvel::System
