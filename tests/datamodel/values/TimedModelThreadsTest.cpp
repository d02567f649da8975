/*
 * Drives an animated parameter and a recorded history of it on one message-loop thread while two
 * other threads post goals. RunOnLoop carries each piece of work to the loop and blocks until it
 * is done, so the lambdas may use the test's locals by reference. The objects are built first,
 * then the setters run and are joined, and after that the probes are attached and a last goal is
 * set. Two events carry the results back to the test thread, and the objects are torn down on the
 * loop.
 */
#include "core/threads/MessageLoop.h"
#include "core/threads/Thread.h"
#include "datamodel/values/ParamAnimation.h"
#include "datamodel/values/ValuesOverTime.h"

#include "datamodel/CrossThreadProxyTestSupport.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;
using ProxyTest::CProbe;

namespace {

// Runs call on the loop's thread and returns when it has run.
void RunOnLoop(System::CMessageLoop& loop, std::function<void()> call)
{
    // The command lives in this stack frame, so Invoke must not return before the call has run.
    ProxyTest::CCall command(std::move(call));
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_TRUE(loop.Invoke(&command, false));
}

} // namespace

// The model's objects live on the loop thread, whose timers tick them on the real clock; other
// threads reach them only through the loop's invoker.
TEST(TimedModelObjectsThreads, AnimatorAndHistoryTickWhileOtherThreadsSetGoals)
{
    System::CMessageLoopThread loop;
    CCaptureParam param;
    std::unique_ptr<CCaptureParamAnimation> animation;
    std::unique_ptr<CCurveFromParamOverTime> history;
    std::unique_ptr<CProbe> reachedProbe;
    std::unique_ptr<CProbe> sampledProbe;
    System::CEvent reached(false);
    System::CEvent sampled(false);
    const double goal = 0.333; // a value no setter writes

    RunOnLoop(loop, [&] {
        param.GetWritableInfo().SetMax(1);
        animation = std::make_unique<CCaptureParamAnimation>(&loop, &param);
        animation->SetRefreshTime(1);
        animation->SetDuration(30);
        history = std::make_unique<CCurveFromParamOverTime>(&param, &loop);
        history->SetDuration(1000);
        history->SetRefreshTime(2);
    });

    std::thread setters[2];
    for (int s = 0; s < 2; ++s)
        setters[s] = std::thread([&, s] {
            // Goals are multiples of 0.05 from 0 to 0.95, below the maximum of 1: i = 7 and s = 1
            // give 0.75.
            for (int i = 0; i < 100; ++i)
                RunOnLoop(loop, [&, s, i] { animation->SetValue((i % 10) * 0.1 + s * 0.05); });
        });
    for (std::thread& setter : setters)
        setter.join();

    RunOnLoop(loop, [&] {
        // The exact comparison works because the transition ends on the goal itself, not on a
        // value near it.
        reachedProbe = std::make_unique<CProbe>(param.GetValueChangedEventProvider(), [&] {
            if (param.GetValue() == goal)
                reached.Set();
        });
        // The ring may hold five samples before this probe exists; the next sample then sets the
        // event.
        sampledProbe = std::make_unique<CProbe>(history->GetValueChangedEventProvider(), [&] {
            if (history->GetHistory().GetPointsCount() >= 5)
                sampled.Set();
        });
        animation->SetValue(goal);
    });
    EXPECT_TRUE(reached.Wait(TestSupport::kHangLimitMs));
    EXPECT_TRUE(sampled.Wait(TestSupport::kHangLimitMs));

    RunOnLoop(loop, [&] {
        EXPECT_EQ(animation->GetValue(), goal);
        EXPECT_EQ(param.GetValue(), goal);
        EXPECT_FALSE(animation->GetTimeLink().IsTransitionRunning());
        // The probes go before the objects they listen to. Left to the end of the test, these
        // objects would be destroyed on the test thread while the loop's timers still tick them.
        reachedProbe.reset();
        sampledProbe.reset();
        history.reset();
        animation.reset();
    });
}
