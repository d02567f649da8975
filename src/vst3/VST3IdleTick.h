#pragma once

// The idle tick on which the host's component handler hears what the plug-in queued for it: an
// eventfd of ours watched by the host's run loop. The notifier writes it when it queues a call,
// the host's loop calls us once the host call that queued it has returned, and the queue is
// delivered there. It costs no wake-up while nothing waits, and a call the host makes without
// cause (some hosts call every handler at each turn of their loop) returns after reading one
// atomic count, without a system call. A run loop that refuses descriptors gets a timer instead.
//
// The run loop comes from the host's context (initialize) when it offers one, else from the
// frame of an open view; while neither is known, the notifier falls back to the host's own main
// loop and to the host's next call (see CVST3HostNotifier).
//
// Work of our own that must not call the host from inside one of its calls (a view's request to
// resize) waits for the tick too, as a client woken on the UI thread.
//
// Some hosts call a descriptor's handler once and then drop it, or run only timers: the timer an
// open editor registers on the thread runs the ticks that were signalled meanwhile (see
// RunSignalledOnThisThread), which costs nothing while none was.

#include "vst3/VST3HostNotifier.h"
#include "vst3/VST3RunLoopHandler.h"
#include "vst3/interfaces/IPlugView.h"

#include <cstdint>
#include <thread>
#include <vector>

namespace CorvelExt::VST3Plugin {

class CVST3IdleTick {
public:
    // The period of the timer that stands in for a refused descriptor (milliseconds).
    static constexpr VST3Interfaces::Linux::TimerInterval kFallbackTickMs = 50;

    // What the tick serves besides the notifier, on the UI thread.
    class IClient {
    public:
        virtual void OnIdleTick() = 0;

    protected:
        ~IClient() = default;
    };

    explicit CVST3IdleTick(CVST3HostNotifier& notifier);
    ~CVST3IdleTick(); // unbinds; closes the descriptor
    CVST3IdleTick(const CVST3IdleTick&) = delete;
    CVST3IdleTick& operator=(const CVST3IdleTick&) = delete;

    // UI thread. Serves the notifier on runLoop (one reference held). Binding the loop it runs on
    // again counts; another loop while bound is refused (false), as is a loop that takes neither
    // a descriptor nor a timer.
    bool Bind(VST3Interfaces::Linux::IRunLoop* runLoop);
    // Undoes one Bind of runLoop; the last one takes the tick off the loop.
    void Unbind(VST3Interfaces::Linux::IRunLoop* runLoop);
    bool IsBound() const { return m_runLoop != nullptr; }

    // UI thread. A client hears every tick from AddClient to RemoveClient.
    void AddClient(IClient* client);
    void RemoveClient(IClient* client);
    // UI thread: the tick runs once the host call under way has returned. False while unbound:
    // then no tick comes.
    bool Wake();
    // Calls of the host's that found something to serve.
    int GetServedCount() const { return m_servedCount; }

    // UI thread: runs the ticks of the calling thread served by a descriptor whose descriptor was
    // signalled (or whose clients were woken) and whose handler has not run since; no system call
    // when none was.
    static void RunSignalledOnThisThread();

private:
    using CHandler = TVST3RunLoopHandler<CVST3IdleTick>;

    void Run();

    CVST3HostNotifier& m_notifier;
    int m_fd = -1;
    VST3Interfaces::Linux::IRunLoop* m_runLoop = nullptr;
    CHandler* m_handler = nullptr;
    bool m_timer = false; // the handler is registered as a timer
    int m_binds = 0;
    std::vector<IClient*> m_clients;
    // The notifier's signal count when the descriptor was last read (UI thread).
    std::uint64_t m_signalsRead = 0;
    bool m_clientsWoken = false;
    int m_servedCount = 0;
    // The ticks served by a descriptor, linked through them (under the list's lock).
    struct SList;
    static SList& List();
    CVST3IdleTick* m_nextTick = nullptr;
    std::thread::id m_thread; // the thread the tick was bound on
    bool m_listed = false;
    unsigned m_sweep = 0; // the last sweep of RunSignalledOnThisThread that ran this tick
};

} // namespace CorvelExt::VST3Plugin
