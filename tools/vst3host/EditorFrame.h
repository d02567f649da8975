#pragma once

// What a Linux host gives a plug-in's editor: a run loop (descriptors polled for reading and
// periodic timers, served on the calling thread) and the frame around the view, which answers the
// run loop and follows the view's requests to resize. Handlers and timers hold a reference while
// registered, so that tests can count what a view leaves behind.

#include "vst3/interfaces/IPlugView.h"
#include "vst3host/RefCounted.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace Corvel::Tools::VST3Host {

class CRunLoop : public TRefCounted<CorvelExt::VST3Interfaces::Linux::IRunLoop> {
public:
    using tresult = CorvelExt::VST3Interfaces::tresult;
    using IEventHandler = CorvelExt::VST3Interfaces::Linux::IEventHandler;
    using ITimerHandler = CorvelExt::VST3Interfaces::Linux::ITimerHandler;

    static CRunLoop* Create() { return new CRunLoop(); }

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

    CRunLoop() = default;
    ~CRunLoop() override;

    std::vector<CHandlerEntry> m_handlers;
    std::vector<CTimerEntry> m_timers;
};

class CPlugFrame : public CorvelExt::VST3Interfaces::IPlugFrame {
public:
    static CPlugFrame* Create(CRunLoop* runLoop) { return new CPlugFrame(runLoop); }

    CorvelExt::VST3Interfaces::tresult queryInterface(const CorvelExt::VST3Interfaces::TUID iid, void** obj) override;
    CorvelExt::VST3Interfaces::uint32 addRef() override { return m_refCount.AddRef(); }
    CorvelExt::VST3Interfaces::uint32 release() override;

    // Takes the size and tells the view, as a host's window does once it has resized.
    CorvelExt::VST3Interfaces::tresult resizeView(CorvelExt::VST3Interfaces::IPlugView* view,
                                                  CorvelExt::VST3Interfaces::ViewRect* newSize) override;

    // Called with each size asked for, before the view hears it (the host's window follows).
    void SetResizeHandler(std::function<void(const CorvelExt::VST3Interfaces::ViewRect&)> handler) { m_onResize = std::move(handler); }
    int GetResizeCount() const { return m_resizes; }
    const CorvelExt::VST3Interfaces::ViewRect& GetLastSize() const { return m_lastSize; }

private:
    explicit CPlugFrame(CRunLoop* runLoop);
    virtual ~CPlugFrame();

    CorvelExt::VST3Interfaces::CRefCount m_refCount;
    CRunLoop* m_runLoop; // one reference
    int m_resizes = 0;
    CorvelExt::VST3Interfaces::ViewRect m_lastSize{0, 0, 0, 0};
    std::function<void(const CorvelExt::VST3Interfaces::ViewRect&)> m_onResize;
};

} // namespace Corvel::Tools::VST3Host
