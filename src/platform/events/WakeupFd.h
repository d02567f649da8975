#pragma once

// A file descriptor that a run loop polls for reading: any thread signals it, the loop's thread
// drains it. The GUI thread's message queue wakes its loop (ours or the host's) through it. And
// one that a clock makes readable, for work due at a time, in a loop that polls descriptors.

#include <atomic>
#include <chrono>

namespace Corvel::Platform {

class CWakeupFd {
public:
    CWakeupFd();
    ~CWakeupFd();
    CWakeupFd(const CWakeupFd&) = delete;
    CWakeupFd& operator=(const CWakeupFd&) = delete;

    // -1 when the system gave none; Signal and Wait then do nothing.
    int GetFd() const { return m_fd; }
    // Makes the descriptor readable; any thread, never blocks.
    void Signal();
    // Makes it unreadable again.
    void Drain();
    // Signalled and not drained since, without a system call: a loop that calls its handler
    // whether or not the descriptor is readable learns so for free. May say so once more than
    // needed (a signal racing a drain), never less.
    bool IsSignaled() const { return m_signaled.load(std::memory_order_acquire); }
    // Waits until the descriptor is readable or the time-out (negative: none) passed; true when
    // readable. Does not drain.
    bool Wait(int timeoutMs) const;

private:
    int m_fd = -1;
    std::atomic<bool> m_signaled{false};
};

// A descriptor that turns readable once a time set on it has come (a timerfd on the monotonic
// clock), one time at a time. One thread sets and reads it.
class CTimerWakeupFd {
public:
    using Clock = std::chrono::steady_clock;

    CTimerWakeupFd();
    ~CTimerWakeupFd();
    CTimerWakeupFd(const CTimerWakeupFd&) = delete;
    CTimerWakeupFd& operator=(const CTimerWakeupFd&) = delete;

    // -1 when the system gave none; Arm then does nothing.
    int GetFd() const { return m_fd; }
    // Readable delayMs from now (at least a millisecond), replacing the time set before.
    void Arm(int delayMs);
    // Never readable until armed again; what it said already is taken back.
    void Disarm();
    bool IsArmed() const { return m_armed; }
    // The time set has come, without a system call.
    bool IsDue() const { return m_armed && Clock::now() >= m_due; }
    // Takes the readiness off and disarms.
    void Take();

private:
    int m_fd = -1;
    bool m_armed = false;
    Clock::time_point m_due;
};

} // namespace Corvel::Platform
