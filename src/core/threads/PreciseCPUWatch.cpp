/*
 * Measures a span as the difference of two performance counter reads, less the cost of one read,
 * which the constructor finds by reading twice in a row. Start and Stop each overwrite their mark,
 * so separate spans are not added up.
 */
#include "core/threads/PreciseCPUWatch.h"

#include "platform/threads/Clock.h"

namespace Corvel::System {

CPreciseCPUWatch::CPreciseCPUWatch()
    : m_frequency(Platform::GetPerformanceFrequency())
    , m_frequencyValid(m_frequency > 0)
{
    const std::int64_t first = Platform::GetPerformanceCounter();
    const std::int64_t second = Platform::GetPerformanceCounter();
    m_overhead = second - first;
    // With m_start still 0, GetElapsed gives overhead - 0 - overhead = 0 before the first Start.
    m_stop = m_overhead;
}

void CPreciseCPUWatch::Start()
{
    m_running = true;
    m_start = Platform::GetPerformanceCounter();
}

void CPreciseCPUWatch::Stop()
{
    m_stop = Platform::GetPerformanceCounter();
    m_running = false;
}

void CPreciseCPUWatch::Reset()
{
    m_stop = Platform::GetPerformanceCounter();
    m_running = false;
    m_start = m_stop;
    m_stop = m_start + m_overhead;
}

std::int64_t CPreciseCPUWatch::GetElapsed() const
{
    const std::int64_t end = m_running ? Platform::GetPerformanceCounter() : m_stop;
    const std::int64_t elapsed = end - m_start - m_overhead;
    // A span shorter than the measured overhead would come out negative.
    return elapsed < 0 ? 0 : elapsed;
}

double CPreciseCPUWatch::GetElapsedMs() const
{
    return m_frequencyValid ? static_cast<double>(GetElapsed()) * 1000.0 / static_cast<double>(m_frequency) : 0.0;
}

double CPreciseCPUWatch::GetTimeMs() const
{
    return m_frequencyValid ? static_cast<double>(Platform::GetPerformanceCounter()) * 1000.0 / static_cast<double>(m_frequency) : 0.0;
}

} // namespace Corvel::System
