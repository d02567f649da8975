/*
 * Checks capture objects that hold a number, a text, a function or a custom value, first with
 * plain objects and then with the MT param. Most tests attach a CWatch to an event provider once
 * the range is set up, write values, and compare the count with the number of real changes. What
 * counts as equal differs by type: exact number, bytes, object identity, or the value's own
 * IsEqual. The threaded test at the end shares one param between two writers, a reader and a main
 * thread that keeps adding and removing a listener.
 */
#include "datamodel/values/CaptureObjects.h"
#include "datamodel/values/MTCaptureParam.h"

#include "core/threads/CriticalSection.h"
#include "math/Constants.h"

#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;

using ::TestSupport::CCounter;
using ::TestSupport::CWatch;

TEST(CaptureParam, ClampAndChangeEvents)
{
    // A new param's range runs from 0 to 0, so 7 clamps to 0. Other tests raise the maximum before
    // they write for the same reason.
    CCaptureParam flat;
    flat.SetValue(7);
    EXPECT_EQ(flat.GetValue(), 0);

    CCaptureParam param;
    param.GetWritableInfo().SetMax(1);
    CWatch watch(param.GetValueChangedEventProvider());
    // The param already holds 0, so this write is no change.
    param.SetValue(0);
    EXPECT_EQ(watch.Count(), 0);
    param.SetValue(0.5);
    // The comparison has no tolerance: a step of 1e-10 still raises the second event.
    param.SetValue(0.5000000001);
    EXPECT_EQ(watch.Count(), 2);
    // NaN compares false with both bounds, so its result hangs on how the clamp orders its tests.
    // It must come out as the maximum, 1.
    param.SetValue(std::nan(""));
    EXPECT_EQ(param.GetValue(), 1);
    param.SetValue(-3);
    EXPECT_EQ(param.GetValue(), 0);

    // The minimum 5 now lies above the maximum 1. Writing 3 gives 1, so the maximum wins in an
    // inverted range.
    param.GetWritableInfo().SetMin(5);
    param.SetValue(3);
    EXPECT_EQ(param.GetValue(), 1);

    CCaptureParam wide;
    wide.GetWritableInfo().SetMax(10);
    // SetStoredValue skips the clamp, so 20 stays although the maximum is 10.
    wide.SetStoredValue(20);
    EXPECT_EQ(wide.GetValue(), 20);
}

TEST(CaptureParam, CaptureIsAFlag)
{
    CCaptureParam param;
    CWatch begin(param.GetBeginCaptureEventProvider());
    CWatch end(param.GetEndCaptureEventProvider());
    // An end without a begin raises nothing. The second begin below is ignored too, so a single
    // end closes the capture; a nesting counter would still be capturing at the last check.
    param.EndCapture();
    param.BeginCapture();
    param.BeginCapture();
    EXPECT_TRUE(param.IsCapturing());
    param.EndCapture();
    EXPECT_EQ(begin.Count(), 1);
    EXPECT_EQ(end.Count(), 1);
    EXPECT_FALSE(param.IsCapturing());
}

TEST(CaptureString, TextsCompareByBytes)
{
    // A null given to the constructor reads back as an empty text, while a null given to SetValue
    // below is kept as null.
    CCaptureString text(nullptr);
    EXPECT_STREQ(text.GetValue(), "");
    CWatch watch(text.GetValueChangedEventProvider());
    std::string same = "";
    text.SetValue(same.c_str());
    EXPECT_EQ(watch.Count(), 0);
    // Null and the empty text are different values, so this is a change.
    text.SetValue(nullptr);
    EXPECT_EQ(text.GetValue(), nullptr);
    EXPECT_EQ(watch.Count(), 1);
    text.SetValue("abc");
    // Equal bytes at another address raise no event, so the count stays at 2. The object holds its
    // own copy, so its pointer differs from the caller's.
    std::string copy = "abc";
    text.SetValue(copy.c_str());
    EXPECT_EQ(watch.Count(), 2);
    EXPECT_NE(text.GetValue(), copy.c_str());

    // Counts passes through the StoreValue hook and leaves the storing to the base. SetValue calls
    // the hook only for a different text, so two writes of "x" give one store.
    struct CUpper : CCaptureString {
        int stores = 0;
        void StoreValue(const char* value) override
        {
            ++stores;
            CCaptureString::StoreValue(value);
        }
    } derived;
    derived.SetValue("x");
    derived.SetValue("x");
    derived.SetStoredValue("y"); // bypasses the hook
    EXPECT_EQ(derived.stores, 1);
    EXPECT_STREQ(derived.GetValue(), "y");
}

