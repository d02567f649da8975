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
// The pages the pool gives next get their memory ahead of use on the command thread: the audio
// thread raises a flag when the script's pool nears the last of them, and a refresh of the
// outputs, which the host's idle tick runs anyway, hands the work over (the audio thread wakes
// nobody, and an idle instance nothing).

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
// The pool's pages get their memory this far past what it uses, in steps of this much, once it
// comes within half of that of the last of them; first once it has grown this much past what it
// used at its first block.
constexpr std::size_t kPrefaultAhead = std::size_t{4} << 20;
constexpr std::size_t kPrefaultStep = std::size_t{1} << 20;
constexpr std::size_t kPrefaultFirstGrowth = std::size_t{256} << 10;

} // namespace

void CQuenvoFilter::CollectGarbageAfterBlock() noexcept
{
    IDSPScriptImpl* script = m_script.load(std::memory_order_acquire);
    if (!script)
        return;
    if (Corvel::AngelScriptEngine::CScriptRealTimeMemory* memory = script->GetRealTimeMemory()) {
        // The count is this thread's to read.
        const std::size_t poolBytes = memory->GetPoolBytes();
        m_scriptPoolBytes.store(poolBytes, std::memory_order_relaxed);
        if (memory != m_poolSeen) {
            m_poolSeen = memory;
            m_poolStartBytes = poolBytes;
        }
        // Only a pool that grows as the script runs gets pages ahead: one that keeps what its load
        // took, as most do, would hold megabytes it never uses in every instance.
        const bool near = m_prefaultedPool.load(std::memory_order_acquire) == memory
                              ? poolBytes + kPrefaultAhead / 2 > m_prefaultedBytes.load(std::memory_order_relaxed)
                              : poolBytes > m_poolStartBytes + kPrefaultFirstGrowth;
        if (near && !m_prefaultDue.load(std::memory_order_relaxed))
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

// The command thread, where loads run too: the script stays meanwhile.
void CQuenvoFilter::PrefaultScriptPool()
{
    m_prefaultDue.store(false, std::memory_order_relaxed);
    IDSPScriptImpl* script = m_script.load(std::memory_order_acquire);
    Corvel::AngelScriptEngine::CScriptRealTimeMemory* memory =
        script && !m_loading.load(std::memory_order_acquire) ? script->GetRealTimeMemory() : nullptr;
    if (!memory)
        return;
    const std::size_t poolBytes = m_scriptPoolBytes.load(std::memory_order_relaxed);
    while (memory->PrefaultAhead(poolBytes, kPrefaultAhead, kPrefaultStep) > 0) {
    }
    // Asked again only once the pool nears this mark, whether the system gave the pages or not.
    m_prefaultedBytes.store(poolBytes + kPrefaultAhead, std::memory_order_relaxed);
    m_prefaultedPool.store(memory, std::memory_order_release);
}

} // namespace PluginsFilters
