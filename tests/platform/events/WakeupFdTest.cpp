/*
 * Drives a wake-up descriptor from one thread, then across two: a single drain clears both earlier
 * signals, and a later signal makes it readable again.
 */
#include "platform/events/WakeupFd.h"

#include <gtest/gtest.h>

#include <thread>

using Corvel::Platform::CWakeupFd;

TEST(WakeupFd, ReadableFromSignalUntilDrained)
{
    CWakeupFd wake;
    ASSERT_GE(wake.GetFd(), 0);
    EXPECT_FALSE(wake.Wait(0));
    wake.Signal();
    wake.Signal();
    EXPECT_TRUE(wake.Wait(0));
    EXPECT_TRUE(wake.Wait(0)); // waiting does not drain
    wake.Drain();
    EXPECT_FALSE(wake.Wait(0));
    std::thread([&] { wake.Signal(); }).join();
    EXPECT_TRUE(wake.Wait(-1));
}
