/*
 * Checks timer proxies for strings and curves, values that have to be copied rather than read as
 * numbers. Changes on the source gather until the fake timer ticks, and then the proxy takes the
 * latest value and notifies once, with a capture's begin before the value and its end after it.
 * Writes and captures made through the proxy take the other way: they reach the source and the
 * proxy's listeners at once, and the next tick stays silent about them. Pausing or disabling
 * updates holds changes back without losing them.
 */
#include "datamodel/proxies/TimerProxy.h"

#include "datamodel/CrossThreadProxyTestSupport.h"
#include "math/Constants.h"

#include <gtest/gtest.h>

#include <string>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;
using ProxyTest::CFakeTimerProvider;
using ProxyTest::CProbe;
using ProxyTest::CWatch;

namespace {

using CStringSource = Audio::Plugin::TMTRefCountCaptureObjectFactory<const char*, IConstStringInfo, CStringInfo>;
using CCurveSource = Audio::Plugin::TMTRefCountCaptureObjectFactory<const Math::IFunction&, IConstCurveInfo, CCurveInfo>;

// Listener order across the proxy's three providers.
struct CLog {
    std::string text;
};

} // namespace

TEST(CaptureObjectTimerProxy, TenChangesInOneTickGiveOneNotification)
{
    CFakeTimerProvider timers;
    CStringSource source;
    source.SetValue("0");
    CConstCaptureStringTimerProxy proxy(&source, &timers);
    // Construction has already registered exactly one timer, at the default period.
    EXPECT_EQ(timers.PeriodOfOnly(), 50);

    std::string seen;
    int heard = 0;
    // The listener reads the proxy from inside the notification, so it sees "10" only if the new
    // copy is in place before listeners run.
    CProbe probe(proxy.GetValueChangedEventProvider(), [&] {
        ++heard;
        seen = proxy.GetValue();
    });
    EXPECT_STREQ(proxy.GetValue(), "0"); // the first read copies; construction announced nothing
    EXPECT_EQ(heard, 0);
    for (int i = 1; i <= 10; ++i)
        source.SetValue(std::to_string(i).c_str());
    timers.Tick();
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(seen, "10");
    // The news was used up by the first tick, so a tick without a further change says nothing.
    timers.Tick();
    EXPECT_EQ(heard, 1);
}

TEST(CaptureObjectTimerProxy, QuietWhileNothingMovesAndBackOnNews)
{
    CFakeTimerProvider timers;
    CStringSource source;
    source.SetValue("0");
    CConstCaptureStringTimerProxy proxy(&source, &timers);
    CWatch changed(proxy.GetValueChangedEventProvider());
    // Each tick without news counts towards the quiet time. The division gives the number of idle
    // ticks after which the timer falls to the quiet period.
    for (int i = 0; i < DataModel::Detail::kQuietAfterMs / DataModel::Detail::kDefaultRefreshTimeMs; ++i)
        timers.Tick();
    EXPECT_EQ(timers.PeriodOfOnly(), DataModel::Detail::kQuietRefreshTimeMs);
    source.SetValue("1");
    timers.Tick();
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_EQ(timers.PeriodOfOnly(), DataModel::Detail::kDefaultRefreshTimeMs);
    // A new refresh time starts at its own pace.
    for (int i = 0; i < DataModel::Detail::kQuietAfterMs / DataModel::Detail::kDefaultRefreshTimeMs; ++i)
        timers.Tick();
    // The proxy has gone quiet again at this point; setting a period both replaces the slow one
    // and ends the quiet state.
    proxy.SetRefreshTime(30);
    EXPECT_EQ(timers.PeriodOfOnly(), 30);
    EXPECT_FALSE(proxy.IsQuiet());
}

TEST(CaptureObjectTimerProxy, CaptureMirroredAroundValueAtTicks)
{
    CFakeTimerProvider timers;
    CStringSource source;
    source.SetValue("a");
    CConstCaptureStringTimerProxy proxy(&source, &timers);
    CLog log;
    CProbe begin(proxy.GetBeginCaptureEventProvider(), [&] { log.text += "b"; });
    CProbe value(proxy.GetValueChangedEventProvider(), [&] { log.text += "v"; });
    CProbe end(proxy.GetEndCaptureEventProvider(), [&] { log.text += "e"; });

    source.BeginCapture();
    source.EndCapture();
    timers.Tick(); // begun and ended within one tick: nothing
    EXPECT_EQ(log.text, "");

    source.BeginCapture();
    source.SetValue("b");
    timers.Tick();
    source.SetValue("c");
    source.EndCapture();
    // This tick finds the new value "c" and the end of the capture together and reports the value
    // first, which gives the closing "ve".
    timers.Tick();
    EXPECT_EQ(log.text, "bvve");
}

