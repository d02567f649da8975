// The collection of the script's garbage. The library's collector takes a lock for each object it
// looks at, so it never runs on the audio thread: a block that left objects for it posts a
// collection to the command thread, which takes the script in the pause after that block and gives
// it back after a share of the shortest recent pause, so that the next block finds it free. Blocks
// that follow each other without a pause (faster than real time), or only now and then with one,
// leave the collector no room: it waits for steady pauses.

#include "player/QuenvoFilter.h"

#include <algorithm>
#include <chrono>

namespace PluginsFilters {

namespace {

// A collection ends within the first half of the audio thread's shortest recent pause (counted
// from the end of the block that posted it) and of a block's period, and takes at most the longest
// slice; a pause too short for the shortest slice is left alone.
constexpr int kGarbagePauseShare = 2;
constexpr std::chrono::nanoseconds kMinGarbageSlice = std::chrono::microseconds(100);
constexpr std::chrono::nanoseconds kMaxGarbageSlice = std::chrono::milliseconds(2);
// The shortest recent pause rises by this share of the difference with each longer one.
constexpr std::int64_t kPauseRiseShare = 16;
// Collections take the script away from the audio thread's calls between blocks (a refresh of the
// outputs that comes meanwhile is skipped): only a script that holds this share of its pool asks
// for them.
constexpr std::size_t kGarbagePoolShare = 8;

std::int64_t GarbageClockNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The audio thread, before a block.
void CQuenvoFilter::RecordPause(std::int64_t pause) noexcept
{
    const std::int64_t shortest = m_shortPause.load(std::memory_order_relaxed);
    const std::int64_t next = pause <= shortest || shortest == 0 ? pause : shortest + (pause - shortest) / kPauseRiseShare;
    m_shortPause.store(std::max<std::int64_t>(next, 1), std::memory_order_release);
}

// The audio thread, owning the script after a block: only counts are read.
bool CQuenvoFilter::WantsGarbageCollection() noexcept
{
    if (m_garbagePosted.load(std::memory_order_acquire) || m_loading.load(std::memory_order_acquire) ||
        m_shortPause.load(std::memory_order_acquire) < kGarbagePauseShare * kMinGarbageSlice.count())
        return false;
    IDSPScriptImpl* script = m_script.load(std::memory_order_acquire);
    const Corvel::AngelScriptEngine::CScriptRealTimeMemory* memory = script ? script->GetRealTimeMemory() : nullptr;
    return memory && memory->GetUsedBytes() >= memory->GetCapacity() / kGarbagePoolShare && script->HasGarbageCandidates();
}

// The audio thread, once it let the script go: the command is handed over without waiting.
void CQuenvoFilter::PostGarbageCollection() noexcept
{
    m_garbagePostedAt.store(GarbageClockNs(), std::memory_order_relaxed);
    m_garbagePosted.store(true, std::memory_order_release);
    if (!m_commandThread.TryInvokeAsync(m_garbageCommand))
        m_garbagePosted.store(false, std::memory_order_release);
}

// The command thread, which never waits for the script here.
void CQuenvoFilter::CollectScriptGarbage()
{
    bool owned = false;
    try {
        const std::chrono::nanoseconds pause(m_shortPause.load(std::memory_order_acquire));
        const std::chrono::nanoseconds period(m_blockPeriod.load(std::memory_order_relaxed));
        const std::chrono::nanoseconds elapsed(GarbageClockNs() - m_garbagePostedAt.load(std::memory_order_relaxed));
        const std::chrono::nanoseconds room = (period > period.zero() ? std::min(pause, period) : pause) / kGarbagePauseShare;
        const std::chrono::nanoseconds slice = std::min(room - elapsed, kMaxGarbageSlice);
        if (!m_loading.load(std::memory_order_acquire) && slice >= kMinGarbageSlice && TryOwnScript()) {
            owned = true;
            if (IDSPScriptImpl* script = m_script.load(std::memory_order_acquire))
                script->CollectGarbage(slice);
        }
    } catch (...) {
        LogScriptException();
    }
    if (owned)
        ReleaseScript();
    m_garbagePosted.store(false, std::memory_order_release);
}

} // namespace PluginsFilters
