/*
 * Uses a non-blocking eventfd as a wake-up flag. Signal adds one to the kernel's counter, which
 * makes the descriptor readable, and the read in Drain sets it back to zero, so several signals
 * before a drain make one wake-up.
 */
#include "platform/WakeupFd.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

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
}

void CWakeupFd::Drain()
{
    if (m_fd < 0)
        return;
    // With nothing signalled the read fails with EAGAIN, which ends the loop at once.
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
        // Negative values all become -1, with which poll waits without limit.
        const int result = poll(&entry, 1, timeoutMs < 0 ? -1 : timeoutMs);
        if (result >= 0)
            return result > 0;
        if (errno != EINTR)
            return false;
    }
}

} // namespace Corvel::Platform
