#include "platform/threads/WaitableEvent.h"

#include <chrono>

namespace Corvel::Platform {

CSyncEvent::CSyncEvent(bool manualReset, bool initiallySet)
    : m_manualReset(manualReset)
    , m_set(initiallySet)
{
}

void CSyncEvent::Set()
{
    // Notified under the mutex: a waiter may destroy the event as soon as it sees the flag.
    std::lock_guard lock(m_mutex);
    m_set = true;
    if (m_manualReset)
        m_signalled.notify_all();
    else
        m_signalled.notify_one();
}

void CSyncEvent::Reset()
{
    std::lock_guard lock(m_mutex);
    m_set = false;
}

bool CSyncEvent::Wait(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    auto isSet = [this] { return m_set; };
    if (timeoutMs < 0)
        m_signalled.wait(lock, isSet);
    else if (timeoutMs > 0)
        m_signalled.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs), isSet);
    const bool taken = m_set;
    if (taken && !m_manualReset)
        m_set = false;
    return taken;
}

} // namespace Corvel::Platform
