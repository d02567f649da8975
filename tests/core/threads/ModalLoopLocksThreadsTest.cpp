// A lock named for modal loops is free for other threads while the holder waits in one, and held
// again around it; holds taken outside the named one, and holds taken inside a loop by an inner
// scope, follow their own scopes.

#include "core/threads/ModalLoopLocks.h"
#include "support/LockProbe.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace Corvel;
using CorvelTest::IsFreeForOtherThreads;

TEST(ModalLoopLocksThreads, ANamedHoldIsReleasedForTheLoopOnlyAndNestedScopesKeepTheirOwn)
{
    System::CCriticalSection outer;
    System::CCriticalSection inner;
    {
        System::CScopedLock holdOuter(outer);
        const System::CLockReleasedInModalLoops named(outer);
        EXPECT_FALSE(IsFreeForOtherThreads(outer)) << "named, but no loop runs yet";
        {
            const System::CModalLoopScope loop;
            EXPECT_TRUE(IsFreeForOtherThreads(outer));
            // Code run from inside the loop takes another lock and opens a loop of its own.
            System::CScopedLock holdInner(inner);
            const System::CLockReleasedInModalLoops namedInner(inner);
            {
                const System::CModalLoopScope nested;
                EXPECT_TRUE(IsFreeForOtherThreads(inner));
                EXPECT_TRUE(IsFreeForOtherThreads(outer));
            }
            EXPECT_FALSE(IsFreeForOtherThreads(inner));
            EXPECT_TRUE(IsFreeForOtherThreads(outer)) << "the outer loop still waits";
        }
        EXPECT_FALSE(IsFreeForOtherThreads(outer));
        EXPECT_TRUE(IsFreeForOtherThreads(inner)) << "its scope ended inside the loop";
    }
    EXPECT_TRUE(IsFreeForOtherThreads(outer));
    EXPECT_TRUE(IsFreeForOtherThreads(inner));
}

TEST(ModalLoopLocksThreads, HoldsTakenOutsideTheNamedOneStayAndUnnamedLocksAreUntouched)
{
    System::CCriticalSection lock;
    System::CCriticalSection unnamed;
    System::CScopedLock callersHold(lock);
    System::CScopedLock unnamedHold(unnamed);
    {
        System::CScopedLock ownHold(lock);
        const System::CLockReleasedInModalLoops named(lock);
        const System::CModalLoopScope loop;
        EXPECT_FALSE(IsFreeForOtherThreads(lock)) << "the caller's own hold is not the scope's to give away";
        EXPECT_FALSE(IsFreeForOtherThreads(unnamed));
    }
    // Without a named hold a loop changes nothing.
    const System::CModalLoopScope loop;
    EXPECT_FALSE(IsFreeForOtherThreads(lock));
}

} // namespace
