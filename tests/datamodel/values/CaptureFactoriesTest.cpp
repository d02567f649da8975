/*
 * Checks the value holders that pass strings, curves and custom properties between threads. One
 * kind hands out copies only; the other also keeps a reference counted current item that a reader
 * can hold while new values are set. A set that counts as a change puts a new item in place, and
 * an old item that cannot be freed yet is retired until a later collection finds it released. A
 * reader takes its reference under the owner's lock, then reads and releases without it. Counting
 * live instances lets the tests see when values are really freed.
 */
#include "datamodel/values/CaptureFactories.h"

#include "datamodel/CrossThreadProxyTestSupport.h"
#include "math/Constants.h"
#include "support/HeapCalls.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

using namespace Corvel;
using namespace Corvel::DataModel::Objects;
using namespace Corvel::Audio::Plugin;
using ProxyTest::CWatch;

namespace {

using CStringOutput = TMTCaptureObjectFactory<IConstStringInfo, CStringInfo>;
using CStringInput = TMTRefCountCaptureObjectFactory<const char*, IConstStringInfo, CStringInfo>;
using CCurveInput = TMTRefCountCaptureObjectFactory<const Math::IFunction&, IConstCurveInfo, CCurveInfo>;
using CPropertyInput =
    TMTRefCountCaptureObjectFactory<const IDynamicPropertyValue&, IConstCustomPropertyInfo, CCustomPropertyInfo>;

// A custom property value that counts its live instances.
class CTracked : public CEmptyDynamicPropertyValue {
public:
    explicit CTracked(int value) : m_value(value) { ++live; }
    // Copies have to count too, because the destructor lowers the counter for them as well.
    CTracked(const CTracked& other) : CEmptyDynamicPropertyValue(other), m_value(other.m_value) { ++live; }
    ~CTracked() override { --live; }
    IDynamicPropertyValue* Clone() const override { return new CTracked(*this); }
    // Another type of value gives a null pointer from the cast and so compares as unequal instead
    // of throwing.
    bool IsEqual(const IDynamicPropertyValue& other) const override
    {
        const auto* tracked = dynamic_cast<const CTracked*>(&other);
        return tracked && tracked->m_value == m_value;
    }
    int m_value;
    // Shared by the tests, so those that check it set it to 0 first. It is a plain int: instances
    // may be created and destroyed by only one thread at a time.
    static inline int live = 0;
};

// Takes ownership of an array made by CreateValue and frees it on return. Null becomes a marker
// text, since a std::string must not be built from a null pointer.
std::string Take(char* copy)
{
    std::unique_ptr<char[]> owned(copy);
    return copy ? std::string(copy) : std::string("<null>");
}

} // namespace

TEST(MTCaptureObjectFactory, EverySetNotifiesAndMarksChanged)
{
    System::CCriticalSection owner;
    CStringOutput output;
    output.SetOwnerLock(&owner);
    CWatch changed(output.GetValueChangedEventProvider());
    EXPECT_EQ(output.CreateValue(), nullptr); // nothing yet

    output.SetValue("x");
    // Clearing the flag by hand makes the next check prove that an equal set raises it again.
    output.SetChanged(false);
    output.SetValue("x"); // equal: still changed and notified
    EXPECT_TRUE(output.IsChanged());
    EXPECT_EQ(changed.Count(), 2);
    EXPECT_EQ(Take(output.CreateValue()), "x");

    output.SetValue(nullptr);
    EXPECT_EQ(output.CreateValue(), nullptr);
}

TEST(MTCaptureObjectFactory, CopiesOfFunctionsAreClones)
{
    TMTCaptureObjectFactory<IConstCurveInfo, CCurveInfo> output;
    EXPECT_EQ(output.CreateValue(), nullptr);
    Math::CConstantFunction three(3.0);
    output.SetValue(three);
    std::unique_ptr<Math::IFunction> copy(output.CreateValue());
    ASSERT_TRUE(copy);
    // A different address shows that the caller got an object of its own, which it must delete.
    EXPECT_NE(copy.get(), &three);
    EXPECT_DOUBLE_EQ(copy->Evaluate(1), 3.0);
}

