/*
 * Drives an invoker from worker threads and from the test's own thread, which creates the windows
 * and so plays the GUI thread. Commands queue up until that thread pumps its messages, and several
 * tests hold back the pumping to look at what is pending. Whether another thread may wait for a
 * synchronous call depends on the queue being marked as served, a setting the tests switch on and
 * put back. The later tests cover destruction of the hidden window, messages that name no pending
 * command, and registration of the window class.
 */
#include "gui/windows/ThreadInvoker.h"
#include "gui/windows/WindowClassManager.h"
#include "gui/WindowTestSupport.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace Corvel;
using namespace Corvel::GUI;
using CorvelTest::CDestroyCountingCommand;
using CorvelTest::CFunctionCommand;

namespace {

// The invoker is built from the parent handle, so the parent has to stay the first member.
struct CInvokerFixture {
    WindowHandle parent = CorvelTest::NewTopLevelWindow(10, 10);
    std::unique_ptr<CThreadInvoker> invoker = std::make_unique<CThreadInvoker>(parent);
    ~CInvokerFixture()
    {
        // Members are destroyed only after this body, so without the explicit reset the invoker
        // would outlive its parent window.
        invoker.reset();
        Windows::DestroyWindow(parent);
    }
};

// Waits, without serving the queue, until a command of another thread is pending.
bool WaitUntilPending(const CThreadInvokerBase& invoker)
{
    // The limit turns a command that never arrives into a false return instead of an endless spin.
    const auto deadline = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
    while (invoker.CountPending() == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

TEST(ThreadInvokerThreads, AsynchronousInvokesRunOnceOnTheGuiThreadInOrderPerThread)
{
    CInvokerFixture fixture;
    constexpr int kThreads = 4;
    constexpr int kInvokes = 10000;
    // These vectors and the plain counter below need no lock because only the commands touch them,
    // and those are expected on the test's thread alone. The two atomics can be changed from the
    // worker threads.
    std::array<std::vector<int>, kThreads> seen;
    std::atomic<int> wrongThread{0};
    std::atomic<int> refused{0};
    int ran = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kInvokes; ++i) {
                // The loop index and thread number are captured by value: the command may run long
                // after the loop has moved on.
                auto* command = new CFunctionCommand([&, t, i] {
                    if (!fixture.invoker->IsCurrentThread())
                        ++wrongThread;
                    seen[t].push_back(i);
                    ++ran;
                });
                if (!fixture.invoker->InvokeAsync(command, true))
                    ++refused;
            }
        });
    EXPECT_TRUE(CorvelTest::PumpUntil([&] { return ran == kThreads * kInvokes; }));
    for (auto& thread : threads)
        thread.join();
    // The pump stops as soon as the count reaches 4 * 10000 = 40000. Serving the rest of the queue
    // lets a command that runs twice push the count past that.
    Windows::ProcessMessages();
    EXPECT_EQ(0, refused.load());
    EXPECT_EQ(0, wrongThread.load());
    EXPECT_EQ(kThreads * kInvokes, ran);
    // Order is promised per sending thread only, so each thread has its own sequence to check and
    // the interleaving between threads is left open.
    for (const auto& sequence : seen) {
        ASSERT_EQ(static_cast<std::size_t>(kInvokes), sequence.size());
        for (int i = 0; i < kInvokes; ++i)
            ASSERT_EQ(i, sequence[i]);
    }
    EXPECT_EQ(0u, fixture.invoker->CountPending());
}

TEST(ThreadInvokerThreads, SynchronousInvokesWaitForTheServedLoop)
{
    CInvokerFixture fixture;
    std::atomic<int> finished{0};
    std::atomic<int> failures{0};
    int ran = 0;
    // Set before the senders start, since a borrowed command sent from another thread is refused
    // while the queue is not served.
    Windows::SetQueueServed(true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Both the flag and the command live in this iteration's stack frame, so the call
                // must not return before the command has finished with them. The flag turns true
                // only if the command ran on the GUI thread.
                bool done = false;
                CFunctionCommand command([&] { done = fixture.invoker->IsCurrentThread(); ++ran; });
                if (!fixture.invoker->Invoke(&command, false) || !done)
                    ++failures;
            }
            // Told through the loop, which then looks at the condition again.
            fixture.invoker->InvokeAsync(new CFunctionCommand([&] { ++finished; }), true);
        });
    // Pumping has to come before the joins: each sender blocks inside its synchronous call until
    // this thread runs the command.
    EXPECT_TRUE(CorvelTest::PumpUntil([&] { return finished == 2; }));
    for (auto& thread : threads)
        thread.join();
    Windows::SetQueueServed(false);
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(400, ran);
}

