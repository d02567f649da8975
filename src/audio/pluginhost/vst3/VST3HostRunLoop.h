#pragma once

// A run loop of our own, as a Linux host without a GUI framework runs it for a plug-in's editor:
// descriptors polled for reading and periodic timers, served on the calling thread. Handlers and
// timers hold a reference while registered, so that tests can count what a view leaves behind.
// The command-line host runs editors on it; tests play an outer host with it.

#include "audio/pluginhost/vst3/VST3RefCounted.h"
#include "vst3/interfaces/IPlugView.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace Corvel::Audio::VST3Host {

class CHostRunLoop : public TRefCounted<CorvelExt::VST3Interfaces::Linux::IRunLoop> {
public:
    using tresult = CorvelExt::VST3Interfaces::tresult;
    using IEventHandler = CorvelExt::VST3Interfaces::Linux::IEventHandler;
    using ITimerHandler = CorvelExt::VST3Interfaces::Linux::ITimerHandler;

    static CHostRunLoop* Create() { return new CHostRunLoop(); }

    tresult registerEventHandler(IEventHandler* handler, CorvelExt::VST3Interfaces::Linux::FileDescriptor fd) override;
    tresult unregisterEventHandler(IEventHandler* handler) override;
    tresult registerTimer(ITimerHandler* handler, CorvelExt::VST3Interfaces::Linux::TimerInterval milliseconds) override;
    tresult unregisterTimer(ITimerHandler* handler) override;

    // Waits up to timeoutMs for a descriptor or a timer, then calls what is due; how many calls.
    int RunOnce(int timeoutMs);
    // Runs until done() holds or the time-out passed; answers done(). done() is looked at after
    // every call and at least every checkEveryMs, for conditions that other threads change.
    template <class Done>
    bool RunUntil(Done done, int timeoutMs, int checkEveryMs = 20)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return done();
            RunOnce(static_cast<int>(std::min<long long>(left, checkEveryMs)));
        }
        return true;
    }

    std::size_t GetHandlerCount() const { return m_handlers.size(); }
    std::size_t GetTimerCount() const { return m_timers.size(); }
    // Timers registered so far, and the periods (milliseconds) of those registered now: what a
    // host that runs one timer per registration is asked to wake for.
    std::size_t GetTimerRegistrationCount() const { return m_timerRegistrations; }
    std::vector<int> GetTimerPeriods() const;

private:
    struct CHandlerEntry {
        IEventHandler* handler;
        int fd;
    };
    struct CTimerEntry {
        ITimerHandler* handler;
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point due;
    };

    CHostRunLoop() = default;
    ~CHostRunLoop() override;

    std::vector<CHandlerEntry> m_handlers;
    std::vector<CTimerEntry> m_timers;
    std::size_t m_timerRegistrations = 0;
};

} // namespace Corvel::Audio::VST3Host