TEST(CaptureObjectTimerProxy, PausedAndUpdateDisabled)
{
    CFakeTimerProvider timers;
    CStringSource source;
    source.SetValue("a");
    CConstCaptureStringTimerProxy proxy(&source, &timers);
    CWatch changed(proxy.GetValueChangedEventProvider());
    CWatch begin(proxy.GetBeginCaptureEventProvider());
    proxy.SetPaused(true);
    EXPECT_TRUE(proxy.IsPaused());
    source.SetValue("b");
    source.SetValue("c");
    source.BeginCapture();
    timers.Tick();
    EXPECT_EQ(changed.Count(), 0);
    proxy.SetPaused(false);
    // Two value changes and a capture begin piled up during the pause; a single tick delivers them
    // as one notification each.
    timers.Tick();
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_EQ(begin.Count(), 1);

    proxy.SetUpdateEnabled(false);
    source.SetValue("d");
    timers.Tick();
    EXPECT_EQ(changed.Count(), 0 + 1);
    proxy.SetUpdateEnabled(true);
    timers.Tick(); // the change waited
    EXPECT_EQ(changed.Count(), 2);
    EXPECT_STREQ(proxy.GetValue(), "d");
}

TEST(CaptureObjectTimerProxy, SetValueNotifiesOnceAtOnce)
{
    CFakeTimerProvider timers;
    CStringSource source;
    source.SetValue("a");
    CCaptureStringTimerProxy proxy(&source, &timers);
    CWatch changed(proxy.GetValueChangedEventProvider());
    proxy.SetValue("a"); // notified whether or not it differs
    proxy.SetValue("z");
    EXPECT_EQ(changed.Count(), 2);
    EXPECT_STREQ(proxy.GetValue(), "z");
    // CreateValue returns a new array that the caller owns, so it is held by a pointer that frees
    // it with delete[].
    std::unique_ptr<char[]> copy(source.CreateValue());
    EXPECT_STREQ(copy.get(), "z");
    // The source also changed through these writes, but the listeners have heard of them, so the
    // count must stay at 2.
    timers.Tick();
    EXPECT_EQ(changed.Count(), 2);
}

TEST(CaptureObjectTimerProxy, CaptureForwarding)
{
    CFakeTimerProvider timers;
    CStringSource source;
    source.SetValue("a");
    CCaptureStringTimerProxy proxy(&source, &timers);
    CWatch sourceBegin(source.GetBeginCaptureEventProvider());
    CWatch begin(proxy.GetBeginCaptureEventProvider());
    CWatch end(proxy.GetEndCaptureEventProvider());
    proxy.BeginCapture();
    proxy.BeginCapture();
    proxy.EndCapture();
    // The source's capture began and ended through the proxy, so the tick must not mirror it back:
    // the counts stay at 1.
    timers.Tick();
    EXPECT_EQ(begin.Count(), 1);
    EXPECT_EQ(end.Count(), 1);
    EXPECT_EQ(sourceBegin.Count(), 1);
}

TEST(CaptureObjectTimerProxy, RefreshTimeNeverBusy)
{
    CFakeTimerProvider timers;
    CStringSource source;
    CConstCaptureStringTimerProxy proxy(&source, &timers);
    EXPECT_EQ(proxy.GetValue(), nullptr); // an empty source gives nothing, no crash
    proxy.SetRefreshTime(200);
    EXPECT_EQ(timers.PeriodOfOnly(), 200);
    EXPECT_EQ(proxy.GetRefreshTime(), 200);
    // Zero and negative periods are both replaced, and the getter reports the period in force
    // instead of the number asked for.
    for (int period : {0, -5}) {
        proxy.SetRefreshTime(period);
        EXPECT_GT(timers.PeriodOfOnly(), 0);
        EXPECT_EQ(proxy.GetRefreshTime(), timers.PeriodOfOnly());
    }
}

TEST(CaptureObjectTimerProxy, CurveProxyOwnsItsCopy)
{
    CFakeTimerProvider timers;
    CCurveSource source;
    {
        // A curve is returned by reference and so cannot be null: with an empty source the proxy
        // falls back to the default curve of its descriptor.
        CConstCaptureCurveTimerProxy empty(&source, &timers);
        EXPECT_DOUBLE_EQ(empty.GetValue().Evaluate(0), empty.GetInfo().GetDefaultValue().Evaluate(0));
    }
    Math::CConstantFunction two(2.0);
    source.SetValue(two);
    CCaptureCurveTimerProxy proxy(&source, &timers);
    EXPECT_DOUBLE_EQ(proxy.GetValue().Evaluate(5), 2.0);
    Math::CConstantFunction three(3.0);
    proxy.SetValue(three);
    EXPECT_DOUBLE_EQ(proxy.GetValue().Evaluate(5), 3.0);
    // The empty proxy's timer went away with it, so only the timer of the second proxy is left.
    EXPECT_EQ(timers.Count(), 1);
}
