/*
 * Checks that successive counter readings never go back, at a billion ticks a second, and that the
 * recursive lock admits its owner again but not a second thread.
 */
#include "platform/threads/Clock.h"
#include "platform/threads/RecursiveLock.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Corvel::Platform;

TEST(Clock, CounterIsMonotonic)
{
    std::int64_t previous = GetPerformanceCounter();
    for (int i = 0; i < 1000; ++i) {
        const std::int64_t now = GetPerformanceCounter();
        ASSERT_GE(now, previous);
        previous = now;
    }
    EXPECT_EQ(GetPerformanceFrequency(), 1000000000LL);
}

TEST(RecursiveLockThreads, ReentersOnOwnerAndExcludesOthers)
{
    CRecursiveLock lock;
    lock.Lock();
    EXPECT_TRUE(lock.TryLock());
    bool otherGotIt = true;
    std::thread other([&] { otherGotIt = lock.TryLock(); if (otherGotIt) lock.Unlock(); });
    other.join();
    EXPECT_FALSE(otherGotIt);
    // One Unlock for Lock and one for the owner's successful TryLock.
    lock.Unlock();
    lock.Unlock();
}
