/*
 * Checks how growable arrays pick their capacity, what happens to the elements when storage is
 * replaced, and whether copies are independent. The growth rules are asked directly, with a wanted
 * count and a current capacity, and are also seen at work through Resize, whose second argument
 * permits giving storage back. String elements make lost or shared contents visible and let a copy
 * run out of memory. The last test reads one collection both as concrete squares and through an
 * interface.
 */
#include "core/containers/DynamicVector.h"
#include "support/HeapCalls.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

using namespace Corvel::Core;
using Corvel::Containers::IConstVector;
using Corvel::Containers::IVector;
using Corvel::CoreUtilities::TDynamicCollection;

TEST(DynamicVector, ExponentialGrowthOneElementAtATime)
{
    TDynamicVector<char, CExpGrowthStrategy, TMemoryCopier> v;
    for (int size = 1; size <= 32; ++size) {
        v.Resize(size);
        // The steps fit growth by half, rounded up to a multiple of four: 4 gives 6 and so 8, 8
        // gives 12, 12 gives 18 and so 20, and 20 gives 30 and so 32.
        const int expected = size <= 4 ? 4 : size <= 8 ? 8 : size <= 12 ? 12 : size <= 20 ? 20 : 32;
        EXPECT_EQ(v.GetCapacity(), expected) << "size " << size;
    }
}

TEST(DynamicVector, ExponentialCandidates)
{
    struct Case {
        int n, c, candidate;
    };
    // A row holds the wanted count, the current capacity and the result. 101 in 4 is far beyond
    // half more, so the count itself is rounded up to 104. For 7 in 12, the count is below two
    // thirds of the capacity, 8, so the result falls to 7 rounded up, which is 8.
    const Case cases[] = {
        {1, 0, 4}, {5, 4, 8},  {13, 12, 20}, {100, 4, 100}, {101, 4, 104}, // growth
        {8, 12, 12}, {1, 12, 4}, {0, 12, 0}, {7, 12, 8},                    // n below c
        {1, 3, 4},                                                           // odd capacity
    };
    for (const Case& c : cases)
        EXPECT_EQ(CExpGrowthStrategy::ComputeCapacity(c.n, c.c), c.candidate) << c.n << " in " << c.c;
}

TEST(DynamicVector, ShrinkOnlyWhenAllowed)
{
    TDynamicVector<char, CExpGrowthStrategy, TMemoryCopier> v;
    v.Resize(12);
    ASSERT_EQ(v.GetCapacity(), 12);
    v.Resize(1, false);
    EXPECT_EQ(v.GetCapacity(), 12);
    EXPECT_EQ(v.GetSize(), 1);
    v.Resize(8, true); // 8 is not below 12 * 2 / 3
    EXPECT_EQ(v.GetCapacity(), 12);
    // 1 is below 8, two thirds of 12, so the capacity drops to 4. A size of 0 then releases the
    // storage altogether.
    v.Resize(1, true);
    EXPECT_EQ(v.GetCapacity(), 4);
    v.Resize(0, true);
    EXPECT_EQ(v.GetCapacity(), 0);
    EXPECT_EQ(v.GetData(), nullptr);
}

TEST(DynamicVector, StepGrowth)
{
    const CStepGrowthStrategy one;
    EXPECT_EQ(one.ComputeCapacity(1, 0), 1);
    EXPECT_EQ(one.ComputeCapacity(5, 4), 5);
    EXPECT_EQ(one.ComputeCapacity(2, 4), 2); // below c - step: exactly n
    EXPECT_EQ(one.ComputeCapacity(3, 4), 4);
    // With a step of 8, 5 in 4 gives 4 + 8 = 12, while 30 lies past that and gives exactly 30. 1
    // in 4 keeps 4, as 1 is not below 4 - 8.
    const CStepGrowthStrategy eight(8);
    EXPECT_EQ(eight.ComputeCapacity(5, 4), 12);
    EXPECT_EQ(eight.ComputeCapacity(30, 4), 30);
    EXPECT_EQ(eight.ComputeCapacity(1, 4), 4);
}

