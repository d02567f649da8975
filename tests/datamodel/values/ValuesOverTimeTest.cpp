/*
 * Checks the recorders that sample a parameter or a curve at timer ticks and offer the samples as
 * a function of time, where 0 is now and the past is negative seconds. A fake timer and a fake
 * clock replace real time, so each step gives one sample at a known moment. Samples go into a ring
 * whose capacity follows from the duration and the refresh time. Evaluation interpolates between
 * them and falls back on the source's default before the oldest one.
 */
#include "datamodel/values/ValuesOverTime.h"

#include "math/UnaryFunctions.h"

#include "datamodel/TimedModelTestSupport.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <climits>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;
using ProxyTest::CFakeTimerProvider;
using TestSupport::CWatch;
using TimedTest::CFakeCounter;

namespace {

// The history is built without a parameter and connected only after the descriptor is set up, so
// it starts with the maximum of 10 and the default of 0.5.
struct CHistoryFixture : TimedTest::CFakeTime {
    CCaptureParam param;
    CCurveFromParamOverTime history{nullptr, &timers, &clock};

    CHistoryFixture()
    {
        param.GetWritableInfo().SetMax(10);
        param.GetWritableInfo().SetDefaultValue(0.5);
        history.Connect(&param);
    }
    // 50 ms matches the spacing of the samples that the expected values are worked out from.
    void Step(double ms = 50) { CFakeTime::Step(ms); }
    double At(double seconds) const { return history.GetValue().Evaluate(seconds); }
};

} // namespace

TEST(CurveFromParamOverTime, CapacityTable)
{
    struct Case {
        int durationMs;
        int refreshMs;
        int capacity;
    };
    // The capacity is the duration divided by the refresh time, raised to a power of two: 10000 /
    // 50 = 200 gives 256, and 1024 / 50 is a little over 20 and gives 32. A refresh time of 0
    // counts as 1 ms, so 100 ms need 100 samples and get 128. A negative duration still leaves
    // room for one.
    const Case cases[] = {
        {10000, 50, 256}, {5000, 50, 128}, {1000, 50, 32}, {1024, 50, 32}, {100, 0, 128},
        // Skin attributes cannot make the ring as large as they like.
        {INT_MAX, 1, static_cast<int>(kMaxHistorySamples)}, {-1000, 50, 1},
    };
    for (const Case& c : cases) {
        CFakeTimerProvider timers;
        CCurveFromParamOverTime history(nullptr, &timers);
        history.SetRefreshTime(c.refreshMs);
        history.SetDuration(c.durationMs);
        EXPECT_EQ(history.GetHistory().GetCapacity(), c.capacity) << c.durationMs << " " << c.refreshMs;
    }
    CFakeTimerProvider timers;
    CCaptureSurfaceFromCurveOverTime surface(nullptr, &timers);
    surface.SetDuration(5000);
    // The surface refreshes every 100 ms unless told otherwise: 5000 / 100 = 50, which gives 64.
    EXPECT_EQ(surface.GetHistory().GetCapacity(), 64);
    EXPECT_EQ(surface.GetRefreshTime(), 100);
}

TEST(CurveFromParamOverTime, HoldsExactlyTheSamplesTaken)
{
    CHistoryFixture f;
    f.history.SetDuration(1000);
    EXPECT_EQ(f.history.GetHistory().GetPointsCount(), 0);
    EXPECT_EQ(f.At(0), 0.5); // empty: the parameter's default everywhere
    EXPECT_EQ(f.At(-0.3), 0.5);

    CWatch changed(f.history.GetValueChangedEventProvider());
    // Leaves the values 0.5 to 5.0 at 50 ms spacing, the newest at time 0.
    for (int i = 1; i <= 10; ++i) {
        f.param.SetValue(i * 0.5);
        f.Step();
    }
    EXPECT_EQ(changed.Count(), 10);
    EXPECT_EQ(f.history.GetHistory().GetPointsCount(), 10);
    EXPECT_EQ(f.At(0), 5.0);
    // Times after the newest sample hold its value.
    EXPECT_EQ(f.At(1.0), 5.0);
    EXPECT_NEAR(f.At(-0.05), 4.5, 1e-5);
    // Halfway between the samples 4.5 at -0.05 and 4.0 at -0.1.
    EXPECT_NEAR(f.At(-0.075), 4.25, 1e-5);
    // Nine steps back lies the first sample, 0.5.
    EXPECT_NEAR(f.At(-0.45), 0.5, 1e-5);
    EXPECT_EQ(f.At(-0.6), 0.5); // before the oldest sample: the default

    for (int i = 0; i < 40; ++i) // a full ring overwrites its oldest samples
        f.Step();
    // Fifty samples were taken, but 1000 / 50 = 20 gives a ring of 32. These reach back 31 steps,
    // or 1.55 s, which still covers the time read below.
    EXPECT_EQ(f.history.GetHistory().GetPointsCount(), 32);
    EXPECT_EQ(changed.Count(), 50); // an unchanging parameter still samples at every tick
    EXPECT_EQ(f.At(-1.0), 5.0);
}

