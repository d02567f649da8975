#pragma once

// The way from the plug-in to the host's component handler. Hosts accept handler calls on their
// user-interface thread, while edits also start on the audio thread (MIDI controllers), on the
// internals' timer thread (latency changes) and elsewhere. A user's edit made on the UI thread
// goes to the handler at once; everything else waits in a bounded lock-free queue and reaches the
// handler in order, never from inside a call of the host's.
//
// What is queued goes at the idle tick, a descriptor handler on the host's run loop (see
// CVST3IdleTick): posting wakes it, so what is queued reaches the host right after the host call
// that queued it returns. A host may hold a lock around its call to us that its own
// restartComponent or setDirty takes, so those two always wait. Without a run loop (no editor, no
// run loop in the host's context) two ways remain on the UI thread: the host's own main loop,
// when it runs the process's default GLib main context there (GTK hosts do, and Qt hosts through
// Qt's GLib event dispatcher), which a post wakes; and the next host call made on the UI thread
// outside a CHostCall. A host that offers neither (a Qt host without GLib, no editor open, choosing
// a program and then calling nothing) would never hear: when neither has delivered within
// kOwnThreadDelayMs, and the host's main loop never answered on its UI thread, a thread of the
// plug-in's delivers instead, outside any call of the host's, holding nothing the host's calls to
// the plug-in wait for (see docs/behaviour.md). It waits a little longer while another thread is
// inside a call of the host's. Nothing else ever calls the handler off the UI thread.
//
// "Read the values again" (restartComponent(kParamValuesChanged)) is one flag rather than a queued
// call: any number of them before the next delivery make one call, after what was queued with it.

#include "platform/events/DefaultMainContext.h"
#include "vst3/interfaces/IEditController.h"
#include "vst3/interfaces/IUnitInfo.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace CorvelExt::VST3Plugin {

class CVST3HostNotifier {
public:
    CVST3HostNotifier();
    ~CVST3HostNotifier(); // releases the handlers; a delivery under way keeps its own references
    CVST3HostNotifier(const CVST3HostNotifier&) = delete;
    CVST3HostNotifier& operator=(const CVST3HostNotifier&) = delete;

    // On the UI thread: takes the handler (one reference held; its IComponentHandler2 when it has
    // one) and makes the calling thread the UI thread. What is queued goes to the new handler at
    // the next tick, never from inside this call. Null disconnects; calls are then dropped.
    void SetHandler(VST3Interfaces::IComponentHandler* handler);
    bool HasHandler() const;
    // The handler answers IUnitHandler (hosts that show the programs of a list): only then are
    // program list changes posted at all.
    bool HandlerHearsPrograms() const;
    // UI thread.
    VST3Interfaces::IComponentHandler* GetHandler() const;

    // Any thread; never blocks, never allocates. On the audio thread (CAudioThread) nothing wakes
    // the tick or the host's main loop: the internals' idle tick does it for what waits.
    void BeginEdit(VST3Interfaces::ParamID id) { Post(kBeginEdit, id, 0.0); }
    void PerformEdit(VST3Interfaces::ParamID id, double normalized) { Post(kPerformEdit, id, normalized); }
    void EndEdit(VST3Interfaces::ParamID id) { Post(kEndEdit, id, 0.0); }
    void RestartComponent(VST3Interfaces::int32 flags);
    void SetDirty() { Post(kSetDirty, 0, 0.0); }
    // The program of a list that the plug-in loaded itself, for the host's unit handler (when the
    // handler has one). Dropped, as values are, when a load the host asks for comes first: the
    // host then knows what it loaded.
    void ProgramListChange(VST3Interfaces::ProgramListID listId, VST3Interfaces::int32 programIndex);

    // Around a load the host asked for (its state, a program of its preset menu), on the thread
    // that runs it: what the load would tell the host from that thread is dropped, since the host
    // knows what it loads and would take it for a user's edit. Nests.
    class CHostLoad {
    public:
        explicit CHostLoad(CVST3HostNotifier& notifier);
        ~CHostLoad();
        CHostLoad(const CHostLoad&) = delete;
        CHostLoad& operator=(const CHostLoad&) = delete;

