#pragma once

// Run loops of the kinds Linux hosts give a plug-in's editor, each played by the test on its own
// thread in turns: one that calls a descriptor's handler whenever the descriptor is readable; one
// that calls each handler at most once and then drops its descriptor, takes one entry per
// unregister call and holds no reference on handlers; one that runs only timers; one whose
// select() is given the highest descriptor as its count (so never watches it) and calls every
// handler whose descriptor is readable or writable. Timers run at their intervals in each. The
// system calls of each timer call may be counted (the thread's, see bench/support/SystemCalls.h).
// A frame hands the loop to a view.

#include "support/SystemCalls.h"
#include "vst3/interfaces/IPlugView.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include <poll.h>
#include <sys/select.h>

namespace HostLoopKinds {

using namespace CorvelExt::VST3Interfaces;

enum class EKind { kWellBehaved, kDescriptorsOnce, kTimersOnly, kSelectBelowHighest };

inline const char* KindName(EKind kind)
{
    switch (kind) {
    case EKind::kWellBehaved: return "a well-behaved loop";
    case EKind::kDescriptorsOnce: return "a loop that calls each descriptor once";
    case EKind::kTimersOnly: return "a loop that runs only timers";
    case EKind::kSelectBelowHighest: return "a loop whose select() never watches the highest descriptor";
    }
    return "?";
}

class CKindedRunLoop final : public Linux::IRunLoop {
public:
    using Clock = std::chrono::steady_clock;

    explicit CKindedRunLoop(EKind kind) : m_kind(kind) {}
    ~CKindedRunLoop()
    {
        if (m_kind == EKind::kDescriptorsOnce)
            return;
        for (const SHandler& entry : m_handlers)
            entry.handler->release();
        for (const STimer& entry : m_timers)
            entry.handler->release();
    }
    CKindedRunLoop(const CKindedRunLoop&) = delete;
    CKindedRunLoop& operator=(const CKindedRunLoop&) = delete;

    // Lives on the test's stack: references change nothing.
    tresult CORVEL_VST3_API queryInterface(const TUID iid, void** obj) override
    {
        if (IsSameTUID(iid, Linux::IRunLoop::iid) || IsSameTUID(iid, FUnknown::iid)) {
            *obj = static_cast<Linux::IRunLoop*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 CORVEL_VST3_API addRef() override { return 1; }
    uint32 CORVEL_VST3_API release() override { return 1; }

    tresult CORVEL_VST3_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr || fd < 0)
            return kInvalidArgument;
        if (m_kind != EKind::kDescriptorsOnce)
            handler->addRef();
        m_handlers.push_back({handler, fd});
        return kResultOk;
    }
    tresult CORVEL_VST3_API unregisterEventHandler(Linux::IEventHandler* handler) override
    {
        bool found = false;
        for (auto it = m_handlers.begin(); it != m_handlers.end();) {
            if (it->handler != handler || (found && m_kind == EKind::kDescriptorsOnce)) {
                ++it;
                continue;
            }
            if (m_kind != EKind::kDescriptorsOnce)
                it->handler->release();
            it = m_handlers.erase(it);
            found = true;
        }
        return found ? kResultOk : kResultFalse;
    }
    tresult CORVEL_VST3_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        if (handler == nullptr || milliseconds == 0)
            return kInvalidArgument;
        if (m_kind != EKind::kDescriptorsOnce)
            handler->addRef();
        const std::chrono::milliseconds period(milliseconds);
        m_timers.push_back({handler, period, Clock::now() + period});
        return kResultOk;
    }
    tresult CORVEL_VST3_API unregisterTimer(Linux::ITimerHandler* handler) override
    {
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
            if (it->handler == handler) {
                if (m_kind != EKind::kDescriptorsOnce)
                    it->handler->release();
                m_timers.erase(it);
                return kResultOk;
            }
        return kResultFalse;
    }

    // One turn: waits up to maxWaitMs (less when a timer comes due sooner) for what the kind
    // watches, then calls what is due.
    void Turn(int maxWaitMs)
    {
        int wait = maxWaitMs;
        const Clock::time_point now = Clock::now();
        for (const STimer& timer : m_timers)
            wait = std::min(wait, static_cast<int>(std::max<long long>(
                                      0, std::chrono::ceil<std::chrono::milliseconds>(timer.due - now).count())));
        std::vector<pollfd> fds;
        if (m_kind == EKind::kWellBehaved || m_kind == EKind::kDescriptorsOnce)
            for (const SHandler& entry : m_handlers)
                fds.push_back({entry.fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), wait);
        if (m_kind == EKind::kSelectBelowHighest) {
            RunTimers();
            SelectBelowHighest();
            return;
        }
        for (const pollfd& ready : fds)
            if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                CallHandlersOf(ready.fd);
        RunTimers();
    }

