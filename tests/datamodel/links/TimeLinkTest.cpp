/*
 * Checks gradual parameter changes on a simulated clock. A time link moves its target towards the
 * source's value over a duration, one timer tick at a time; an animation wraps such a link, so
 * that its own value is the goal and the connected parameter does the moving. Both fixtures
 * inherit the fake timers and clock, and Step drives them, so no test waits for real time. With
 * the default 250 ms duration and 50 ms period a move takes five ticks.
 */
#include "datamodel/values/ParamAnimation.h"
#include "datamodel/links/TimeLink.h"

#include "datamodel/TimedModelTestSupport.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;
using ProxyTest::CFakeTimerProvider;
using TestSupport::CWatch;
using TimedTest::CFakeCounter;

namespace {

// The timers and clock belong to the base class, so they exist before the link that receives their
// addresses and outlive it. The link is also destroyed before the two parameters it connects.
struct CTimeLinkFixture : TimedTest::CFakeTime {
    CCaptureParam source;
    CCaptureParam target;
    CCaptureParamTimeLink link{&timers, nullptr, nullptr, &clock};

    // A small targetMax lets a test aim the link at a value the target cannot hold.
    explicit CTimeLinkFixture(double targetMax = 10)
    {
        source.GetWritableInfo().SetMax(10);
        target.GetWritableInfo().SetMax(targetMax);
        link.SetEnabled(true);
        link.Connect(&source);
        link.ConnectTarget(&target);
    }
    // One timer period of 50 ms.
    void Step(double ms = 50) { CFakeTime::Step(ms); }
};

} // namespace

TEST(CaptureParamTimeLink, MovesAlongAStraightLineInFiveTicks)
{
    CTimeLinkFixture f;
    EXPECT_EQ(f.timers.PeriodOfOnly(), 50);
    f.source.SetValue(1);
    EXPECT_EQ(f.target.GetValue(), 0.0); // nothing before the first tick
    EXPECT_TRUE(f.link.IsTransitionRunning());
    const double expected[] = {0.2, 0.4, 0.6, 0.8, 1.0};
    for (double value : expected) {
        f.Step();
        EXPECT_DOUBLE_EQ(f.target.GetValue(), value);
    }
    EXPECT_EQ(f.target.GetValue(), 1.0);
    EXPECT_FALSE(f.link.IsTransitionRunning());

    // A late tick makes a coarser step, not a longer transition.
    f.source.SetValue(2);
    // The position follows elapsed time, not the number of ticks: 200 of 250 ms is 0.8 of the way
    // from 1 to 2. The next 120 ms go past the end, and the move stops at 2.
    f.Step(200);
    EXPECT_DOUBLE_EQ(f.target.GetValue(), 1.8);
    f.Step(120);
    EXPECT_EQ(f.target.GetValue(), 2.0);
}

TEST(CaptureParamTimeLink, LastStepLandsExactlyOnTheEndValue)
{
    CTimeLinkFixture f;
    f.source.SetValue(0.9);
    // One tick as long as the whole duration finishes the first move, so the second starts from
    // 0.9.
    f.Step(250);
    f.source.SetValue(0.333); // 0.9 + (0.333 - 0.9) misses 0.333 by one rounding step
    for (int i = 0; i < 5; ++i)
        f.Step();
    // The comparison is exact on purpose: the last step has to write the end value itself, not the
    // start plus the difference.
    EXPECT_EQ(f.target.GetValue(), 0.333);
    EXPECT_FALSE(f.link.IsTransitionRunning());
}

// Time ends a transition, not arrival. With a target limited to 1 and a source at 2, the fourth
// tick computes 2 * 0.8 = 1.6, which is clamped to 1, and the link is still running until the
// fifth. Had the goal been clamped beforehand, the fourth tick would show 0.8. The halfway row
// gives 4 * 2 / 5 = 1.6.
TEST(CaptureParamTimeLink, TransitionsTable)
{
    struct Case {
        const char* what;
        double targetMax;
        double sourceValue;
        int ticks;
        double expected;
        bool running;
    };
    const Case cases[] = {
        {"same value: no transition", 10, 0, 0, 0, false},
        {"clamped target ends at t = 1", 1, 2, 5, 1, false},
        {"clamped target runs until t = 1", 1, 2, 4, 1, true},
        {"halfway", 10, 4, 2, 1.6, true},
    };
    for (const Case& c : cases) {
        CTimeLinkFixture f(c.targetMax);
        f.source.SetValue(c.sourceValue);
        for (int i = 0; i < c.ticks; ++i)
            f.Step();
        EXPECT_DOUBLE_EQ(f.target.GetValue(), c.expected) << c.what;
        EXPECT_EQ(f.link.IsTransitionRunning(), c.running) << c.what;
    }
}

