#pragma once

// A monotonic counter that the test advances, for the objects that measure time: with the fake
// timer provider of the proxy tests, the test decides when ticks come and how much time passed.

#include "CrossThreadProxyTestSupport.h"
#include "datamodel/values/MonotonicCounter.h"

#include <cstdint>

namespace TimedTest {

// Counts microseconds.
class CFakeCounter : public Corvel::DataModel::IMonotonicCounter {
public:
    std::int64_t GetCount() const override { return m_now; }
    std::int64_t GetFrequency() const override { return 1000000; }
    void AdvanceMs(double ms) { m_now += static_cast<std::int64_t>(ms * 1000.0); }

private:
    std::int64_t m_now = 1000000;
};

// The timer provider and the counter together: Step lets time pass, then ticks.
struct CFakeTime {
    ProxyTest::CFakeTimerProvider timers;
    CFakeCounter clock;

    void Step(double ms)
    {
        clock.AdvanceMs(ms);
        timers.Tick();
    }
};

} // namespace TimedTest
