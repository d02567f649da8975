#pragma once

// The way from the plug-in to the host's component handler. Hosts accept handler calls on their
// user-interface thread only, while edits also start on the audio thread (MIDI controllers), on
// the internals' timer thread (latency changes) and elsewhere. Calls made on the UI thread go to
// the handler at once; calls from any other thread wait in a bounded lock-free queue until the UI
// thread next calls into the plug-in, which delivers them in their order.

#include "vst3/interfaces/IEditController.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <thread>

namespace CorvelExt::VST3Plugin {

class CVST3HostNotifier {
public:
    CVST3HostNotifier();
    ~CVST3HostNotifier(); // releases the handlers
    CVST3HostNotifier(const CVST3HostNotifier&) = delete;
    CVST3HostNotifier& operator=(const CVST3HostNotifier&) = delete;

    // On the UI thread: delivers what is queued to the old handler, then takes the new one (one
    // reference held; its IComponentHandler2 when it has one) and makes the calling thread the
    // UI thread. Null disconnects; calls are then dropped.
    void SetHandler(VST3Interfaces::IComponentHandler* handler);
    bool HasHandler() const { return m_hasHandler.load(std::memory_order_acquire); }
    VST3Interfaces::IComponentHandler* GetHandler() const { return m_handler; }

    // Any thread; never blocks, never allocates.
    void BeginEdit(VST3Interfaces::ParamID id) { Post(kBeginEdit, id, 0.0); }
    void PerformEdit(VST3Interfaces::ParamID id, double normalized) { Post(kPerformEdit, id, normalized); }
    void EndEdit(VST3Interfaces::ParamID id) { Post(kEndEdit, id, 0.0); }
    void RestartComponent(VST3Interfaces::int32 flags) { Post(kRestart, static_cast<VST3Interfaces::ParamID>(flags), 0.0); }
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

    // Delivers the queued calls when called on the UI thread; does nothing elsewhere.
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

    VST3Interfaces::IComponentHandler* m_handler = nullptr;
    VST3Interfaces::IComponentHandler2* m_handler2 = nullptr;
    std::atomic<bool> m_hasHandler{false};
    std::atomic<std::thread::id> m_uiThread{};
    // The thread that runs a host's load, or none.
    std::atomic<std::thread::id> m_hostLoadThread{};
    std::atomic<std::size_t> m_dropped{0};
    // Bounded multi-producer queue with one consumer (the UI thread): each cell's sequence tells
    // whether it is free for the producer at that position or filled for the consumer.
    std::array<SCell, kCapacity> m_cells;
    alignas(64) std::atomic<std::size_t> m_enqueue{0};
    alignas(64) std::atomic<std::size_t> m_dequeue{0};
    std::atomic<bool> m_draining{false};
};

} // namespace CorvelExt::VST3Plugin
