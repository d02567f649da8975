// A source on the process's default GLib main context, as a host's user interface iterates it:
// woken from any thread, its function runs on whichever thread iterates the context, once per
// batch of wakes, and never once the source went.

#include "platform/events/DefaultMainContext.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using Corvel::Platform::CDefaultMainContextWaker;

namespace {
// One round of a host's loop: whatever is ready runs, nothing waits.
void Iterate()
{
    for (int round = 0; round < 100 && g_main_context_iteration(nullptr, FALSE); ++round) {
    }
}
} // namespace

TEST(DefaultMainContextWaker, RunsOnTheThreadThatIteratesOncePerBatchOfWakes)
{
    std::vector<std::thread::id> runs;
    auto waker = std::make_unique<CDefaultMainContextWaker>([&] { runs.push_back(std::this_thread::get_id()); });
    // Not attached yet: wakes reach nothing.
    waker->Wake();
    EXPECT_FALSE(waker->IsWoken());
    Iterate();
    EXPECT_TRUE(runs.empty()) << "ran unattached";

    ASSERT_TRUE(waker->Attach());
    ASSERT_TRUE(waker->Attach()) << "a second attach only answers";
    Iterate();
    EXPECT_TRUE(runs.empty()) << "ran unwoken";

    std::thread([&] {
        waker->Wake();
        waker->Wake();
    }).join();
    EXPECT_TRUE(waker->IsWoken());
    Iterate();
    EXPECT_EQ(runs, std::vector<std::thread::id>{std::this_thread::get_id()});
    EXPECT_FALSE(waker->IsWoken());
    Iterate();
    EXPECT_EQ(runs.size(), 1u) << "ran twice for one batch";

    // The thread that iterates is the one it runs on, whichever that is.
    waker->Wake();
    std::thread::id other;
    std::thread([&] {
        other = std::this_thread::get_id();
        Iterate();
    }).join();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs.back(), other);

    // Woken, then gone: it never runs.
    waker->Wake();
    waker.reset();
    Iterate();
    EXPECT_EQ(runs.size(), 2u);
}

// The function may let go of its own source while it runs, as a host may let go of a plug-in from
// a call the plug-in made.
TEST(DefaultMainContextWaker, TheFunctionMayDestroyItsSource)
{
    int runs = 0;
    std::unique_ptr<CDefaultMainContextWaker> waker;
    waker = std::make_unique<CDefaultMainContextWaker>([&] {
        ++runs;
        waker.reset();
    });
    ASSERT_TRUE(waker->Attach());
    waker->Wake();
    Iterate();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(waker, nullptr);
    Iterate();
    EXPECT_EQ(runs, 1);
}