TEST(MTRefCountCaptureObjectFactory, StringsPublishOnlyChanges)
{
    CStringInput input;
    CWatch changed(input.GetValueChangedEventProvider());
    EXPECT_EQ(input.CreateValue(), nullptr); // no current item: no copy, no crash
    input.SetValue("a");
    Core::IRefCountItem<const char*>* first = input.GetCurrentItem();
    input.SetValue("a");
    // The same item, not just an equal text: an unchanged value gives readers nothing new to pick
    // up.
    EXPECT_EQ(input.GetCurrentItem(), first);
    EXPECT_EQ(changed.Count(), 1);
    input.SetValue("b");
    EXPECT_EQ(changed.Count(), 2);
    EXPECT_EQ(Take(input.CreateValue()), "b");
    input.SetValue(nullptr);
    EXPECT_EQ(input.CreateValue(), nullptr);
    EXPECT_EQ(input.GetRetiredCount(), 0); // nobody held the old items
}

TEST(MTRefCountCaptureObjectFactory, CurvesReplaceUnlessTheSameObject)
{
    CCurveInput input;
    CWatch changed(input.GetValueChangedEventProvider());
    Math::CConstantFunction one(1.0), two(1.0);
    input.SetValue(one);
    input.SetValue(two); // another object, equal values: a new item
    EXPECT_EQ(changed.Count(), 2);
    const Math::IFunction& held = input.GetCurrentItem()->Get();
    // The reference leads to the item's own copy and not to either local curve, so this set is
    // recognised by its address.
    input.SetValue(held); // the very object held: nothing
    EXPECT_EQ(changed.Count(), 2);
}

TEST(MTRefCountCaptureObjectFactory, HeldItemSurvivesUntilReleased)
{
    CTracked::live = 0;
    {
        CPropertyInput input;
        input.SetValue(CTracked(1));
        Core::IRefCountItem<const IDynamicPropertyValue&>* held = input.GetCurrentItem();
        held->AddRef(); // what the audio thread does
        for (int i = 2; i <= 5; ++i)
            input.SetValue(CTracked(i));
        // Setting 2 retires the held item 1. The items 2, 3 and 4 are replaced with no reader on
        // them and freed at once, so one retired item is left beside the current 5.
        EXPECT_EQ(input.GetRetiredCount(), 1);
        EXPECT_EQ(dynamic_cast<const CTracked&>(held->Get()).m_value, 1);
        // Releasing does not free the item while it is in the retired list, so the values 1 and 5
        // are both still alive.
        held->Release();
        EXPECT_EQ(CTracked::live, 2); // the released item waits for a collection
        input.CollectRetired();
        EXPECT_EQ(input.GetRetiredCount(), 0);
        EXPECT_EQ(CTracked::live, 1);
    }
    EXPECT_EQ(CTracked::live, 0);
}

TEST(MTRefCountCaptureObjectFactory, AdoptedEqualValueIsFreedAtNextCollection)
{
    CTracked::live = 0;
    CPropertyInput input;
    CWatch changed(input.GetValueChangedEventProvider());
    input.AdoptValue(new CTracked(7));
    const IDynamicPropertyValue* current = &input.GetCurrentItem()->Get();
    // Ownership passes with the call even though the value is not used, so the test must not
    // delete the object. The live count of 1 below shows that it has already gone.
    input.AdoptValue(new CTracked(7)); // equal: not published, freed by the collection it runs
    EXPECT_EQ(&input.GetCurrentItem()->Get(), current);
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_EQ(CTracked::live, 1);
    input.AdoptValue(nullptr); // nothing to adopt
    EXPECT_EQ(changed.Count(), 1);
}

