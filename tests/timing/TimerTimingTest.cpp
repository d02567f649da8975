// Timing of the message loop's timers: the order of their ticks and that none comes early. How
// late a tick comes is the machine's doing (a busy one delays any thread), so nothing here bounds it.
#include "core/threads/MessageLoop.h"
#include "core/threads/PreciseCPUWatch.h"
#include "core/threads/Thread.h"
#include "core/ThreadTestSupport.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace Corvel::System;
using CorvelTest::CFunctionCommand;

TEST(MessageLoopTimingThreads, FiftyMillisecondTimerTicksInOrderAndNeverEarly)
{
    CMessageLoopThread loop;
    constexpr int kTicks = 40;
    std::vector<double> times;
    times.reserve(kTicks + 1);
    CPreciseCPUWatch clock;
    CEvent done(false);
    CFunctionCommand tick([&] {
        if (static_cast<int>(times.size()) <= kTicks) {
            times.push_back(clock.GetTimeMs());
            if (static_cast<int>(times.size()) == kTicks + 1)
                done.Set();
        }
    });
    const double added = clock.GetTimeMs();
    loop.AddTimer(50, &tick);
    const bool ticked = done.Wait(static_cast<int>(std::chrono::milliseconds(TestSupport::kHangLimit).count()));
    loop.RemoveTimer(&tick, false);
    ASSERT_TRUE(ticked) << times.size() << " ticks";

    // Never early, never twice for one deadline: tick i comes at or after its own deadline, one
    // period after the one before it.
    for (int i = 0; i <= kTicks; ++i)
        EXPECT_GE(times[i] - added, 50.0 * (i + 1) - 0.5) << i;
}
