// Timing of the message loop's timers. This program runs alone (see tests/CMakeLists.txt), so that
// other test programs do not load the machine while it measures.
#include "core/threads/MessageLoop.h"
#include "core/threads/PreciseCPUWatch.h"
#include "core/threads/Thread.h"
#include "core/ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvel::System;
using CorvelTest::CFunctionCommand;

TEST(MessageLoopTimingThreads, FiftyMillisecondTimerAveragesItsPeriod)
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
    done.Wait(-1);
    loop.RemoveTimer(&tick, false);

    // Never early, never twice for one deadline: tick i comes at or after its own deadline.
    for (int i = 0; i <= kTicks; ++i)
        EXPECT_GE(times[i] - added, 50.0 * (i + 1) - 0.5) << i;
    EXPECT_LT(times[0] - added, 300.0); // about one period after adding, with room for a busy machine
    // Deadlines follow each other by exactly one period, so a late tick is caught up by the next
    // and the average over the run stays within a few percent even on a loaded machine.
    EXPECT_NEAR((times[kTicks] - times[0]) / kTicks, 50.0, 2.5);
}
