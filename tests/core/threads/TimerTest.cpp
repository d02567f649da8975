/*
 * Tests the classes that merge, queue and forward commands between threads: the timer adapter, the
 * invoker serializer and the two timers built on an invoker. Most of the logic is checked on one
 * thread with two doubles, a provider that ticks on request and an invoker whose posts wait in a
 * queue, so each tick and each flush happens at a known point. The tests with Threads in their
 * suite name repeat the essentials on a real message loop, where they check the thread a command
 * runs on and that nothing runs after a stop or a destruction.
 */
#include "core/threads/Timer.h"
#include "core/ThreadTestSupport.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <chrono>
#include <thread>
#include <vector>

using namespace Corvel::System;
using Corvel::Core::ICommand;
using CorvelTest::CDestroyCountingCommand;
using CorvelTest::CFunctionCommand;

namespace {

// A provider ticked by hand: Tick runs every registered timer once.
class CManualTimerProvider : public ITimerProvider {
public:
    // The command is the key: adding it again changes the period in place, so one command never
    // has two entries.
    void AddTimer(int periodMs, ICommand* command) override
    {
        for (auto& timer : timers)
            if (timer.command == command) {
                timer.period = periodMs;
                return;
            }
        timers.push_back({ command, periodMs });
    }
    // With destroy set the command is deleted even if it was not registered.
    void RemoveTimer(ICommand* command, bool destroy) override
    {
        for (auto it = timers.begin(); it != timers.end(); ++it)
            if (it->command == command) {
                timers.erase(it);
                break;
            }
        if (destroy)
            delete command;
    }
    void Tick()
    {
        // Works on a copy, because a command may add or remove timers while it runs, which would
        // invalidate iterators into the live vector. A timer removed during a tick still gets its
        // turn in that tick.
        auto copy = timers;
        for (auto& timer : copy)
            timer.command->Execute();
    }
    struct CTimer {
        ICommand* command;
        int period;
    };
    std::vector<CTimer> timers;
};

// An invoker that keeps what is posted until the test runs it.
class CQueueInvoker : public IThreadInvoker {
public:
    // Owned commands that were never run are deleted here, so a test may end with posts still
    // waiting.
    ~CQueueInvoker() override { Discard(); }
    bool Invoke(ICommand* command, bool owned) override
    {
        command->Execute();
        if (owned)
            delete command;
        return true;
    }
    bool InvokeAsync(ICommand* command, bool owned) override
    {
        posted.push_back({ command, owned });
        return true;
    }
    // These tests use a single thread, so the caller counts as the target thread.
    bool IsCurrentThread() const override { return true; }
    void RunAll()
    {
        while (!posted.empty()) {
            // Taken off the queue before it runs, since the command may post again. Such new posts
            // are run by the same call, which ends when the queue is empty.
            auto [command, owned] = posted.front();
            posted.pop_front();
            command->Execute();
            if (owned)
                delete command;
        }
    }
    void Discard()
    {
        for (auto& [command, owned] : posted)
            if (owned)
                delete command;
        posted.clear();
    }
    std::deque<std::pair<ICommand*, bool>> posted;
};

} // namespace

// ---- CTimerCommandAdapter