    private:
        CVST3HostNotifier& m_notifier;
        std::thread::id m_outer;
    };

    // Around a host call that must not call back into the host (setParamNormalized, setState,
    // activation and processing, the view's calls ...): whatever it posts on this thread waits for
    // the idle tick, the host's main loop or its next call. Nests.
    class CHostCall {
    public:
        explicit CHostCall(CVST3HostNotifier& notifier) : CHostCall(&notifier) {}
        // Null (a view or component without its controller): nothing to hold back.
        explicit CHostCall(CVST3HostNotifier* notifier);
        ~CHostCall();
        CHostCall(const CHostCall&) = delete;
        CHostCall& operator=(const CHostCall&) = delete;

    private:
        CVST3HostNotifier* m_notifier;
        std::thread::id m_outer;
    };

    // Around the audio thread's block: posts made there never make a system call.
    class CAudioThread {
    public:
        CAudioThread();
        ~CAudioThread();
        CAudioThread(const CAudioThread&) = delete;
        CAudioThread& operator=(const CAudioThread&) = delete;

    private:
        bool m_outer;
    };

    // A load the host asked for has ended: values the plug-in queued for it earlier would set
    // parameters back to what the load replaced, so the queued performEdits and program list
    // changes are dropped (their gestures' beginEdit and endEdit still go).
    void DropQueuedValues();

    // The idle tick's descriptor (an eventfd; -1: none), written once per batch of posts. The
    // descriptor stays open while the notifier may still post to it.
    void SetTickDescriptor(int fd);
    bool HasTick() const;
    // Makes the tick's descriptor readable (any thread but the audio thread), then counts it.
    void SignalTick() noexcept;
    // How often the tick's descriptor was made readable: a tick that saw the same count last time
    // has nothing to read from it, so that a host that calls it without cause costs no system call.
    std::uint64_t GetTickSignals() const;
    // The tick ran: delivers what is queued (UI thread).
    void OnTick();
    // Wakes the tick, or without one the host's main loop, when something waits (any thread but
    // the audio thread); true when something waits.
    bool WakeIfPending();

    // Without a tick, delivers the queued calls when called on the UI thread outside a host call
    // that must not call back; does nothing otherwise. The host's main loop calls it when woken.
    void Flush();
    bool IsUIThread() const;
    // Calls refused because the queue was full (the UI thread did not call in for long).
    std::size_t GetDroppedCount() const;
    // Deliveries the plug-in's own thread made for a host that gave no way to its UI thread.
    std::size_t GetOwnThreadDeliveries() const;

    static constexpr std::size_t kCapacity = 4096; // a power of two
    // How long what waits waits for the host's UI thread before the plug-in's thread tells it.
    static constexpr int kOwnThreadDelayMs = 250;

    struct SCore;

private:
    enum EKind : int { kBeginEdit, kPerformEdit, kEndEdit, kRestart, kSetDirty, kProgramListChange };

    void Post(int kind, VST3Interfaces::ParamID id, double value);
    bool IsInHostCall() const;
    void Wake();
    void OnHostLoop();

    std::shared_ptr<SCore> m_core;
    // Last: it goes first, and no call of the host's main loop reaches the notifier afterwards.
    Corvel::Platform::CDefaultMainContextWaker m_hostLoop{[this] { OnHostLoop(); }};
};

// What the notifier shares with the thread that delivers for hosts without a way to their UI
// thread: that thread may still be inside the host's handler when the notifier goes.
struct CVST3HostNotifier::SCore : std::enable_shared_from_this<SCore> {
    struct SCall {
        int kind = 0;
        VST3Interfaces::ParamID id = 0;
        double value = 0.0;
        unsigned epoch = 0;
    };
    struct SCell {
        std::atomic<std::size_t> sequence{0};
        SCall call;
    };
    enum class EOwnThread { kDone, kLater };

