/*
 * Checks a growable array by watching its elements and its memory from outside. A tracked element
 * type counts how many instances live and how often one is misused, and an allocator records the
 * blocks it hands out. The tests append, resize, copy and assign, then compare these counts with
 * the array's size and capacity. The counters are static and shared, so the fixture zeroes them
 * before a test and checks them after it.
 */
#include "core/containers/Array.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using Corvel::Core::Array;
using Corvel::Core::IArrayAllocator;

namespace {

// Counts live instances and catches a construction over a live object or a double destruction.
struct CTrackedElement {
    static inline int live = 0;
    static inline int faults = 0;

    CTrackedElement() : CTrackedElement(std::string()) {}
    // Constructors only add to the count, so building over a live object shows up as a count that
    // never returns to 0.
    CTrackedElement(std::string text) : value(std::move(text)), alive(kAlive) { ++live; }
    CTrackedElement(const CTrackedElement& other) : value(other.value), alive(kAlive) { ++live; }
    CTrackedElement& operator=(const CTrackedElement& other)
    {
        // Assignment needs two constructed objects and leaves the live count alone; a slot that
        // was never constructed should lack the mark.
        if (alive != kAlive || other.alive != kAlive)
            ++faults;
        value = other.value;
        return *this;
    }
    ~CTrackedElement()
    {
        if (alive != kAlive)
            ++faults;
        // Clearing the mark is what lets a second destruction be noticed.
        alive = 0;
        --live;
    }

    static constexpr unsigned kAlive = 0xA11FEu;
    std::string value;
    unsigned alive;
};

class ArrayTest : public ::testing::Test {
protected:
    void SetUp() override { CTrackedElement::live = CTrackedElement::faults = 0; }
    // Runs after the test body, when its local arrays are already destroyed, so any element still
    // counted has leaked.
    void TearDown() override
    {
        EXPECT_EQ(CTrackedElement::live, 0);
        EXPECT_EQ(CTrackedElement::faults, 0);
    }
};

class CCountingAllocator : public IArrayAllocator {
public:
    // The references must outlive the array, whose destruction also deletes this allocator and
    // sets the flag.
    CCountingAllocator(std::map<void*, std::size_t>& blocks, int& mismatches, bool& deleted)
        : m_blocks(blocks), m_mismatches(mismatches), m_deleted(deleted)
    {
    }
    ~CCountingAllocator() override { m_deleted = true; }

    void* Allocate(std::size_t bytes) override
    {
        void* block = ::operator new(bytes);
        m_blocks[block] = bytes;
        return block;
    }
    void Free(void* block, std::size_t bytes) override
    {
        auto found = m_blocks.find(block);
        // A wrong size leaves the entry in the map, so the block is reported twice: as a mismatch
        // and as a leftover. The memory is released either way.
        if (found == m_blocks.end() || found->second != bytes)
            ++m_mismatches;
        else
            m_blocks.erase(found);
        ::operator delete(block);
    }

private:
    std::map<void*, std::size_t>& m_blocks;
    int& m_mismatches;
    bool& m_deleted;
};

} // namespace

TEST_F(ArrayTest, AppendingPastTheCapacityKeepsEarlierElements)
{
    Array<CTrackedElement> strings;
    strings.SetCapacity(20);
    EXPECT_EQ(strings.GetCapacity(), 20);
    EXPECT_EQ(CTrackedElement::live, 0); // size mode: no element before it is added
    for (int i = 0; i < 21; ++i)
        strings.Append(CTrackedElement("s" + std::to_string(i)));
    // The 21st element finds 20 slots full, and the capacity doubles.
    EXPECT_EQ(strings.GetCapacity(), 40);
    EXPECT_EQ(strings.GetSize(), 21);
    EXPECT_EQ(CTrackedElement::live, 21);
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(strings[i].value, "s" + std::to_string(i));
}

TEST_F(ArrayTest, AppendingAnElementOfItself)
{
    Array<CTrackedElement> strings;
    strings.Append(CTrackedElement("first"));
    for (int i = 0; i < 6; ++i)
        strings.Append(strings[0]); // the source lives in the block being replaced
    EXPECT_EQ(strings.GetSize(), 7);
    EXPECT_EQ(strings[6].value, "first");
}

