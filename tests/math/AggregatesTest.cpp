/*
 * Checks the aggregates that fold a list of functions into one: sum, difference, product, division
 * and composition. Tests fill entries by index and compare the result with a value worked out by
 * hand, then look at count, entries and ownership again after resizing, cloning or a trip through
 * a memory stream. The second constructor argument is the ownership mode: with 1 the aggregate
 * deletes its entries, with 0 they stay the caller's. Owning aggregates therefore receive fresh
 * objects or clones, and shared instances go in only with mode 0.
 */
#include "math/Aggregates.h"
#include "math/Constants.h"
#include "math/UnaryFunctions.h"
#include "serialization/MemDataObject.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Corvel;
using namespace Corvel::Math;
namespace FL = Corvel::Math::FunctionsLibrary;
using Serialization::CMemDataObject;

namespace {

// A function that counts its live instances, to see who destroys what.
class CCountedFunction : public CConstantFunction {
public:
    // Shared by all tests in the file, so a test that counts sets it to 0 before it creates its
    // first instance.
    static inline int live = 0;
    explicit CCountedFunction(double value) : CConstantFunction(value) { ++live; }
    // Copies must count too: Clone goes through this constructor, and an uncounted copy would
    // still subtract one when destroyed.
    CCountedFunction(const CCountedFunction& other) : CConstantFunction(other) { ++live; }
    ~CCountedFunction() override { --live; }
    IFunction* Clone() const override { return new CCountedFunction(*this); }
};

// Returns a clone, so that an owning aggregate can delete it without touching the shared identity.
IFunction* Identity()
{
    return GetIdentityFunction()->Clone();
}

IFunction* Constant(double value)
{
    return new CConstantFunction(value);
}

TEST(Aggregates, OperationsFoldLeftAndSkipEmptyEntries)
{
    CFunctionsSum sum(3, 1);
    sum.SetFunction(0, Constant(1));
    sum.SetFunction(1, Identity());
    sum.SetFunction(2, Identity());
    // At 4 the entries give 1 + 4 + 4 = 9; a sum without entries gives 0.
    EXPECT_EQ(sum.Evaluate(4), 9.0);
    EXPECT_EQ(CFunctionsSum().Evaluate(4), 0.0);

    CFunctionsDifference difference(3, 1);
    difference.SetFunction(0, Constant(10));
    difference.SetFunction(1, Constant(3));
    difference.SetFunction(2, Constant(2));
    // Folding from the left gives (10 - 3) - 2 = 5, where grouping from the right would give 9.
    EXPECT_EQ(difference.Evaluate(0), 5.0);
    difference.SetFunction(0, nullptr);
    // With entry 0 cleared the fold starts at 0, not at the next entry: 0 - 3 - 2 = -5, while
    // starting at 3 would give 1.
    EXPECT_EQ(difference.Evaluate(0), -5.0);

    CFunctionsProduct product(2, 1);
    product.SetFunction(1, Constant(7));
    // Entry 0 was never set and counts as 0, so the product is 0 and not 7.
    EXPECT_EQ(product.Evaluate(0), 0.0);

    CFunctionsDivision division(3, 1);
    division.SetFunction(0, Constant(12));
    division.SetFunction(1, Constant(3));
    division.SetFunction(2, Constant(2));
    // (12 / 3) / 2 = 2, while 12 / (3 / 2) would be 8.
    EXPECT_EQ(division.Evaluate(0), 2.0);
}

TEST(Aggregates, CompositionAppliesEntryZeroFirst)
{
    // Builds a new x + 1 on each call, because both compositions below delete their own entries.
    auto plusOne = [] {
        auto* sum = new CFunctionsSum(2, 1);
        sum->SetFunction(0, Identity());
        sum->SetFunction(1, Constant(1));
        return sum;
    };
    CFunctionsComposition squareThenPlusOne(2, 1);
    squareThenPlusOne.SetFunction(0, TFunction<FL::Square>::GetInstance()->Clone());
    squareThenPlusOne.SetFunction(1, plusOne());
    // 3 * 3 + 1 = 10; the reverse order further down gives (3 + 1) squared = 16.
    EXPECT_EQ(squareThenPlusOne.Evaluate(3), 10.0);
    CFunctionsComposition plusOneThenSquare(2, 1);
    plusOneThenSquare.SetFunction(0, plusOne());
    plusOneThenSquare.SetFunction(1, TFunction<FL::Square>::GetInstance()->Clone());
    EXPECT_EQ(plusOneThenSquare.Evaluate(3), 16.0);
    // Four empty entries are all skipped, so the argument passes through unchanged.
    EXPECT_EQ(CFunctionsComposition(4, 1).Evaluate(2.5), 2.5);
}

TEST(Aggregates, SetFunctionAndSetCountManageOwnedEntries)
{
    CCountedFunction::live = 0;
    {
        CFunctionsSum sum(3, 1);
        for (int i = 0; i < 3; ++i)
            sum.SetFunction(i, new CCountedFunction(i));
        // The unique_ptr stays the owner: valid indices are 0 to 2, and if the sum took this
        // object it would be deleted twice.
        std::unique_ptr<IFunction> ignored(Constant(100));
        sum.SetFunction(3, ignored.get()); // beyond the count: not taken
        EXPECT_EQ(sum.GetCount(), 3);
        sum.SetFunction(0, new CCountedFunction(5));
        // The replaced entry is destroyed as the new one comes in: 3 + 1 - 1 = 3.
        EXPECT_EQ(CCountedFunction::live, 3);
        sum.SetCount(1);
        EXPECT_EQ(CCountedFunction::live, 1);
        sum.SetCount(3);
        EXPECT_EQ(sum.GetCount(), 3);
        // Growing brings back empty slots, not the entries dropped by SetCount(1), so only the 5
        // in entry 0 counts.
        EXPECT_EQ(sum.GetFunction(1), nullptr);
        EXPECT_EQ(sum.Evaluate(0), 5.0);
    }
    EXPECT_EQ(CCountedFunction::live, 0);

    CCountedFunction borrowed(1);
    {
        CFunctionsSum sum(1, 0);
        sum.SetFunction(0, &borrowed);
    }
    // The counter was 0 before the borrowed object was made, so 1 shows that the sum with mode 0
    // left it alone.
    EXPECT_EQ(CCountedFunction::live, 1);
}

TEST(Aggregates, CloneIsDeep)
{
    CFunctionsProduct product(2, 0);
    product.SetFunction(0, GetIdentityFunction());
    product.SetFunction(1, TFunction<FL::Square>::GetInstance());
    std::unique_ptr<IFunction> clone(product.Clone());
    auto* typed = dynamic_cast<CFunctionsProduct*>(clone.get());
    ASSERT_TRUE(typed);
    // The clone owns its entries although its source borrowed them, so they have to be copies. At
    // 2 they give 2 * 4 = 8.
    EXPECT_EQ(typed->GetOwnership(), 1);
    EXPECT_NE(typed->GetFunction(0), GetIdentityFunction());
    EXPECT_EQ(clone->Evaluate(2), 8.0);
    EXPECT_STREQ(clone->GetTypeID(), Guids::kFunctionsOperationProduct);
}

TEST(Aggregates, StoredEmptyEntryComesBackEmptyThroughTheRegistry)
{
    CFunctionsDifference source(3, 1);
    source.SetFunction(0, Constant(10));
    source.SetFunction(2, Identity());
    CMemDataObject stream;
    ASSERT_TRUE(source.SerializeTo(stream));
    std::unique_ptr<IFunction> created(
        static_cast<IFunction*>(Runtime::CreateObject(Guids::kFunctionsOperationDifference, Guids::kIFunction)));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->Evaluate(1), 0.0);
    ASSERT_TRUE(created->DeSerializeFrom(stream));
    auto* read = dynamic_cast<CFunctionsDifference*>(created.get());
    ASSERT_EQ(read->GetCount(), 3);
    EXPECT_EQ(read->GetFunction(1), nullptr);
    // The empty entry 1 keeps its place in the stream and is skipped on evaluation: 10 - 4 = 6.
    EXPECT_EQ(read->Evaluate(4), 6.0);
}

