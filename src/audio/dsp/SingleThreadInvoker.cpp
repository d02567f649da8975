#include "audio/dsp/SingleThreadInvoker.h"

#include "platform/threads/Futex.h"

#include <algorithm>

namespace Corvel::System {

using Platform::ThreadScheduling;

namespace {

// About 10 to 40 µs of spin-wait hints: longer than most blocks of a light script take, far
// shorter than a period. Past it the audio thread sleeps on the futex.
constexpr int kBlockSpins = 1024;

std::uint32_t Pack(ThreadScheduling scheduling)
{
    return static_cast<std::uint32_t>(scheduling.policy) << 8 | scheduling.priority;
}

ThreadScheduling Unpack(std::uint32_t packed)
{
    ThreadScheduling scheduling;
    scheduling.policy = static_cast<ThreadScheduling::EPolicy>((packed >> 8) & 0xff);
    scheduling.priority = static_cast<std::uint8_t>(packed & 0xff);
    return scheduling;
}

} // namespace

CSingleThreadInvoker::CSingleThreadInvoker(float priority)
    : m_body(this, &CSingleThreadInvoker::Body)
    , m_worker(&m_body, false, false)
{
    m_worker.Start(-1.0f);
    if (priority >= 0.0f)
        CThread::SetPriority(m_worker.GetThreadId(), priority);
}

CSingleThreadInvoker::~CSingleThreadInvoker()
{
    Close();
    m_pending.Reset();
}

void CSingleThreadInvoker::Close()
{
    if (IsCurrentThread()) {
        // The caller that waits for this command holds the callers' lock: the worker ends once
        // the command returns.
        m_closed.store(true, std::memory_order_release);
    } else {
        // A caller handing over meanwhile finishes first; its command runs before the worker ends.
        std::lock_guard lock(m_callerLock);
        m_closed.store(true, std::memory_order_release);
    }
    m_running.store(false, std::memory_order_release);
    WakeWorker();
    if (m_worker.GetThreadId() != 0 && !IsCurrentThread())
        m_workerExited.Wait(-1);
}

void CSingleThreadInvoker::WakeWorker()
{
    m_work.fetch_add(1, std::memory_order_acq_rel);
    Platform::FutexWake(m_work, 1);
}

void CSingleThreadInvoker::Body()
{
    Platform::SetCurrentThreadName(kCommandThreadRole);
    m_workerKey.store(Platform::GetCurrentThreadKey(), std::memory_order_release);
    for (;;) {
        const std::uint32_t seen = m_work.load(std::memory_order_acquire);
        const std::uint32_t block = m_blockState.load(std::memory_order_acquire);
        if (block == kBlockPending || block == kBlockWaiting) {
            ServeBlock();
            continue;
        }
        if (m_callPending.load(std::memory_order_acquire) != 0) {
            ServeCall();
            continue;
        }
        if (!m_running.load(std::memory_order_acquire))
            break;
        // Returns at once when a hand-over came after `seen` was read.
        const std::chrono::nanoseconds untilTick = RunTickIfDue();
        if (untilTick.count() > 0)
            Platform::FutexWaitFor(m_work, seen, untilTick);
        else
            Platform::FutexWait(m_work, seen);
    }
    m_workerExited.Set();
}

std::chrono::nanoseconds CSingleThreadInvoker::RunTickIfDue()
{
    Core::ICommand* tick = m_tick.load(std::memory_order_acquire);
    if (!tick || m_tickPeriod.load(std::memory_order_relaxed) <= 0)
        return std::chrono::nanoseconds::zero();
    auto now = std::chrono::steady_clock::now();
    if (now >= m_nextTick) {
        ExecuteCaught(*tick, "the command thread's tick");
        now = std::chrono::steady_clock::now();
        const std::int64_t period = m_tickPeriod.load(std::memory_order_relaxed);
        if (period <= 0)
            return std::chrono::nanoseconds::zero();
        m_nextTick = now + std::chrono::nanoseconds(period);
    }
    return std::max<std::chrono::nanoseconds>(m_nextTick - now, std::chrono::nanoseconds(1));
}

void CSingleThreadInvoker::SetTick(Core::ICommand* tick, std::chrono::nanoseconds period)
{
    m_tickPeriod.store(tick ? period.count() : 0, std::memory_order_relaxed);
    m_tick.store(period.count() > 0 ? tick : nullptr, std::memory_order_release);
    // A tick under way ends before the worker serves this call; one it sleeps for starts now. A
    // closed invoker refuses the call: its worker ends after what it runs, and is waited for.
    if (!IsCurrentThread() && HasWorker() && !Invoke(&m_synchronize, false))
        m_workerExited.Wait(-1);
}

void CSingleThreadInvoker::ApplyScheduling(std::uint32_t packed)
{
    if (m_appliedScheduling.load(std::memory_order_relaxed) == packed)
        return;
    const ThreadScheduling wanted = Unpack(packed);
    if (wanted.IsRealTime() && m_refusedScheduling.load(std::memory_order_relaxed) == packed)
        return; // asked once; the system said no
    if (Platform::SetThreadScheduling(m_worker.GetThreadId(), wanted))
        m_appliedScheduling.store(packed, std::memory_order_relaxed);
    else
        m_refusedScheduling.store(packed, std::memory_order_relaxed);
}

void CSingleThreadInvoker::ServeBlock()
{
    const std::uint32_t wanted = m_blockScheduling.load(std::memory_order_relaxed);
    ApplyScheduling(wanted);
    if (Unpack(wanted).IsRealTime() && m_appliedScheduling.load(std::memory_order_relaxed) == wanted)
        m_realTimeBlocks.fetch_add(1, std::memory_order_relaxed);
    ExecuteCaught(*m_blockCommand, "a block on the command thread");
    if (m_blockState.exchange(kBlockDone, std::memory_order_acq_rel) == kBlockWaiting)
        Platform::FutexWake(m_blockState, 1);
}

void CSingleThreadInvoker::ServeCall()
{
    // Other calls run in the normal class: a long one must not hold a processor at real-time
    // priority.
    ApplyScheduling(Pack(ThreadScheduling {}));
    if (m_pending.Get()) {
        // Its callers are released whatever it does.
        ExecuteCaught(*m_pending.Get(), "a call on the command thread");
        m_pending.Reset(); // deletes an owned command
    }
    m_callPending.store(0, std::memory_order_release);
    Platform::FutexWakeAll(m_callPending);
}

bool CSingleThreadInvoker::InvokeBlock(Core::ICommand& command) noexcept
{
    if (m_workerKey.load(std::memory_order_acquire) == Platform::GetCurrentThreadKey()) {
        command.Execute();
        return true;
    }
    const std::uint32_t worker = m_worker.GetThreadId();
    if (worker == 0 || m_closed.load(std::memory_order_acquire))
        return false;
    const ThreadScheduling mine = Platform::GetCurrentThreadScheduling();
    const std::uint32_t packed = Pack(mine);
    // A worker in the normal class (after another call, or busy with one) is lifted before it is
    // woken: its wake-up, and the rest of a call it is finishing, must not wait behind every other
    // thread of the system. Done once after each other call; nothing when the classes agree.
    if (mine.IsRealTime() && m_appliedScheduling.load(std::memory_order_relaxed) != packed &&
        m_refusedScheduling.load(std::memory_order_relaxed) != packed) {
        if (Platform::SetThreadScheduling(worker, mine))
            m_appliedScheduling.store(packed, std::memory_order_relaxed);
    }
    // Claimed before it is filled: the lane's fields are the claimer's until the block is done.
    std::uint32_t idle = kBlockIdle;
    if (!m_blockClaimed.compare_exchange_strong(idle, 1, std::memory_order_acquire))
        return Invoke(&command, false);
    m_blockScheduling.store(packed, std::memory_order_relaxed);
    m_blockCommand = &command;
    m_blockState.store(kBlockPending, std::memory_order_release);
    WakeWorker();

    // The worker runs on another processor: while a light block runs there, a short spin costs
    // less than sleeping and being woken. (Keeping it on this processor instead does not work for
    // real-time threads: the kernel moves a woken real-time thread off a processor that another one
    // holds, so that every block would cross processors twice.)
    for (int i = 0; i < kBlockSpins; ++i) {
        if (m_blockState.load(std::memory_order_acquire) == kBlockDone) {
            m_blockState.store(kBlockIdle, std::memory_order_relaxed);
            m_blockClaimed.store(0, std::memory_order_release);
            return true;
        }
        Platform::SpinPause();
    }
    std::uint32_t state = kBlockPending;
    if (m_blockState.compare_exchange_strong(state, kBlockWaiting, std::memory_order_acq_rel))
        state = kBlockWaiting;
    while (state != kBlockDone) {
        Platform::FutexWait(m_blockState, kBlockWaiting);
        state = m_blockState.load(std::memory_order_acquire);
    }
    m_blockState.store(kBlockIdle, std::memory_order_relaxed);
    m_blockClaimed.store(0, std::memory_order_release);
    return true;
}

void CSingleThreadInvoker::WaitUntilCallDone()
{
    while (m_callPending.load(std::memory_order_acquire) != 0)
        Platform::FutexWait(m_callPending, 1);
}

bool CSingleThreadInvoker::HandOver(Core::ICommand* command, bool owned)
{
    // Closed, or no worker: nothing would ever run it.
    if (m_closed.load(std::memory_order_acquire) || m_worker.GetThreadId() == 0)
        return false;
    WaitUntilCallDone();
    m_pending.Set(command, owned ? 1 : 0);
    m_callPending.store(1, std::memory_order_release);
    WakeWorker();
    return true;
}

bool CSingleThreadInvoker::Invoke(Core::ICommand* command, bool owned)
{
    if (IsCurrentThread()) {
        if (command)
            command->Execute();
        if (owned)
            delete command;
        return true;
    }
    std::lock_guard lock(m_callerLock);
    if (!HandOver(command, owned))
        return false;
    WaitUntilCallDone();
    return true;
}

bool CSingleThreadInvoker::InvokeAsync(Core::ICommand* command, bool owned)
{
    if (IsCurrentThread()) {
        if (command)
            command->Execute();
        if (owned)
            delete command;
        return true;
    }
    std::lock_guard lock(m_callerLock);
    if (HandOver(command, owned))
        return true;
    if (owned)
        delete command;
    return false;
}

bool CSingleThreadInvoker::TryInvokeAsync(Core::ICommand& command)
{
    if (IsCurrentThread()) {
        command.Execute();
        return true;
    }
    std::unique_lock lock(m_callerLock, std::try_to_lock);
    if (!lock.owns_lock() || m_callPending.load(std::memory_order_acquire) != 0)
        return false;
    return HandOver(&command, false);
}

bool CSingleThreadInvoker::IsCurrentThread() const
{
    return m_worker.IsCurrentThread();
}

void CSingleThreadInvoker::WaitForCompletion()
{
    if (IsCurrentThread())
        return; // the worker would wait for itself
    std::lock_guard lock(m_callerLock);
    WaitUntilCallDone();
}

} // namespace Corvel::System