TEST(DynamicVector, KeepsElementsAcrossReallocation)
{
    TDynamicVector<std::string> kept;
    TNCDynamicVector<std::string> notKept;
    for (int i = 0; i < 10; ++i) {
        kept.Resize(i + 1);
        kept[i] = std::to_string(i);
        notKept.Resize(i + 1);
        notKept[i] = std::to_string(i);
    }
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(kept[i], std::to_string(i));
    // Each growth gave the plain vector fresh default-constructed storage.
    EXPECT_EQ(notKept[0], "");
    EXPECT_EQ(notKept[9], "9");

    kept.Resize(3, true); // shrinking copies the leading elements
    EXPECT_EQ(kept.GetCapacity(), 3);
    EXPECT_EQ(kept[2], "2");
}

// A growth that finds no memory, for its storage or for a copied element, leaves the vector as it
// was: never a size past its storage.
TEST(DynamicVector, AFailedGrowthLeavesTheVectorAsItWas)
{
    for (long failing : {0L, 1L, 2L}) {
        TDynamicVector<std::string> v;
        v.Resize(2);
        v[0] = std::string(40, 'a'); // past the strings' inline room: copying it allocates
        v[1] = std::string(40, 'b');
        const int capacity = v.GetCapacity();
        // Armed once the strings are in place, so that the growth itself is hit. It allocates once
        // for the storage and once for each of the two long strings, and 0, 1 and 2 pick a
        // different one of the three.
        TestSupport::FailOneNewOnThisThread(failing);
        EXPECT_THROW(v.Resize(capacity + 1), std::bad_alloc) << failing;
        // Disarmed before the checks, which build long strings and so allocate themselves.
        TestSupport::FailOneNewOnThisThread(-1);
        EXPECT_EQ(v.GetCount(), 2) << failing;
        EXPECT_EQ(v.GetCapacity(), capacity) << failing;
        EXPECT_EQ(v[1], std::string(40, 'b')) << failing;
        v.Resize(capacity + 1);
        EXPECT_EQ(v[0], std::string(40, 'a')) << failing;
    }
}

TEST(DynamicVector, CountConstructionAndCopies)
{
    TDynamicVector<std::string> v(3);
    EXPECT_EQ(v.GetCount(), 3);
    v[1] = "one";
    TDynamicVector<std::string> copy(v);
    EXPECT_EQ(copy.GetCount(), 3);
    EXPECT_EQ(copy[1], "one");
    copy[1] = "changed";
    EXPECT_EQ(v[1], "one");
    v = copy;
    EXPECT_EQ(v[1], "changed");
    v = v;
    EXPECT_EQ(v[1], "changed");
    TDynamicVector<std::string> none(0);
    EXPECT_EQ(none.GetData(), nullptr);
}

TEST(DynamicVector, AnIntVectorMadeFromACountOfZeroIsEmpty)
{
    TDynamicVector<int, CStepGrowthStrategy> none(0);
    EXPECT_EQ(none.GetCount(), 0);
    EXPECT_EQ(none.GetCapacity(), 0);
    EXPECT_EQ(none.GetData(), nullptr);
    // It grows as a default-made one does.
    none.Resize(1);
    EXPECT_EQ(none.GetCount(), 1);
    EXPECT_EQ(none.GetCapacity(), 1);
}

namespace {

class IShape {
public:
    virtual int Area() const = 0;
    virtual void Scale(int factor) = 0;
    virtual ~IShape() = default;
};

class CSquare : public IShape {
public:
    int Area() const override { return m_side * m_side; }
    void Scale(int factor) override { m_side *= factor; }
    int m_side = 1;
};

} // namespace

TEST(DynamicVector, CollectionExposesItemsThroughTheirInterface)
{
    TDynamicCollection<CSquare, IShape> squares(2);
    squares[1].m_side = 3;
    IVector<IShape>& vector = squares;
    EXPECT_EQ(vector.GetCount(), 2);
    // The item is the stored square itself, not a copy: its side goes from 3 to 6, which gives the
    // area of 36 seen before and after the resize.
    vector.GetItem(1)->Scale(2);
    const IConstVector<IShape>& constVector = squares;
    EXPECT_EQ(constVector.GetItem(0)->Area(), 1);
    EXPECT_EQ(constVector.GetItem(1)->Area(), 36);

    squares.Resize(5);
    EXPECT_EQ(vector.GetCount(), 5);
    EXPECT_EQ(constVector.GetItem(1)->Area(), 36);
    EXPECT_EQ(constVector.GetItem(4)->Area(), 1);

    TDynamicCollection<CSquare, IShape> copy(squares);
    copy[1].m_side = 1;
    EXPECT_EQ(squares[1].m_side, 6);
    copy = squares;
    EXPECT_EQ(copy[1].m_side, 6);
}
