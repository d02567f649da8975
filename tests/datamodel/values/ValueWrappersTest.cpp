/*
 * Checks the adapters that present an object's getter and setter as a capture parameter, whose
 * values are doubles or strings. A write goes from SetValue through a conversion to the setter's
 * type and on to the object, and a read comes back through the getter, so the object holds the
 * value and the wrapper keeps no copy. Change events come from the wrapper itself unless a
 * provider is handed in, in which case the source has to notify. The sub-struct variants add a
 * pair of accessors that pick one member out of a value passed as a whole.
 */
#include "datamodel/values/ValueWrappers.h"

#include "datamodel/CrossThreadProxyTestSupport.h"
#include "core/Geometry.h"
#include "core/events/Values.h"
#include "datamodel/proxies/TimerProxy.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;
using ProxyTest::CFakeTimerProvider;
using ProxyTest::CWatch;

namespace {

// Has a 64-bit position and a boolean switch but raises no events, so notifications seen in the
// tests come from the wrapper or from a provider given to it.
struct CTransport {
    long long position = 0;
    bool playing = false;
    long long GetPosition() const { return position; }
    void SetPosition(long long value) { position = value; }
    bool IsPlaying() const { return playing; }
    void SetPlaying(bool value) { playing = value; }
};

// Has no setter, so it fits only the read-only wrapper.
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
    // The timer proxy has its own pause switch; the wrapper turns it into a parameter that reads
    // 1.0 when paused and 0.0 when running.
    TCaptureValueWrapper<CProxy, IConstParamInfo, CParamInfo, bool, bool> paused(&proxy, &CProxy::IsPaused, &CProxy::SetPaused);
    CWatch changed(paused.GetValueChangedEventProvider());
    // Zero and NaN switch the pause off, and other numbers switch it on, negative ones included.
    // Reading back gives 1.0 or 0.0, so a written 0.5 returns as 1.0.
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
    // Five writes from the table and the repeated one make six. No write is filtered by comparing
    // it with the old value.
    EXPECT_EQ(changed.Count(), 6);
}

TEST(CaptureValueWrapper, PositionIsTruncatedAndRangeChecked)
{
    CTransport transport;
    CParamInfo info(kParamTypeReal, 0, 1e9, 0, "Position");
    // The factory deduces the getter and setter types from the member pointers; the caller owns
    // the result. The descriptor's name is reachable through the new parameter.
    std::unique_ptr<ICaptureParam> position(CreateCaptureValueWrapper(
        &transport, static_cast<const IConstParamInfo&>(info), &CTransport::GetPosition, &CTransport::SetPosition));
    EXPECT_STREQ(position->GetInfo().GetName(), "Position");
    // The fraction is cut toward zero, so -7.9 gives -7, not -8. 1e300 does not fit a long long,
    // and casting it directly would be undefined, so it is held at the type's maximum. The
    // descriptor's own maximum of 1e9 plays no part.
    struct {
        double written;
        long long stored;
    } cases[] = {{1234.9, 1234}, {-0.5, 0}, {-7.9, -7}, {NAN, 0}, {1e300, std::numeric_limits<long long>::max()}};
    for (const auto& c : cases) {
        position->SetValue(c.written);
        EXPECT_EQ(transport.position, c.stored) << c.written;
    }
    // A change made behind the wrapper's back shows at the next read.
    transport.position = 42;
    EXPECT_EQ(position->GetValue(), 42.0);
}

TEST(CaptureValueWrapper, GivenProviderIsTheSourcesToNotify)
{
    CTransport transport;
    Core::CEventProvider playingChanged;
    CParamInfo info(0, 0, 1, 0);
    // The last argument replaces the wrapper's own event provider, so listeners are in fact
    // registered with playingChanged.
    std::unique_ptr<ICaptureParam> playing(CreateCaptureValueWrapper(
        &transport, static_cast<const IConstParamInfo&>(info), &CTransport::IsPlaying, &CTransport::SetPlaying, &playingChanged));
    CWatch changed(playing->GetValueChangedEventProvider());
    playing->SetValue(1);
    EXPECT_TRUE(transport.playing);
    // The write reached the object, yet nothing is announced: with a given provider the wrapper
    // leaves notifying to the source, which would otherwise be reported twice.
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
    // The getter runs at each read, so the new load shows although no event was raised. A listener
    // that waits for a change would miss it, and such a parameter has to be polled.
    meter.load = 0.75;
    EXPECT_EQ(load->GetValue(), 0.75);
    EXPECT_EQ(changed.Count(), 0);
}

