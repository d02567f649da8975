#pragma once

// A worker thread of its own that runs commands one at a time, waiting for them or not, with a
// real-time lane for the audio thread: a block handed over with InvokeBlock is taken before any
// other command waiting, and the worker serves it in the audio thread's scheduling class. The
// lane is an atomic state and a futex: no lock, no allocation, a short spin before sleeping.

#include "core/events/Command.h"
#include "core/objects/Ownership.h"
#include "core/threads/Thread.h"
#include "core/threads/ThreadInvoker.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace Corvel::System {

class CSingleThreadInvoker : public virtual IThreadInvoker {
public:
    // The worker thread's role in its name (Platform::SetCurrentThreadName; profilers, and
    // benchmarks that count its calls).
    static constexpr const char* kCommandThreadRole = "command";

    // Priority on CThread's scale (0..1); negative leaves the worker as created.
    explicit CSingleThreadInvoker(float priority);
    // Closes, then joins the worker. Not from the worker.
    ~CSingleThreadInvoker() override;
    CSingleThreadInvoker(const CSingleThreadInvoker&) = delete;
    CSingleThreadInvoker& operator=(const CSingleThreadInvoker&) = delete;

    // Runs what was handed over, then ends the worker: from then on every hand-over is refused
    // (false; an owned command is deleted) and no tick runs. An owner whose commands use members
    // that go before the invoker closes it first, so that no command reaches them while they go.
    // From the worker itself, the worker ends after the command it runs.
    void Close();
    bool IsClosed() const { return m_closed.load(std::memory_order_acquire); }

    // On the worker itself the command runs at once.
    bool Invoke(Core::ICommand* command, bool owned) override;
    // Returns once the worker has the command; the next call waits until it has run.
    bool InvokeAsync(Core::ICommand* command, bool owned) override;
    bool IsCurrentThread() const override;
    // False when the system gave no thread for the worker: nothing handed over ever runs.
    bool HasWorker() const { return m_worker.GetThreadId() != 0; }

    // InvokeAsync that never waits: false when another caller holds the lane or a command handed
    // over has not run yet. Safe on the audio thread.
    bool TryInvokeAsync(Core::ICommand& command);

    // Waits until a command handed over by InvokeAsync has run.
    void WaitForCompletion();

    // For the audio thread: runs command on the worker ahead of anything queued and waits for it,
    // without locks or allocations. The lane has room for one caller; a second caller meanwhile
    // goes the way of Invoke. The command must not throw. False once closed; never at the same
    // time as Close (the lane waits for a worker that may just have ended).
    bool InvokeBlock(Core::ICommand& command) noexcept;

    // A command the worker runs on its own every period between the others, so that a thread that
    // must not wake it (the audio thread) can leave it work in a flag. Any thread; a zero period
    // stops it. Once it returns, a tick set before no longer runs (not from the tick itself).
    void SetTick(Core::ICommand* tick, std::chrono::nanoseconds period);
    // The tick's own period from now on (the tick itself, or any thread).
    void SetTickPeriod(std::chrono::nanoseconds period)
    {
        m_tickPeriod.store(period.count(), std::memory_order_relaxed);
    }

    // A block handed over and not yet taken back by its caller (tests).
    bool IsBlockPending() const { return m_blockState.load(std::memory_order_acquire) != kBlockIdle; }
    // Blocks the worker served in a real-time class (tests and benchmarks).
    std::uint64_t GetRealTimeBlocks() const { return m_realTimeBlocks.load(std::memory_order_relaxed); }

private:
    void Body();
    // The worker's own: enter the class the block asks for, or go back to the normal one.
    // (packed as m_blockScheduling).
    void ApplyScheduling(std::uint32_t wanted);
    void ServeBlock();
    void ServeCall();
    bool HandOver(Core::ICommand* command, bool owned);
    void WaitUntilCallDone();
    void WakeWorker();
    // The worker: runs the tick when it is due; how long it may sleep until the next (0: no tick).
    std::chrono::nanoseconds RunTickIfDue();
    void Synchronize() {}

    // Block lane states.
    static constexpr std::uint32_t kBlockIdle = 0;
    static constexpr std::uint32_t kBlockPending = 1;
    static constexpr std::uint32_t kBlockWaiting = 2; // pending, and the caller sleeps on it
    static constexpr std::uint32_t kBlockDone = 3;

    Core::TCommand<CSingleThreadInvoker> m_body;
    std::atomic<bool> m_running { true };
    // Set under m_callerLock, so that a caller that found it clear hands its command over whole.
    std::atomic<bool> m_closed { false };
    // Bumped by every hand-over; the worker sleeps on it.
    std::atomic<std::uint32_t> m_work { 0 };
    // The block lane.
    std::atomic<std::uint32_t> m_blockState { kBlockIdle };
    std::atomic<std::uint32_t> m_blockClaimed { 0 };
    // The worker's Platform::ThreadKey, for the audio thread's check (no thread-local storage).
    std::atomic<std::uintptr_t> m_workerKey { 0 };
    Core::ICommand* m_blockCommand = nullptr;
    // The caller's class, packed (policy << 8 | priority).
    std::atomic<std::uint32_t> m_blockScheduling { 0 };
    std::atomic<std::uint64_t> m_realTimeBlocks { 0 };
    std::atomic<Core::ICommand*> m_tick { nullptr };
    std::atomic<std::int64_t> m_tickPeriod { 0 };
    std::chrono::steady_clock::time_point m_nextTick;
    Core::TCommand<CSingleThreadInvoker> m_synchronize { this, &CSingleThreadInvoker::Synchronize };
    // The lane of the other calls: 1 while a command is handed over and not yet run.
    std::atomic<std::uint32_t> m_callPending { 0 };
    Core::TOwnership<Core::ICommand> m_pending;
    // The class the worker was last put in, and a real-time one the system refused (not asked
    // again), packed as above.
    std::atomic<std::uint32_t> m_appliedScheduling { 0 };
    std::atomic<std::uint32_t> m_refusedScheduling { 0 };
    CEvent m_workerExited { false };
    // Callers of the other lane take turns instead of overwriting each other's command.
    std::mutex m_callerLock;
    // Last: joined before anything it uses goes.
    CCommandThread m_worker;
};

} // namespace Corvel::System