TEST(ThreadInvokerThreads, UnservedThreadQueuesOwnedCommandsAndRefusesBorrowedOnes)
{
    CInvokerFixture fixture;
    int ran = 0;
    int destroyed = 0;
    // Both flags start at the opposite of the expected answer, so a call that never reported would
    // fail the test.
    bool ownedAccepted = false;
    bool borrowedAccepted = true;
    CFunctionCommand borrowed([&] { ++ran; });
    // Joined at once with nothing pumped, so both calls have to return without waiting for a
    // command to run.
    std::thread([&] {
        ownedAccepted = fixture.invoker->Invoke(new CDestroyCountingCommand([&] { ++ran; }, &destroyed), true);
        borrowedAccepted = fixture.invoker->Invoke(&borrowed, false);
    }).join();
    EXPECT_TRUE(ownedAccepted);
    EXPECT_FALSE(borrowedAccepted);
    EXPECT_EQ(0, ran);
    Windows::ProcessMessages();
    // One run means the owned command only; had the borrowed one been queued as well, the count
    // would be 2.
    EXPECT_EQ(1, ran);
    EXPECT_EQ(1, destroyed);
}

// A synchronous invoke runs before it returns or never: the sender's command and the objects it
// writes into live only as long as the call. Two ways the send comes back undelivered: the loop
// lets go of the queue while the window's destruction already runs the command (the call waits for
// it), or before anything took the command (the call takes it back, and the flush finds nothing).
TEST(ThreadInvokerThreads, SynchronousInvokeCompletesBeforeItReturnsOrNeverRuns)
{
    for (const bool refusedBeforeTheFlush : {false, true}) {
        CInvokerFixture fixture;
        Windows::SetQueueServed(true);
        std::mutex lock;
        std::condition_variable changed;
        bool returned = false;
        bool returnedWhileRunning = false;
        bool invoked = true;
        int ran = 0;
        std::thread sender([&] {
            // Stands for the objects a sender lends to its command; it is gone once the thread
            // function ends.
            int written = 0;
            CFunctionCommand command([&] {
                Windows::SetQueueServed(false); // the send is answered "undelivered" now
                // The wait releases the lock, so a sender that came back early could set its flag
                // and be noticed here.
                std::unique_lock guard(lock);
                // Only a faulty invoke returns meanwhile: the wait ends in its time otherwise.
                returnedWhileRunning = changed.wait_for(guard, std::chrono::milliseconds(200), [&] { return returned; });
                written = 1;
                ++ran;
            });
            // Called without holding the lock, because the command takes the same lock on the
            // other thread and the two would block each other.
            const bool result = fixture.invoker->Invoke(&command, false);
            std::lock_guard guard(lock);
            invoked = result;
            EXPECT_EQ(written, result ? 1 : 0);
            returned = true;
            changed.notify_all();
        });
        ASSERT_TRUE(WaitUntilPending(*fixture.invoker));
        if (refusedBeforeTheFlush) {
            Windows::SetQueueServed(false);
            // Joining first proves that the refused call returns by itself, before the flush
            // begins.
            sender.join();
        }
        fixture.invoker->SetParentWindow(nullptr); // destroys the hidden window, which flushes
        // Here the sender can be joined only after the flush, which is what runs its command.
        if (!refusedBeforeTheFlush)
            sender.join();
        EXPECT_FALSE(returnedWhileRunning) << refusedBeforeTheFlush;
        EXPECT_EQ(invoked, !refusedBeforeTheFlush);
        EXPECT_EQ(ran, refusedBeforeTheFlush ? 0 : 1);
        EXPECT_EQ(fixture.invoker->CountPending(), 0u);
    }
}

