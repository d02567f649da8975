#include "core/threads/MessageLoop.h"
#include "core/threads/TimerGrid.h"
#include "core/ThreadTestSupport.h"
#include "platform/threads/Threads.h"
#include "support/HeapCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <numeric>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

using namespace Corvel::System;
using Corvel::Core::ICommand;
using CorvelTest::CDestroyCountingCommand;
using CorvelTest::CFunctionCommand;

// ---- CPreciseCPUWatch

TEST(PreciseCPUWatch, ReadsZeroUntilStartedAndAfterReset)
{
    CPreciseCPUWatch watch;
    EXPECT_EQ(watch.GetElapsed(), 0);
    EXPECT_GT(watch.GetFrequency(), 0);
    watch.Start();
    CEvent never(false);
    never.Wait(5);
    watch.Stop();
    const std::int64_t elapsed = watch.GetElapsed();
    EXPECT_GE(elapsed, watch.GetFrequency() * 5 / 1000);
    EXPECT_EQ(watch.GetElapsed(), elapsed); // stopped: frozen
    EXPECT_GE(watch.GetElapsedMs(), 5.0);
    watch.Reset();
    EXPECT_EQ(watch.GetElapsed(), 0);
    EXPECT_FALSE(watch.IsRunning());
    const double before = watch.GetTimeMs();
    EXPECT_LE(before, watch.GetTimeMs());
}

// ---- CTimerSerializer, on a provider that records what is registered

namespace {

class CRecordingProvider : public ITimerProvider {
public:
    void AddTimer(int periodMs, ICommand* command) override
    {
        registered = command;
        period = periodMs;
        ++adds;
    }
    void RemoveTimer(ICommand* command, bool destroy) override
    {
        if (command == registered) {
            registered = nullptr;
            period = -1;
        }
        ++removes;
        if (destroy)
            delete command;
    }
    ICommand* registered = nullptr;
    int period = -1;
    int adds = 0;
    int removes = 0;
};

} // namespace

// ---- where timers start and go on

TEST(TimerGrid, RefreshTimersStartOnTheGridOfTheirPeriodAndStayOnIt)
{
    struct Case {
        std::int64_t now, period;
        int periodMs;
        std::int64_t first;
    };
    const Case cases[] = {
        {1000, 50, 50, 1050},   // on the grid already: one period on
        {1001, 50, 50, 1100},   // between: the next grid point after a period
        {1049, 50, 50, 1100},
        {1030, 100, 100, 1200}, // a multiple's grid is its divisor's too
        {1030, 500, kGridTimerIdlePeriodMs, 2000}, // background work's idle period: its grid too
        {1030, 400, 400, 1430}, // longer timers run one period after they are set
        {1030, 1000, 1000, 2030},
        {1030, 0, 0, 1030},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirstTimerDeadline(c.now, c.period, c.periodMs), c.first) << c.now << " " << c.period;
    // Two timers of one period set apart run together from their first run on.
    EXPECT_EQ(FirstTimerDeadline(1003, 50, 50), FirstTimerDeadline(1041, 50, 50));

    EXPECT_EQ(NextTimerDeadline(1050, 1051, 50), 1100); // run on time: the next period
    EXPECT_EQ(NextTimerDeadline(1050, 1100, 50), 1150); // run late: still on its grid
    EXPECT_EQ(NextTimerDeadline(1050, 1234, 50), 1250); // runs missed are skipped, not caught up
}

TEST(TimerSerializer, RoundsPeriodsUpToTensOfMilliseconds)
{
    const int cases[][2] = { { 1, 10 }, { 10, 10 }, { 11, 20 }, { 15, 20 }, { 33, 40 }, { 100, 100 }, { -5, 10 } };
    for (const auto& c : cases)
        EXPECT_EQ(CTimerSerializer::RoundPeriod(c[0]), c[1]) << c[0];
}

