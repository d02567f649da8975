#include "platform/events/WakeupFd.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>

namespace Corvel::Platform {

CWakeupFd::CWakeupFd() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_fd < 0)
        std::fprintf(stderr, "Corvel: no event descriptor for a message queue (errno %d)\n", errno);
}

CWakeupFd::~CWakeupFd()
{
    if (m_fd >= 0)
        close(m_fd);
}

void CWakeupFd::Signal()
{
    if (m_fd < 0)
        return;
    const std::uint64_t one = 1;
    // A full counter (EAGAIN) is readable already.
    while (write(m_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    // After the write: whoever sees the flag finds the descriptor readable.
    m_signaled.store(true, std::memory_order_release);
}

void CWakeupFd::Drain()
{
    if (m_fd < 0)
        return;
    // Not signalled since the last drain: nothing to read (a signal under way sets the flag once
    // its write is done, and its reader comes back for it).
    if (!m_signaled.exchange(false, std::memory_order_acq_rel))
        return;
    std::uint64_t count = 0;
    while (read(m_fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

bool CWakeupFd::Wait(int timeoutMs) const
{
    if (m_fd < 0)
        return false;
    pollfd entry{m_fd, POLLIN, 0};
    for (;;) {
        const int result = poll(&entry, 1, timeoutMs < 0 ? -1 : timeoutMs);
        if (result >= 0)
            return result > 0;
        if (errno != EINTR)
            return false;
    }
}

CTimerWakeupFd::CTimerWakeupFd() : m_fd(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK))
{
    if (m_fd < 0)
        std::fprintf(stderr, "Corvel: no timer descriptor (errno %d)\n", errno);
}

CTimerWakeupFd::~CTimerWakeupFd()
{
    if (m_fd >= 0)
        close(m_fd);
}

void CTimerWakeupFd::Arm(int delayMs)
{
    if (m_fd < 0)
        return;
    const int delay = std::max(delayMs, 1);
    // Taken before the system's: never later than the descriptor turns readable.
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(delay);
    itimerspec spec{};
    spec.it_value.tv_sec = delay / 1000;
    spec.it_value.tv_nsec = static_cast<long>(delay % 1000) * 1000000L;
    if (timerfd_settime(m_fd, 0, &spec, nullptr) != 0)
        return;
    m_armed = true;
    m_due = due;
}

void CTimerWakeupFd::Disarm()
{
    if (m_fd < 0 || !m_armed)
        return;
    // Setting a time of zero stops it and clears an expiry not yet read.
    const itimerspec stop{};
    timerfd_settime(m_fd, 0, &stop, nullptr);
    m_armed = false;
}

void CTimerWakeupFd::Take()
{
    if (m_fd < 0)
        return;
    std::uint64_t expirations = 0;
    while (read(m_fd, &expirations, sizeof expirations) < 0 && errno == EINTR) {
    }
    m_armed = false;
}

} // namespace Corvel::Platform
