// The collection of the script's garbage. It runs on the audio thread itself, after a block and
// before that thread lets the script go: no other thread ever holds the script for it, so no block
// finds the script taken by a collection, however busy the machine. Its work is counted in the
// collector's steps, not in time, so that what it gets done never depends on the machine's speed:
// each object the script gave the collector owes it a few steps, a block pays what is owed up to a
// bound, and a script that drops nothing costs nothing. There the engine's memory is the script's
// real-time pool, and the collector's locks are the engine's own, which no other thread takes
// while the audio thread owns the script (uncontended: no system call). The destructors it runs are
// bounded as a block is, and one whose time ran out is stopped at once from then on.
//
// The pool's upkeep is the command thread's: the pages the pool gives next get their memory ahead
// of use, and the system's blocks that the audio thread's calls freed go back to the system. The
// audio thread raises a flag when the pool grows, is about to (its collector holds objects that a
// search for cycles will go over) or such blocks wait, and a refresh of the outputs, which the
// host's idle tick runs anyway, hands the work over (the audio thread wakes nobody, and an idle
// instance nothing); while the pool grows, the command thread goes on with it on a tick of its own,
// which stops once the pool has stopped growing.

#include "player/QuenvoFilter.h"

#include <algorithm>
#include <chrono>

namespace PluginsFilters {

namespace {

// The steps one block pays at most, for each of the set-up's samples per block and in any case: a
// script that drops some fifty cycles of small objects per block of 64 pays for them after each,
// a larger debt (the first pass over what a script holds) is spread over blocks.
constexpr std::size_t kMaxGarbageStepsPerSample = 32;
constexpr std::size_t kMinMaxGarbageSteps = 2048;
// The pool's pages get their memory ahead of what it uses by a few times what it grew by since its
// first block, or by what the collector's search over what the script holds will take if that is
// more, at most this far, in steps of this much, whenever it uses more than when they last got it
// or is to get more ahead: a pool that keeps what its first block took gets no more than the
// collection it is owed would touch anyway, one that grew a little gets a little.
constexpr std::size_t kPrefaultAhead = std::size_t{4} << 20;
constexpr std::size_t kPrefaultAheadPerGrowth = 4;
constexpr std::size_t kPrefaultStep = std::size_t{1} << 20;
// While the pool grows the command thread gives it pages this often, so that a script that grows by
// megabytes in a few blocks (the search for cycles in a large graph it dropped) finds them ready,
// until the pool has not grown for this many ticks.
constexpr std::chrono::milliseconds kPrefaultTick{5};
constexpr int kQuietPrefaultTicks = 40;

} // namespace

void CQuenvoFilter::CollectGarbageAfterBlock() noexcept
{
    IDSPScriptImpl* script = m_script.load(std::memory_order_acquire);
    if (!script)
        return;
    if (Corvel::AngelScriptEngine::CScriptRealTimeMemory* memory = script->GetRealTimeMemory()) {
        // The count is this thread's to read.
        const std::size_t poolBytes = memory->GetPoolBytes();
        if (memory != m_poolSeen) {
            m_poolSeen = memory;
            m_poolStartBytes = poolBytes;
        }
        // Only a pool that grows as the script runs gets pages ahead: one that keeps what its load
        // took, as most do, would hold megabytes it never uses in every instance.
        const std::size_t growth = poolBytes - std::min(poolBytes, m_poolStartBytes);
        const std::size_t ahead =
            std::min(kPrefaultAhead, std::max(kPrefaultAheadPerGrowth * growth, script->GetGarbageSearchBytes()));
        m_scriptPoolBytes.store(poolBytes, std::memory_order_relaxed);
        m_prefaultAhead.store(ahead, std::memory_order_relaxed);
        // Asked at once as the pool passes what the last upkeep saw: its pages ahead last until the
        // host's next idle tick.
        const bool known = m_prefaultedPool.load(std::memory_order_acquire) == memory;
        const std::size_t from = known ? m_prefaultedFrom.load(std::memory_order_relaxed) : m_poolStartBytes;
        const std::size_t to = known ? m_prefaultedTo.load(std::memory_order_relaxed) : m_poolStartBytes;
        const bool due =
            (ahead > 0 && (poolBytes > from || poolBytes + ahead > to)) || memory->HasDeferredSystemFrees();
        if (due && !m_prefaultDue.load(std::memory_order_relaxed))
            m_prefaultDue.store(true, std::memory_order_release);
    }
    if (m_loading.load(std::memory_order_acquire) || !m_running.load(std::memory_order_acquire) ||
        !script->IsGarbageCollectionDue())
        return;
    const auto start = std::chrono::steady_clock::now();
    std::size_t steps = 0;
    const std::size_t samples = static_cast<std::size_t>(std::max(m_context.maxBlockSize, 0));
    try {
        steps = script->CollectDueGarbage(std::max(kMinMaxGarbageSteps, kMaxGarbageStepsPerSample * samples));
    } catch (...) {
        LogScriptException();
    }
    const auto time = std::chrono::steady_clock::now() - start;
    m_garbageCollections.fetch_add(1, std::memory_order_relaxed);
    m_garbageSteps.fetch_add(steps, std::memory_order_relaxed);
    m_garbageNanoseconds.fetch_add(static_cast<std::uint64_t>(std::chrono::nanoseconds(time).count()),
                                   std::memory_order_relaxed);
}

// A thread other than the audio thread, which may wake the command thread.
void CQuenvoFilter::PostPoolPrefault()
{
    if (m_prefaultDue.load(std::memory_order_acquire) && m_commandThread.HasWorker())
        m_commandThread.TryInvokeAsync(m_prefaultCommand);
}

// The command thread, where loads run too: the script stays meanwhile. Posted by a refresh of the
// outputs, and run by the command thread's tick while the pool grows.
void CQuenvoFilter::PrefaultScriptPool()
{
    m_prefaultDue.store(false, std::memory_order_relaxed);
    IDSPScriptImpl* script = m_script.load(std::memory_order_acquire);
    Corvel::AngelScriptEngine::CScriptRealTimeMemory* memory =
        script && !m_loading.load(std::memory_order_acquire) ? script->GetRealTimeMemory() : nullptr;
    if (!memory) {
        SetPrefaultTick(false);
        return;
    }
    memory->ReleaseDeferredFrees();
    const std::size_t poolBytes = m_scriptPoolBytes.load(std::memory_order_relaxed);
    const std::size_t ahead = m_prefaultAhead.load(std::memory_order_relaxed);
    while (memory->PrefaultAhead(poolBytes, ahead, kPrefaultStep) > 0) {
    }
    // Asked again only once the pool uses more, whether the system gave the pages or not.
    const bool samePool = m_prefaultedPool.load(std::memory_order_relaxed) == memory;
    const std::size_t seen = samePool ? m_prefaultedFrom.load(std::memory_order_relaxed) : 0;
    // A pool the upkeep has not seen grows when it is to get pages ahead.
    const bool grew = samePool ? poolBytes > seen : ahead > 0;
    m_prefaultedFrom.store(std::max(poolBytes, seen), std::memory_order_relaxed);
    m_prefaultedTo.store(std::max(poolBytes + ahead, samePool ? m_prefaultedTo.load(std::memory_order_relaxed) : 0),
                         std::memory_order_relaxed);
    m_prefaultedPool.store(memory, std::memory_order_release);
    if (grew) {
        m_prefaultQuietTicks = 0;
        SetPrefaultTick(true);
    } else if (m_prefaultTicking && ++m_prefaultQuietTicks >= kQuietPrefaultTicks) {
        SetPrefaultTick(false);
    }
}

void CQuenvoFilter::SetPrefaultTick(bool on)
{
    if (on == m_prefaultTicking)
        return;
    m_prefaultTicking = on;
    m_commandThread.SetTick(on ? &m_prefaultCommand : nullptr, on ? kPrefaultTick : std::chrono::nanoseconds::zero());
}

} // namespace PluginsFilters