    // Counts the calling thread's system calls in every timer call from now on (it must be traced).
    void CountTimerSystemCalls() { m_counting = true; }
    // The system calls of each timer call counted.
    const std::vector<long>& TimerSystemCalls() const { return m_timerSystemCalls; }
    int DescriptorCalls() const { return m_descriptorCalls; }

private:
    struct SHandler {
        Linux::IEventHandler* handler;
        int fd;
    };
    struct STimer {
        Linux::ITimerHandler* handler;
        std::chrono::milliseconds period;
        Clock::time_point due;
    };

    bool IsRegistered(const SHandler& entry) const
    {
        return std::any_of(m_handlers.begin(), m_handlers.end(),
                           [&](const SHandler& e) { return e.handler == entry.handler && e.fd == entry.fd; });
    }

    // A call may register or unregister anything: each entry is looked up again before its call.
    void CallHandlersOf(int fd)
    {
        for (const SHandler& entry : std::vector<SHandler>(m_handlers)) {
            if (entry.fd != fd || !IsRegistered(entry))
                continue;
            if (m_kind == EKind::kDescriptorsOnce)
                m_handlers.erase(std::find_if(m_handlers.begin(), m_handlers.end(), [&](const SHandler& e) {
                    return e.handler == entry.handler && e.fd == entry.fd;
                }));
            ++m_descriptorCalls;
            entry.handler->onFDIsSet(entry.fd);
        }
    }

    void SelectBelowHighest()
    {
        fd_set readable, writable;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        int count = 0;
        for (const SHandler& entry : m_handlers) {
            FD_SET(entry.fd, &readable);
            FD_SET(entry.fd, &writable);
            count = std::max(count, entry.fd);
        }
        timeval none{0, 0};
        if (::select(count, &readable, &writable, nullptr, &none) <= 0)
            return;
        for (const SHandler& entry : std::vector<SHandler>(m_handlers))
            if ((FD_ISSET(entry.fd, &readable) || FD_ISSET(entry.fd, &writable)) && IsRegistered(entry)) {
                ++m_descriptorCalls;
                entry.handler->onFDIsSet(entry.fd);
            }
    }

    void RunTimers()
    {
        std::vector<Linux::ITimerHandler*> due;
        for (STimer& timer : m_timers)
            if (timer.due <= Clock::now()) {
                timer.due = Clock::now() + timer.period;
                due.push_back(timer.handler);
            }
        for (Linux::ITimerHandler* handler : due) {
            if (std::none_of(m_timers.begin(), m_timers.end(), [&](const STimer& e) { return e.handler == handler; }))
                continue;
            const long before = BenchSupport::CountedSystemCalls();
            BenchSupport::CountSystemCalls(m_counting);
            handler->onTimer();
            BenchSupport::CountSystemCalls(false);
            if (m_counting)
                m_timerSystemCalls.push_back(BenchSupport::CountedSystemCalls() - before);
        }
    }

    EKind m_kind;
    std::vector<SHandler> m_handlers;
    std::vector<STimer> m_timers;
    bool m_counting = false;
    std::vector<long> m_timerSystemCalls;
    int m_descriptorCalls = 0;
};

// The frame around a view: it hands out the loop and takes the sizes the view asks for.
class CLoopFrame final : public IPlugFrame {
public:
    explicit CLoopFrame(CKindedRunLoop& runLoop) : m_runLoop(runLoop) {}
    tresult CORVEL_VST3_API queryInterface(const TUID iid, void** obj) override
    {
        if (IsSameTUID(iid, IPlugFrame::iid) || IsSameTUID(iid, FUnknown::iid)) {
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        return m_runLoop.queryInterface(iid, obj);
    }
    uint32 CORVEL_VST3_API addRef() override { return 1; }
    uint32 CORVEL_VST3_API release() override { return 1; }
    tresult CORVEL_VST3_API resizeView(IPlugView* view, ViewRect* size) override
    {
        return view != nullptr && size != nullptr ? view->onSize(size) : kInvalidArgument;
    }

private:
    CKindedRunLoop& m_runLoop;
};

} // namespace HostLoopKinds