TEST(Aggregates, ReadingTwoItemsIntoThreeEntriesUpdatesInPlace)
{
    CFunctionsSum source(2, 1);
    source.SetFunction(0, Constant(1));
    source.SetFunction(1, Constant(2));
    CMemDataObject stream;
    ASSERT_TRUE(source.SerializeTo(stream));

    CCountedFunction::live = 0;
    CFunctionsSum target(3, 1);
    target.SetFunction(0, Constant(0));
    target.SetFunction(1, Constant(0));
    target.SetFunction(2, new CCountedFunction(9));
    // Both stored items have the type already held here, so reading must fill these same objects
    // instead of making new ones.
    IFunction* first = target.GetFunction(0);
    IFunction* second = target.GetFunction(1);
    EXPECT_TRUE(target.DeSerializeFrom(stream));
    EXPECT_EQ(target.GetCount(), 2);
    EXPECT_EQ(target.GetFunction(0), first);
    EXPECT_EQ(target.GetFunction(1), second);
    // The stream holds two items, so the third entry is destroyed and the sum becomes 1 + 2 = 3.
    EXPECT_EQ(CCountedFunction::live, 0);
    EXPECT_EQ(target.Evaluate(0), 3.0);
}

TEST(Aggregates, MissingListEmptiesAFullReadAndKeepsAnIncrementalOne)
{
    CFunctionsSum target(1, 1);
    target.SetFunction(0, Constant(4));
    CMemDataObject empty;
    empty.SetIncremental(true);
    // A failed read is reported even when it changes nothing.
    EXPECT_FALSE(target.DeSerializeFrom(empty));
    EXPECT_EQ(target.Evaluate(0), 4.0);
    empty.SetIncremental(false);
    EXPECT_FALSE(target.DeSerializeFrom(empty));
    EXPECT_EQ(target.GetCount(), 0);
    EXPECT_EQ(target.Evaluate(0), 0.0);
}

TEST(Aggregates, HostileCountIsRefused)
{
    CMemDataObject stream;
    // Writes a list that has a count but no items. The count has no initial value, so set it
    // before writing.
    struct CList : Serialization::ISerialize {
        int count;
        bool SerializeTo(Serialization::IWriteDataStream& s) const override { return s.WriteInt("itemCount", count); }
    };
    CList negative;
    negative.count = -5;
    ASSERT_TRUE(stream.WriteObject("functions", negative));
    CFunctionsSum target(1, 1);
    target.SetFunction(0, Constant(4));
    EXPECT_FALSE(target.DeSerializeFrom(stream));
    // A refused count also drops the entry the target held before.
    EXPECT_EQ(target.GetCount(), 0);

    CList huge;
    // Positive and small enough for an int, so a check of the sign alone would let it through.
    huge.count = 2000000000;
    ASSERT_TRUE(stream.WriteObject("functions", huge));
    EXPECT_FALSE(target.DeSerializeFrom(stream));
    EXPECT_EQ(target.GetCount(), 0);
}

} // namespace
