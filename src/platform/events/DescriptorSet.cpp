/*
 * Wraps an epoll instance: Add registers a descriptor for input, Remove takes it out, and
 * CollectReady asks the kernel which members are ready. The kernel holds the membership, so the
 * object keeps only m_fd.
 */
#include "platform/events/DescriptorSet.h"

#include <cerrno>
#include <cstdio>

#include <sys/epoll.h>
#include <unistd.h>

namespace Corvel::Platform {

CDescriptorSet::CDescriptorSet() : m_fd(epoll_create1(EPOLL_CLOEXEC))
{
    if (m_fd < 0)
        std::fprintf(stderr, "Corvel: no descriptor set for a message queue (errno %d)\n", errno);
}

CDescriptorSet::~CDescriptorSet()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool CDescriptorSet::Add(int fd)
{
    if (m_fd < 0 || fd < 0)
        return false;
    epoll_event event{};
    event.events = EPOLLIN;
    // epoll_wait hands this value back, which is how CollectReady knows the member.
    event.data.fd = fd;
    return epoll_ctl(m_fd, EPOLL_CTL_ADD, fd, &event) == 0;
}

void CDescriptorSet::Remove(int fd)
{
    if (m_fd < 0 || fd < 0)
        return;
    epoll_event unused{}; // kernels before 2.6.9 want one even for removal
    epoll_ctl(m_fd, EPOLL_CTL_DEL, fd, &unused);
}

std::vector<int> CDescriptorSet::CollectReady(int maxCount) const
{
    std::vector<int> ready;
    if (m_fd < 0 || maxCount <= 0)
        return ready;
    std::vector<epoll_event> events(static_cast<std::size_t>(maxCount));
    int count = -1;
    do {
        count = epoll_wait(m_fd, events.data(), maxCount, 0);
    } while (count < 0 && errno == EINTR);
    // A failed wait leaves count at -1, so nothing is added and the result is empty.
    for (int i = 0; i < count; ++i)
        ready.push_back(events[static_cast<std::size_t>(i)].data.fd);
    return ready;
}

} // namespace Corvel::Platform
