/*
 * Measures elapsed time as differences between counter reads. CCounterWatch learns the frequency
 * and the cost of a read once, at construction, and uses both in later results. Without a counter
 * of its own it reads the shared system one.
 */
#include "datamodel/values/MonotonicCounter.h"

#include "core/threads/PreciseCPUWatch.h"

namespace Corvel::DataModel {

namespace {

// Counts from the first use on; the watch is started once and only read afterwards.
class CSystemMonotonicCounter : public IMonotonicCounter {
public:
    CSystemMonotonicCounter() { m_watch.Start(); }
    std::int64_t GetCount() const override { return m_watch.GetElapsed(); }
    std::int64_t GetFrequency() const override
    {
        const std::int64_t frequency = m_watch.GetFrequency();
        return frequency > 0 ? frequency : 1;
    }

private:
    System::CPreciseCPUWatch m_watch;
};

} // namespace

const IMonotonicCounter& GetSystemMonotonicCounter()
{
    static const CSystemMonotonicCounter counter;
    return counter;
}

CCounterWatch::CCounterWatch(const IMonotonicCounter* counter)
    : m_counter(counter ? counter : &GetSystemMonotonicCounter())
{
    const std::int64_t frequency = m_counter->GetFrequency();
    // A supplied counter may report zero or less; 1 keeps the division in GetElapsedMs valid.
    m_frequency = frequency > 0 ? frequency : 1;
    const std::int64_t first = m_counter->GetCount();
    const std::int64_t second = m_counter->GetCount();
    // Two reads back to back differ by roughly what one read costs, which GetElapsed subtracts.
    m_readCost = second - first;
}

void CCounterWatch::Start()
{
    m_running = true;
    m_start = m_counter->GetCount();
}

std::int64_t CCounterWatch::GetElapsed() const
{
    if (!m_running)
        return 0;
    const std::int64_t elapsed = m_counter->GetCount() - m_readCost - m_start;
    // Jitter can make the correction exceed the real difference: start 100, count 102 and read
    // cost 3 give -1, returned as 0.
    return elapsed < 0 ? 0 : elapsed;
}

double CCounterWatch::GetElapsedMs() const
{
    // Converting to double first avoids integer truncation: 500 counts at a frequency of 1000000
    // give 0.5.
    return static_cast<double>(GetElapsed()) * 1000.0 / static_cast<double>(m_frequency);
}

} // namespace Corvel::DataModel
