#pragma once

// The monotonic counter that timed model objects (time links, histories) measure with, and a
// stopwatch on it. A counter of their own lets tests drive them on a clock they advance.

#include <cstdint>

namespace Corvel::DataModel {

class IMonotonicCounter {
public:
    virtual std::int64_t GetCount() const = 0;
    // Counts per second; above 0.
    virtual std::int64_t GetFrequency() const = 0;
    virtual ~IMonotonicCounter() = default;
};

// The system's performance counter; shared, never deleted.
const IMonotonicCounter& GetSystemMonotonicCounter();

// The shortest timer period a timed object registers: 0 ms would make a timer loop run flat out.
inline constexpr int kMinTimerPeriodMs = 1;
inline int BoundTimerPeriod(int periodMs) { return periodMs < kMinTimerPeriodMs ? kMinTimerPeriodMs : periodMs; }

// Start count, frequency, and the cost of one counter read (measured at construction by reading
// twice), which every measurement leaves out.
class CCounterWatch {
public:
    // Null: the system counter. The counter is not owned.
    explicit CCounterWatch(const IMonotonicCounter* counter = nullptr);

    void Start();
    bool IsRunning() const { return m_running; }
    // Counts since Start (0 before it); never negative.
    std::int64_t GetElapsed() const;
    std::int64_t GetFrequency() const { return m_frequency; }
    double GetElapsedMs() const;

private:
    const IMonotonicCounter* m_counter;
    std::int64_t m_frequency;
    std::int64_t m_readCost;
    std::int64_t m_start = 0;
    bool m_running = false;
};

} // namespace Corvel::DataModel
