/*
 * Exercises two event providers, CMTEventProvider and CNonBlockingEventProvider, first from one
 * thread and then with notifications, additions and removals racing each other. Small ICommand
 * listeners count their runs, add another listener or run a lambda, so a test can act from inside
 * a notification. One template parks a listener inside Notify and checks that removal waits for
 * it; both providers go through it. The last tests pin what sets the second provider apart: a
 * Notify that meets a running one returns at once and leaves its run to the thread already
 * notifying.
 */
#include "core/events/MTEventProvider.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace Corvel::Core;
using Corvel::System::CMTEventProvider;
using Corvel::System::CNonBlockingEventProvider;

namespace {

// The count is atomic because one thread may read it while another notifies. Relaxed order is
// enough: exact totals are checked on the thread that notified.
class CNotificationCounter : public ICommand {
public:
    void Execute() override { runs.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int> runs{0};
};

// Adds a listener to its own provider while it runs.
class CAdder : public ICommand {
public:
    CAdder(CMTEventProvider& provider, ICommand& other) : m_provider(provider), m_other(other) {}
    void Execute() override { m_provider.AddListener(m_other); }

private:
    // Both references are borrowed, so the provider and the added listener must outlive this
    // object.
    CMTEventProvider& m_provider;
    ICommand& m_other;
};

// Runs a callable as a listener.
class CBody : public ICommand {
public:
    explicit CBody(std::function<void()> body) : m_body(std::move(body)) {}
    void Execute() override { m_body(); }

private:
    // The lambdas stored here capture test locals by reference, so those locals must stay alive
    // until the last notification has ended.
    std::function<void()> m_body;
};

// A listener blocked inside a notification on one thread; removing it from another thread must
// wait until that notification has left the listener.
template <class Provider>
void ExpectRemovalWaitsForTheRunningNotification()
{
    Provider provider;
    // Guards inside and release. The flags finished and removed are atomic instead, because they
    // are also read without this mutex.
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool release = false;
    std::atomic<bool> finished{false};
    CBody blocking([&] {
        std::unique_lock<std::mutex> lock(mutex);
        inside = true;
        changed.notify_all();
        // Waiting gives the mutex up, so the main thread can go on while this listener is still
        // inside Execute.
        changed.wait(lock, [&] { return release; });
        // Set as the last act of the listener, so a removal that returns while this is still false
        // did not wait.
        finished = true;
    });
    provider.AddListener(blocking);
    std::thread notifier([&] { provider.Notify(); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Without this wait the removal could come before the notification has begun, and there
        // would be nothing for it to wait for.
        changed.wait(lock, [&] { return inside; });
    }
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        provider.RemoveListener(&blocking);
        removed = true;
        // This check does not depend on timing: however late the remover starts, the listener must
        // have finished once RemoveListener has returned.
        EXPECT_TRUE(finished.load());
    });
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Holds whether the remover is already waiting or has not started yet, since release is
        // still false and the listener cannot leave.
        EXPECT_FALSE(removed.load());
        // Changed under the mutex, so the listener cannot miss the wake-up between testing release
        // and going to sleep.
        release = true;
        changed.notify_all();
    }
    notifier.join();
    remover.join();
    EXPECT_TRUE(removed.load());
    EXPECT_EQ(provider.GetListenersCount(), 0);
}

} // namespace

TEST(MTEventProvider, BehavesAsTheStandardProvider)
{
    CMTEventProvider provider;
    CNotificationCounter counter;
    provider.AddListener(counter);
    // The same listener is added a second time, by pointer. Duplicates are kept as separate
    // entries, so one Notify runs it twice.
    provider.AddListener(&counter);
    provider.Notify();
    EXPECT_EQ(counter.runs, 2);

    ICommand* pointer = &counter;
    // Takes off one of the two entries, so the next Notify brings the count from 2 to 3 and not to
    // 4.
    provider.RemoveListener(pointer, false);
    provider.Notify();
    EXPECT_EQ(counter.runs, 3);
    provider.RemoveListener(&counter);
    EXPECT_EQ(provider.GetListenersCount(), 0);

    // Switching notifications off does not stop listeners from being added; it makes Notify run
    // none of them, so the count stays 3.
    provider.EnableNotifications(false);
    provider.AddListener(counter);
    provider.Notify();
    EXPECT_EQ(counter.runs, 3);
}