TEST(TimerSerializer, RegistersAtTheGreatestCommonDivisor)
{
    CRecordingProvider provider;
    CTimerSerializer serializer(&provider, true);
    CFunctionCommand a([] {}), b([] {});
    EXPECT_EQ(serializer.GetBasePeriod(), -1);
    EXPECT_EQ(provider.registered, nullptr);

    serializer.AddTimer(25, &a);
    EXPECT_EQ(provider.registered, static_cast<ICommand*>(&serializer));
    EXPECT_EQ(provider.period, 30);
    serializer.AddTimer(20, &b);
    EXPECT_EQ(provider.period, 10);
    EXPECT_EQ(serializer.GetBasePeriod(), 10);

    serializer.RemoveTimer(&a, false);
    EXPECT_EQ(provider.period, 20);
    serializer.RemoveTimer(&b, false);
    EXPECT_EQ(provider.registered, nullptr);
    EXPECT_EQ(serializer.GetBasePeriod(), -1);
}

TEST(TimerSerializer, EnablingRegistersOnlyWithClients)
{
    CRecordingProvider provider;
    CTimerSerializer serializer(&provider, false);
    int notified = 0;
    CFunctionCommand listener([&] { ++notified; });
    serializer.GetEnabledChangedEventProvider().AddListener(&listener);

    serializer.SetEnabled(true);
    EXPECT_EQ(provider.registered, nullptr);
    serializer.SetEnabled(false);
    CFunctionCommand client([] {});
    serializer.AddTimer(50, &client);
    EXPECT_EQ(provider.registered, nullptr); // disabled
    serializer.SetEnabled(true);
    EXPECT_EQ(provider.period, 50);
    serializer.SetEnabled(true); // unchanged: nothing
    serializer.SetEnabled(false);
    EXPECT_EQ(provider.registered, nullptr);
    EXPECT_EQ(notified, 4);

    // Moving to another provider moves the registration.
    serializer.SetEnabled(true);
    CRecordingProvider other;
    serializer.SetTimerProvider(&other);
    EXPECT_EQ(provider.registered, nullptr);
    EXPECT_EQ(other.period, 50);
    EXPECT_TRUE(serializer.IsEnabled());
    serializer.GetEnabledChangedEventProvider().RemoveListener(&listener);
}

TEST(TimerSerializer, TicksRunEachClientAtItsOwnPeriod)
{
    CRecordingProvider provider;
    CTimerSerializer serializer(&provider, true);
    int runs30 = 0, runs50 = 0;
    CFunctionCommand a([&] { ++runs30; }), b([&] { ++runs50; });
    serializer.AddTimer(30, &a);
    serializer.AddTimer(50, &b);
    ASSERT_EQ(provider.period, 10);
    for (int tick = 0; tick < 15; ++tick)
        serializer.Execute();
    EXPECT_EQ(runs30, 5);
    EXPECT_EQ(runs50, 3);

    serializer.ResetCounters();
    serializer.Execute();
    serializer.Execute();
    EXPECT_EQ(runs30, 5); // counts started over
    serializer.RemoveTimer(&a, false);
    EXPECT_EQ(provider.period, 50);
    serializer.RemoveTimer(&b, false);
}

TEST(TimerSerializer, ClientsMayRemoveClientsDuringATick)
{
    CRecordingProvider provider;
    CTimerSerializer serializer(&provider, true);
    int runsB = 0, runsC = 0;
    CFunctionCommand b([&] { ++runsB; }), c([&] { ++runsC; });
    // The first client removes itself and the next one; a client that is not its own gets deleted.
    std::atomic<int> destroyed { 0 };
    ICommand* self = nullptr;
    auto* a = new CDestroyCountingCommand(
        [&] {
            serializer.RemoveTimer(&b, false);
            serializer.RemoveTimer(self, true);
        },
        &destroyed);
    self = a;
    serializer.AddTimer(10, a);
    serializer.AddTimer(10, &b);
    serializer.AddTimer(10, &c);
    serializer.Execute();
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(runsB, 0);
    EXPECT_EQ(runsC, 1);
    serializer.Execute();
    EXPECT_EQ(runsC, 2);
    serializer.RemoveTimer(&c, false);
}

// ---- CMessageLoop