TEST(TimerCommandAdapter, ManyRequestsRunTheCommandOncePerPeriod)
{
    CManualTimerProvider provider;
    int runs = 0;
    std::atomic<int> destroyed { 0 };
    {
        // The constructor registers the timer itself, with a period of 50 ms until SetRefreshTime
        // changes it.
        CTimerCommandAdapter adapter(&provider, new CDestroyCountingCommand([&] { ++runs; }, &destroyed), true);
        ASSERT_EQ(provider.timers.size(), 1u);
        EXPECT_EQ(provider.timers[0].period, 50);
        EXPECT_EQ(adapter.GetRefreshTime(), 50);

        // Execute only leaves a request. A hundred of them before a tick make one run, and the
        // second tick finds no request and runs nothing.
        for (int i = 0; i < 100; ++i)
            adapter.Execute();
        provider.Tick();
        EXPECT_EQ(runs, 1);
        provider.Tick();
        EXPECT_EQ(runs, 1);

        adapter.SetRefreshTime(20);
        ASSERT_EQ(provider.timers.size(), 1u);
        EXPECT_EQ(provider.timers[0].period, 20);
        EXPECT_EQ(adapter.GetRefreshTime(), 20);
        adapter.Execute();
        provider.Tick();
        EXPECT_EQ(runs, 2);
    }
    // The adapter's destructor has taken its timer off the provider and deleted the owned command.
    EXPECT_TRUE(provider.timers.empty());
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(TimerCommandAdapterThreads, RequestsFromManyThreadsRunOnTheLoop)
{
    CMessageLoopThread loop;
    std::atomic<int> runs { 0 };
    std::atomic<bool> wrongThread { false };
    CFunctionCommand command([&] {
        ++runs;
        if (!loop.IsCurrentThread())
            wrongThread = true;
    });
    // Declared after the loop and the command, so it is destroyed before both.
    CTimerCommandAdapter adapter(&loop, &command, false);
    adapter.SetRefreshTime(10);
    std::vector<std::thread> requesters;
    for (int t = 0; t < 3; ++t)
        requesters.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                adapter.Execute();
        });
    for (auto& requester : requesters)
        requester.join();
    CEvent ran(false);
    CFunctionCommand signal([&] { ran.Set(); });
    // A second adapter on the same loop tells the test that the loop has reached a 10 ms tick.
    CTimerCommandAdapter probe(&loop, &signal, false);
    probe.SetRefreshTime(10);
    probe.Execute();
    ran.Wait(-1);
    // Both timers fall due together: on a busy machine the probe's may run first.
    const auto giveUp = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
    while (runs.load() == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(runs.load(), 1);
    // Three threads made 1000 requests each; fewer than 3000 runs shows that requests were merged.
    EXPECT_LT(runs.load(), 3000);
    EXPECT_FALSE(wrongThread.load());
}

// ---- CThreadInvokerSerializer

TEST(ThreadInvokerSerializer, PostsOneFlushForABatch)
{
    CQueueInvoker invoker;
    // Without a timer provider the serializer posts its flush to the invoker when a command
    // arrives, instead of flushing periodically.
    CThreadInvokerSerializer serializer(&invoker, nullptr, 0);
    serializer.Start();
    std::vector<int> order;
    std::atomic<int> destroyed { 0 };
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(serializer.InvokeAsync(new CDestroyCountingCommand([&order, i] { order.push_back(i); }, &destroyed), true));
    // The first command posted the flush; the other two joined the batch that is already waiting
    // for it.
    EXPECT_EQ(invoker.posted.size(), 1u);
    invoker.RunAll();
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ(destroyed.load(), 3);
    EXPECT_TRUE(serializer.IsCurrentThread());

    // Stopped: commands wait; Start posts one flush for them.
    serializer.Stop();
    serializer.InvokeAsync(new CFunctionCommand([&] { order.push_back(9); }), true);
    // Nothing was posted while stopped, so this runs nothing and the order keeps its three
    // entries.
    invoker.RunAll();
    EXPECT_EQ(order.size(), 3u);
    serializer.Start();
    EXPECT_EQ(invoker.posted.size(), 1u);
    invoker.RunAll();
    EXPECT_EQ(order.back(), 9);
    serializer.Stop();
}

TEST(ThreadInvokerSerializer, RefusesPostsDuringFlushAndClear)
{
    CQueueInvoker invoker;
    CThreadInvokerSerializer serializer(&invoker, nullptr, 0);
    serializer.Start();
    int runs = 0;
    bool accepted = true;
    CFunctionCommand late([&] { ++runs; });
    // Posts from inside the flush. The serializer refuses commands until FlushAndClear is done, so
    // late does not run in this round.
    CFunctionCommand first([&] {
        ++runs;
        accepted = serializer.InvokeAsync(&late, false);
    });
    serializer.InvokeAsync(&first, false);
    invoker.Discard(); // the posted flush is not needed: FlushAndClear flushes here
    serializer.FlushAndClear();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(serializer.InvokeAsync(&late, false)); // accepting again
    invoker.RunAll();
    // One run from first and one from late, which was accepted after the flush had ended.
    EXPECT_EQ(runs, 2);
    serializer.Stop();
}

