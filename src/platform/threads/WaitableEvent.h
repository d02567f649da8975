#pragma once

#include <condition_variable>
#include <mutex>

namespace Corvel::Platform {

// An event on a mutex and a condition variable. A manual-reset event stays signalled until Reset;
// an auto-reset event is cleared by the wait that takes it, so one Set releases one wait.
class CSyncEvent {
public:
    CSyncEvent(bool manualReset, bool initiallySet);
    CSyncEvent(const CSyncEvent&) = delete;
    CSyncEvent& operator=(const CSyncEvent&) = delete;

    void Set();
    void Reset();
    // Negative time-out: no limit; 0: polls. Answers whether the event was (and, for auto reset,
    // has now been taken) signalled.
    bool Wait(int timeoutMs);

private:
    std::mutex m_mutex;
    std::condition_variable m_signalled;
    const bool m_manualReset;
    bool m_set;
};

} // namespace Corvel::Platform
