#pragma once

// A time limit on a script's own work: the processor time of the thread that runs it, which neither
// a busy machine, a thread the system preempts nor a stopped process advances. Reading that clock
// is a system call, so it is read only when the steady clock (cheap) says the limit may be near:
// processor time never runs faster than the steady clock, so a limit with L of processor time left
// cannot be reached before L passes on the steady clock. When that look finds time left, the next
// look is put off by what is left.
//
// A thread that must make no system call on its normal path (the audio thread, inside a
// CRealTimeRunScope) starts its limits without reading the processor clock: the first look comes
// once an eighth of the limit has passed on the steady clock (a run that long is already far behind
// real time), and from there the run gets the rest of the limit in processor time. Such a run is
// never stopped below seven eighths of its limit in processor time, and never holds its thread
// much longer than the limit while it has the processor.

#include <chrono>
#include <cstdint>

namespace Corvel::AngelScriptEngine {

class CScriptTimeLimit {
public:
    using Clock = std::chrono::steady_clock;

    // The first look of a limit started without reading the processor clock comes after this
    // share of the limit.
    static constexpr int kFirstLookDivisor = 8;

    // A limit of `limit` of processor time from now. readNow: read the processor clock now (off the
    // audio thread); else it is first read at the first look.
    void Start(std::chrono::nanoseconds limit, bool readNow, Clock::time_point now);
    // The same from a processor time read by the caller (several limits started at once).
    void StartAt(std::chrono::nanoseconds limit, std::int64_t cpuNow, Clock::time_point now);

    // When the steady clock must next be compared with the processor clock.
    Clock::time_point NextLook() const { return m_look; }
    // Whether the limit is used up. Only once now passes NextLook is the processor clock read into
    // cpuNow when it holds kUnread (so that the limits of a run share one read), or cpuNow's value
    // taken. Without a processor clock (it reads 0) the limit is the steady clock's.
    bool Reached(Clock::time_point now, std::int64_t& cpuNow);
    bool Reached(Clock::time_point now)
    {
        std::int64_t cpu = kUnread;
        return Reached(now, cpu);
    }
    // The processor time left of the limit (none below zero): exact once the processor clock was
    // read at the start or at a look (it is read again), else what is left on the steady clock,
    // which is never more than the processor time left.
    std::chrono::nanoseconds Left(Clock::time_point now);

    // A processor time not yet read (see Reached).
    static constexpr std::int64_t kUnread = -1;

    // The reads of the processor clock the limits made on this thread (a system call each), so
    // that a test can tell that a run well within its limit on the audio thread made none.
    static std::uint64_t ProcessorClockReads();

private:
    Clock::time_point m_look{};
    // The steady clock's end, for a thread without a processor clock.
    Clock::time_point m_wallEnd{};
    // The processor time at which the limit is used up, once the processor clock was read.
    std::int64_t m_cpuEnd = 0;
    bool m_cpuKnown = false;
    // Before the first read: the processor time the limit gives from the first look on.
    std::chrono::nanoseconds m_leftAtLook{0};
};

// While one lives, this thread's calls into scripts are the audio thread's (the process path:
// blocks, frames, output data, input updates and the calls it serves between blocks): their limits
// start without reading the processor clock, and hosts give them a block's budget. What a call is,
// not where its memory comes from, decides: a call without a real-time pool is the audio thread's
// all the same. Scopes nest.
class CRealTimeRunScope {
public:
    CRealTimeRunScope() noexcept;
    ~CRealTimeRunScope();
    CRealTimeRunScope(const CRealTimeRunScope&) = delete;
    CRealTimeRunScope& operator=(const CRealTimeRunScope&) = delete;

    static bool IsActive() noexcept;

private:
    bool m_previous;
};

} // namespace Corvel::AngelScriptEngine