// A publish that runs out of memory at any of its allocations frees the value it was handed or
// had copied and leaves the current value as it was; the item a publish replaced is retired, never
// lost, while a reader still holds it.
TEST(MTRefCountCaptureObjectFactory, APublishOutOfMemoryFreesWhatItTookAndKeepsTheValue)
{
    const struct {
        const char* name;
        int value; // the current value is 1
        bool adopt;
    } cases[] = {{"a new value adopted", 2, true}, {"an equal value adopted", 1, true}, {"a new value copied", 2, false}};
    for (const auto& c : cases) {
        long failures = 0;
        // Each round makes a later allocation fail, starting with the first one at k = 0. The 16
        // is only an upper limit; the loop normally leaves through the break.
        for (long k = 0; k < 16; ++k) {
            CTracked::live = 0;
            bool failed = false;
            {
                // The scope ends before the live count is checked, so the factory and the local
                // copy are gone by then and whatever still counts was leaked.
                CPropertyInput input;
                input.SetValue(CTracked(1));
                Core::IRefCountItem<const IDynamicPropertyValue&>* held = input.GetCurrentItem();
                held->AddRef(); // what the audio thread does
                // Both values are made before the failing section, so that only allocations of the
                // publish itself can fail.
                CTracked* adopted = c.adopt ? new CTracked(c.value) : nullptr;
                const CTracked copied(c.value);
                ::TestSupport::WithAllocationsOfThreadsFailing(k, 1, [&] {
                    try {
                        if (adopted)
                            input.AdoptValue(adopted);
                        else
                            input.SetValue(copied);
                    } catch (const std::bad_alloc&) {
                        failed = true;
                    }
                });
                failures += failed ? 1 : 0;
                // After a failure the current value must still be 1; otherwise it is the value of
                // the case, which for the equal one is 1 as well.
                EXPECT_EQ(dynamic_cast<const CTracked&>(input.GetCurrentItem()->Get()).m_value, failed ? 1 : c.value)
                    << c.name << ", allocation " << k;
                // Holds in every round: the item is either still current or was replaced and lives
                // on through the reader's reference.
                EXPECT_EQ(dynamic_cast<const CTracked&>(held->Get()).m_value, 1) << c.name << ", allocation " << k;
                held->Release();
            }
            EXPECT_EQ(CTracked::live, 0) << c.name << ", allocation " << k;
            // No failure was taken, so k lies past the last allocation and higher values would
            // test nothing new.
            if (::TestSupport::AllocationFailuresTaken() == 0)
                break; // past the publish's allocations
        }
        // Guards against a test that passes without a single allocation having failed.
        EXPECT_GT(failures, 0) << c.name;
    }
}

TEST(MTRefCountCaptureObjectFactory, CopyHookSeesEachNewCopy)
{
    struct CHook {
        int seen = 0;
        void See(IDynamicPropertyValue& value) { seen += dynamic_cast<CTracked&>(value).m_value; }
    } hook;
    CPropertyInput input;
    input.SetCopyHook(new Core::TArgCommand<CHook, IDynamicPropertyValue&>(&hook, &CHook::See));
    input.SetValue(CTracked(2));
    input.SetValue(CTracked(2));
    input.AdoptValue(new CTracked(5)); // adopted objects are not copies
    // The first set adds 2. The equal second set does not reach the hook, or the sum would be 4,
    // and neither does the adopted 5, which would make it 7.
    EXPECT_EQ(hook.seen, 2);
}

TEST(MTRefCountCaptureObjectFactory, DestroyedFactoryLeavesHeldItemAlive)
{
    CTracked::live = 0;
    Core::IRefCountItem<const IDynamicPropertyValue&>* held = nullptr;
    {
        CPropertyInput input;
        input.SetValue(CTracked(1));
        input.SetValue(CTracked(2));
        held = input.GetCurrentItem();
        // The reference has to be taken while the factory still exists, because its destructor
        // gives up its own hold on the item.
        held->AddRef();
    }
    // Value 1 was freed when it was replaced, and value 2 lives only through the reader's
    // reference.
    EXPECT_EQ(CTracked::live, 1);
    EXPECT_EQ(dynamic_cast<const CTracked&>(held->Get()).m_value, 2);
    // With the factory gone there is no retired list to wait for, so the last release frees the
    // item itself.
    held->Release();
    EXPECT_EQ(CTracked::live, 0);
}

TEST(MTRefCountCaptureObjectFactory, CaptureWithoutLockIsIdempotent)
{
    CStringInput input;
    CWatch begin(input.GetBeginCaptureEventProvider());
    CWatch end(input.GetEndCaptureEventProvider());
    // An end without a begin is ignored, so the counts below come from the one real pair.
    input.EndCapture();
    input.BeginCapture();
    input.BeginCapture();
    input.EndCapture();
    EXPECT_EQ(begin.Count(), 1);
    EXPECT_EQ(end.Count(), 1);
    EXPECT_FALSE(input.IsCapturing());
}

