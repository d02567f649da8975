#pragma once

// Test doubles of the proxy tests: counting listeners, a queue invoker drained by the test, and a
// timer provider ticked by the test.

#include "core/events/Command.h"
#include "core/events/Events.h"
#include "core/threads/ThreadInvoker.h"
#include "support/EventWatch.h"

#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace ProxyTest {

using namespace Corvel;

using ::TestSupport::CCounter;
using ::TestSupport::CWatch;

// A listener that runs a callable (reads the object it watches, for instance).
class CProbe : public Core::ICommand {
public:
    template <class F>
    CProbe(Core::IEventProvider& provider, F call) : m_provider(provider), m_call(call)
    {
        m_provider.AddListener(this);
    }
    ~CProbe() override { m_provider.RemoveListener(this); }
    void Execute() override { m_call(); }

private:
    Core::IEventProvider& m_provider;
    std::function<void()> m_call;
};

// A command that runs a callable, for invokers.
using CCall = Core::CFunctionCommand;

// The consumer thread's invoker, played by the test: posts wait in a queue until Drain.
class CQueueInvoker : public System::IThreadInvoker {
public:
    ~CQueueInvoker() override { Clear(); }
    bool Invoke(Core::ICommand* command, bool owned) override
    {
        command->Execute();
        if (owned)
            delete command;
        return true;
    }
    bool InvokeAsync(Core::ICommand* command, bool owned) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back({command, owned});
        return true;
    }
    bool IsCurrentThread() const override { return current; }

    int Drain()
    {
        int runs = 0;
        for (;;) {
            std::vector<std::pair<Core::ICommand*, bool>> batch;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                batch.swap(m_queue);
            }
            if (batch.empty())
                return runs;
            for (auto& [command, owned] : batch) {
                command->Execute();
                ++runs;
                if (owned)
                    delete command;
            }
        }
    }
    int Pending()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(m_queue.size());
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& [command, owned] : m_queue)
            if (owned)
                delete command;
        m_queue.clear();
    }

    bool current = false;

private:
    std::mutex m_mutex;
    std::vector<std::pair<Core::ICommand*, bool>> m_queue;
};

// Timers run when the test ticks.
class CFakeTimerProvider : public System::ITimerProvider {
public:
    ~CFakeTimerProvider() override = default;
    void AddTimer(int periodMs, Core::ICommand* command) override { m_timers[command] = periodMs; }
    void RemoveTimer(Core::ICommand* command, bool destroyCommand) override
    {
        m_timers.erase(command);
        if (destroyCommand)
            delete command;
    }
    void Tick()
    {
        auto timers = m_timers;
        for (auto& [command, period] : timers)
            if (m_timers.count(command))
                command->Execute();
    }
    int Count() const { return static_cast<int>(m_timers.size()); }
    int PeriodOfOnly() const { return m_timers.size() == 1 ? m_timers.begin()->second : -1; }

private:
    std::map<Core::ICommand*, int> m_timers;
};

} // namespace ProxyTest