TEST(CaptureParamTimeLink, NewChangeRestartsFromWhereTheTargetStands)
{
    CTimeLinkFixture f;
    f.source.SetValue(1);
    f.Step();
    f.Step();
    EXPECT_DOUBLE_EQ(f.target.GetValue(), 0.4);
    // The distance of 2.5 is spread over five new ticks of 0.5, so the first one reaches 0.9 and
    // the remaining four reach 2.9.
    f.source.SetValue(0.4 + 2.5); // a full duration from 0.4
    f.Step();
    EXPECT_DOUBLE_EQ(f.target.GetValue(), 0.9);
    f.link.SetEnabled(false); // disabling does not stop it
    for (int i = 0; i < 4; ++i)
        f.Step();
    EXPECT_DOUBLE_EQ(f.target.GetValue(), 2.9);
}

TEST(CaptureParamTimeLink, ZeroDurationAndZeroRefreshTime)
{
    CTimeLinkFixture f;
    f.source.SetValue(1);
    f.Step();
    f.link.SetDuration(0); // ends the running transition at once
    EXPECT_EQ(f.target.GetValue(), 1.0);
    f.source.SetValue(3);
    EXPECT_EQ(f.target.GetValue(), 3.0);

    // The requested 0 is kept and reported back, while the timer itself runs at the shortest
    // allowed period.
    f.link.SetRefreshTime(0);
    EXPECT_EQ(f.link.GetRefreshTime(), 0);
    EXPECT_EQ(f.timers.PeriodOfOnly(), kMinTimerPeriodMs); // never a 0 ms timer
    f.link.SetRefreshTime(20);
    EXPECT_EQ(f.timers.PeriodOfOnly(), 20);
}

TEST(CaptureParamTimeLink, EndOfCaptureWaitsForTheTransition)
{
    CTimeLinkFixture f;
    CWatch targetEnd(f.target.GetEndCaptureEventProvider());
    f.source.BeginCapture();
    EXPECT_TRUE(f.target.IsCapturing());
    f.source.SetValue(1);
    // The source's capture ends here, but the target's is held open until the fifth tick, so it
    // covers all the writes of the move and ends once.
    f.source.EndCapture();
    EXPECT_TRUE(f.target.IsCapturing());
    for (int i = 0; i < 4; ++i)
        f.Step();
    EXPECT_TRUE(f.target.IsCapturing());
    f.Step();
    EXPECT_FALSE(f.target.IsCapturing());
    EXPECT_EQ(targetEnd.Count(), 1);
}

TEST(CaptureParamTimeLink, DestructionRemovesItsTimer)
{
    for (int refreshTime : {50, 0}) {
        CFakeTimerProvider timers;
        {
            // The link lives in an inner scope so that the provider is still there to be counted
            // after its destruction. Changing the refresh time must also leave a single timer,
            // including for 0, where the period differs from the one requested.
            CCaptureParamTimeLink link(&timers);
            link.SetRefreshTime(refreshTime);
            EXPECT_EQ(timers.Count(), 1);
        }
        EXPECT_EQ(timers.Count(), 0) << refreshTime;
    }
}

namespace {

struct CAnimationFixture : TimedTest::CFakeTime {
    CCaptureParam param;
    CCaptureParamAnimation animation{&timers, nullptr, &clock};

    // The range, unit and value are set before connecting because the animation takes them over at
    // that moment.
    CAnimationFixture()
    {
        param.GetWritableInfo().SetMax(1);
        param.GetWritableInfo().SetUnit("dB");
        param.SetValue(0.2);
        animation.Connect(&param);
    }
    // The base has to be named: this Step hides the inherited one and takes no argument.
    void Step() { CFakeTime::Step(50); }
};

} // namespace