TEST_F(ArrayTest, SizeModeResizeConstructsAndDestroys)
{
    Array<CTrackedElement> items;
    items.Resize(3, CTrackedElement("x"));
    EXPECT_EQ(CTrackedElement::live, 3);
    items.Resize(1, CTrackedElement("y"));
    EXPECT_EQ(CTrackedElement::live, 1);
    EXPECT_EQ(items.GetCapacity(), 3);
    // Only the added slot takes the fill value: item 0 keeps "x" and item 1 becomes "z".
    items.Resize(2, CTrackedElement("z"));
    EXPECT_EQ(CTrackedElement::live, 2);
    EXPECT_EQ(items[0].value, "x");
    EXPECT_EQ(items[1].value, "z");
    // The result equals the element count before the call, not the capacity of 3.
    EXPECT_EQ(items.SetCapacity(0), 2);
    EXPECT_EQ(items.GetItems(), nullptr);
    EXPECT_EQ(items.GetSize(), 0);
    EXPECT_EQ(CTrackedElement::live, 0);
}

TEST_F(ArrayTest, AllConstructedModeKeepsEverySlotAlive)
{
    {
        // With false, the live count follows the capacity instead of the size.
        Array<CTrackedElement> items(false);
        items.Resize(4, CTrackedElement("a"));
        EXPECT_EQ(CTrackedElement::live, 4);
        items.Resize(2, CTrackedElement("b")); // shrinking destroys nothing
        EXPECT_EQ(CTrackedElement::live, 4);
        items.Append(CTrackedElement("c")); // within the capacity: an assignment
        EXPECT_EQ(CTrackedElement::live, 4);
        items.Append(CTrackedElement("d"));
        // The size goes from 4 to 5 here, so three of the eight live elements are spares.
        items.Append(CTrackedElement("e")); // grows to 8: new slots are constructed once
        EXPECT_EQ(items.GetCapacity(), 8);
        EXPECT_EQ(CTrackedElement::live, 8);
        EXPECT_EQ(items[0].value, "a");
        EXPECT_EQ(items[2].value, "c");
        EXPECT_EQ(items[4].value, "e");
        Array<CTrackedElement> copy(items);
        EXPECT_EQ(copy.GetSize(), 5);
        EXPECT_EQ(copy[4].value, "e");
    }
    EXPECT_EQ(CTrackedElement::live, 0);
}

TEST_F(ArrayTest, CountConstructionCopiesAndAssignment)
{
    const CTrackedElement source[] = {CTrackedElement("p"), CTrackedElement("q")};
    Array<CTrackedElement> fromSource(2, source);
    EXPECT_EQ(fromSource.GetSize(), 2);
    EXPECT_EQ(fromSource[1].value, "q");
    Array<CTrackedElement> other;
    other.Append(CTrackedElement("old"));
    other = fromSource;
    EXPECT_EQ(other.GetSize(), 2);
    EXPECT_EQ(other[0].value, "p");
    // Self-assignment must not destroy the elements before they are read.
    other = other;
    EXPECT_EQ(other[0].value, "p");

    Array<int> zeros(4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(zeros[i], 0);
    zeros[0] = 9;
    zeros.Resize(1);
    zeros.Resize(3);
    EXPECT_EQ(zeros[0], 9);
    EXPECT_EQ(zeros[1], 0);
    EXPECT_EQ(zeros[2], 0);
}

TEST_F(ArrayTest, AllocatorObjectFreesWhatItAllocated)
{
    std::map<void*, std::size_t> blocks;
    int mismatches = 0;
    bool deleted = false;
    {
        Array<CTrackedElement> items(true, new CCountingAllocator(blocks, mismatches, deleted));
        for (int i = 0; i < 9; ++i)
            items.Append(CTrackedElement(std::to_string(i)));
        // One remaining block means growth gave back the earlier ones.
        EXPECT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks.begin()->second, sizeof(CTrackedElement) * static_cast<std::size_t>(items.GetCapacity()));
        // A capacity below the size cuts the nine elements to the first three, "0" to "2".
        items.SetCapacity(3);
        EXPECT_EQ(items.GetSize(), 3);
        EXPECT_EQ(items[2].value, "2");
    }
    EXPECT_TRUE(blocks.empty());
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(deleted);
}