TEST(MessageLoopThreads, InvokeRunsOnTheLoopThreadAndWaits)
{
    CMessageLoopThread loop;
    std::uint32_t ranOn = 0;
    bool inside = false;
    CFunctionCommand command([&] {
        ranOn = CThread::GetCurrentThreadId();
        inside = loop.IsCurrentThread();
    });
    EXPECT_TRUE(loop.Invoke(&command, false));
    EXPECT_NE(ranOn, 0u);
    EXPECT_NE(ranOn, CThread::GetCurrentThreadId());
    EXPECT_TRUE(inside);
    EXPECT_FALSE(loop.IsCurrentThread());

    std::atomic<int> destroyed { 0 };
    EXPECT_TRUE(loop.Invoke(new CDestroyCountingCommand([] {}, &destroyed), true));
    EXPECT_EQ(destroyed.load(), 1); // gone before Invoke returns
}

TEST(MessageLoopThreads, InvokeFromTheLoopThreadRunsAtOnce)
{
    CMessageLoopThread loop;
    std::vector<int> order;
    CFunctionCommand inner([&] { order.push_back(2); });
    CFunctionCommand outer([&] {
        order.push_back(1);
        loop.Invoke(&inner, false);
        order.push_back(3);
    });
    loop.Invoke(&outer, false);
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));
}

TEST(MessageLoopThreads, PostsRunInOrderAndOwnedOnesAreDeleted)
{
    CMessageLoopThread loop;
    CEvent gate(false);
    std::vector<int> order;
    std::atomic<int> destroyed { 0 };
    // Everything below is posted while the loop is held up, and drained in one wake-up.
    loop.InvokeAsync(new CFunctionCommand([&] { gate.Wait(-1); }), true);
    for (int i = 0; i < 10; ++i)
        loop.InvokeAsync(new CDestroyCountingCommand([&order, i] { order.push_back(i); }, &destroyed), true);
    CEvent done(false);
    CFunctionCommand last([&] { done.Set(); });
    loop.InvokeAsync(&last, false);
    gate.Set();
    done.Wait(-1);
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
    EXPECT_EQ(destroyed.load(), 10);
    EXPECT_FALSE(loop.InvokeAsync(nullptr, false));
}

TEST(MessageLoopThreads, InvokeOnAStoppedLoopReturnsWithoutRunning)
{
    CMessageLoop loop;
    int runs = 0;
    CFunctionCommand command([&] { ++runs; });
    EXPECT_FALSE(loop.Invoke(&command, false)); // never started

    ASSERT_TRUE(loop.Start(-1.0f));
    EXPECT_TRUE(loop.Invoke(&command, false));
    loop.Stop();
    EXPECT_FALSE(loop.IsThreadActive());
    loop.Stop(); // not active: nothing
    EXPECT_FALSE(loop.Invoke(&command, false));
    EXPECT_EQ(runs, 1);
}

TEST(MessageLoopThreads, InvokeWaitingWhenTheLoopStopsReturns)
{
    CMessageLoop loop;
    ASSERT_TRUE(loop.Start(-1.0f));
    CEvent holding(false), release(false);
    loop.InvokeAsync(new CFunctionCommand([&] {
        holding.Set();
        release.Wait(-1);
        loop.Stop(); // from the loop thread: the loop ends after this command
    }),
        true);
    holding.Wait(-1);

    std::atomic<int> runs { 0 };
    CFunctionCommand command([&] { ++runs; });
    CEvent calling(false);
    bool result = true;
    std::thread caller([&] {
        calling.Set();
        result = loop.Invoke(&command, false);
    });
    calling.Wait(-1);
    CEvent(false).Wait(20); // let the caller queue its command behind the held one
    release.Set();
    caller.join(); // returns although its command never ran
    EXPECT_FALSE(result);
    EXPECT_EQ(runs.load(), 0);
}

