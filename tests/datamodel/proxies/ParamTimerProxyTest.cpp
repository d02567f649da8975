/*
 * Drives a parameter proxy that takes over its source's value and capture state at timer ticks,
 * with a fake timer the test fires by hand. Changes on the source wait until the next Tick, which
 * publishes them together to the proxy's listeners; Update does the same without a tick, and a
 * write through the proxy is announced at once. Idle ticks slow the timer down and news brings the
 * normal period back. The last test ticks on one thread while another writes to the source.
 */
#include "datamodel/proxies/ParamTimerProxy.h"

#include "datamodel/CrossThreadProxyTestSupport.h"
#include "datamodel/values/MTCaptureParam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using namespace Corvel;
using namespace Corvel::DataModel::Objects;
using ProxyTest::CFakeTimerProvider;
using ProxyTest::CProbe;
using ProxyTest::CWatch;

namespace {

// With a maximum of 100, test values such as 42 pass unchanged while 500 is cut to 100.
struct CSource {
    CCaptureParam param;
    CSource()
    {
        param.GetWritableInfo().SetMax(100);
        param.SetValue(1);
    }
};

} // namespace

TEST(CaptureParamTimerProxy, OneNotificationPerTickWithLastValue)
{
    CFakeTimerProvider timers;
    CSource source;
    CConstCaptureParamTimerProxy proxy(&source.param, &timers);
    EXPECT_EQ(proxy.GetValue(), 1);
    double seen = 0;
    int heard = 0;
    CProbe probe(proxy.GetValueChangedEventProvider(), [&] {
        ++heard;
        seen = proxy.GetValue();
    });
    for (int i = 2; i <= 11; ++i)
        source.param.SetValue(i);
    EXPECT_EQ(proxy.GetValue(), 1); // nothing moves between ticks
    timers.Tick();
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(seen, 11);
}

TEST(CaptureParamTimerProxy, PollingRules)
{
    CFakeTimerProvider timers;
    CSource source;
    CConstCaptureParamTimerProxy proxy(&source.param, &timers);
    CWatch changed(proxy.GetValueChangedEventProvider());
    source.param.SetValue(5);
    source.param.SetValue(1); // came back before the tick
    timers.Tick();
    EXPECT_EQ(changed.Count(), 1); // without polling a reported change is announced

    // Polling compares numbers at the tick: going from 1 to 5 and back to 1 equals the cached 1,
    // so the count stays where it was.
    proxy.SetPolling(true);
    source.param.SetValue(5);
    source.param.SetValue(1);
    timers.Tick();
    EXPECT_EQ(changed.Count(), 1); // with polling only a different number is

    // A source that never notifies is still published, at the next tick.
    dynamic_cast<Core::CEventProvider&>(source.param.GetValueChangedEventProvider()).EnableNotifications(false);
    // With notifications switched off, only the comparison made by polling can find the 42.
    source.param.SetValue(42);
    timers.Tick();
    EXPECT_EQ(proxy.GetValue(), 42);
}

TEST(CaptureParamTimerProxy, CaptureAndValueOrderAndPause)
{
    CFakeTimerProvider timers;
    CSource source;
    CConstCaptureParamTimerProxy proxy(&source.param, &timers);
    std::string log;
    CProbe begin(proxy.GetBeginCaptureEventProvider(), [&] { log += "b"; });
    CProbe value(proxy.GetValueChangedEventProvider(), [&] { log += "v"; });
    CProbe end(proxy.GetEndCaptureEventProvider(), [&] { log += "e"; });
    source.param.BeginCapture();
    source.param.EndCapture();
    // The capture was over before this tick, so neither its begin nor its end is mirrored.
    timers.Tick();
    EXPECT_EQ(log, "");
    source.param.BeginCapture();
    source.param.SetValue(3);
    timers.Tick();
    source.param.SetValue(4);
    source.param.EndCapture();
    timers.Tick();
    // The first tick that finds news gives "b" then "v" for the value 3; the next gives "v" for 4
    // and only then "e", so listeners get the last value before they are told that the capture
    // ended.
    EXPECT_EQ(log, "bvve");

    proxy.SetPaused(true);
    source.param.SetValue(7);
    timers.Tick();
    EXPECT_EQ(proxy.GetValue(), 4);
    proxy.Update(); // still works while paused
    EXPECT_EQ(proxy.GetValue(), 7);
}

