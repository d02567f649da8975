// The heap-call counter behind every "allocates nothing" test: if it counted nothing, those tests
// would pass whatever the code did.

#include "support/HeapCalls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

using namespace TestSupport;

namespace {

// Where the allocations below escape to, so that the compiler cannot leave them out.
void* volatile g_sink = nullptr;

void AllocateOne()
{
    auto item = std::make_unique<int>(1);
    g_sink = item.get();
}

void AllocateArray()
{
    auto items = std::make_unique<int[]>(4);
    g_sink = items.get();
}

} // namespace

TEST(HeapCalls, CountsAllocationsAndFreesAsAsked)
{
    EXPECT_EQ(CountAllocationsIn(AllocateOne), 1);
    EXPECT_EQ(CountHeapCallsIn(EHeapCallsScope::kThisThread, true, AllocateArray), 2);
    EXPECT_EQ(CountAllocationsIn([] {}), 0);
}

TEST(HeapCalls, ScopeDecidesWhichThreadsCount)
{
    auto elsewhere = [] { std::thread(AllocateOne).join(); };
    // Starting the thread allocates on this thread too: only the other thread's own call is
    // told apart by the scope.
    const long thisThread = CountHeapCallsIn(EHeapCallsScope::kThisThread, false, elsewhere);
    const long allThreads = CountHeapCallsIn(EHeapCallsScope::kAllThreads, false, elsewhere);
    EXPECT_GE(allThreads, thisThread + 1);
}

TEST(HeapCalls, CountsMallocWhereTheProgramSeesIt)
{
    if (!CanCountMalloc())
        GTEST_SKIP() << "this build cannot see malloc's calls";
    void* volatile memory = nullptr;
    EXPECT_EQ(CountAllHeapCallsIn([&memory] { memory = std::malloc(24); }), 1);
    EXPECT_EQ(CountAllHeapCallsIn([&memory] { std::free(memory); }), 1);
    // new and delete once each, not once more for the malloc and free beneath them.
    EXPECT_EQ(CountAllHeapCallsIn([] { AllocateOne(); }), 2);
    // Without asking, only new and delete count, as ever.
    EXPECT_EQ(CountHeapCallsIn(EHeapCallsScope::kThisThread, true, [] { std::free(std::malloc(8)); }), 0);
}
