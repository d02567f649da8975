/*
 * Drives an invoker that runs commands on one worker thread, and checks order, ownership,
 * exclusion and shutdown. Commands are lambdas wrapped in CFunctionCommand, which write into
 * locals of the test; the flag passed with a command says whether the invoker deletes it. Invoke
 * and InvokeBlock come back after the command has run, while InvokeAsync needs WaitForCompletion
 * or a later Invoke before its results are read. Events hold the worker inside a command where a
 * test needs a certain overlap. Variables without atomics are touched on the worker alone or read
 * after such a wait.
 */
#include "audio/dsp/SingleThreadInvoker.h"
#include "core/ThreadTestSupport.h"
#include "platform/threads/Threads.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

using namespace Corvel::System;
using CorvelTest::CDestroyCountingCommand;
using CorvelTest::CFunctionCommand;

TEST(SingleThreadInvokerThreads, InvokeReturnsAfterTheCommandRanOnTheWorker)
{
    CSingleThreadInvoker invoker(-1.0f);
    bool ran = false;
    bool onWorker = false;
    // Plain bools are enough here: Invoke returns only once the command has run, so the reads
    // below cannot overlap the writes.
    CFunctionCommand command([&] {
        ran = true;
        onWorker = invoker.IsCurrentThread();
    });
    EXPECT_TRUE(invoker.Invoke(&command, false));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(onWorker);
    EXPECT_FALSE(invoker.IsCurrentThread());

    std::atomic<int> destroyed { 0 };
    // With true the invoker owns the command, and the deletion too has happened by the time Invoke
    // returns.
    EXPECT_TRUE(invoker.Invoke(new CDestroyCountingCommand([] {}, &destroyed), true));
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(SingleThreadInvokerThreads, AsyncThenInvokeRunInOrder)
{
    CSingleThreadInvoker invoker(0.5f);
    std::vector<int> order;
    CEvent release(false);
    // The command blocks until release is set, and that happens only after InvokeAsync has
    // returned. An InvokeAsync that ran the command in place would therefore never get past this
    // call.
    EXPECT_TRUE(invoker.InvokeAsync(new CFunctionCommand([&] {
        release.Wait(-1);
        order.push_back(1);
    }),
        true));
    release.Set();
    // Stays on the stack and is passed with false, which works because Invoke does not return
    // before the command is finished; the vector can be read right after for the same reason.
    CFunctionCommand second([&] { order.push_back(2); });
    invoker.Invoke(&second, false);
    EXPECT_EQ(order, (std::vector<int> { 1, 2 }));
}

TEST(SingleThreadInvokerThreads, WaitForCompletionWaitsForTheAsyncCommand)
{
    CSingleThreadInvoker invoker(-1.0f);
    invoker.WaitForCompletion(); // nothing handed over yet
    std::atomic<bool> done { false };
    CEvent release(false);
    invoker.InvokeAsync(new CFunctionCommand([&] {
        release.Wait(-1);
        done = true;
    }),
        true);
    release.Set();
    invoker.WaitForCompletion();
    EXPECT_TRUE(done.load());
    invoker.WaitForCompletion(); // already consumed: returns at once
}

TEST(SingleThreadInvokerThreads, NestedCallsFromTheWorkerRunInline)
{
    CSingleThreadInvoker invoker(-1.0f);
    std::vector<int> order;
    CFunctionCommand inner([&] { order.push_back(2); });
    CFunctionCommand async([&] { order.push_back(3); });
    // These calls come from the worker itself. If they queued their command and waited, the worker
    // would wait for itself forever, so each one runs in place: 2 and 3 are recorded before 4, and
    // WaitForCompletion finds nothing left to wait for.
    CFunctionCommand outer([&] {
        order.push_back(1);
        invoker.Invoke(&inner, false);
        invoker.InvokeAsync(&async, false);
        invoker.WaitForCompletion();
        order.push_back(4);
    });
    invoker.Invoke(&outer, false);
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3, 4 }));
}