TEST(CaptureParamTimerProxy, WritableSetAndCapture)
{
    CFakeTimerProvider timers;
    CSource source;
    CCaptureParamTimerProxy proxy(&source.param, &timers);
    CWatch changed(proxy.GetValueChangedEventProvider());
    proxy.SetValue(1); // the cached number, nothing pending
    EXPECT_EQ(changed.Count(), 0);
    proxy.SetValue(500); // the source clamps: the proxy keeps what the source took
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_EQ(proxy.GetValue(), 100);
    timers.Tick();
    // The write was already announced when it was made, so the tick must not report it a second
    // time.
    EXPECT_EQ(changed.Count(), 1);

    CWatch begin(proxy.GetBeginCaptureEventProvider());
    proxy.BeginCapture();
    proxy.BeginCapture();
    EXPECT_TRUE(source.param.IsCapturing());
    proxy.EndCapture();
    // The proxy has already announced its own capture, and this tick must not echo it from the
    // source.
    timers.Tick();
    EXPECT_EQ(begin.Count(), 1);
}

TEST(CaptureParamTimerProxy, RefreshTimeNeverBusy)
{
    CFakeTimerProvider timers;
    CSource source;
    CConstCaptureParamTimerProxy proxy(&source.param, &timers);
    // A period of 0 would make the timer fire without a break, so the proxy replaces it with a
    // positive one.
    proxy.SetRefreshTime(0);
    EXPECT_GT(timers.PeriodOfOnly(), 0);
    proxy.SetRefreshTime(120);
    EXPECT_EQ(timers.PeriodOfOnly(), 120);
    EXPECT_EQ(proxy.GetRefreshTime(), 120);
}

// A view of values that do not move slows its timer to the quiet period; the first tick that
// finds news delivers it and brings the refresh period back.
TEST(CaptureParamTimerProxy, QuietWhileNothingMovesAndBackOnNews)
{
    // The last two fields are what the proxy must show after the tick that follows the news. The
    // news is a plain function pointer, so its lambdas cannot capture and work only on the source
    // passed in.
    struct CCase {
        const char* name;
        bool polling;
        void (*news)(CCaptureParam&);
        double value;
        bool capturing;
    };
    const CCase cases[] = {
        {"reported change", false, [](CCaptureParam& p) { p.SetValue(7); }, 7, false},
        {"polled change of a silent source", true,
         [](CCaptureParam& p) {
             dynamic_cast<Core::CEventProvider&>(p.GetValueChangedEventProvider()).EnableNotifications(false);
             p.SetValue(9);
         },
         9, false},
        {"capture begins", false, [](CCaptureParam& p) { p.BeginCapture(); }, 1, true},
    };
    const int refresh = DataModel::Detail::kDefaultRefreshTimeMs;
    const int ticksToQuiet = DataModel::Detail::kQuietAfterMs / refresh;
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeTimerProvider timers;
        CSource source;
        CConstCaptureParamTimerProxy proxy(&source.param, &timers);
        proxy.SetPolling(c.polling);
        // Stops one tick short of the limit, where the refresh period must still hold; the single
        // tick after it makes the proxy quiet.
        for (int i = 0; i < ticksToQuiet - 1; ++i)
            timers.Tick();
        EXPECT_EQ(timers.PeriodOfOnly(), refresh);
        timers.Tick();
        EXPECT_EQ(timers.PeriodOfOnly(), DataModel::Detail::kQuietRefreshTimeMs);
        EXPECT_TRUE(proxy.IsQuiet());
        // One more idle tick shows that the slower period belongs to the same timer and that no
        // second one was added.
        timers.Tick();
        EXPECT_EQ(timers.Count(), 1);

        c.news(source.param);
        timers.Tick();
        EXPECT_EQ(timers.PeriodOfOnly(), refresh);
        EXPECT_FALSE(proxy.IsQuiet());
        EXPECT_EQ(proxy.GetValue(), c.value);
        EXPECT_EQ(proxy.IsCapturing(), c.capturing);
    }
}

TEST(CaptureParamTimerProxyThreads, AudioSideWritesWhileTimerReads)
{
    CFakeTimerProvider timers;
    CMTCaptureParam param;
    // The maximum lies above 20000, so none of the written values is clamped.
    param.GetWritableInfo().SetMax(1e6);
    CConstCaptureParamTimerProxy proxy(&param, &timers);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int i = 1; i <= 20000; ++i)
            param.SetValue(i);
        done = true;
    });
    while (!done.load())
        timers.Tick();
    audio.join();
    // The last write can land after the loop's last tick has read the source, so one more tick is
    // needed before 20000 is certain to be seen.
    timers.Tick();
    EXPECT_EQ(proxy.GetValue(), 20000);
}