// An owned command is the invoker's once posted: a refusal deletes it, so post-and-forget
// callers never leak it and none deletes it a second time.
TEST(ThreadInvokerSerializer, ARefusedOwnedCommandIsDeletedOnce)
{
    CQueueInvoker invoker;
    CThreadInvokerSerializer serializer(&invoker, nullptr, 0);
    serializer.Start();
    std::atomic<int> destroyed { 0 };
    bool accepted = true;
    CFunctionCommand first([&] { accepted = serializer.InvokeAsync(new CDestroyCountingCommand([] {}, &destroyed), true); });
    serializer.InvokeAsync(&first, false);
    invoker.Discard();
    serializer.FlushAndClear();
    EXPECT_FALSE(accepted);
    // The refusal itself deleted the command; the caller has nothing to clean up although false
    // came back.
    EXPECT_EQ(destroyed.load(), 1);
    serializer.Stop();
}

TEST(ThreadInvokerSerializer, FlushPostedBeforeDestructionDoesNothing)
{
    // Declared outside the block, so the posted flush is still queued when the serializer is gone.
    CQueueInvoker invoker;
    std::atomic<int> destroyed { 0 };
    int runs = 0;
    {
        CThreadInvokerSerializer serializer(&invoker, nullptr, 0);
        serializer.Start();
        serializer.InvokeAsync(new CDestroyCountingCommand([&] { ++runs; }, &destroyed), true);
        serializer.Stop();
    }
    EXPECT_EQ(destroyed.load(), 1); // cleared with the serializer
    invoker.RunAll();                // the flush it posted finds nothing
    EXPECT_EQ(runs, 0);
}

TEST(ThreadInvokerSerializerThreads, PeriodicFlushRunsOnTheProviderThread)
{
    CMessageLoopThread loop;
    // The loop serves as both invoker and timer provider, with a flush every 10 ms.
    CThreadInvokerSerializer serializer(&loop, &loop, 10);
    serializer.Start();
    std::atomic<int> runs { 0 };
    std::atomic<bool> wrongThread { false };
    CEvent last(false);
    std::vector<std::thread> posters;
    for (int t = 0; t < 3; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                serializer.InvokeAsync(new CFunctionCommand([&] {
                    if (!loop.IsCurrentThread())
                        wrongThread = true;
                    // Three posters with 50 commands each make 150. Only the last run sees that
                    // number, so the event is set once all have run.
                    if (++runs == 150)
                        last.Set();
                }),
                    true);
        });
    for (auto& poster : posters)
        poster.join();
    last.Wait(-1);
    serializer.SetRefreshTime(20);
    EXPECT_EQ(serializer.GetRefreshTime(), 20);
    serializer.Stop();
    // All 150 commands have already run, so this flush must leave the count as it is.
    serializer.FlushAndClear();
    EXPECT_EQ(runs.load(), 150);
    EXPECT_FALSE(wrongThread.load());
}

// ---- CTimerWithThreadSynchronization

TEST(TimerWithThreadSynchronization, KeepsOneRunPendingAndSkipsAtMostSixteenTicks)
{
    CManualTimerProvider ticker;
    CQueueInvoker invoker;
    CTimerWithThreadSynchronization timer(&ticker, &invoker);
    int runs = 0;
    CFunctionCommand command([&] { ++runs; });
    timer.AddTimer(10, &command);
    ASSERT_EQ(ticker.timers.size(), 1u);

    ticker.Tick();
    EXPECT_EQ(invoker.posted.size(), 1u);
    // The first tick posted a run that is still waiting. Ticks 2 to 17 are dropped; tick 18 posts
    // a second run, so a lost or very slow run cannot silence the timer for good.
    for (int i = 0; i < 16; ++i)
        ticker.Tick();
    EXPECT_EQ(invoker.posted.size(), 1u); // sixteen ticks dropped while the run is pending
    ticker.Tick();
    EXPECT_EQ(invoker.posted.size(), 2u); // the seventeenth posts again
    invoker.RunAll();
    EXPECT_EQ(runs, 2);
    ticker.Tick();
    EXPECT_EQ(invoker.posted.size(), 1u); // done: the next tick posts at once
    invoker.RunAll();
    EXPECT_EQ(runs, 3);

    // AddTimer with a known command does not create a second entry in the provider.
    timer.AddTimer(30, &command); // changes the period, same adapter
    ASSERT_EQ(ticker.timers.size(), 1u);
    EXPECT_EQ(ticker.timers[0].period, 30);
    timer.RemoveTimer(&command, false);
    EXPECT_TRUE(ticker.timers.empty());
}

