/*
 * Checks how a filter's property values are held and how a block moves from a start set to an end
 * set. A test writes a value into the end set and raises its dirty flag; ComputeVariations turns
 * the difference into an increment per sample, and CommitChanges then makes both sets equal.
 * Strings and curves are reference-counted items, and those replaced by a commit wait in a bounded
 * bin until ReleaseRetiredValues. A shared count of live curves shows when such items are really
 * freed.
 */
#include "FilterTestSupport.h"
#include "math/Constants.h"
#include "support/HeapCalls.h"

#include <gtest/gtest.h>

#include <new>

using namespace FilterTesting;

namespace {

// The tests below compare absolute counts, so each one must bring this back to 0 before it ends.
int g_liveCurves = 0;

// A curve that counts its live instances.
class CCountedCurve : public Corvel::Math::CConstantFunction {
public:
    explicit CCountedCurve(double value) : CConstantFunction(value) { ++g_liveCurves; }
    // Clone comes through here. A default copy constructor would not count the copy, yet its
    // destructor would still subtract it, and the total would drift below the truth.
    CCountedCurve(const CCountedCurve& other) : CConstantFunction(other) { ++g_liveCurves; }
    ~CCountedCurve() override { --g_liveCurves; }
    Corvel::Math::IFunction* Clone() const override { return new CCountedCurve(*this); }
};

// A filter with two parameters (defaults 0 and 1) and two strings; variations ready for blocks.
struct VariationsFixture : ::testing::Test {
    CTestFilter filter;
    CFilterPropertiesVariations variations;
    CDynamicParamsValues slopes{2};

    void SetUp() override
    {
        // The descriptors must be in place before Init, which takes the number of values and their
        // defaults from them.
        filter.AddInputParam(0.0);
        filter.AddInputParam(1.0);
        filter.AddInputString("a");
        filter.AddInputString("b");
        variations.Init(filter, 4);
        slopes.SetValue(0, 0.001);
        slopes.SetValue(1, 0.001);
    }
    void Change(int index, double value)
    {
        // The value alone is not enough: a kind without a raised flag gets no variations, so the
        // flag has to go with it.
        variations.GetEnd().GetParamsValues().SetValue(index, value);
        variations.GetEnd().GetDirtyFlags(kFilterValueParams).GetItem(index)->SetDirty();
    }
    double Increment(int index) const { return variations.GetVariations(0).GetItem(0)->GetValue(index); }
};

} // namespace

TEST(FilterProperties, InitFromFilterHoldsDefaultsWithFlags)
{
    CTestFilter filter;
    filter.AddInputParam(3.0);
    filter.AddInputString("text");
    filter.AddInputCurve();
    CFilterProperties properties;
    properties.InitFromFilter(filter);
    EXPECT_EQ(properties.GetParamsValues().GetValue(0), 3.0);
    EXPECT_STREQ(properties.GetStringsValues().GetValue(0)->Get(), "text");
    EXPECT_EQ(properties.GetCurvesValues().GetCount(), 1);
    for (int kind : {0, 1, 2})
        EXPECT_TRUE(properties.HasChanges(kind)) << kind;
    EXPECT_FALSE(properties.HasChanges(3));
    // A kind out of range answers an empty vector instead of failing.
    EXPECT_EQ(properties.GetDirtyFlags(99).GetCount(), 0);
    properties.ClearAllFlags();
    EXPECT_FALSE(properties.HasAnyChanges());
    // This drops the string item but leaves plain numbers as they were.
    properties.ReleaseValues();
    EXPECT_EQ(properties.GetStringsValues().GetValue(0), nullptr);
    EXPECT_EQ(properties.GetParamsValues().GetValue(0), 3.0);
}

