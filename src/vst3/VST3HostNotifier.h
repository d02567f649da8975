#pragma once

// The way from the plug-in to the host's component handler. Hosts accept handler calls on their
// user-interface thread only, while edits also start on the audio thread (MIDI controllers), on
// the internals' timer thread (latency changes) and elsewhere. A user's edit made on the UI thread
// goes to the handler at once; everything else waits in a bounded lock-free queue and reaches the
// handler on the UI thread only, in order, never from inside a call of the host's.
//
// What is queued goes at the idle tick, a descriptor handler on the host's run loop (see
// CVST3IdleTick): posting wakes it, so what is queued reaches the host right after the host call
// that queued it returns. A host may hold a lock around its call to us that its own
// restartComponent or setDirty takes, so those two always wait. Without a run loop (no editor, no
// run loop in the host's context) two ways remain, both on the UI thread: the host's own main loop,
// when it runs the process's default GLib main context there (GTK hosts do, and Qt hosts through
// Qt's GLib event dispatcher), which a post wakes; and the next host call made on the UI thread
// outside a CHostCall. A host may make no call for long (a program chosen from its generic
// controls with our editor closed), which is what its main loop covers; one that runs neither
// hears at its next call, as hosts that read the values back after such a choice do anyway. No
// other thread ever calls the handler: hosts update their widgets from restartComponent.
//
// "Read the values again" (restartComponent(kParamValuesChanged)) is one flag rather than a queued
// call: any number of them before the next delivery make one call, after what was queued with it.

#include "platform/DefaultMainContext.h"
#include "vst3/interfaces/IEditController.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <thread>

namespace CorvelExt::VST3Plugin {

// Wakes the run loop that watches the idle tick's event descriptor fd.
void SignalTickDescriptor(int fd) noexcept;

class CVST3HostNotifier {
public:
    CVST3HostNotifier();
    ~CVST3HostNotifier(); // releases the handlers
    CVST3HostNotifier(const CVST3HostNotifier&) = delete;
    CVST3HostNotifier& operator=(const CVST3HostNotifier&) = delete;

    // On the UI thread: takes the handler (one reference held; its IComponentHandler2 when it has
    // one) and makes the calling thread the UI thread. What is queued goes to the new handler at
    // the next tick, never from inside this call. Null disconnects; calls are then dropped.
    void SetHandler(VST3Interfaces::IComponentHandler* handler);
    bool HasHandler() const { return m_hasHandler.load(std::memory_order_acquire); }
    VST3Interfaces::IComponentHandler* GetHandler() const { return m_handler; }

    // Any thread; never blocks, never allocates. On the audio thread (CAudioThread) nothing wakes
    // the tick or the host's main loop: the component's timer does it for what waits.
    void BeginEdit(VST3Interfaces::ParamID id) { Post(kBeginEdit, id, 0.0); }
    void PerformEdit(VST3Interfaces::ParamID id, double normalized) { Post(kPerformEdit, id, normalized); }
    void EndEdit(VST3Interfaces::ParamID id) { Post(kEndEdit, id, 0.0); }
    void RestartComponent(VST3Interfaces::int32 flags);
    void SetDirty() { Post(kSetDirty, 0, 0.0); }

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
    // parameters back to what the load replaced, so the queued performEdits are dropped (their
    // gestures' beginEdit and endEdit still go).
    void DropQueuedValues() { m_valueEpoch.fetch_add(1, std::memory_order_acq_rel); }

    // The idle tick's descriptor (an eventfd; -1: none), written once per batch of posts. The
    // descriptor stays open while the notifier may still post to it.
    void SetTickDescriptor(int fd);
    bool HasTick() const { return m_tickFd.load(std::memory_order_acquire) >= 0; }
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
    std::size_t GetDroppedCount() const { return m_dropped.load(std::memory_order_relaxed); }

    static constexpr std::size_t kCapacity = 4096; // a power of two

private:
    enum EKind : int { kBeginEdit, kPerformEdit, kEndEdit, kRestart, kSetDirty };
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

    void Post(int kind, VST3Interfaces::ParamID id, double value);
    bool Push(const SCall& call);
    bool Pop(SCall& call);
    void Deliver(const SCall& call);
    void DrainQueue();
    bool IsInHostCall() const;
    bool HasPending() const;
    void Wake();

    VST3Interfaces::IComponentHandler* m_handler = nullptr;
    VST3Interfaces::IComponentHandler2* m_handler2 = nullptr;
    std::atomic<bool> m_hasHandler{false};
    std::atomic<std::thread::id> m_uiThread{};
    // The thread that runs a host's load, or none.
    std::atomic<std::thread::id> m_hostLoadThread{};
    // The thread inside a host call that must not call back, or none.
    std::atomic<std::thread::id> m_hostCallThread{};
    // A restartComponent(kParamValuesChanged) waits.
    std::atomic<bool> m_valuesChanged{false};
    std::atomic<unsigned> m_valueEpoch{0};
    std::atomic<int> m_tickFd{-1};
    // The tick was woken and has not run since.
    std::atomic<bool> m_tickWoken{false};
    std::atomic<std::size_t> m_dropped{0};
    // Bounded multi-producer queue with one consumer (the UI thread): each cell's sequence tells
    // whether it is free for the producer at that position or filled for the consumer.
    std::array<SCell, kCapacity> m_cells;
    alignas(64) std::atomic<std::size_t> m_enqueue{0};
    alignas(64) std::atomic<std::size_t> m_dequeue{0};
    std::atomic<bool> m_draining{false};
    // Last: it goes first, and no call of the host's main loop reaches the notifier afterwards.
    Corvel::Platform::CDefaultMainContextWaker m_hostLoop{[this] { Flush(); }};
};

} // namespace CorvelExt::VST3Plugin