TEST(MessageLoopThreads, StopFromACommandEndsTheLoopAndStartResumesIt)
{
    CMessageLoop loop;
    ASSERT_TRUE(loop.Start(-1.0f));
    CFunctionCommand stop([&] { loop.Stop(); });
    EXPECT_TRUE(loop.Invoke(&stop, false));
    CThread::WaitForThread(0); // harmless
    loop.Stop();               // waits for the ending thread or finds it gone
    EXPECT_FALSE(loop.IsThreadActive());

    // Posted while stopped: runs after the next start.
    CEvent ran(false);
    CFunctionCommand later([&] { ran.Set(); });
    EXPECT_TRUE(loop.InvokeAsync(&later, false));
    EXPECT_FALSE(ran.Wait(0));
    ASSERT_TRUE(loop.Start(-1.0f));
    EXPECT_TRUE(loop.Start(-1.0f)); // already running
    EXPECT_TRUE(ran.Wait(-1));
}

// A loop whose thread was refused memory as it started (in the process's table of threads, say)
// still stops only once that thread has ended: owners free what its commands use right after.
TEST(MessageLoopThreads, StopWaitsForTheThreadWhereverItsStartWasRefusedMemory)
{
    constexpr const char* kName = "loop-refused";
    std::thread sweep([&] {
        // The loop's thread starts with this thread's name: their allocations count together.
        Corvel::Platform::SetCurrentThreadName(kName);
        TestSupport::AlsoCountThreadsNamed(kName);
        const long allocations = TestSupport::CountFailableAllocationsIn([] {
            CMessageLoop loop;
            loop.Start(-1.0f);
            loop.Stop();
        });
        EXPECT_GT(allocations, 0);
        for (long k = 0; k < allocations; ++k) {
            CMessageLoop loop;
            bool started = false;
            try {
                TestSupport::WithOneAllocationOfThreadsFailing(k, [&] { started = loop.Start(-1.0f); });
            } catch (const std::bad_alloc&) {
                continue; // refused to the caller: nothing runs
            }
            if (!started)
                continue;
            CEvent entered(false), release(false);
            loop.InvokeAsync(new CFunctionCommand([&] {
                entered.Set();
                release.Wait(-1);
            }),
                true);
            entered.Wait(-1);
            // Stop has to wait for the command; it is let go a moment later, from elsewhere.
            std::thread releaser([&] {
                CEvent(false).Wait(20);
                release.Set();
            });
            loop.Stop();
            EXPECT_FALSE(loop.IsThreadActive()) << "allocation " << k << " of " << allocations << " failed";
            releaser.join();
        }
        TestSupport::AlsoCountThreadsNamed("");
    });
    sweep.join();
}

TEST(MessageLoopThreads, TimersKeptOverAStopRunAfterTheRestart)
{
    CMessageLoop loop;
    CWaitableEvent ticked(false);
    CFunctionCommand tick([&] { ticked.Set(); });
    loop.AddTimer(10, &tick);
    ASSERT_TRUE(loop.Start(-1.0f));
    EXPECT_TRUE(ticked.Wait(-1));
    loop.Stop();
    ticked.Wait(0);
    ASSERT_TRUE(loop.Start(-1.0f));
    EXPECT_TRUE(ticked.Wait(-1));
    loop.RemoveTimer(&tick, false);
}

TEST(MessageLoopThreads, DestructionReleasesQueuedOwnedCommands)
{
    std::atomic<int> destroyed { 0 };
    int runs = 0;
    {
        CMessageLoop loop;
        for (int i = 0; i < 3; ++i)
            loop.InvokeAsync(new CDestroyCountingCommand([&] { ++runs; }, &destroyed), true);
    }
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(destroyed.load(), 3);
}

TEST(MessageLoopThreads, ReaddingATimerChangesItsPeriod)
{
    CMessageLoopThread loop;
    std::atomic<int> runs { 0 };
    CEvent ran(false);
    CFunctionCommand tick([&] {
        ++runs;
        ran.Set();
    });
    loop.AddTimer(60000, &tick);
    loop.AddTimer(10, &tick); // the same timer, now every 10 ms
    EXPECT_TRUE(ran.Wait(-1));
    loop.RemoveTimer(&tick, false);
    const int afterRemove = runs.load();
    CEvent flushed(false);
    CFunctionCommand flush([&] { flushed.Set(); });
    loop.AddTimer(30, &flush);
    flushed.Wait(-1); // the removed timer had its chance to run again
    loop.RemoveTimer(&flush, false);
    EXPECT_EQ(runs.load(), afterRemove);
}