TEST(CaptureCurve, FunctionsCompareByIdentity)
{
    CCaptureCurve curve;
    EXPECT_EQ(curve.GetValue().Evaluate(3), 3);
    CWatch watch(curve.GetValueChangedEventProvider());
    // Writing back the very object that is held is no change.
    curve.SetValue(curve.GetValue());
    EXPECT_EQ(watch.Count(), 0);
    Math::CConstantFunction two(2);
    curve.SetValue(two);
    // The curve holds a clone, whose address differs from that of two, so even the second write of
    // the same function counts as a change.
    curve.SetValue(two);
    EXPECT_EQ(watch.Count(), 2);
    EXPECT_NE(&curve.GetValue(), &two);
    EXPECT_EQ(curve.GetValue().Evaluate(0), 2);

    Math::CConstantFunction held(4);
    // With false the curve keeps the given pointer and does not own it. held lives on the stack
    // and is declared first, so it outlives the curve.
    CCaptureCurve borrowed(&held, false);
    EXPECT_EQ(&borrowed.GetValue(), &held);

    CCaptureSurface surface;
    EXPECT_EQ(surface.GetValue().Evaluate(1, 1), 0);
    // With true the surface takes over the new object, so the test does not delete it.
    CCaptureSurface owned(new Math::CConstantBinaryFunction(6), true);
    EXPECT_EQ(owned.GetValue().Evaluate(1, 1), 6);
}

namespace {

// Custom value compared by its number, so a clone equals its source although it is another object.
class CStamp : public CEmptyDynamicPropertyValue {
public:
    explicit CStamp(int value) : m_value(value) {}
    IDynamicPropertyValue* Clone() const override { return new CStamp(*this); }
    const void* GetInterface(const char*) const override { return nullptr; }
    void* GetInterface(const char*) override { return nullptr; }
    bool IsEqual(const IDynamicPropertyValue& other) const override
    {
        // The cast gives null for any other value type, so an empty value does not equal a stamp.
        const auto* stamp = dynamic_cast<const CStamp*>(&other);
        return stamp && stamp->m_value == m_value;
    }
    int m_value;
};

// Counts its calls in the factory's array, which can still be read when the companion is gone.
// Adding 100 makes its effect on the stored value visible. The reference cast throws if the value
// is not a CStamp.
class CCompanion : public ICustomPropertyCompanion {
public:
    explicit CCompanion(int* values) : m_values(values) {}
    void SetInfo(const IConstCustomPropertyInfo&) override { ++m_values[0]; }
    void SetValue(IDynamicPropertyValue& value) override
    {
        ++m_values[1];
        dynamic_cast<CStamp&>(value).m_value += 100;
    }

private:
    int* m_values;
};

// Counts requests in asked and can refuse by returning null. Companions write to counts (SetInfo
// in slot 0, SetValue in slot 1), so the factory must outlive them.
class CCompanionFactory : public ICustomPropertyCompanionFactory {
public:
    bool give = true;
    int asked = 0;
    int counts[2] = {0, 0};
    ICustomPropertyCompanion* CreateCompanion() override
    {
        ++asked;
        return give ? new CCompanion(counts) : nullptr;
    }
};

} // namespace

