/*
 * Checks the wrappers that present a getter and setter pair of some object as a capture parameter
 * whose value is a double. Writes go through a conversion to the setter's type and reads call the
 * getter anew, so the wrapped object remains the one place where the value lives. The tests cover
 * the edges of that conversion, who sends the change notification, and what happens when there is
 * no object at all.
 */
#include "datamodel/ValueWrappers.h"

#include "CrossThreadProxyTestSupport.h"
#include "core/Values.h"
#include "datamodel/TimerProxy.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;
using ProxyTest::CFakeTimerProvider;
using ProxyTest::CWatch;

namespace {

struct CTransport {
    long long position = 0;
    bool playing = false;
    long long GetPosition() const { return position; }
    void SetPosition(long long value) { position = value; }
    bool IsPlaying() const { return playing; }
    void SetPlaying(bool value) { playing = value; }
};

struct CMeter {
    double load = 0.25;
    double GetLoad() const { return load; }
};

} // namespace

TEST(CaptureValueWrapper, PauseSwitchOfATimerProxy)
{
    CFakeTimerProvider timers;
    Audio::Plugin::TMTRefCountCaptureObjectFactory<const char*, IConstStringInfo, CStringInfo> source;
    CConstCaptureStringTimerProxy proxy(&source, &timers);
    using CProxy = CConstCaptureStringTimerProxy;
    TCaptureValueWrapper<CProxy, IConstParamInfo, CParamInfo, bool, bool> paused(&proxy, &CProxy::IsPaused, &CProxy::SetPaused);
    CWatch changed(paused.GetValueChangedEventProvider());
    // Anything other than zero is true, so 0.5 is not truncated to 0 first. NaN gives false,
    // although a plain C++ conversion of NaN to bool would give true.
    struct {
        double written;
        bool paused;
    } cases[] = {{1.0, true}, {0.0, false}, {0.5, true}, {NAN, false}, {-3.0, true}};
    for (const auto& c : cases) {
        paused.SetValue(c.written);
        EXPECT_EQ(proxy.IsPaused(), c.paused) << c.written;
        EXPECT_EQ(paused.GetValue(), c.paused ? 1.0 : 0.0);
    }
    paused.SetValue(1.0); // the same value again still notifies
    // Five writes from the table and the repeated one.
    EXPECT_EQ(changed.Count(), 6);
}

TEST(CaptureValueWrapper, PositionIsTruncatedAndRangeChecked)
{
    CTransport transport;
    CParamInfo info(kParamTypeReal, 0, 1e9, 0, "Position");
    std::unique_ptr<ICaptureParam> position(CreateCaptureValueWrapper(
        &transport, static_cast<const IConstParamInfo&>(info), &CTransport::GetPosition, &CTransport::SetPosition));
    EXPECT_STREQ(position->GetInfo().GetName(), "Position");
    // Truncation goes towards zero, so -7.9 becomes -7. 1e300 stops at the largest long long,
    // where a bare cast would be undefined, and NaN becomes 0. The descriptor's range of 0 to 1e9
    // does not limit the write: -7 is stored as it is.
    struct {
        double written;
        long long stored;
    } cases[] = {{1234.9, 1234}, {-0.5, 0}, {-7.9, -7}, {NAN, 0}, {1e300, std::numeric_limits<long long>::max()}};
    for (const auto& c : cases) {
        position->SetValue(c.written);
        EXPECT_EQ(transport.position, c.stored) << c.written;
    }
    transport.position = 42;
    EXPECT_EQ(position->GetValue(), 42.0);
}

TEST(CaptureValueWrapper, GivenProviderIsTheSourcesToNotify)
{
    CTransport transport;
    // Declared before the wrapper that refers to it, so it is destroyed later.
    Core::CEventProvider playingChanged;
    CParamInfo info(0, 0, 1, 0);
    std::unique_ptr<ICaptureParam> playing(CreateCaptureValueWrapper(
        &transport, static_cast<const IConstParamInfo&>(info), &CTransport::IsPlaying, &CTransport::SetPlaying, &playingChanged));
    CWatch changed(playing->GetValueChangedEventProvider());
    playing->SetValue(1);
    EXPECT_TRUE(transport.playing);
    // With a provider passed in, SetValue writes but stays silent; listeners hear of a change when
    // the source notifies.
    EXPECT_EQ(changed.Count(), 0);
    playingChanged.Notify();
    EXPECT_EQ(changed.Count(), 1);
}

TEST(ConstCaptureValueWrapper, MeterReadsEachTimeAndNeverNotifies)
{
    CMeter meter;
    CParamInfo info(kParamTypeReal, 0, 1, 0, "Load");
    std::unique_ptr<IConstCaptureParam> load(
        CreateConstCaptureValueWrapper(&meter, static_cast<const IConstParamInfo&>(info), &CMeter::GetLoad));
    CWatch changed(load->GetValueChangedEventProvider());
    EXPECT_EQ(load->GetValue(), 0.25);
    meter.load = 0.75;
    EXPECT_EQ(load->GetValue(), 0.75);
    EXPECT_EQ(changed.Count(), 0);
}

TEST(ConstCaptureValueWrapper, PlainValueSourceAndNullObject)
{
    Core::TValue<int> count(3);
    CParamInfo info(1, 0, 16, 2);
    using CCount = Core::TIConstValue<int>;
    // The cast gives the object pointer the interface type to which the member pointer belongs.
    // Passing the value's own provider makes SetValue on the source reach the wrapper's listeners.
    std::unique_ptr<IConstCaptureParam> wrapper(CreateConstCaptureValueWrapper(
        static_cast<CCount*>(&count), static_cast<const IConstParamInfo&>(info), &CCount::GetValue,
        &count.GetValueChangedEventProvider()));
    CWatch changed(wrapper->GetValueChangedEventProvider());
    count.SetValue(4);
    EXPECT_EQ(wrapper->GetValue(), 4.0);
    EXPECT_EQ(changed.Count(), 1);

    // With a null object the getter cannot be called, so reads fall back to the descriptor, whose
    // default here is 2. A write of 5 stores nothing but still notifies.
    TCaptureValueWrapper<CTransport, IConstParamInfo, CParamInfo, long long, long long> none(
        nullptr, &CTransport::GetPosition, &CTransport::SetPosition);
    none.GetWritableInfo().CopyFrom(static_cast<const IConstParamInfo&>(info));
    EXPECT_EQ(none.GetValue(), 2.0); // the descriptor's default
    CWatch noneChanged(none.GetValueChangedEventProvider());
    none.SetValue(5); // ignored apart from the notification
    EXPECT_EQ(noneChanged.Count(), 1);
}

TEST(CaptureValueWrapper, OwnCaptureOnly)
{
    CTransport transport;
    TCaptureValueWrapper<CTransport, IConstParamInfo, CParamInfo, bool, bool> playing(&transport, &CTransport::IsPlaying,
                                                                                     &CTransport::SetPlaying);
    // The wrapper keeps the capture state itself; CTransport has no notion of it. One begin and
    // one end give one event each.
    CWatch begin(playing.GetBeginCaptureEventProvider());
    CWatch end(playing.GetEndCaptureEventProvider());
    playing.BeginCapture();
    EXPECT_TRUE(playing.IsCapturing());
    playing.EndCapture();
    EXPECT_EQ(begin.Count(), 1);
    EXPECT_EQ(end.Count(), 1);
}