TEST(SingleThreadInvokerThreads, DestructionRunsTheCommandHandedOver)
{
    for (int i = 0; i < 20; ++i) {
        // Both counters are declared outside the inner block, so they outlive the invoker whose
        // destructor may still be running the command that uses them.
        std::atomic<int> runs { 0 };
        std::atomic<int> destroyed { 0 };
        {
            CSingleThreadInvoker invoker(-1.0f);
            // The scope ends right after the hand-over, so the worker may not have picked the
            // command up yet. Destruction has to run it once and delete it in either case;
            // repeating the round varies the timing.
            invoker.InvokeAsync(new CDestroyCountingCommand([&] { ++runs; }, &destroyed), true);
        }
        EXPECT_EQ(runs.load(), 1);
        EXPECT_EQ(destroyed.load(), 1);
    }
}

TEST(SingleThreadInvokerThreads, CallersOfSeveralThreadsTakeTurns)
{
    CSingleThreadInvoker invoker(1.0f);
    int counter = 0; // only touched on the worker
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                // Of its 300 commands each thread hands over 100 without waiting (i = 0, 3, 6 and
                // so on) and 200 with waiting, so three threads add up to 900.
                if (i % 3 == 0)
                    invoker.InvokeAsync(new CFunctionCommand([&] { ++counter; }), true);
                else
                    invoker.Invoke(new CFunctionCommand([&] { ++counter; }), true);
            }
        });
    for (auto& caller : callers)
        caller.join();
    int seen = 0;
    // The count is read through the invoker as well: that keeps the plain int on the worker and
    // puts the read behind the commands handed over before it.
    CFunctionCommand read([&] { seen = counter; });
    invoker.Invoke(&read, false);
    EXPECT_EQ(seen, 900);
}

// A block handed over while another call runs goes before the call that waits its turn.
TEST(SingleThreadInvokerThreads, ABlockRunsAheadOfAWaitingCall)
{
    CSingleThreadInvoker invoker(-1.0f);
    std::vector<const char*> order; // only touched on the worker
    CEvent release(false);
    CEvent running(false);
    ASSERT_TRUE(invoker.InvokeAsync(new CFunctionCommand([&] {
        running.Set();
        release.Wait(-1);
        order.push_back("long call");
    }),
                                    true));
    // Makes sure the long call already occupies the worker, so that neither of the two threads
    // below can get its command in first.
    running.Wait(-1);
    std::thread caller([&] {
        CFunctionCommand next([&] { order.push_back("next call"); });
        invoker.Invoke(&next, false);
    });
    std::thread audio([&] {
        CFunctionCommand block([&] { order.push_back("block"); });
        EXPECT_TRUE(invoker.InvokeBlock(block));
    });
    // The block must be registered before the long call is let go. The other caller needs no such
    // check: whether it is already waiting or arrives later, the block is pending and goes ahead
    // of it.
    while (!invoker.IsBlockPending())
        std::this_thread::yield();
    release.Set();
    audio.join();
    caller.join();
    invoker.WaitForCompletion();
    const std::vector<const char*> expected {"long call", "block", "next call"};
    EXPECT_EQ(order, expected);
}

// Blocks keep coming while two threads call in between: every command runs once, on the worker,
// never two at a time, and no hand-over hangs.
TEST(SingleThreadInvokerThreads, ManyBlocksWithCallsInBetween)
{
    CSingleThreadInvoker invoker(1.0f);
    std::atomic<int> inside {0};
    std::atomic<bool> overlapped {false};
    std::atomic<bool> offWorker {false};
    long blocks = 0;
    long calls = 0; // both only touched on the worker
    // fetch_add returns the value from before, so anything but 0 means another command has entered
    // and not yet left. Each command has to pair this with fetch_sub at its end, or the next one
    // would be reported as an overlap.
    auto enter = [&] {
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        if (!invoker.IsCurrentThread())
            offWorker = true;
    };
    std::atomic<bool> done {false};
    std::vector<std::thread> callers;
    for (int t = 0; t < 2; ++t)
        callers.emplace_back([&, t] {
            // One command object per thread is used again and again without passing ownership, so
            // a round must be over before the next begins. Invoke ensures that by itself, and the
            // asynchronous branch by calling WaitForCompletion.
            CFunctionCommand call([&] {
                enter();
                ++calls;
                inside.fetch_sub(1);
            });
            for (int i = 0; !done.load(); ++i) {
                // Adding t shifts the pattern: thread 0 starts with Invoke and thread 1 with
                // InvokeAsync, and both alternate from there.
                if ((i + t) % 2 == 0)
                    invoker.Invoke(&call, false);
                else {
                    invoker.InvokeAsync(&call, false);
                    invoker.WaitForCompletion();
                }
            }
        });
    CFunctionCommand block([&] {
        enter();
        ++blocks;
        inside.fetch_sub(1);
    });
    constexpr int kBlocks = 20000;
    // The same block object is handed over 20000 times, which relies on InvokeBlock returning only
    // after the block has run.
    for (int i = 0; i < kBlocks; ++i)
        ASSERT_TRUE(invoker.InvokeBlock(block));
    done = true;
    for (auto& caller : callers)
        caller.join();
    long seenBlocks = 0;
    CFunctionCommand read([&] { seenBlocks = blocks; });
    invoker.Invoke(&read, false);
    EXPECT_EQ(seenBlocks, kBlocks);
    EXPECT_FALSE(overlapped.load());
    EXPECT_FALSE(offWorker.load());
}