TEST(CaptureCustomProperty, CompanionSeesEveryStore)
{
    CCaptureCustomProperty plain;
    CWatch plainWatch(plain.GetValueChangedEventProvider());
    plain.SetValue(CEmptyDynamicPropertyValue());
    EXPECT_EQ(plainWatch.Count(), 0);
    plain.SetValue(CStamp(1));
    // Another object with an equal number: IsEqual decides, so there is no second event.
    plain.SetValue(CStamp(1));
    EXPECT_EQ(plainWatch.Count(), 1);

    CCompanionFactory refusing;
    refusing.give = false;
    CCaptureCustomProperty noCompanion(&refusing);
    noCompanion.SetValue(CStamp(1));
    noCompanion.SetValue(CStamp(2));
    // A refusal is not remembered: the factory is asked again at each store, and the values are
    // stored without a companion.
    EXPECT_EQ(refusing.asked, 2);
    EXPECT_EQ(dynamic_cast<const CStamp&>(noCompanion.GetValue()).m_value, 2);

    CCompanionFactory factory;
    CCaptureCustomProperty property(&factory);
    CWatch watch(property.GetValueChangedEventProvider());
    property.SetValue(CStamp(1));
    // The companion turns each incoming 1 into 101. The second result equals the held 101, so no
    // event follows, although the companion was called both times. It was created and given its
    // info just once.
    property.SetValue(CStamp(1));
    EXPECT_EQ(factory.asked, 1);
    EXPECT_EQ(factory.counts[0], 1);
    EXPECT_EQ(factory.counts[1], 2);
    EXPECT_EQ(watch.Count(), 1);
    EXPECT_EQ(dynamic_cast<const CStamp&>(property.GetValue()).m_value, 101);
}

TEST(MTCaptureParam, NewObjectHoldsZero)
{
    CMTCaptureParam param;
    CWatch watch(param.GetValueChangedEventProvider());
    param.SetValue(0);
    EXPECT_EQ(param.GetValue(), 0);
    EXPECT_EQ(watch.Count(), 0);
    param.GetWritableInfo().SetMax(2);
    param.SetValue(5);
    EXPECT_EQ(param.GetValue(), 2);
}

namespace {

// Reads the param back from inside the notification. Both writer threads reach this unguarded
// vector, so it relies on the param raising its change events one at a time.
struct CReadBack {
    CMTCaptureParam* param = nullptr;
    std::vector<double> seen;
    void Hit() { seen.push_back(param->GetValue()); }
};

} // namespace

TEST(MTCaptureParamThreads, WritersUnderALockAndListenersSeeTheNewValue)
{
    System::CCriticalSection lock;
    CMTCaptureParam param(&lock);
    // Without a wider range each write would clamp to 0 and there would be no changes to count.
    param.GetWritableInfo().SetMax(1e9);
    CReadBack probe{&param, {}};
    Core::TCommand<CReadBack> listener(&probe, &CReadBack::Hit);
    param.GetValueChangedEventProvider().AddListener(listener);

    constexpr int kPerThread = 2000;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        double last = 0;
        while (!stop.load()) {
            const double value = param.GetValue();
            // The reader takes no lock here. It may see the initial 0 or a written number from 1
            // to 4000, but no mix of two writes.
            EXPECT_TRUE(value == 0 || (value >= 1 && value <= 2 * kPerThread)) << value;
            last = value;
            (void)param.IsCapturing();
        }
        (void)last;
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t)
        writers.emplace_back([&, t] {
            for (int i = 1; i <= kPerThread; ++i) {
                // Thread 0 writes 1 to 2000 and thread 1 writes 2001 to 4000. No number occurs
                // twice, so each write is a change whatever the interleaving.
                param.SetValue(t * kPerThread + i);
                if (i % 100 == 0) {
                    param.BeginCapture();
                    param.EndCapture();
                }
            }
        });
    // Listeners come and go while notifications run.
    CCounter counter;
    // How many hits this listener gets depends on timing, so its count is not checked.
    Core::TCommand<CCounter> extra(&counter, &CCounter::Hit);
    for (int i = 0; i < 200; ++i) {
        param.GetValueChangedEventProvider().AddListener(extra);
        param.GetValueChangedEventProvider().RemoveListener(&extra);
    }
    for (std::thread& writer : writers)
        writer.join();
    // Set after the writers are joined, so the reader runs alongside them to the end.
    stop.store(true);
    reader.join();
    // The listener is declared after the param and destroyed before it, so it must be detached
    // first.
    param.GetValueChangedEventProvider().RemoveListener(&listener);

    ASSERT_EQ(probe.seen.size(), static_cast<size_t>(2 * kPerThread));
    // A 0 here would mean that the listener ran before the new value was stored.
    for (double value : probe.seen)
        EXPECT_GE(value, 1);
}
