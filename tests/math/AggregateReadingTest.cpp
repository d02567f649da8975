/*
 * Checks how CFunctionsSum reads itself back from a CMemDataObject, both as a full read, which
 * replaces what the target held, and as an incremental one, which merges into it. A source sum or
 * a hand-written list is serialized into the object, a target that may already hold functions
 * reads it, and the result is judged by count, entries and Evaluate. A global counter of live
 * CTrackedConstant objects shows whether entries were destroyed, so tests that use it reset it
 * first.
 */
#include "math/Aggregates.h"
#include "math/Constants.h"
#include "serialization/MemDataObject.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Corvel;
using namespace Corvel::Math;
using Serialization::CMemDataObject;

namespace {

int g_liveReadingFunctions = 0;

class CTrackedConstant : public CConstantFunction {
public:
    explicit CTrackedConstant(double value) : CConstantFunction(value) { ++g_liveReadingFunctions; }
    // Copies must count too, since the destructor decrements for them as well; otherwise a clone's
    // death would push the count below the truth.
    CTrackedConstant(const CTrackedConstant& other) : CConstantFunction(other) { ++g_liveReadingFunctions; }
    ~CTrackedConstant() override { --g_liveReadingFunctions; }
    IFunction* Clone() const override { return new CTrackedConstant(*this); }
};

// Stored (f, null) read over an owning (g, h): the full read empties entry 1, the incremental
// one keeps it.
TEST(AggregateReading, NullItemEmptiesTheEntryOfAFullReadOnly)
{
    CFunctionsSum source(2, 1);
    source.SetFunction(0, new CConstantFunction(1));
    CMemDataObject stored;
    ASSERT_TRUE(source.SerializeTo(stored));

    for (const bool incremental : {false, true}) {
        SCOPED_TRACE(incremental);
        g_liveReadingFunctions = 0;
        {
            CFunctionsSum target(2, 1);
            target.SetFunction(0, new CConstantFunction(5));
            target.SetFunction(1, new CTrackedConstant(7));
            stored.SetIncremental(incremental);
            EXPECT_TRUE(target.DeSerializeFrom(stored));
            ASSERT_EQ(target.GetCount(), 2);
            EXPECT_EQ(target.GetFunction(1) == nullptr, !incremental);
            // Entry 0 becomes 1 either way. Incremental keeps the 7, so 1 + 7 = 8; after a full
            // read the null entry adds nothing and the sum is 1.
            EXPECT_EQ(target.Evaluate(0), incremental ? 8.0 : 1.0);
            EXPECT_EQ(g_liveReadingFunctions, incremental ? 1 : 0);
        }
        // The target is gone here, so a kept constant must have been freed by its owner exactly
        // once.
        EXPECT_EQ(g_liveReadingFunctions, 0);
    }
}

// A borrowed entry is never destroyed by a read that drops it.
TEST(AggregateReading, FullReadNeverDestroysBorrowedEntries)
{
    CFunctionsSum source(1, 1);
    CMemDataObject stored;
    ASSERT_TRUE(source.SerializeTo(stored));
    g_liveReadingFunctions = 0;
    // Lives on the stack and is declared before the target, so it outlives it; deleting it would
    // be undefined behaviour.
    CTrackedConstant borrowed(3);
    CFunctionsSum target(1, 0);
    target.SetFunction(0, &borrowed);
    EXPECT_TRUE(target.DeSerializeFrom(stored));
    EXPECT_EQ(target.GetFunction(0), nullptr);
    // The flag comes from the stored source, though the target began with 0. The old entry must be
    // dropped under the old flag.
    EXPECT_EQ(target.GetOwnership(), 1);
    EXPECT_EQ(g_liveReadingFunctions, 1);
}

// A broken item fails both kinds of read; the incremental one leaves the list as it was.
TEST(AggregateReading, FailedIncrementalReadReturnsFalseAndKeepsTheList)
{
    struct CBadList : Serialization::ISerialize {
        // Announces a non-null item but writes only its type, with no function data after it.
        struct CBadItem : Serialization::ISerialize {
            bool SerializeTo(Serialization::IWriteDataStream& s) const override
            {
                return s.WriteBool("isNull", false) && s.WriteString("type", "{00000000-0000-0000-0000-000000000000}");
            }
        };
        bool SerializeTo(Serialization::IWriteDataStream& s) const override
        {
            return s.WriteInt("itemCount", 1) && s.WriteObject("item0", CBadItem());
        }
    };
    CMemDataObject stored;
    ASSERT_TRUE(stored.WriteObject("functions", CBadList()));
    for (const bool incremental : {true, false}) {
        SCOPED_TRACE(incremental);
        CFunctionsSum target(1, 1);
        target.SetFunction(0, new CConstantFunction(4));
        stored.SetIncremental(incremental);
        EXPECT_FALSE(target.DeSerializeFrom(stored));
        // The failed full read has already given up the old list, leaving no entries and a sum of
        // 0.
        EXPECT_EQ(target.GetCount(), incremental ? 1 : 0);
        EXPECT_EQ(target.Evaluate(0), incremental ? 4.0 : 0.0);
    }
}

// Sums nested in sums: a chain within the bound reads back, one beyond it is refused.
TEST(AggregateReading, NestingIsBounded)
{
    // Builds depth sums, each owning the next, with the constant 2 in the innermost: depth 3 runs
    // the loop twice. Freeing the root frees the chain.
    const auto nested = [](int depth) {
        auto* root = new CFunctionsSum(1, 1);
        CFunctionsSum* inner = root;
        for (int i = 1; i < depth; ++i) {
            auto* next = new CFunctionsSum(1, 1);
            inner->SetFunction(0, next);
            inner = next;
        }
        inner->SetFunction(0, new CConstantFunction(2));
        return std::unique_ptr<CFunctionsSum>(root);
    };
    for (const int depth : {CFunctionsSum::kMaxAggregateNesting, CFunctionsSum::kMaxAggregateNesting + 1}) {
        SCOPED_TRACE(depth);
        CMemDataObject stored;
        // Writing succeeds even one level beyond the bound; only reading enforces it.
        ASSERT_TRUE(nested(depth)->SerializeTo(stored));
        CFunctionsSum target;
        EXPECT_EQ(target.DeSerializeFrom(stored), depth <= CFunctionsSum::kMaxAggregateNesting);
        EXPECT_EQ(target.Evaluate(0), depth <= CFunctionsSum::kMaxAggregateNesting ? 2.0 : 0.0);
    }
}

} // namespace