// An item that cannot be made (out of memory) frees the copy it made of its value.
TEST(FilterProperties, ItemsThatCannotBeMadeFreeTheCopyOfTheirValue)
{
    const CCountedCurve curve(1.0);
    long failures = 0;
    for (long k = 0; k < 8; ++k) {
        TestSupport::WithAllocationsOfThreadsFailing(k, 1, [&] {
            try {
                NewCurveItem(curve)->Release();
                NewStringItem("default")->Release();
            } catch (const std::bad_alloc&) {
                ++failures;
            }
        });
        // The one live curve is the local one above. A count of 2 would mean that the clone was
        // made, the item around it was not, and nobody freed the clone.
        EXPECT_EQ(g_liveCurves, 1) << "allocation " << k;
        if (TestSupport::AllocationFailuresTaken() == 0)
            break; // past the items' allocations
    }
    // Rounds 0 to 3 each lose one allocation; round 4 meets no failure and leaves the loop, so the
    // limit of 8 is just a stop.
    EXPECT_EQ(failures, 4);
    // Copies of the string are not seen by the curve counter, so the leak check covers them.
    EXPECT_FALSE(TestSupport::HasLeaks()) << "the report above tells where";
}

TEST(FilterProperties, ResizeKeepsEntriesAndShowsNewOnesEmpty)
{
    CTestFilter filter;
    filter.AddInputString("x");
    filter.AddInputString("y");
    CFilterProperties properties;
    properties.InitFromFilter(filter);

    CTestFilter smaller;
    smaller.AddInputString("x");
    properties.ResizeFromFilter(smaller);
    EXPECT_EQ(properties.GetStringsValues().GetCount(), 1);
    EXPECT_STREQ(properties.GetStringsValues().GetValue(0)->Get(), "x");
    properties.ResizeFromFilter(filter);
    // Growing again must not bring back the old "y": unlike InitFromFilter, a resize fills in no
    // default and raises no flag.
    EXPECT_EQ(properties.GetStringsValues().GetValue(1), nullptr);
    EXPECT_FALSE(properties.GetDirtyFlags(1).GetItem(1)->IsDirty());
}

TEST_F(VariationsFixture, RampsAreLimitedBySlope)
{
    struct Case {
        int index;
        double target;
        double increment;
        double end;
    };
    // Over 100 samples a slope of 0.001 allows a move of 0.1. Going from 0 to 1 would need 0.01
    // per sample, so it is cut to 0.001 and ends at 0.1; going to 0.05 needs 0.0005 and arrives.
    // The end set is rewritten with the value reached, not the target.
    const Case cases[] = {{0, 1.0, 0.001, 0.1}, {1, 0.0, -0.001, 0.9}, {0, 0.05, 0.0005, 0.05}};
    for (const Case& c : cases) {
        const double start = variations.GetStartProperties().GetParamsValues().GetValue(c.index);
        Change(c.index, c.target);
        variations.ComputeVariations(100, &slopes);
        ASSERT_EQ(variations.GetVariations(0).GetCount(), 1);
        EXPECT_NEAR(Increment(c.index), c.increment, 1e-12);
        EXPECT_NEAR(variations.GetEndProperties().GetParamsValues().GetValue(c.index), c.end, 1e-12);
        variations.CommitChanges(true);
        EXPECT_NEAR(variations.GetStartProperties().GetParamsValues().GetValue(c.index), c.end, 1e-12);
        // Both sets go back to the old value, since the third case uses parameter 0 again and
        // expects it to start from 0.
        variations.GetStart().GetParamsValues().SetValue(c.index, start);
        variations.GetEnd().GetParamsValues().SetValue(c.index, start);
    }
}

TEST_F(VariationsFixture, ZeroSampleBlockGivesNoRamp)
{
    Change(0, 5.0);
    variations.ComputeVariations(0, nullptr);
    // A block without samples must not divide by its length: the increment is 0 and the end value
    // stays at the full 5.
    EXPECT_EQ(Increment(0), 0.0);
    EXPECT_EQ(Increment(1), 0.0);
    EXPECT_EQ(variations.GetEndProperties().GetParamsValues().GetValue(0), 5.0);
}

TEST_F(VariationsFixture, OnlyChangedKindsGetVariations)
{
    variations.GetEnd().GetStringsValues().SetValue(1, nullptr);
    variations.GetEnd().GetDirtyFlags(kFilterValueStrings).GetItem(1)->SetDirty();
    variations.ComputeVariations(50, &slopes);
    EXPECT_EQ(variations.GetVariations(kFilterValueParams).GetCount(), 0);
    ASSERT_EQ(variations.GetVariations(kFilterValueStrings).GetCount(), 1);
    EXPECT_EQ(variations.GetVariations(kFilterValueStrings).GetItem(0)->GetValue(0), 0.0);
    // A string has no numeric difference, so a changed one gets 1 / samples, here 0.02, which adds
    // up to 1 over the block. The unchanged one gets 0.
    EXPECT_EQ(variations.GetVariations(kFilterValueStrings).GetItem(0)->GetValue(1), 1.0 / 50);
    EXPECT_EQ(variations.GetVariations(kFilterValueCurves).GetCount(), 0);
    EXPECT_EQ(variations.GetVariations(-1).GetCount(), 0);
}