TEST(ThreadInvoker, InvokeOnTheWindowThreadRunsAtOnce)
{
    CInvokerFixture fixture;
    int ran = 0;
    CFunctionCommand command([&] { ++ran; });
    // Nothing is pumped in this test, so the count can reach 1 only inside the call itself.
    EXPECT_TRUE(fixture.invoker->Invoke(&command, false));
    EXPECT_EQ(1, ran);
}

TEST(ThreadInvoker, DestructionRunsPendingCommandsInQueueingOrderThenRefusesAndFrees)
{
    CInvokerFixture fixture;
    std::vector<int> order;
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(fixture.invoker->InvokeAsync(new CFunctionCommand([&order, i] { order.push_back(i); }), true));
    fixture.invoker->SetParentWindow(nullptr); // destroys the hidden window
    ASSERT_EQ(50u, order.size());
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(i, order[i]);
    // The messages still in the queue find nothing to run.
    Windows::ProcessMessages();
    EXPECT_EQ(50u, order.size());

    int destroyed = 0;
    EXPECT_FALSE(fixture.invoker->InvokeAsync(new CDestroyCountingCommand([] {}, &destroyed), true));
    EXPECT_FALSE(fixture.invoker->Invoke(new CDestroyCountingCommand([] {}, &destroyed), true));
    // Both owned commands were freed although refused, giving 2. The borrowed one below must leave
    // the count at 2, as its own destructor runs only at the end of the test.
    EXPECT_EQ(2, destroyed);
    CDestroyCountingCommand borrowed([] {}, &destroyed);
    EXPECT_FALSE(fixture.invoker->InvokeAsync(&borrowed, false));
    EXPECT_EQ(2, destroyed);
}

TEST(ThreadInvoker, ForeignInvokerMessagesRunNothing)
{
    CInvokerFixture fixture;
    int ran = 0;
    ASSERT_TRUE(fixture.invoker->InvokeAsync(new CFunctionCommand([&] { ++ran; }), true));
    const WindowHandle hidden = fixture.invoker->GetWindow();
    EXPECT_FALSE(fixture.invoker->HandleMessage(1, 42));
    EXPECT_TRUE(fixture.invoker->HandleMessage(0x1234, kInvokerTag)); // ours by its tag, but no such record
    Windows::SendMessage(hidden, kInvokerMessage, 7, 0);
    // None of the three stray messages may run or use up the command that is really pending; the
    // pump below still finds it.
    EXPECT_EQ(0, ran);
    Windows::ProcessMessages();
    EXPECT_EQ(1, ran);
}

TEST(ThreadInvoker, SecondInvokerReusesTheRegisteredClass)
{
    CInvokerFixture first;
    CInvokerFixture second;
    EXPECT_NE(nullptr, first.invoker->GetWindow());
    EXPECT_NE(nullptr, second.invoker->GetWindow());
    EXPECT_TRUE(Windows::IsWindowClassRegistered(GetModuleScopedName(CThreadInvoker::GetClassSuffix()).GetString()));
    Windows::CWindowClass again;
    again.name = GetModuleScopedName(CThreadInvoker::GetClassSuffix()).GetString();
    again.procedure = &Windows::DefaultWindowProcedure;
    // Counted while both invokers exist, so the refused registration of the same name has to leave
    // the number as it is.
    const std::size_t before = CWindowClassManager::Get().CountRegistered();
    EXPECT_FALSE(CWindowClassManager::Get().RegisterWindowClass(again));
    EXPECT_EQ(before, CWindowClassManager::Get().CountRegistered());
}

TEST(ThreadInvoker, ClassManagerUnregistersWhatItRegisteredWhenItGoes)
{
    Windows::CWindowClass windowClass;
    windowClass.name = GetModuleScopedName("_Corvel_Test_ManagedClass_").GetString();
    windowClass.procedure = &Windows::DefaultWindowProcedure;
    windowClass.instance = GetModuleInstance();
    {
        // A separate manager in its own scope, so that its destructor runs before the last check
        // while the shared instance stays untouched.
        CWindowClassManager manager;
        EXPECT_TRUE(manager.RegisterWindowClass(windowClass));
        EXPECT_TRUE(Windows::IsWindowClassRegistered(windowClass.name.c_str()));
    }
    EXPECT_FALSE(Windows::IsWindowClassRegistered(windowClass.name.c_str()));
}