TEST(TimerWithThreadSynchronization, RemovedOrDestroyedTimersDoNotRunPostedRuns)
{
    CManualTimerProvider ticker;
    CQueueInvoker invoker;
    int runs = 0;
    CFunctionCommand command([&] { ++runs; });
    {
        CTimerWithThreadSynchronization timer(&ticker, &invoker);
        timer.AddTimer(10, &command);
        ticker.Tick();
        // The run is already in the invoker's queue and cannot be taken back; it has to find out
        // for itself that its timer was removed.
        timer.RemoveTimer(&command, false);
        invoker.RunAll();
        EXPECT_EQ(runs, 0);

        timer.AddTimer(10, &command);
        ticker.Tick();
        ticker.timers.clear(); // the provider stops ticking before the timer goes
    }
    invoker.RunAll(); // posted for a timer that no longer exists
    EXPECT_EQ(runs, 0);
}

// ---- CThreadedTimer

TEST(ThreadedTimerThreads, TicksOnItsThreadAndRunsOnTheInvokers)
{
    CMessageLoopThread target;
    std::atomic<int> runs { 0 };
    std::atomic<bool> wrongThread { false };
    CWaitableEvent ran(false);
    CFunctionCommand command([&] {
        if (!target.IsCurrentThread())
            wrongThread = true;
        ++runs;
        ran.Set();
    });
    int notified = 0;
    CFunctionCommand listener([&] { ++notified; });

    CThreadedTimer timer(&target, true);
    EXPECT_TRUE(timer.IsEnabled());
    timer.GetEnabledChangedEventProvider().AddListener(&listener);
    // Timers are added and removed on the invoker's thread.
    CFunctionCommand add([&] { timer.AddTimer(10, &command); });
    target.Invoke(&add, false);
    ran.Wait(-1);

    // The order matters from here on. Once the timer thread has ended no new run is posted, drain
    // then passes behind the runs already queued, and the leftover signal is taken last. Without
    // these steps an old run could look like a new one.
    timer.SetEnabled(false); // returns when the timer thread has ended
    EXPECT_FALSE(timer.IsEnabled());
    CFunctionCommand drain([] {});
    target.Invoke(&drain, false); // runs posted before the stop are done
    ran.Wait(0); // take a signal left by those runs
    const int stopped = runs.load();
    // Forty milliseconds are four periods, in which an active timer would have run.
    EXPECT_FALSE(ran.Wait(40));
    EXPECT_EQ(runs.load(), stopped);

    timer.SetEnabled(true);
    timer.SetEnabled(true); // unchanged: no notification
    EXPECT_TRUE(ran.Wait(-1));
    // One notification for switching off and one for switching on; the repeated true adds none.
    EXPECT_EQ(notified, 2);
    EXPECT_FALSE(wrongThread.load());

    CFunctionCommand remove([&] { timer.RemoveTimer(&command, false); });
    target.Invoke(&remove, false);
    timer.GetEnabledChangedEventProvider().RemoveListener(&listener);
}

TEST(ThreadedTimerThreads, DestroyedWhileTickingLeavesNoRunBehind)
{
    CMessageLoopThread target;
    std::atomic<int> runs { 0 };
    CEvent ran(false);
    CFunctionCommand command([&] {
        ++runs;
        ran.Set();
    });
    CEvent held(false), release(false);
    {
        CThreadedTimer timer(&target, true);
        CFunctionCommand add([&] { timer.AddTimer(10, &command); });
        target.Invoke(&add, false);
        ran.Wait(-1);
        // Hold the target thread so that runs pile up behind it, then destroy the timer.
        target.InvokeAsync(new CFunctionCommand([&] {
            held.Set();
            release.Wait(-1);
        }),
            true);
        held.Wait(-1);
        // A pause of about three periods, with the target thread held, lets the timer tick without
        // any run getting through.
        CEvent(false).Wait(30);
    }
    // The target is still blocked here, so the destructor returned without waiting for it and the
    // count cannot change while it is read. After release the piled-up runs pass ahead of drain
    // and must do nothing.
    const int before = runs.load();
    release.Set();
    CFunctionCommand drain([] {});
    target.Invoke(&drain, false);
    EXPECT_EQ(runs.load(), before);
}
