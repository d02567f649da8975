#pragma once

// Counting listeners for the tests of event providers.

#include "core/events/Command.h"
#include "core/events/Events.h"
#include "support/HangLimit.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace TestSupport {

struct CCounter {
    int count = 0;
    void Hit() { ++count; }
};

// Counts the notifications of one provider for the lifetime of the watcher.
class CWatch {
public:
    explicit CWatch(Corvel::Core::IEventProvider& provider)
        : m_provider(provider), m_listener(&m_counter, &CCounter::Hit)
    {
        m_provider.AddListener(m_listener);
    }
    ~CWatch() { m_provider.RemoveListener(&m_listener); }
    CWatch(const CWatch&) = delete;
    CWatch& operator=(const CWatch&) = delete;
    int Count() const { return m_counter.count; }

private:
    Corvel::Core::IEventProvider& m_provider;
    CCounter m_counter;
    Corvel::Core::TCommand<CCounter> m_listener;
};

// A command that other threads execute and the test waits for, by count.
class CSignal : public Corvel::Core::ICommand {
public:
    void Execute() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }
    // False when fewer than count executions came before the hang limit.
    bool WaitFor(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kHangLimit, [&] { return m_count >= count; });
    }
    int Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

} // namespace TestSupport