    SCore();
    bool Push(const SCall& call);
    bool Pop(SCall& call);
    bool HasPending() const;
    // Delivers what waits to handler, in order; one thread at a time (a second returns at once).
    // Stops when the handler changes meanwhile.
    void DrainQueue(VST3Interfaces::IComponentHandler* to, VST3Interfaces::IComponentHandler2* to2);
    void Deliver(const SCall& call, VST3Interfaces::IComponentHandler* to, VST3Interfaces::IComponentHandler2* to2);
    // The plug-in's thread, when the delay has passed: delivers what still waits if no way to the
    // UI thread has appeared; kLater while another thread is inside a call of the host's.
    EOwnThread DeliverOnOwnThread(int attempt);
    void RequestOwnThread();

    // Written on the UI thread under handlerLock; the UI thread reads them without it.
    std::mutex handlerLock;
    VST3Interfaces::IComponentHandler* handler = nullptr;
    VST3Interfaces::IComponentHandler2* handler2 = nullptr;
    std::atomic<unsigned> handlerEpoch{0};
    std::atomic<bool> hasHandler{false};
    std::atomic<bool> unitHandler{false};
    std::atomic<std::thread::id> uiThread{};
    // The thread that runs a host's load, or none.
    std::atomic<std::thread::id> hostLoadThread{};
    // The thread inside a host call that must not call back, or none.
    std::atomic<std::thread::id> hostCallThread{};
    // A restartComponent(kParamValuesChanged) waits.
    std::atomic<bool> valuesChanged{false};
    std::atomic<unsigned> valueEpoch{0};
    std::atomic<int> tickFd{-1};
    // The tick was woken and has not run since.
    std::atomic<bool> tickWoken{false};
    std::atomic<std::uint64_t> tickSignals{0};
    // The host's main loop ran the notifier's source on the UI thread: it is the way there.
    std::atomic<bool> hostLoopSeen{false};
    // The plug-in's thread was asked to look and has not yet.
    std::atomic<bool> ownThreadRequested{false};
    std::atomic<std::size_t> ownThreadDeliveries{0};
    std::atomic<std::size_t> dropped{0};
    // Bounded multi-producer queue with one consumer at a time (draining): each cell's sequence
    // tells whether it is free for the producer at that position or filled for the consumer.
    std::array<SCell, kCapacity> cells;
    alignas(64) std::atomic<std::size_t> enqueue{0};
    alignas(64) std::atomic<std::size_t> dequeue{0};
    std::atomic<bool> draining{false};
};

inline bool CVST3HostNotifier::HasHandler() const
{
    return m_core->hasHandler.load(std::memory_order_acquire);
}

inline bool CVST3HostNotifier::HandlerHearsPrograms() const
{
    return m_core->unitHandler.load(std::memory_order_acquire);
}

inline void CVST3HostNotifier::ProgramListChange(VST3Interfaces::ProgramListID listId, VST3Interfaces::int32 programIndex)
{
    if (HandlerHearsPrograms())
        Post(kProgramListChange, static_cast<VST3Interfaces::ParamID>(listId), programIndex);
}

inline VST3Interfaces::IComponentHandler* CVST3HostNotifier::GetHandler() const
{
    return m_core->handler;
}

inline void CVST3HostNotifier::DropQueuedValues()
{
    m_core->valueEpoch.fetch_add(1, std::memory_order_acq_rel);
}

inline bool CVST3HostNotifier::HasTick() const
{
    return m_core->tickFd.load(std::memory_order_acquire) >= 0;
}

inline std::uint64_t CVST3HostNotifier::GetTickSignals() const
{
    return m_core->tickSignals.load(std::memory_order_acquire);
}

inline std::size_t CVST3HostNotifier::GetDroppedCount() const
{
    return m_core->dropped.load(std::memory_order_relaxed);
}

inline std::size_t CVST3HostNotifier::GetOwnThreadDeliveries() const
{
    return m_core->ownThreadDeliveries.load(std::memory_order_relaxed);
}

} // namespace CorvelExt::VST3Plugin