TEST(MessageLoopThreads, RemovedDueTimerNeverRunsAgain)
{
    CMessageLoopThread loop;
    std::atomic<int> victimRuns { 0 };
    std::atomic<int> killerRuns { 0 };
    CEvent enough(false);
    CFunctionCommand victim([&] { ++victimRuns; });
    CFunctionCommand killer([&] {
        loop.RemoveTimer(&victim, false);
        if (++killerRuns == 5)
            enough.Set();
    });
    // Both fall due together; whichever runs first, the victim runs at most once.
    loop.AddTimer(10, &killer);
    loop.AddTimer(10, &victim);
    enough.Wait(-1);
    loop.RemoveTimer(&killer, false);
    EXPECT_LE(victimRuns.load(), 1);
}

TEST(MessageLoopThreads, TimerMayRemoveAndDeleteItselfWhileItRuns)
{
    CMessageLoopThread loop;
    std::atomic<int> destroyed { 0 };
    std::atomic<int> destroyedDuringTheRun { -1 };
    CEvent gone(false);
    ICommand* self = nullptr;
    self = new CDestroyCountingCommand(
        [&] {
            loop.RemoveTimer(self, true);
            // The closure still lives: the command goes once its run has returned.
            destroyedDuringTheRun = destroyed.load();
            gone.Set();
        },
        &destroyed);
    loop.AddTimer(10, self);
    gone.Wait(-1);
    CEvent drained(false);
    CFunctionCommand probe([&] { drained.Set(); });
    loop.Invoke(&probe, false);
    EXPECT_EQ(destroyedDuringTheRun.load(), 0);
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(MessageLoopThreads, RemoveTimerWaitsForItsRunningExecution)
{
    CMessageLoopThread loop;
    CEvent inside(false);
    std::atomic<bool> finished { false };
    std::atomic<int> destroyed { 0 };
    CFunctionCommand other([] {});
    auto* tick = new CDestroyCountingCommand(
        [&] {
            inside.Set();
            CEvent(false).Wait(30); // busy while the remover comes
            loop.AddTimer(1000, &other); // needs the timer lock the remover must not hold
            finished = true;
        },
        &destroyed);
    loop.AddTimer(10, tick);
    inside.Wait(-1);
    loop.RemoveTimer(tick, true);
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(destroyed.load(), 1);
    loop.RemoveTimer(&other, false);
}

namespace {

// Knows whether a run of it is under way, so that its destruction can tell one that overlaps a run.
class CRunWatchingCommand : public ICommand {
public:
    CRunWatchingCommand(std::function<void(ICommand&)> body, std::atomic<int>& destroyed, std::atomic<int>& destroyedInARun)
        : m_body(std::move(body)), m_destroyed(destroyed), m_destroyedInARun(destroyedInARun)
    {
    }
    ~CRunWatchingCommand() override
    {
        if (m_inRun.load())
            ++m_destroyedInARun;
        ++m_destroyed;
    }
    void Execute() override
    {
        m_inRun = true;
        m_body(*this);
        m_inRun = false;
    }

private:
    std::function<void(ICommand&)> m_body;
    std::atomic<int>& m_destroyed;
    std::atomic<int>& m_destroyedInARun;
    std::atomic<bool> m_inRun { false };
};

// Returns once a timer of periodMs added now has run twice: by then every timer of that period or a
// shorter one that was there before it has had a run that was due.
void WaitForTwoRunsOfANewTimer(CMessageLoop& loop, int periodMs)
{
    std::atomic<int> runs { 0 };
    CEvent twice(false);
    CFunctionCommand probe([&] {
        if (++runs == 2)
            twice.Set();
    });
    loop.AddTimer(periodMs, &probe);
    twice.Wait(-1);
    loop.RemoveTimer(&probe, false);
}

constexpr int kSpinsForTheRemover = 1000;

} // namespace

// A run that re-paces its own timer (removes it and adds it again, as the idle timers do) gives the
// command a new record; removers on other threads must still wait for that run before they delete
// it. Several removers at once, as instances sharing one loop.
TEST(MessageLoopThreads, RemovalWaitsForARunThatRepacedItsOwnTimer)
{
    constexpr int kRemovers = 3;
    constexpr int kRounds = 100;
    CMessageLoopThread loop;
    std::atomic<int> destroyedInARun { 0 };
    std::atomic<int> destroyedAfter { 0 };
    std::vector<std::thread> removers;
    for (int t = 0; t < kRemovers; ++t)
        removers.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                std::atomic<int> destroyed { 0 };
                CEvent repaced(false);
                auto* tick = new CRunWatchingCommand(
                    [&](ICommand& self) {
                        loop.RemoveTimer(&self, false);
                        loop.AddTimer(60000, &self);
                        repaced.Set();
                        // The remover comes meanwhile; a deletion ends the wait early.
                        for (int k = 0; k < kSpinsForTheRemover && destroyed.load() == 0; ++k)
                            std::this_thread::yield();
                    },
                    destroyed, destroyedInARun);
                loop.AddTimer(1, tick);
                repaced.Wait(-1);
                loop.RemoveTimer(tick, true);
                destroyedAfter += destroyed.load();
            }
        });
    for (auto& remover : removers)
        remover.join();
    EXPECT_EQ(destroyedInARun.load(), 0);
    EXPECT_EQ(destroyedAfter.load(), kRemovers * kRounds);
}