TEST(ConstCaptureValueWrapper, PlainValueSourceAndNullObject)
{
    Core::TValue<int> count(3);
    CParamInfo info(1, 0, 16, 2);
    using CCount = Core::TIConstValue<int>;
    // TValue offers its getter through the TIConstValue interface, so the object pointer is cast
    // to that base to match the member pointer. The value's own provider is passed along, and
    // count.SetValue therefore reaches the wrapper's listeners.
    std::unique_ptr<IConstCaptureParam> wrapper(CreateConstCaptureValueWrapper(
        static_cast<CCount*>(&count), static_cast<const IConstParamInfo&>(info), &CCount::GetValue,
        &count.GetValueChangedEventProvider()));
    CWatch changed(wrapper->GetValueChangedEventProvider());
    count.SetValue(4);
    EXPECT_EQ(wrapper->GetValue(), 4.0);
    EXPECT_EQ(changed.Count(), 1);

    // A null object is allowed: the wrapper must check it before calling through the member
    // pointers.
    TCaptureValueWrapper<CTransport, IConstParamInfo, CParamInfo, long long, long long> none(
        nullptr, &CTransport::GetPosition, &CTransport::SetPosition);
    // Copies range and default from info, whose default is 2; a read without an object falls back
    // on it.
    none.GetWritableInfo().CopyFrom(static_cast<const IConstParamInfo&>(info));
    EXPECT_EQ(none.GetValue(), 2.0); // the descriptor's default
    CWatch noneChanged(none.GetValueChangedEventProvider());
    none.SetValue(5); // ignored apart from the notification
    EXPECT_EQ(noneChanged.Count(), 1);
}

TEST(CaptureValueWrapper, OwnCaptureOnly)
{
    CTransport transport;
    // No provider is given here, so the capture events also come from the wrapper.
    TCaptureValueWrapper<CTransport, IConstParamInfo, CParamInfo, bool, bool> playing(&transport, &CTransport::IsPlaying,
                                                                                     &CTransport::SetPlaying);
    CWatch begin(playing.GetBeginCaptureEventProvider());
    CWatch end(playing.GetEndCaptureEventProvider());
    // Begin and end each notify once, and the capture state lies in the wrapper, since CTransport
    // knows nothing of capturing.
    playing.BeginCapture();
    EXPECT_TRUE(playing.IsCapturing());
    playing.EndCapture();
    EXPECT_EQ(begin.Count(), 1);
    EXPECT_EQ(end.Count(), 1);
}

namespace {

enum class EAlign { kLeft, kCenter, kRight };

// Covers the kinds of value the wrappers convert: integer, enumeration, boolean, struct and text.
// The setters store what they are given, so the fields show exactly what the wrapper passed on.
struct CCell {
    int margin = 5;
    EAlign align = EAlign::kLeft;
    bool shown = false;
    Core::C2DSize size{10, 20};
    std::string title = "first";
    int GetMargin() const { return margin; }
    void SetMargin(int value) { margin = value; }
    EAlign GetAlign() const { return align; }
    // Takes an int while the getter returns EAlign, which is why the wrapper has separate type
    // arguments for reading and writing.
    void SetAlign(int value) { align = static_cast<EAlign>(value); }
    bool IsShown() const { return shown; }
    void SetShown(bool value) { shown = value; }
    Core::C2DSize GetSize() const { return size; }
    void SetSize(const Core::C2DSize& value) { size = value; }
    // The pointer belongs to title and may dangle once SetTitle has changed the string.
    const char* GetTitle() const { return title.c_str(); }
    void SetTitle(const char* value) { title = value; }
};

} // namespace

