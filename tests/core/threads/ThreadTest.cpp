/*
 * Runs the thread classes, the priority scale and both kinds of event against real threads. A
 * shared probe carries data both ways: the test fills it in before the start, the thread records
 * what it saw, signals and then blocks until the test lets it go. That handshake replaces guesses
 * about timing, so waits of -1 stand where something must happen and short time-outs where nothing
 * may. Objects a thread uses are declared before it, so that they outlive the join in its
 * destructor.
 */
#include "core/threads/Thread.h"
#include "core/ThreadTestSupport.h"
#include "platform/threads/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Corvel::System;
using CorvelTest::CDestroyCountingCommand;
using CorvelTest::CFunctionCommand;

namespace {

// What a test and its thread share. The fields that the thread writes are atomic; thread and
// result are plain, so a test that changes them does so before Start.
struct CThreadProbe {
    std::atomic<std::uint32_t> seenId { 0 };
    std::atomic<bool> wasCurrent { false };
    std::atomic<int> nice { 0 };
    CThread* thread = nullptr;
    CEvent started { false };
    CEvent release { false };
    bool result = true;
};

// Sets started after the fields are stored, so a test that has waited for it can read them while
// the thread is held. Until release is set the function does not return, and a join would block.
bool ProbeFunction(void* data)
{
    auto* probe = static_cast<CThreadProbe*>(data);
    probe->seenId = CThread::GetCurrentThreadId();
    probe->wasCurrent = probe->thread && probe->thread->IsCurrentThread();
    probe->nice = Corvel::Platform::GetThreadNice(CThread::GetCurrentThreadId());
    probe->started.Set();
    probe->release.Wait(-1);
    return probe->result;
}

} // namespace

TEST(ThreadThreads, RunsFunctionAndReportsItsResultAsExitCode)
{
    for (bool result : { true, false }) {
        CThreadProbe probe;
        probe.result = result;
        // Released in advance: the function passes straight through, and Wait(-1) below can
        // return.
        probe.release.Set();
        CThread thread(&ProbeFunction, &probe, false);
        // The thread was created without being started, which leaves time to store its address
        // before the function reads it.
        probe.thread = &thread;
        EXPECT_FALSE(thread.IsCurrentThread());
        EXPECT_EQ(thread.GetThreadId(), 0u);
        ASSERT_TRUE(thread.Start(-1.0f));
        EXPECT_EQ(thread.Wait(-1), 0);
        EXPECT_EQ(thread.GetExitCode(), result ? 1 : 0);
        EXPECT_EQ(probe.seenId.load(), thread.GetThreadId());
        EXPECT_NE(thread.GetThreadId(), CThread::GetCurrentThreadId());
        EXPECT_TRUE(probe.wasCurrent);
        EXPECT_FALSE(thread.IsCurrentThread());
    }
}

TEST(ThreadThreads, WaitTimesOutWhileTheThreadRuns)
{
    CThreadProbe probe;
    CThread thread(&ProbeFunction, &probe, true);
    // Makes sure the function is running, so that the time-outs below are measured against a busy
    // thread.
    ASSERT_TRUE(probe.started.Wait(-1));
    EXPECT_EQ(thread.Wait(0), Corvel::Platform::kWaitTimeout);
    EXPECT_EQ(thread.Wait(5), Corvel::Platform::kWaitTimeout);
    EXPECT_FALSE(thread.Terminate()); // not available here: the thread keeps running
    probe.release.Set();
    CThread::WaitForThread(thread.GetThreadId());
    EXPECT_EQ(thread.Wait(0), 0);
    // Waiting for oneself returns at once.
    CThread::WaitForThread(CThread::GetCurrentThreadId());
}

TEST(ThreadThreads, StartAgainRunsTheFunctionAgain)
{
    std::atomic<int> runs { 0 };
    // The lambda captures nothing and so converts to a plain function pointer; the counter travels
    // through the data argument.
    CThread thread([](void* data) { static_cast<std::atomic<int>*>(data)->fetch_add(1); return true; }, &runs, false);
    ASSERT_TRUE(thread.Start(-1.0f));
    thread.Wait(-1);
    ASSERT_TRUE(thread.Start(-1.0f));
    thread.Wait(-1);
    EXPECT_EQ(runs.load(), 2);
}

TEST(ThreadThreads, DestructorJoinsARunningThread)
{
    std::atomic<bool> finished { false };
    CEvent entered(false);
    struct CData {
        std::atomic<bool>* finished;
        CEvent* entered;
    } data { &finished, &entered };
    {
        CThread thread(
            [](void* p) {
                auto* d = static_cast<CData*>(p);
                d->entered->Set();
                CEvent never(false);
                // Nobody sets this event, so the wait is a 30 ms pause. The owner's block ends
                // meanwhile, and finished can be true afterwards only if the destructor waited.
                never.Wait(30); // still busy when the owner goes
                d->finished->store(true);
                return true;
            },
            &data, true);
        entered.Wait(-1);
    }
    EXPECT_TRUE(finished.load());
}