// The animation starts with the parameter's value as its goal, so connecting moves nothing. It
// also follows later descriptor changes, as the new maximum shows.
TEST(CaptureParamAnimation, ConnectingTakesTheParameterAndItsDescriptor)
{
    CAnimationFixture f;
    EXPECT_EQ(f.animation.GetValue(), 0.2);
    EXPECT_EQ(f.animation.GetInfo().GetMax(), 1.0);
    EXPECT_STREQ(f.animation.GetInfo().GetUnit(), "dB");
    EXPECT_FALSE(f.animation.GetTimeLink().IsTransitionRunning());
    f.param.GetWritableInfo().SetMax(2);
    EXPECT_EQ(f.animation.GetInfo().GetMax(), 2.0);
}

TEST(CaptureParamAnimation, ReachesTheGoalInTheDurationsSteps)
{
    CAnimationFixture f;
    CWatch changed(f.animation.GetValueChangedEventProvider());
    f.animation.SetValue(0.8);
    EXPECT_EQ(f.animation.GetValue(), 0.8);
    std::vector<double> seen;
    for (int i = 0; i < 5; ++i) {
        f.Step();
        seen.push_back(f.param.GetValue());
        EXPECT_EQ(f.animation.GetValue(), 0.8); // the goal, during the move
    }
    // The distance from 0.2 to 0.8 is split into five steps of 0.12. Intermediate values are
    // compared with a tolerance, but the last must equal the goal exactly.
    const double expected[] = {0.32, 0.44, 0.56, 0.68, 0.8};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(seen[i], expected[i], 1e-12) << i;
    EXPECT_EQ(f.param.GetValue(), 0.8);
    EXPECT_EQ(changed.Count(), 1); // the animation's own steps are not mirrored back

    f.animation.SetValue(NAN); // ignored
    EXPECT_EQ(f.animation.GetValue(), 0.8);
}

TEST(CaptureParamAnimation, DirectChangeStopsTheMove)
{
    CAnimationFixture f;
    f.animation.SetValue(1.0);
    f.Step();
    // After one tick the parameter stands at 0.36. A value set from outside replaces the goal and
    // cancels the move; otherwise the next tick would write 0.52.
    f.param.SetValue(0.5);
    EXPECT_EQ(f.animation.GetValue(), 0.5);
    f.Step();
    f.Step();
    EXPECT_EQ(f.param.GetValue(), 0.5);
    EXPECT_FALSE(f.animation.GetTimeLink().IsTransitionRunning());
}

// While disabled, the animation hands its value straight to the parameter, yet the duration of 250
// remains set for later. Once enabled again, 0.3 is just a goal and the parameter keeps 0.8 until
// a tick comes.
TEST(CaptureParamAnimation, DisabledOrZeroDurationPassesThrough)
{
    CAnimationFixture f;
    CWatch enabledChanged(f.animation.GetEnabledChangedEventProvider());
    f.animation.SetEnabled(false);
    f.animation.SetValue(0.8);
    EXPECT_EQ(f.param.GetValue(), 0.8);
    f.animation.SetEnabled(true);
    EXPECT_EQ(enabledChanged.Count(), 2);
    EXPECT_EQ(f.animation.GetTimeLink().GetDuration(), 250.0);
    f.animation.SetValue(0.3);
    EXPECT_EQ(f.param.GetValue(), 0.8);

    // A zero duration has the same direct effect with the animation enabled: 0.1 arrives without
    // any tick.
    f.animation.SetDuration(0);
    f.animation.SetValue(0.1);
    EXPECT_EQ(f.param.GetValue(), 0.1);
}

TEST(CaptureParamAnimation, CaptureEndsOnTheParameterAfterTheMove)
{
    CAnimationFixture f;
    f.animation.BeginCapture();
    EXPECT_TRUE(f.param.IsCapturing());
    f.animation.SetValue(0.7);
    // Ending the capture in mid-move is passed on to the parameter after the fifth tick, once its
    // last value has been written.
    f.animation.EndCapture();
    EXPECT_TRUE(f.param.IsCapturing());
    for (int i = 0; i < 5; ++i)
        f.Step();
    EXPECT_FALSE(f.param.IsCapturing());

    f.animation.Disconnect();
    f.animation.SetValue(0.1); // stored, nothing moves
    f.Step();
    EXPECT_EQ(f.param.GetValue(), 0.7);
    EXPECT_EQ(f.animation.GetValue(), 0.1);
}