// The worker serves a block in the class of the thread that hands it over, and other calls in
// the normal class.
TEST(SingleThreadInvokerThreads, BlocksRunInTheCallersRealTimeClass)
{
    using Corvel::Platform::ThreadScheduling;
    CSingleThreadInvoker invoker(-1.0f);
    std::thread audio([&] {
        // The class is changed on a thread made for this test, so the thread running the other
        // tests keeps its own.
        const ThreadScheduling fifo {ThreadScheduling::kFifo, 7};
        if (!Corvel::Platform::SetThreadScheduling(Corvel::Platform::GetCurrentThreadId(), fifo)) {
            // The skip leaves only this lambda; the test function still goes on to join the
            // thread.
            GTEST_SKIP() << "this process may not use SCHED_FIFO";
        }
        ThreadScheduling inBlock;
        CFunctionCommand block([&] { inBlock = Corvel::Platform::GetCurrentThreadScheduling(); });
        ASSERT_TRUE(invoker.InvokeBlock(block));
        EXPECT_EQ(inBlock, fifo);
        EXPECT_EQ(invoker.GetRealTimeBlocks(), 1u);

        // Starts out as fifo, so the default value expected below can only come from the command
        // having written it.
        ThreadScheduling inCall = fifo;
        CFunctionCommand call([&] { inCall = Corvel::Platform::GetCurrentThreadScheduling(); });
        invoker.Invoke(&call, false);
        EXPECT_EQ(inCall, ThreadScheduling {});
    });
    audio.join();
}

TEST(SingleThreadInvokerThreads, ACommandThatThrowsIsReportedAndTheWorkerGoesOn)
{
    CSingleThreadInvoker invoker(-1.0f);
    CFunctionCommand throwing([] { throw std::bad_alloc(); });
    // The result tells that the command was accepted and not that it succeeded: all three ways in
    // return true although the command throws. The last command shows that the worker is still
    // alive afterwards.
    EXPECT_TRUE(invoker.Invoke(&throwing, false));
    EXPECT_TRUE(invoker.InvokeAsync(&throwing, false));
    invoker.WaitForCompletion();
    EXPECT_TRUE(invoker.InvokeBlock(throwing));
    bool ran = false;
    CFunctionCommand next([&] { ran = true; });
    EXPECT_TRUE(invoker.Invoke(&next, false));
    EXPECT_TRUE(ran);
}

