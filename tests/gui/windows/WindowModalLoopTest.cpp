// The modal loop of the window table: it serves the queue until its flag clears or its window
// goes, waits instead of spinning, and serves the thread's second event source too.

#include "core/threads/ModalLoopLocks.h"
#include "gui/windows/WindowTable.h"
#include "platform/events/WakeupFd.h"
#include "gui/WindowTestSupport.h"
#include "support/LockProbe.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

namespace W = Corvel::GUI::Windows;
using Corvel::Platform::MessageLParam;
using Corvel::Platform::MessageParam;
using Corvel::Platform::MessageResult;
using Corvel::Platform::WindowHandle;

// Runs PumpMessagesWhile and checks what ends it, what it returns and what state it leaves. Two
// private messages steer it through ModalTestProcedure: one runs an optional hook and clears the
// running flag, the other destroys the window. Flag and hook are locals of the test reached
// through global pointers, which are set before a message is posted and set back to null before
// the locals go.
constexpr unsigned kStopMessage = W::Messages::kApp + 10;
constexpr unsigned kDestroyMessage = W::Messages::kApp + 11;
bool* g_running = nullptr;
std::function<void()>* g_onStop = nullptr;

MessageResult ModalTestProcedure(WindowHandle window, unsigned message, MessageParam wParam, MessageLParam lParam)
{
    if (message == kStopMessage && g_onStop != nullptr)
        (*g_onStop)();
    if (message == kStopMessage && g_running != nullptr)
        *g_running = false;
    // Leaves the flag alone, so that only the loss of the window can end the loop.
    if (message == kDestroyMessage)
        W::DestroyWindow(window);
    return W::DefaultWindowProcedure(window, message, wParam, lParam);
}

WindowHandle NewModalTestWindow()
{
    return W::CreateWindow(CorvelTest::TestWindowClass("CorvelTest::ModalLoop", &ModalTestProcedure), W::Styles::kVisible,
                           Corvel::Core::C2DRectangle(0, 0, 40, 30), nullptr, nullptr);
}

TEST(WindowModalLoop, EndsWhenAHandlerClearsTheFlagOrTheWindowGoes)
{
    bool running = true;
    g_running = &running;
    const WindowHandle window = NewModalTestWindow();
    // Posted from another thread while the loop waits: the loop must wake for it.
    std::thread poster([window] { W::PostMessage(window, kStopMessage, 0, 0); });
    // True means the flag ended the loop, false that the window went. The post may come before or
    // during the wait; either way the loop has to see it.
    EXPECT_TRUE(W::PumpMessagesWhile(running, window));
    poster.join();
    EXPECT_FALSE(running);

    running = true;
    W::PostMessage(window, kDestroyMessage, 0, 0);
    EXPECT_FALSE(W::PumpMessagesWhile(running, window));
    EXPECT_TRUE(running);
    EXPECT_FALSE(W::IsWindow(window));
    g_running = nullptr;

    // A flag already clear returns at once, without waiting for a message.
    running = false;
    EXPECT_TRUE(W::PumpMessagesWhile(running));
}

TEST(WindowModalLoop, ALockItsCallerNamedIsFreeWhileItWaitsAndHeldAgainAfter)
{
    Corvel::System::CCriticalSection lock;
    Corvel::System::CScopedLock hold(lock);
    // Ends before hold does, so the naming is gone by the time the lock is released for good.
    const Corvel::System::CLockReleasedInModalLoops named(lock);
    bool running = true;
    g_running = &running;
    bool freeMeanwhile = false;
    std::function<void()> onStop = [&] { freeMeanwhile = CorvelTest::IsFreeForOtherThreads(lock); };
    g_onStop = &onStop;
    const WindowHandle window = NewModalTestWindow();
    W::PostMessage(window, kStopMessage, 0, 0);
    W::PumpMessagesWhile(running, window);
    g_onStop = nullptr;
    g_running = nullptr;
    W::DestroyWindow(window);
    EXPECT_TRUE(freeMeanwhile);
    // The loop took the lock back before it returned, which hold relies on when it releases it.
    EXPECT_FALSE(CorvelTest::IsFreeForOtherThreads(lock));
}

TEST(WindowModalLoop, ServesTheThreadsEventSource)
{
    Corvel::Platform::CWakeupFd source;
    bool running = true;
    int pumps = 0;
    W::SetThreadEventSource(source.GetFd(), [&] {
        ++pumps;
        // Asks without blocking, since the loop may call this when nothing was signalled. That is
        // also why the count below is only checked for at least one.
        if (source.Wait(0)) {
            source.Drain();
            running = false;
        }
        return W::ProcessMessages();
    });
    std::thread signaller([&source] { source.Signal(); });
    W::PumpMessagesWhile(running);
    signaller.join();
    // The handler refers to locals of this test, so it must be taken out before they go.
    W::SetThreadEventSource(-1, nullptr);
    EXPECT_FALSE(running);
    EXPECT_GE(pumps, 1);
}

} // namespace