TEST(ThreadPriority, MapsTheScaleOntoSevenLevels)
{
    // A step lies between 0.1666 and 0.17, near one sixth, and -15 needs the full 1.0, as 0.999
    // still gives -10. Values beyond either end take that end's level, and NaN takes the lowest.
    struct {
        float priority;
        int nice;
    } const cases[] = {
        { 0.0f, 19 }, { 0.1666f, 19 }, { 0.17f, 10 }, { 0.34f, 5 }, { 0.5f, 0 }, { 0.7f, -5 },
        { 0.999f, -10 }, { 1.0f, -15 }, { 3.0f, -15 }, { -0.5f, 19 }, { std::nanf(""), 19 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Corvel::Platform::ThreadPriorityToNice(c.priority), c.nice) << c.priority;
}

TEST(ThreadThreads, PrioritiesAreBestEffort)
{
    const int creatorNice = Corvel::Platform::GetThreadNice(CThread::GetCurrentThreadId());

    CThreadProbe unchanged;
    unchanged.release.Set();
    CThread first(&ProbeFunction, &unchanged, false);
    // A negative priority at the start means the creator's level is kept.
    ASSERT_TRUE(first.Start(-1.0f));
    first.Wait(-1);
    EXPECT_EQ(unchanged.nice.load(), creatorNice);

    // Lowering is always allowed.
    CThreadProbe idle;
    CThread second(&ProbeFunction, &idle, false);
    ASSERT_TRUE(second.Start(0.0f));
    idle.started.Wait(-1);
    EXPECT_EQ(Corvel::Platform::GetThreadNice(second.GetThreadId()), 19);
    idle.release.Set();
    second.Wait(-1);

    // Raising may be refused: never a failure.
    CThreadProbe critical;
    CThread third(&ProbeFunction, &critical, false);
    EXPECT_TRUE(third.Start(1.0f));
    critical.started.Wait(-1);
    // Here a negative value is not "keep": -0.5 maps to nice 19, as in the table above.
    EXPECT_TRUE(CThread::SetPriority(third.GetThreadId(), -0.5f));
    EXPECT_EQ(Corvel::Platform::GetThreadNice(third.GetThreadId()), 19);
    critical.release.Set();
    third.Wait(-1);
}

TEST(CommandThreadThreads, RunsItsCommandOnceAndReleasesAnOwnedOne)
{
    std::atomic<int> runs { 0 };
    std::atomic<int> destroyed { 0 };
    std::uint32_t ranOn = 0;
    {
        CCommandThread thread(new CDestroyCountingCommand([&] { ++runs; ranOn = CThread::GetCurrentThreadId(); }, &destroyed), true, true);
        EXPECT_EQ(thread.Wait(-1), 0);
        EXPECT_EQ(thread.GetExitCode(), 0);
        EXPECT_EQ(ranOn, thread.GetThreadId());
        // The thread has ended, yet its command still exists: an owned command goes with the
        // CCommandThread object, not at the end of its run.
        EXPECT_EQ(destroyed.load(), 0);
    }
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(destroyed.load(), 1);

    CDestroyCountingCommand borrowed([&] { ++runs; }, &destroyed);
    {
        CCommandThread thread(&borrowed, false, true);
    } // joined: the borrowed command may go right after
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(Event, ManualResetStaysSetUntilReset)
{
    CEvent event(false);
    EXPECT_FALSE(event.Wait(0));
    EXPECT_TRUE(event.Set());
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(10));
    EXPECT_TRUE(event.Wait(-1));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
    CEvent initially(true);
    EXPECT_TRUE(initially.Wait(0));
}

TEST(Event, AutoResetIsTakenByOneWait)
{
    CWaitableEvent event(false);
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    event.Set();
    // Two calls of Set before a wait leave one signal, not two, so the second wait fails.
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));
    CWaitableEvent initially(true);
    EXPECT_TRUE(initially.Wait(-1));
    EXPECT_FALSE(initially.Wait(0));
}

TEST(Event, TimedWaitLastsItsTimeOut)
{
    CWaitableEvent event(false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.Wait(20));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST(EventThreads, ManualResetReleasesEveryWaiter)
{
    CEvent event(false);
    std::atomic<int> released { 0 };
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] { if (event.Wait(-1)) ++released; });
    // Some waiters may not be waiting yet; they still pass, because the event stays set.
    event.Set();
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(released.load(), 4);
}

TEST(EventThreads, AutoResetReleasesOneWaiterPerSet)
{
    CWaitableEvent event(false);
    CWaitableEvent oneReleased(false);
    std::atomic<int> released { 0 };
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            event.Wait(-1);
            ++released;
            oneReleased.Set();
        });
    event.Set();
    // Takes the first waiter's signal. As this event resets itself, the next wait could succeed
    // only if the second waiter had run too.
    oneReleased.Wait(-1);
    EXPECT_FALSE(oneReleased.Wait(20)); // the other waiter stays blocked
    EXPECT_EQ(released.load(), 1);
    event.Set();
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(released.load(), 2);
}

TEST(ThreadThreads, AFunctionOrCommandThatThrowsEndsItsThreadAlone)
{
    CThread thread([](void*) -> bool { throw std::runtime_error("thrown on purpose"); }, nullptr, true);
    EXPECT_EQ(thread.Wait(-1), 0);
    // A throw must not look like success, which is reported as 1; the exact code is left open.
    EXPECT_NE(thread.GetExitCode(), 1);

    CCommandThread command(new CFunctionCommand([] { throw std::bad_alloc(); }), true, true);
    EXPECT_EQ(command.Wait(-1), 0);
}
