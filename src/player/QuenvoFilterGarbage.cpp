// The collection of the script's garbage. The library's collector takes a lock for each object it
// looks at, so it never runs on the audio thread: a block that left objects for it raises a flag
// (no lock, no wake-up: the audio thread makes no system call here) that the command thread's own
// tick reads. The tick takes the script in the pause after that block and gives it back after a
// share of the shortest recent pause, so that the next block finds it free; while blocks ask for
// collections it ticks a few times a pause, otherwise seldom. Blocks that follow each other without
// a pause (faster than real time), or only now and then with one, leave the collector no room: it
// waits for steady pauses. A block that still finds the script held stops the collection after its
// step under way and waits for it a moment (spinning, no system call); only when that is not
// enough does it pass its audio through, and the log says so once.

#include "player/QuenvoFilter.h"

#include "platform/Futex.h"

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
// The tick: a few times the room of a collection while blocks ask for them (and for a while after
// the last ask), seldom otherwise.
constexpr int kTicksPerRoom = 2;
constexpr std::chrono::nanoseconds kMinTick = std::chrono::microseconds(50);
constexpr std::chrono::nanoseconds kMaxBusyTick = std::chrono::milliseconds(1);
constexpr std::chrono::nanoseconds kIdleTick = std::chrono::milliseconds(100);
constexpr std::chrono::nanoseconds kBusyAfterAsk = std::chrono::seconds(2);
// The pages a growing script's pool gives next get their memory on the tick, ahead of the audio
// thread's first touch: this far past what it uses, this much a tick, and ticks this often while
// it grows.
constexpr std::size_t kPrefaultAhead = std::size_t{4} << 20;
constexpr std::size_t kPrefaultStep = std::size_t{1} << 20;
constexpr std::chrono::nanoseconds kGrowthTick = std::chrono::milliseconds(10);
// How long a block waits for a collection it stopped to let the script go, and how often it reads
// the clock meanwhile.
constexpr std::chrono::nanoseconds kMaxCollectionWait = std::chrono::microseconds(100);
constexpr int kSpinsPerClockRead = 64;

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
    IDSPScriptImpl* script = m_script.load(std::memory_order_acquire);
    const Corvel::AngelScriptEngine::CScriptRealTimeMemory* memory = script ? script->GetRealTimeMemory() : nullptr;
    // For the tick's prefaulting: the count is this thread's to read.
    m_scriptPoolBytes.store(memory ? memory->GetPoolBytes() : 0, std::memory_order_relaxed);
    if (m_garbagePosted.load(std::memory_order_acquire) || m_loading.load(std::memory_order_acquire) ||
        m_shortPause.load(std::memory_order_acquire) < kGarbagePauseShare * kMinGarbageSlice.count())
        return false;
    return memory && memory->GetUsedBytes() >= memory->GetCapacity() / kGarbagePoolShare && script->HasGarbageCandidates();
}

// The audio thread, once it let the script go: only the flag (and when it was raised).
void CQuenvoFilter::PostGarbageCollection() noexcept
{
    m_garbagePostedAt.store(GarbageClockNs(), std::memory_order_relaxed);
    m_garbagePosted.store(true, std::memory_order_release);
}

void CQuenvoFilter::StartGarbageTick()
{
    m_commandThread.SetTick(&m_garbageTick, kIdleTick);
}

// Before anything the tick uses goes.
void CQuenvoFilter::StopGarbageTick()
{
    m_commandThread.SetTick(nullptr, std::chrono::nanoseconds::zero());
}

// What a collection may take after the block that asked for it: a share of the shortest recent
// pause and of a block's period.
std::chrono::nanoseconds CQuenvoFilter::CollectionRoom() const noexcept
{
    const std::chrono::nanoseconds pause(m_shortPause.load(std::memory_order_acquire));
    const std::chrono::nanoseconds period(m_blockPeriod.load(std::memory_order_relaxed));
    return (period > period.zero() ? std::min(pause, period) : pause) / kGarbagePauseShare;
}

// The command thread's tick.
void CQuenvoFilter::GarbageTick()
{
    if (m_garbagePosted.load(std::memory_order_acquire))
        CollectScriptGarbage();
    const std::int64_t asked = m_garbagePostedAt.load(std::memory_order_relaxed);
    std::chrono::nanoseconds period = kIdleTick;
    if (asked != 0 && std::chrono::nanoseconds(GarbageClockNs() - asked) < kBusyAfterAsk) {
        period = std::clamp(CollectionRoom() / kTicksPerRoom, kMinTick, kMaxBusyTick);
    }
    // Loads run on this thread too: the script stays while the tick runs.
    IDSPScriptImpl* script = m_script.load(std::memory_order_acquire);
    Corvel::AngelScriptEngine::CScriptRealTimeMemory* memory = script ? script->GetRealTimeMemory() : nullptr;
    const std::size_t poolBytes = m_scriptPoolBytes.load(std::memory_order_relaxed);
    if (memory && poolBytes > 0 && !m_loading.load(std::memory_order_acquire) &&
        memory->PrefaultAhead(poolBytes, kPrefaultAhead, kPrefaultStep) > 0)
        period = std::min(period, kGrowthTick);
    m_commandThread.SetTickPeriod(period);
    if (!m_garbagePassLogged && m_garbagePassed.load(std::memory_order_relaxed) != 0) {
        m_garbagePassLogged = true;
        m_log.LogMessage(Corvel::Core::IMessageLog::kWarning,
                         "Warning: a block passed its audio through: the script's garbage collection still held the "
                         "script when it came (a collection step outlasted the pause between blocks)",
                         0);
    }
    // What the audio thread logged (it wakes nobody for that) reaches the file.
    if (m_log.HasUnflushedMessages())
        FlushLog();
}

// The audio thread. A collection step is short (a destructor's is bounded by the slice): the
// block waits for it by spinning on the owner word, no longer than a small share of a period.
bool CQuenvoFilter::TakeScriptFromCollection() noexcept
{
    if (!m_collecting.load(std::memory_order_acquire))
        return false;
    // The collecting thread is inside CollectScriptGarbage: the script stays meanwhile.
    if (IDSPScriptImpl* script = m_script.load(std::memory_order_acquire))
        script->StopGarbageCollection();
    const std::int64_t giveUp = GarbageClockNs() + kMaxCollectionWait.count();
    for (int spin = 1;; ++spin) {
        if (TryOwnScript())
            return true;
        if (spin % kSpinsPerClockRead == 0 && GarbageClockNs() >= giveUp)
            break;
        Corvel::Platform::SpinPause();
    }
    // Logged by the command thread: the log's formatting may allocate.
    m_garbagePassed.fetch_add(1, std::memory_order_relaxed);
    return false;
}

// The command thread, which never waits for the script here.
void CQuenvoFilter::CollectScriptGarbage()
{
    bool owned = false;
    try {
        const std::chrono::nanoseconds elapsed(GarbageClockNs() - m_garbagePostedAt.load(std::memory_order_relaxed));
        const std::chrono::nanoseconds slice = std::min(CollectionRoom() - elapsed, kMaxGarbageSlice);
        // Raised first: a block that finds the script taken a moment later knows by whom.
        m_collecting.store(true, std::memory_order_release);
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
    m_collecting.store(false, std::memory_order_release);
    m_garbagePosted.store(false, std::memory_order_release);
}

} // namespace PluginsFilters