TEST(MTEventProvider, ListenerAddingToTheSameProviderDoesNotBlock)
{
    CMTEventProvider provider;
    CNotificationCounter counter;
    CAdder adder(provider, counter);
    provider.AddListener(adder);
    provider.Notify(); // the lock is recursive
    EXPECT_EQ(provider.GetListenersCount(), 2);
    EXPECT_EQ(counter.runs, 0) << "added by the last listener: not reached by that walk";
    // The adder has to go first, or the next Notify would add the counter once more. With it gone,
    // the counter is the one entry left and runs once.
    provider.RemoveListener(&adder);
    provider.Notify();
    EXPECT_EQ(counter.runs, 1);
}

TEST(MTEventProviderThreads, LockIsLeftWhenAListenerThrows)
{
    CMTEventProvider provider;
    class CThrower : public ICommand {
    public:
        void Execute() override { throw 1; }
    } thrower;
    provider.AddListener(thrower);
    EXPECT_THROW(provider.Notify(), int);
    bool removed = false;
    // The removal must come from another thread. The lock is recursive, so the throwing thread
    // could enter again even if it still held it; here a lock left held would make the join hang.
    std::thread other([&] {
        provider.RemoveListener(&thrower);
        removed = true;
    });
    other.join();
    EXPECT_TRUE(removed);
}

TEST(MTEventProviderThreads, ConcurrentAddsAllLand)
{
    CMTEventProvider provider;
    constexpr int perThread = 500;
    // Sized once up front, so the addresses given to the provider stay valid.
    std::vector<CNotificationCounter> counters(2 * perThread);
    std::thread first([&] {
        for (int i = 0; i < perThread; ++i)
            provider.AddListener(counters[i]);
    });
    // The threads use separate halves, 0 to 499 and 500 to 999, so the provider is the only thing
    // they both change.
    std::thread second([&] {
        for (int i = perThread; i < 2 * perThread; ++i)
            provider.AddListener(&counters[i]);
    });
    first.join();
    second.join();
    EXPECT_EQ(provider.GetListenersCount(), 2 * perThread);
    provider.Notify();
    // Exactly one run each shows that no entry was lost and none was stored twice, which the total
    // of 1000 alone would not.
    for (const CNotificationCounter& counter : counters)
        EXPECT_EQ(counter.runs, 1);
}

TEST(MTEventProviderThreads, AddAndRemoveWhileAnotherThreadNotifies)
{
    CMTEventProvider provider;
    CNotificationCounter resident;
    provider.AddListener(resident);
    std::atomic<bool> stop{false};

    std::thread notifier([&] {
        while (!stop.load())
            provider.Notify();
    });
    // Waits for a first run, so the edits below really overlap with a thread that is notifying.
    while (resident.runs.load() == 0)
        std::this_thread::yield();
    // Listeners come and go on this thread; each one is destroyed right after its removal,
    // which is safe only because removal waits for a running notification.
    for (int i = 0; i < 2000; ++i) {
        auto* transient = new CNotificationCounter();
        ICommand* listener = transient;
        provider.AddListener(listener);
        // Odd rounds pass true and leave the deletion to the provider; even rounds delete the
        // listener here. Both ways of ending its life thus meet the running notifier.
        if (i % 2)
            provider.RemoveListener(listener, true);
        else {
            provider.RemoveListener(listener);
            delete transient;
        }
    }
    stop = true;
    notifier.join();
    EXPECT_EQ(provider.GetListenersCount(), 1);
}

TEST(MTEventProviderThreads, RemoveReturnsOnlyAfterTheRunningNotificationEnded)
{
    ExpectRemovalWaitsForTheRunningNotification<CMTEventProvider>();
}

// ---- the provider whose Notify never waits