// The tick runs on the worker again and again without anyone waking it, and never after it was
// taken away.
TEST(SingleThreadInvokerThreads, TheTickRunsOnItsOwnUntilTakenAway)
{
    CSingleThreadInvoker invoker(-1.0f);
    std::atomic<int> ticks { 0 };
    std::atomic<bool> onWorker { true };
    CFunctionCommand tick([&] {
        // Only the worker writes this flag, so reading and writing it in two steps loses nothing;
        // once false it stays false.
        onWorker = onWorker && invoker.IsCurrentThread();
        ticks.fetch_add(1);
    });
    invoker.SetTick(&tick, std::chrono::microseconds(200));
    // A generous deadline only stops a hang: the count is what is checked.
    const auto giveUp = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
    while (ticks.load() < 5 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(ticks.load(), 5);
    EXPECT_TRUE(onWorker.load());

    // Has to come before the end of the test: tick is declared after the invoker and is thus
    // destroyed first, while a worker still ticking would go on using it. No tick is under way
    // once this returns, so the count read next is final.
    invoker.SetTick(nullptr, std::chrono::nanoseconds::zero());
    const int stopped = ticks.load();
    bool ran = false;
    CFunctionCommand command([&] { ran = true; });
    EXPECT_TRUE(invoker.Invoke(&command, false));
    // Five milliseconds are 25 periods of 200 microseconds, enough for a tick left over to show up
    // in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(ran);
    EXPECT_EQ(ticks.load(), stopped);
}

// Close runs what was handed over, ends the worker, and from then on refuses every way in: an
// owner whose commands use members that go before the invoker closes it first.
TEST(SingleThreadInvokerThreads, CloseRunsWhatWasHandedOverThenRefusesEveryHandOver)
{
    CSingleThreadInvoker invoker(-1.0f);
    std::atomic<int> runs { 0 };
    CEvent release(false);
    ASSERT_TRUE(invoker.InvokeAsync(new CFunctionCommand([&] {
        release.Wait(-1);
        ++runs;
    }),
                                    true));
    // Close waits for the command, which itself waits for release. Calling it on this thread
    // before Set would hang, so it gets a thread of its own.
    std::thread closer([&] { invoker.Close(); });
    release.Set();
    closer.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(invoker.IsClosed());

    // Would raise runs if any of the refused calls still executed it; the count must stay at the 1
    // from before Close.
    CFunctionCommand late([&] { ++runs; });
    EXPECT_FALSE(invoker.Invoke(&late, false));
    EXPECT_FALSE(invoker.InvokeAsync(&late, false));
    EXPECT_FALSE(invoker.TryInvokeAsync(late));
    EXPECT_FALSE(invoker.InvokeBlock(late));
    std::atomic<int> destroyed { 0 };
    EXPECT_FALSE(invoker.InvokeAsync(new CDestroyCountingCommand([&] { ++runs; }, &destroyed), true));
    EXPECT_EQ(destroyed.load(), 1); // refused and owned: deleted
    invoker.SetTick(&late, std::chrono::microseconds(100)); // returns: nothing to wait for
    invoker.WaitForCompletion();
    invoker.Close(); // again: nothing more
    EXPECT_EQ(runs.load(), 1);
}

// Hand-overs of other threads race Close, and a tick is taken away meanwhile: nothing runs once
// Close has returned, nor a tick once SetTick(nullptr) has, whichever comes first. (The audio
// thread's block lane never meets Close: blocks have stopped before their owner goes.)
TEST(SingleThreadInvokerThreads, NothingRunsAfterCloseReturnsWhateverRacesIt)
{
    for (int round = 0; round < 200; ++round) {
        CSingleThreadInvoker invoker(-1.0f);
        // Each flag is set after the call it stands for has returned, so a command that finds it
        // true has certainly run too late.
        std::atomic<bool> closed { false };
        std::atomic<bool> tickTaken { false };
        std::atomic<int> lateRuns { 0 };
        std::atomic<int> lateTicks { 0 };
        std::atomic<int> posts { 0 };
        CFunctionCommand command([&] {
            if (closed.load())
                ++lateRuns;
        });
        CFunctionCommand tick([&] {
            if (tickTaken.load())
                ++lateTicks;
        });
        invoker.SetTick(&tick, std::chrono::microseconds(50));
        std::atomic<bool> stop { false };
        std::thread poster([&] {
            for (int i = 0; !stop.load(); ++i) {
                // Alternates between the two asynchronous ways in, so that both of them meet
                // Close.
                if (i % 2 == 0)
                    invoker.TryInvokeAsync(command);
                else
                    invoker.InvokeAsync(&command, false);
                posts.fetch_add(1);
            }
        });
        std::thread untick([&] {
            invoker.SetTick(nullptr, std::chrono::nanoseconds::zero());
            tickTaken = true;
        });
        // Close meets hand-overs under way, whatever the machine's speed.
        while (posts.load() < 8)
            std::this_thread::yield();
        invoker.Close();
        closed = true;
        // Not joined before Close, so taking the tick away may fall before, during or after it.
        untick.join();
        // The poster is stopped only now, so it can go on handing commands over to an invoker that
        // is already closed. Both threads must be joined before the round ends, since they use its
        // locals.
        stop = true;
        poster.join();
        EXPECT_EQ(lateRuns.load(), 0) << "round " << round;
        EXPECT_EQ(lateTicks.load(), 0) << "round " << round;
    }
}
