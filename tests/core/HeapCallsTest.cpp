// The heap-call counter behind every "allocates nothing" test: if it counted nothing, those tests
// would pass whatever the code did.

#include "support/HeapCalls.h"

#include <gtest/gtest.h>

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
