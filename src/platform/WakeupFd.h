#pragma once

// A file descriptor that a run loop polls for reading: any thread signals it, the loop's thread
// drains it. The GUI thread's message queue wakes its loop (ours or the host's) through it.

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
    // Waits until the descriptor is readable or the time-out (negative: none) passed; true when
    // readable. Does not drain.
    bool Wait(int timeoutMs) const;

private:
    int m_fd = -1;
};

} // namespace Corvel::Platform