TEST(CurveFromParamOverTime, PauseDisconnectAndSettings)
{
    CHistoryFixture f;
    f.history.SetDuration(10000);
    f.param.SetValue(1);
    f.Step();
    f.history.SetPaused(true);
    EXPECT_TRUE(f.history.IsPaused());
    CWatch changed(f.history.GetValueChangedEventProvider());
    for (int i = 0; i < 40; ++i) // two seconds
        f.Step();
    EXPECT_EQ(changed.Count(), 0);
    f.history.SetPaused(false);
    f.param.SetValue(3);
    f.Step();
    // The samples are 1 at 0.05 s and 3 at 2.1 s. Now is 2.1 s, so -1.025 means 1.075 s, the
    // middle of the two, and gives 2.
    EXPECT_NEAR(f.At(-1.025), 2.0, 1e-5); // a straight line across the pause (0.05 s to 2.1 s)

    f.history.Disconnect();
    EXPECT_EQ(f.At(0), 3.0); // the samples stay
    EXPECT_EQ(f.At(-9), 0.0); // the default is reset
    f.Step();
    // The one notification comes from the sample taken after the pause; neither Disconnect nor the
    // later tick adds another.
    EXPECT_EQ(changed.Count(), 1); // ticks do nothing while disconnected

    f.history.SetRefreshTime(0);
    EXPECT_EQ(f.history.GetRefreshTime(), 1);
    EXPECT_EQ(f.timers.PeriodOfOnly(), kMinTimerPeriodMs); // never a 0 ms timer
    // A new refresh time empties the ring, as the old samples were spaced for another rate.
    EXPECT_EQ(f.history.GetHistory().GetPointsCount(), 0);
    EXPECT_STREQ(f.history.GetInfo().GetXInfo().GetName(), "time");
    // The time axis runs from minus the duration, in seconds, so 10000 ms give -10. The value axis
    // keeps the parameter's maximum of 10 even after the disconnect.
    EXPECT_EQ(f.history.GetInfo().GetXInfo().GetMin(), -10.0);
    EXPECT_EQ(f.history.GetInfo().GetYInfo().GetMax(), 10.0);
}

TEST(CaptureSurfaceFromCurveOverTime, DefaultCurveBeforeTheHistory)
{
    CFakeTimerProvider timers;
    CFakeCounter clock;
    // The identity curve makes the expected heights plain: at y = 0.25 it gives 0.25.
    CCaptureCurve curve(Math::GetIdentityFunction()->Clone(), true);
    CParamInfo y(kParamTypeReal, 0, 1, 0.5, "level");
    curve.GetWritableInfo().SetYInfo(y);
    CCaptureSurfaceFromCurveOverTime surface(&curve, &timers, &clock);
    CWatch changed(surface.GetValueChangedEventProvider());

    // With no sample yet the surface is the curve's default, 0.5, at every point.
    EXPECT_EQ(surface.GetValue().Evaluate(-1, 0.2), 0.5);
    EXPECT_STREQ(surface.GetInfo().GetZInfo().GetName(), "level");
    clock.AdvanceMs(100);
    timers.Tick();
    clock.AdvanceMs(100);
    timers.Tick();
    EXPECT_EQ(changed.Count(), 2);
    EXPECT_DOUBLE_EQ(surface.GetValue().Evaluate(0, 0.25), 0.25);
    // Only two samples exist, 100 ms apart, so five seconds ago lies before both.
    EXPECT_EQ(surface.GetValue().Evaluate(-5, 0.25), 0.5);

    surface.Disconnect();
    // Unlike the recorder for a parameter above, the surface notifies on a disconnect, and its
    // default drops to 0.
    EXPECT_EQ(changed.Count(), 3);
    EXPECT_EQ(surface.GetValue().Evaluate(-5, 0.25), 0.0);
    surface.SetDuration(1000);
    EXPECT_EQ(changed.Count(), 4);
}
