/*
 * Serves descriptors and timers for a plug-in's editor on the thread that calls RunOnce(). Each
 * pass sleeps in poll() until a descriptor is ready, the nearest timer is due or the time-out
 * ends, then calls the descriptor handlers and after them the timers. Callbacks may change the
 * registrations while a pass runs, so the loops work on copies and check each entry against the
 * live lists before calling it.
 */
#include "audio/pluginhost/vst3/VST3HostRunLoop.h"

#include <algorithm>
#include <poll.h>

namespace Corvel::Audio::VST3Host {

using namespace CorvelExt::VST3Interfaces;

// Gives back the references of whatever is still registered.
CHostRunLoop::~CHostRunLoop()
{
    for (CHandlerEntry& entry : m_handlers)
        entry.handler->release();
    for (CTimerEntry& entry : m_timers)
        entry.handler->release();
}

tresult CHostRunLoop::registerEventHandler(IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr || fd < 0)
        return kInvalidArgument;
    handler->addRef();
    m_handlers.push_back({handler, fd});
    return kResultOk;
}

tresult CHostRunLoop::unregisterEventHandler(IEventHandler* handler)
{
    bool found = false;
    // Removes every entry of this handler, whatever its descriptor, and releases one reference for
    // each. unregisterTimer() differs: it ends only the first matching registration.
    for (auto it = m_handlers.begin(); it != m_handlers.end();) {
        if (it->handler == handler) {
            it->handler->release();
            it = m_handlers.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    return found ? kResultOk : kInvalidArgument;
}

tresult CHostRunLoop::registerTimer(ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;
    handler->addRef();
    const std::chrono::milliseconds period(milliseconds);
    m_timers.push_back({handler, period, std::chrono::steady_clock::now() + period});
    // Counts registrations over the loop's life; unregistering does not lower it.
    ++m_timerRegistrations;
    return kResultOk;
}

std::vector<int> CHostRunLoop::GetTimerPeriods() const
{
    std::vector<int> periods;
    for (const CTimerEntry& timer : m_timers)
        periods.push_back(static_cast<int>(timer.period.count()));
    return periods;
}

tresult CHostRunLoop::unregisterTimer(ITimerHandler* handler)
{
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->handler == handler) {
            it->handler->release();
            m_timers.erase(it);
            return kResultOk;
        }
    }
    return kInvalidArgument;
}

int CHostRunLoop::RunOnce(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    int wait = std::max(timeoutMs, 0);
    const Clock::time_point now = Clock::now();
    // Rounding up keeps the loop from waking just before a timer is due and spinning on waits of
    // 0. With a time-out of 20 and a timer due in 4.2 ms the wait is 5; an overdue timer makes it
    // 0.
    for (const CTimerEntry& timer : m_timers)
        wait = std::min(wait, static_cast<int>(std::max<long long>(
                                  0, std::chrono::ceil<std::chrono::milliseconds>(timer.due - now).count())));
    std::vector<pollfd> fds;
    for (const CHandlerEntry& entry : m_handlers)
        fds.push_back({entry.fd, POLLIN, 0});
    poll(fds.data(), fds.size(), wait);

    // A call may unregister anything: each is looked up again before it is made.
    int calls = 0;
    for (const pollfd& ready : fds) {
        // poll() reports hang-ups and errors without being asked, and the handler is called for
        // these too, so that it can notice a closed descriptor.
        if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        // Iterates over a copy, since onFDIsSet() may register or unregister and so invalidate
        // iterators into m_handlers.
        for (const CHandlerEntry& entry : std::vector<CHandlerEntry>(m_handlers)) {
            if (entry.fd != ready.fd)
                continue;
            const bool registered = std::any_of(m_handlers.begin(), m_handlers.end(), [&](const CHandlerEntry& e) {
                return e.handler == entry.handler && e.fd == entry.fd;
            });
            if (registered) {
                entry.handler->onFDIsSet(entry.fd);
                ++calls;
            }
        }
    }
    std::vector<ITimerHandler*> due;
    for (CTimerEntry& timer : m_timers) {
        if (timer.due <= Clock::now()) {
            // The next due time counts from now, so missed periods are not made up: a 10 ms timer
            // served 35 ms late fires once, then again 10 ms later.
            timer.due = Clock::now() + timer.period;
            due.push_back(timer.handler);
        }
    }
    // These pointers hold no reference. An earlier callback may have unregistered one, so each is
    // only compared with the live entries until it is found there.
    for (ITimerHandler* handler : due) {
        const bool registered = std::any_of(m_timers.begin(), m_timers.end(), [&](const CTimerEntry& e) { return e.handler == handler; });
        if (registered) {
            handler->onTimer();
            ++calls;
        }
    }
    return calls;
}

} // namespace Corvel::Audio::VST3Host