TEST_F(VariationsFixture, CommitMakesBothSetsEqualAndHandlesFlags)
{
    Change(1, 4.0);
    variations.GetStart().GetDirtyFlags(0).GetItem(0)->SetDirty();
    variations.CommitChanges(false);
    EXPECT_EQ(variations.GetStartProperties().GetParamsValues().GetValue(1), 4.0);
    EXPECT_EQ(variations.GetEndProperties().GetParamsValues().GetValue(1), 4.0);
    EXPECT_TRUE(variations.GetStart().HasChanges(0)) << "kept by CommitChanges (false)";
    EXPECT_FALSE(variations.GetEnd().HasAnyChanges());

    Change(0, 2.0);
    variations.CommitChanges(true);
    EXPECT_FALSE(variations.GetStart().HasAnyChanges());
    EXPECT_FALSE(variations.GetEnd().HasAnyChanges());
    EXPECT_EQ(variations.GetStartProperties().GetParamsValues().GetValue(0), 2.0);
}

TEST(FilterPropertiesVariations, ReplacedItemsAreReleasedOffTheAudioThread)
{
    CTestFilter filter;
    filter.AddInputCurve();
    filter.AddInputString("s");
    {
        CFilterPropertiesVariations variations;
        variations.Init(filter, 2);
        variations.GetStart().Curves().Attach(0, NewCurveItem(CCountedCurve(1.0)));
        // Attach took over the reference of the new item, while SetValue adds one of its own. Both
        // sets now share one curve, and "fresh" below needs a Release after SetValue.
        variations.GetEnd().Curves().SetValue(0, variations.GetStart().Curves().GetValue(0));
        EXPECT_EQ(g_liveCurves, 1);

        ICurveItem* fresh = NewCurveItem(CCountedCurve(2.0));
        variations.GetEnd().Curves().SetValue(0, fresh);
        fresh->Release();
        variations.GetEnd().Flags(kFilterValueCurves)[0].SetDirty();
        EXPECT_EQ(g_liveCurves, 2);

        long allocations = CountAllocationsIn([&] {
            variations.ComputeVariations(32, nullptr);
            // The commit drops the start set's hold on the first curve, which was the last one.
            // Deleting it here would free memory on the audio thread, so it moves to the bin.
            variations.CommitChanges(true);
        });
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(g_liveCurves, 2) << "the replaced curve waits for the clean-up";
        EXPECT_EQ(variations.GetRetiredCount(), 1);
        EXPECT_EQ(variations.GetStartProperties().GetCurvesValues().GetValue(0)->Get().Evaluate(0.0), 2.0);
        variations.ReleaseRetiredValues();
        EXPECT_EQ(g_liveCurves, 1);
        EXPECT_EQ(variations.GetRetiredCount(), 0);
    }
    EXPECT_EQ(g_liveCurves, 0);
}

TEST(FilterPropertiesVariations, FullBinReleasesAtOnce)
{
    CTestFilter filter;
    filter.AddInputCurve();
    CFilterPropertiesVariations variations;
    variations.Init(filter, 1);
    for (int round = 0; round < 5; ++round) {
        ICurveItem* item = NewCurveItem(CCountedCurve(round));
        variations.GetEnd().Curves().SetValue(0, item);
        item->Release();
        variations.GetEnd().Flags(kFilterValueCurves)[0].SetDirty();
        variations.CommitChanges(true);
    }
    // Rounds 1 to 4 each replace the curve of the round before, which is more than the bin's two
    // places. The surplus is freed inside CommitChanges, so the bin never has to grow.
    EXPECT_EQ(variations.GetRetiredCount(), 2) << "bounded bin";
    variations.ReleaseValues();
    EXPECT_EQ(g_liveCurves, 0);
}