// The run adds its own timer again while another thread removes it (a re-pace that meets the
// removal): the removal wins, and no run starts after it returned.
TEST(MessageLoopThreads, ATimerReaddedByItsRunDuringItsRemovalStaysRemoved)
{
    constexpr int kRounds = 100;
    CMessageLoopThread loop;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> runs { 0 };
        std::atomic<bool> removing { false };
        CEvent inside(false);
        ICommand* self = nullptr;
        CFunctionCommand tick([&] {
            if (++runs > 1)
                return;
            inside.Set();
            while (!removing.load())
                std::this_thread::yield();
            for (int k = 0; k < kSpinsForTheRemover; ++k) // lets the remover reach its wait
                std::this_thread::yield();
            loop.RemoveTimer(self, false);
            loop.AddTimer(1, self);
        });
        self = &tick;
        loop.AddTimer(1, &tick);
        inside.Wait(-1);
        removing = true;
        loop.RemoveTimer(&tick, false);
        const int runsWhenRemoved = runs.load();
        WaitForTwoRunsOfANewTimer(loop, 1);
        EXPECT_EQ(runs.load(), runsWhenRemoved) << "round " << round;
        loop.RemoveTimer(&tick, false); // a failed round leaves nothing behind
    }
}

TEST(MessageLoopThreads, SerializerTicksOnTheLoopThread)
{
    CMessageLoopThread loop;
    CTimerSerializer& serializer = loop.GetTimerSerializer();
    EXPECT_TRUE(serializer.IsEnabled());
    CEvent done(false);
    int runs = 0;
    CFunctionCommand client([&] {
        if (++runs == 3)
            done.Set();
    });
    // The serializer belongs to the loop thread.
    CFunctionCommand add([&] { serializer.AddTimer(10, &client); });
    loop.Invoke(&add, false);
    done.Wait(-1);
    CFunctionCommand remove([&] { serializer.RemoveTimer(&client, false); });
    loop.Invoke(&remove, false);
    EXPECT_EQ(serializer.GetBasePeriod(), -1);
}

TEST(MessageLoopThreads, ManyThreadsPostAndInvokeConcurrently)
{
    CMessageLoopThread loop;
    int counter = 0; // only touched on the loop thread
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (i % 2)
                    loop.InvokeAsync(new CFunctionCommand([&] { ++counter; }), true);
                else
                    loop.Invoke(new CFunctionCommand([&] { ++counter; }), true);
            }
        });
    for (auto& poster : posters)
        poster.join();
    int seen = 0;
    CFunctionCommand read([&] { seen = counter; });
    loop.Invoke(&read, false);
    EXPECT_EQ(seen, 800);
}