TEST(NonBlockingEventProvider, NestedNotifyWalksAsTheStandardProvider)
{
    CNonBlockingEventProvider provider;
    CNotificationCounter counter;
    int depth = 0;
    CBody renotify([&] {
        // The depth becomes 1 before the nested call. If the nested walk ran this listener again,
        // it would reach 2 and fail the check below.
        if (depth++ == 0)
            provider.Notify(); // this listener is skipped, the counter runs
    });
    // Added before the counter, so the counter has not run yet when the nested walk starts and is
    // left for that walk to run.
    provider.AddListener(renotify);
    provider.AddListener(counter);
    provider.Notify();
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(counter.runs, 1) << "run by the nested walk, whose end ends the outer one";

    // Adding from inside a listener does not wait for the walk that runs it.
    CNotificationCounter late;
    CBody adder([&] { provider.AddListener(late); });
    provider.RemoveListener(&renotify);
    provider.AddListener(adder);
    provider.Notify();
    // The counter, the adder and the one entry for late that this walk added.
    EXPECT_EQ(provider.GetListenersCount(), 3);
    provider.Notify();
    // The second walk adds late again, and the test leaves open whether a walk reaches entries
    // added during it, so only a lower bound is checked.
    EXPECT_GE(late.runs, 1);
}

TEST(NonBlockingEventProviderThreads, NotifyMeetingARunningNotificationReturnsAndIsRunByItsHolder)
{
    CNonBlockingEventProvider provider;
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool otherReturned = false;
    std::vector<std::thread::id> runs;
    CBody listener([&] {
        std::unique_lock<std::mutex> lock(mutex);
        runs.push_back(std::this_thread::get_id());
        // Only the first run holds the notification open. A run on the wrong thread would also
        // return here and then be caught by its recorded id.
        if (runs.size() > 1)
            return;
        inside = true;
        changed.notify_all();
        // The other thread's Notify must come back while this one still runs.
        EXPECT_TRUE(changed.wait_for(lock, TestSupport::kHangLimit, [&] { return otherReturned; }));
    });
    provider.AddListener(listener);

    std::thread other([&] {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return inside; });
        }
        // Called with the mutex released. If this Notify did run the listener on this thread,
        // locking the same mutex twice would block it.
        provider.Notify();
        std::lock_guard<std::mutex> lock(mutex);
        // Set only after Notify has come back, which is what the listener is waiting to see.
        otherReturned = true;
        changed.notify_all();
    });
    provider.Notify();
    other.join();
    // The holder ran the listeners again for the notification it met: none was lost.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], std::this_thread::get_id());
    EXPECT_EQ(runs[1], std::this_thread::get_id());
}

TEST(NonBlockingEventProviderThreads, NoNotificationIsLostBetweenThreads)
{
    CNonBlockingEventProvider provider;
    std::atomic<int> raised{0};
    std::atomic<int> lastSeen{-1};
    std::atomic<int> listenerRuns{0};
    CBody listener([&] {
        // Load and store are two steps, so the final check also relies on runs not overlapping: a
        // run that finished late could overwrite the last count with an older one.
        lastSeen.store(raised.load());
        listenerRuns.fetch_add(1);
    });
    provider.AddListener(listener);
    CNotificationCounter added;
    constexpr int kRounds = 20000;
    auto notifier = [&] {
        for (int i = 0; i < kRounds; ++i) {
            // The raise must come before Notify, so that the run answering this call can already
            // see it.
            raised.fetch_add(1);
            provider.Notify();
        }
    };
    std::thread a(notifier);
    std::thread b(notifier);
    // Edits from a third thread meanwhile.
    for (int i = 0; i < 200; ++i) {
        provider.AddListener(added);
        provider.RemoveListener(&added);
    }
    a.join();
    b.join();
    // Every raise was followed by a run that saw it.
    EXPECT_EQ(lastSeen.load(), 2 * kRounds);
    EXPECT_GE(listenerRuns.load(), 1);
    // One run may answer several Notify calls that met it, so there may be fewer runs than the
    // 40000 calls, but not more.
    EXPECT_LE(listenerRuns.load(), 2 * kRounds);
    EXPECT_EQ(provider.GetListenersCount(), 1);
}

TEST(NonBlockingEventProviderThreads, RemoveWaitsForTheRunningNotification)
{
    ExpectRemovalWaitsForTheRunningNotification<CNonBlockingEventProvider>();
}
