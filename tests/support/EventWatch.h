#pragma once

// Counting listeners for the tests of event providers.

#include "core/events/Command.h"
#include "core/events/Events.h"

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

} // namespace TestSupport
