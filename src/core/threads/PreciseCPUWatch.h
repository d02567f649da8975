#pragma once

#include <cstdint>

namespace Corvel::System {

// A stopwatch on the monotonic performance counter. The cost of one counter read, measured once
// at construction, is taken off every measurement.
class CPreciseCPUWatch {
public:
    CPreciseCPUWatch();
    virtual ~CPreciseCPUWatch() = default;

    void Start();
    void Stop();
    // Stops and reads 0 until the next Start.
    void Reset();

    // Counter ticks between Start and Stop (or now while running); never negative.
    std::int64_t GetElapsed() const;
    double GetElapsedMs() const;
    // The current time in milliseconds on the counter's scale.
    double GetTimeMs() const;

    std::int64_t GetFrequency() const { return m_frequency; }
    bool IsRunning() const { return m_running; }

private:
    std::int64_t m_start = 0;
    std::int64_t m_stop = 0;
    bool m_running = false;
    std::int64_t m_frequency = 0;
    bool m_frequencyValid = false;
    std::int64_t m_overhead = 0;
};

} // namespace Corvel::System