TEST(MTCaptureObjectFactories, OneElementPerDescriptor)
{
    struct CDescriptors : Containers::IConstVector<IConstStringInfo> {
        // The third argument becomes the starting value of the element, as the check for "one"
        // shows.
        CStringInfo infos[2] = {CStringInfo("first", nullptr, "one"), CStringInfo("second", nullptr, "two")};
        int GetCount() const override { return 2; }
        // There is no range check here, so the lists under test must stay below GetCount when they
        // read descriptors.
        const IConstStringInfo* GetItem(int index) const override { return &infos[index]; }
    } descriptors;
    System::CCriticalSection lock;
    TMTRefCountCaptureObjectFactories<const char*, IConstStringInfo, CStringInfo> inputs(descriptors, &lock);
    ASSERT_EQ(inputs.GetCount(), 2);
    EXPECT_STREQ(inputs.GetItem(1)->GetInfo().GetName(), "second");
    EXPECT_EQ(Take(inputs.GetItem(0)->CreateValue()), "one");
    EXPECT_TRUE(inputs.GetElement(0)->IsChanged());
    EXPECT_EQ(inputs.GetElement(0)->GetOwnerLock(), &lock);
    // An index equal to the count gives null instead of reading past the last element.
    EXPECT_EQ(inputs.GetItem(2), nullptr);

    // Starting values come from the function here and not from the descriptors: index 1 gives
    // "uno".
    TConstMTCaptureObjectFactories<IConstStringInfo, CStringInfo> outputs(
        descriptors, [](int index) { return index == 0 ? "zero" : "uno"; }, &lock);
    EXPECT_EQ(Take(outputs.GetItem(1)->CreateValue()), "uno");

    struct CNone : Containers::IConstVector<IConstStringInfo> {
        int GetCount() const override { return 0; }
        const IConstStringInfo* GetItem(int) const override { return nullptr; }
    } none;
    TMTRefCountCaptureObjectFactories<const char*, IConstStringInfo, CStringInfo> empty(none, &lock);
    EXPECT_EQ(empty.GetCount(), 0);
    EXPECT_EQ(empty.GetItem(0), nullptr);
}

TEST(MTRefCountCaptureObjectFactoryThreads, CollectorThreadOnlyFrees)
{
    CTracked::live = 0;
    CPropertyInput input;
    // From here on, sets on this thread also collect, while sets on other threads only retire what
    // they replace.
    input.SetCollectorThread();
    input.SetValue(CTracked(0));
    std::thread other([&] {
        for (int i = 1; i <= 3; ++i)
            input.SetValue(CTracked(i));
    });
    other.join();
    // The other thread replaced the values 0, 1 and 2. No reader held them, yet all three wait
    // because that thread may not free them.
    EXPECT_EQ(input.GetRetiredCount(), 3); // kept for the collector
    input.SetValue(CTracked(9));           // a set on the collector thread collects
    // This set replaced value 3 and freed it with the three waiting items, leaving only value 9
    // alive.
    EXPECT_EQ(input.GetRetiredCount(), 0);
    EXPECT_EQ(CTracked::live, 1);
}

TEST(MTCaptureObjectFactoryThreads, WritersAndCopyingReaders)
{
    System::CCriticalSection owner;
    CStringInput input;
    CStringOutput output;
    input.SetOwnerLock(&owner);
    output.SetOwnerLock(&owner);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    auto writer = [&](char prefix) {
        for (int i = 0; i < 1500; ++i) {
            // Each text starts with its writer's letter, so a reader that finds another first
            // letter has met a damaged or freed text.
            std::string text = prefix + std::to_string(i);
            // The text is a local that dies at the end of the round, so both holders need a copy
            // of their own.
            input.SetValue(text.c_str());
            output.SetValue(text.c_str());
        }
    };
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            while (!stop.load()) {
                // Both copies are made before the loop body runs, and Take frees each of them.
                for (char* copy : {input.CreateValue(), output.CreateValue()}) {
                    std::string text = Take(copy);
                    // Null is allowed because a reader can get here before the first set.
                    if (text != "<null>" && text[0] != 'a' && text[0] != 'b' && text != "last")
                        ++bad;
                }
                // What the audio thread does: hold the current item for a while.
                owner.Lock();
                // Fetching the pointer and adding the reference must happen under one lock.
                // Otherwise a writer could replace the item and free it between the two steps.
                auto* item = input.GetCurrentItem();
                if (item)
                    item->AddRef();
                owner.Unlock();
                if (item) {
                    // Read without the lock on purpose: the reference keeps the item alive while
                    // the writers go on replacing it.
                    if (item->Get() && std::string(item->Get()) != "last" && item->Get()[0] != 'a' && item->Get()[0] != 'b')
                        ++bad;
                    item->Release();
                }
            }
        });
    std::thread w1(writer, 'a'), w2(writer, 'b');
    w1.join();
    w2.join();
    // Set only after both writers have ended, so that no later write can replace it, while the
    // readers are still running.
    input.SetValue("last");
    output.SetValue("last");
    stop = true;
    for (auto& reader : readers)
        reader.join();
    // The readers have ended and released their items, so this collection can free all that is
    // left and the retired count must reach 0.
    input.CollectRetired();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(Take(input.CreateValue()), "last");
    EXPECT_EQ(Take(output.CreateValue()), "last");
    EXPECT_EQ(input.GetRetiredCount(), 0);
}
