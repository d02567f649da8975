#pragma once

// The run loop a hosted plug-in's editor finds on our plug frame. Its descriptors and timers are
// relayed to the GUI thread's queue, which our own editor runs on: whichever loop serves that
// queue (the outer host's run loop, a loop of ours, or one of our modal loops) calls the hosted
// handlers, on this thread. Descriptors are watched with the queue; timers are window timers of
// a hidden window of the relay's own.
//
// The relay belongs to the GUI thread that made it: calls from another thread are refused. It
// holds a reference on each handler while registered; UnregisterAll (when the editor closes)
// takes off whatever the plug-in left behind, so that nothing of a closed editor stays on the
// loop.

#include "audio/pluginhost/vst3/VST3RefCounted.h"
#include "platform/threads/Threads.h"
#include "platform/windowing/WindowMessages.h"
#include "vst3/interfaces/IPlugView.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Corvel::Audio::VST3Host {

class CVST3RunLoopRelay : public TRefCounted<CorvelExt::VST3Interfaces::Linux::IRunLoop> {
public:
    using tresult = CorvelExt::VST3Interfaces::tresult;
    using IEventHandler = CorvelExt::VST3Interfaces::Linux::IEventHandler;
    using ITimerHandler = CorvelExt::VST3Interfaces::Linux::ITimerHandler;

    // Timer periods beyond this are a broken plug-in: they run this often instead (milliseconds).
    static constexpr CorvelExt::VST3Interfaces::Linux::TimerInterval kMaxTimerPeriodMs = 3600 * 1000;

    // On the GUI thread. One reference, the caller's.
    static CVST3RunLoopRelay* Create() { return new CVST3RunLoopRelay(); }

    tresult registerEventHandler(IEventHandler* handler, CorvelExt::VST3Interfaces::Linux::FileDescriptor fd) override;
    tresult unregisterEventHandler(IEventHandler* handler) override;
    tresult registerTimer(ITimerHandler* handler, CorvelExt::VST3Interfaces::Linux::TimerInterval milliseconds) override;
    tresult unregisterTimer(ITimerHandler* handler) override;

    // Takes every handler and timer off; how many the plug-in had left registered.
    std::size_t UnregisterAll();
    std::size_t GetHandlerCount() const { return m_handlers.size(); }
    std::size_t GetTimerCount() const { return m_timers.size(); }

private:
    struct SHandler {
        IEventHandler* handler;
        int fd;
    };
    struct STimer {
        ITimerHandler* handler;
        std::uintptr_t id;
    };

    CVST3RunLoopRelay();
    ~CVST3RunLoopRelay() override;

    bool IsOwnThread() const;
    void OnDescriptor(int fd);
    void OnTimer(std::uintptr_t id);
    bool EnsureTimerWindow();
    static Platform::MessageResult TimerWindowProcedure(Platform::WindowHandle window, unsigned message,
                                                        Platform::MessageParam wParam, Platform::MessageLParam lParam);

    const Platform::ThreadId m_thread;
    std::vector<SHandler> m_handlers;
    std::vector<STimer> m_timers;
    Platform::WindowHandle m_timerWindow = nullptr;
    std::uintptr_t m_nextTimerId = 1;
};

} // namespace Corvel::Audio::VST3Host
