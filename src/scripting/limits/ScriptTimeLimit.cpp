/*
 * Measures a limit in the running thread's processor time while mostly consulting only the steady
 * clock. Starting sets a next look; until then Reached answers from the caller's time point alone,
 * and a look either ends the limit or moves the next one. The read counter and the real-time flag
 * are per thread, and the flag does not itself change how a limit starts.
 */
#include "scripting/limits/ScriptTimeLimit.h"

#include "platform/threads/Clock.h"

#include <algorithm>

namespace Corvel::AngelScriptEngine {

namespace {

// Longer is as good as no limit, and keeps the clocks' sums far from overflowing.
constexpr std::chrono::nanoseconds kLongestLimit = std::chrono::hours(24 * 365);

// A negative limit becomes zero, which Reached reports as used up at its first call.
std::chrono::nanoseconds Bounded(std::chrono::nanoseconds limit)
{
    return std::clamp(limit, std::chrono::nanoseconds::zero(), kLongestLimit);
}

thread_local std::uint64_t t_processorClockReads = 0;
thread_local bool t_realTimeRuns = false;

std::int64_t ReadProcessorClock()
{
    ++t_processorClockReads;
    return Platform::GetCurrentThreadCpuNanoseconds();
}

} // namespace

void CScriptTimeLimit::Start(std::chrono::nanoseconds limit, bool readNow, Clock::time_point now)
{
    if (readNow) {
        StartAt(limit, ReadProcessorClock(), now);
        return;
    }
    limit = Bounded(limit);
    // With a limit of 80 ms the first look comes after 10 ms and leaves 70 ms of processor time
    // from there.
    const std::chrono::nanoseconds first = limit / kFirstLookDivisor;
    m_wallEnd = now + limit;
    m_look = now + first;
    m_cpuKnown = false;
    m_leftAtLook = limit - first;
}

void CScriptTimeLimit::StartAt(std::chrono::nanoseconds limit, std::int64_t cpuNow, Clock::time_point now)
{
    limit = Bounded(limit);
    m_wallEnd = now + limit;
    m_look = m_wallEnd;
    m_cpuKnown = cpuNow > 0;
    m_cpuEnd = cpuNow + limit.count();
    m_leftAtLook = limit;
}

bool CScriptTimeLimit::Reached(Clock::time_point now, std::int64_t& cpuNow)
{
    if (now < m_look)
        return false;
    // The value read goes back through the reference, so the next limit checked with the same
    // variable skips the read.
    if (cpuNow == kUnread)
        cpuNow = ReadProcessorClock();
    if (cpuNow <= 0) {
        m_look = m_wallEnd;
        return now >= m_wallEnd;
    }
    if (!m_cpuKnown) {
        m_cpuEnd = cpuNow + m_leftAtLook.count();
        m_cpuKnown = true;
    }
    if (cpuNow >= m_cpuEnd)
        return true;
    // With 60 ms of processor time left, the next look comes 60 ms from now.
    m_look = now + std::chrono::nanoseconds(m_cpuEnd - cpuNow);
    return false;
}

std::chrono::nanoseconds CScriptTimeLimit::Left(Clock::time_point now)
{
    if (m_cpuKnown) {
        const std::int64_t cpu = ReadProcessorClock();
        if (cpu > 0)
            return std::chrono::nanoseconds(std::max<std::int64_t>(m_cpuEnd - cpu, 0));
    }
    // The processor time used is at most the time passed.
    const auto wallLeft = std::chrono::duration_cast<std::chrono::nanoseconds>(m_wallEnd - now);
    return std::max(wallLeft, std::chrono::nanoseconds::zero());
}

std::uint64_t CScriptTimeLimit::ProcessorClockReads()
{
    return t_processorClockReads;
}

CRealTimeRunScope::CRealTimeRunScope() noexcept : m_previous(t_realTimeRuns)
{
    t_realTimeRuns = true;
}

CRealTimeRunScope::~CRealTimeRunScope()
{
    // Restoring the saved value, not false, keeps an outer scope active when an inner one ends.
    t_realTimeRuns = m_previous;
}

bool CRealTimeRunScope::IsActive() noexcept
{
    return t_realTimeRuns;
}

} // namespace Corvel::AngelScriptEngine