// Writes to integers go toward zero and are held to the int range; NaN gives 0; booleans are on
// for anything but zero. The setter decides what it keeps: the wrapper neither clamps to the
// descriptor's range nor snaps.
TEST(CaptureValueWrapper, IntegerEnumerationAndBooleanConversions)
{
    CCell cell;
    TCaptureValueWrapper<CCell, IConstParamInfo, CParamInfo, int, int> margin(&cell, &CCell::GetMargin, &CCell::SetMargin);
    margin.GetWritableInfo().CopyFrom(static_cast<const IConstParamInfo&>(CParamInfo(1, -100, 100, 5)));
    // 500 lies above the descriptor's maximum of 100 and is still stored as it is. 4294967296 is
    // 2^32, which would wrap to 0 if only its low 32 bits were kept; the expected INT_MAX shows
    // that the range is checked before the cast.
    struct {
        double written;
        int stored;
    } ints[] = {{2.9, 2}, {-2.9, -2}, {-0.5, 0}, {500, 500}, {NAN, 0}, {1e300, INT_MAX}, {-1e300, INT_MIN},
                {4294967296.0, INT_MAX}};
    for (const auto& c : ints) {
        margin.SetValue(c.written);
        EXPECT_EQ(cell.margin, c.stored) << c.written;
        EXPECT_EQ(margin.GetValue(), static_cast<double>(c.stored));
    }

    TCaptureValueWrapper<CCell, IConstParamInfo, CParamInfo, EAlign, int> align(&cell, &CCell::GetAlign, &CCell::SetAlign);
    // 2.9 is cut to 2, the number of kRight, and the enumerator reads back as 2.0.
    align.SetValue(2.9);
    EXPECT_EQ(cell.align, EAlign::kRight);
    EXPECT_EQ(align.GetValue(), 2.0);

    TCaptureValueWrapper<CCell, IConstParamInfo, CParamInfo, bool, bool> shown(&cell, &CCell::IsShown, &CCell::SetShown);
    // Testing for zero comes before any cut to an integer, or 0.5 would turn into 0 and read as
    // off. Negative zero compares equal to zero and is off too.
    struct {
        double written;
        bool stored;
    } bools[] = {{0.5, true}, {0.0, false}, {-0.0, false}, {-3, true}};
    for (const auto& c : bools) {
        shown.SetValue(c.written);
        EXPECT_EQ(cell.shown, c.stored) << c.written;
    }
}

TEST(CaptureValueSubStructWrapper, WritingOneMemberKeepsTheOther)
{
    CCell cell;
    using CSize = TCaptureValueSubStructWrapper<CCell, IConstParamInfo, CParamInfo, Core::C2DSize>;
    // A write is a read-modify-write: the whole size is fetched, the second lambda changes its
    // width, and the whole goes back through SetSize. Starting from a fresh size instead would
    // lose the height.
    CSize width(&cell, &CCell::GetSize, &CCell::SetSize, [](const Core::C2DSize& s) { return s.width; },
                [](Core::C2DSize& s, int value) { s.width = value; });
    CWatch changed(width.GetValueChangedEventProvider());
    EXPECT_EQ(width.GetValue(), 10.0);
    // 1.9 reaches the member accessor as the int 1, by the same cut toward zero as in the plain
    // wrappers.
    width.SetValue(1.9);
    EXPECT_EQ(cell.size.width, 1);
    EXPECT_EQ(cell.size.height, 20);
    EXPECT_EQ(changed.Count(), 1);

    // Without a member accessor reads give the default and writes change nothing.
    CSize broken(&cell, &CCell::GetSize, &CCell::SetSize, nullptr, nullptr);
    broken.GetWritableInfo().CopyFrom(static_cast<const IConstParamInfo&>(CParamInfo(1, 0, 100, 7)));
    EXPECT_EQ(broken.GetValue(), 7.0);
    broken.SetValue(50);
    // Still 1 from the earlier write; the 50 was dropped.
    EXPECT_EQ(cell.size.width, 1);

    // The read-only form needs neither a setter nor a member writer.
    TConstCaptureValueSubStructWrapper<CCell, IConstParamInfo, CParamInfo, Core::C2DSize> height(
        &cell, &CCell::GetSize, [](const Core::C2DSize& s) { return s.height; });
    cell.size.height = 33;
    EXPECT_EQ(height.GetValue(), 33.0);
    EXPECT_FALSE(height.IsCapturing());
}

TEST(CaptureValueWrapper, StringsAreTheOwnersOwnText)
{
    CCell cell;
    TCaptureValueWrapper<CCell, IConstStringInfo, CStringInfo, const char*, const char*> title(&cell, &CCell::GetTitle,
                                                                                           &CCell::SetTitle);
    const char* shown = title.GetValue();
    // Compares addresses, not text: the wrapper hands on the getter's pointer, so its lifetime is
    // that of the owner's string.
    EXPECT_EQ(shown, cell.title.c_str()); // not a copy
    title.SetValue("second");
    EXPECT_EQ(cell.title, "second");
    // The pointer is fetched anew because the one in shown may no longer be valid after the write.
    EXPECT_STREQ(title.GetValue(), "second");
}
