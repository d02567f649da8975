/*
 * Drives the window table from the threads that own the windows and checks what comes back:
 * message results, log entries, timer delays and back buffer pixels. Small window procedures stand
 * in for real controls, and three of them append to one global log, which a test clears before it
 * compares the order of calls. Posted messages, paints and timers take effect when the test pumps
 * the queue, while a send on the window's own thread runs the procedure at once. Tests destroy
 * their windows at the end, because later ones count windows or expect a thread without timers.
 */
#include "core/threads/TimerGrid.h"
#include "gui/windows/WindowTable.h"
#include "gui/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <string>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

using namespace Corvel;
using namespace Corvel::GUI;
namespace W = Corvel::GUI::Windows;
using Corvel::Platform::WindowHandle;
using Corvel::Core::C2DPoint;
using Corvel::Core::C2DRectangle;

namespace {

// Shared by the logging, subclass and self-destroying procedures. Entries from an earlier test
// stay until a test clears them.
std::vector<std::string> g_tableLog;

// Answers 10 to every message and never reaches the default procedure, so a paint request stays
// pending after it.
Platform::MessageResult LoggingProcedure(WindowHandle, unsigned message, Platform::MessageParam wParam, Platform::MessageLParam)
{
    // The message number is written in decimal: 0x400 with wParam 1 becomes "base 1024:1".
    g_tableLog.push_back("base " + std::to_string(message) + ":" + std::to_string(wParam));
    return 10;
}

// Must hold the replaced procedure before SubclassProcedure gets its first message, since every
// message is forwarded through it.
W::WindowProcedure g_previous = nullptr;

// A hidden top-level window of the calling thread that does what the default procedure does.
WindowHandle CreateDefaultWindow()
{
    // Neither a visible style nor a parent is given, which suits timer tests that need only an
    // owner for their timers.
    return W::CreateWindow(CorvelTest::PlainWindowClass(), 0, C2DRectangle(0, 0, 1, 1), nullptr, nullptr);
}

// Logs before it forwards, so its entry precedes that of the base procedure. The added 1 shows
// that the result passed through both: 10 from the base becomes 11.
Platform::MessageResult SubclassProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                          Platform::MessageLParam lParam)
{
    g_tableLog.push_back("sub " + std::to_string(message));
    return W::CallWindowProcedure(g_previous, window, message, wParam, lParam) + 1;
}

// On kApp the window is gone before the handler returns, so nothing after the destroy calls
// touches it and a constant is returned.
Platform::MessageResult SelfDestroyingProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                                Platform::MessageLParam lParam)
{
    if (message == W::Messages::kApp) {
        W::DestroyWindow(window);
        W::DestroyWindow(window); // twice: the second finds nothing
        return 5;
    }
    // The entries carry no handle, so a parent and its child log the same words; only the order of
    // the two phases can be checked.
    if (message == W::Messages::kDestroy || message == W::Messages::kNcDestroy)
        g_tableLog.push_back(message == W::Messages::kDestroy ? "destroy" : "ncdestroy");
    return W::DefaultWindowProcedure(window, message, wParam, lParam);
}

// Registers both logging classes but returns the name of the first. Tests that create the
// self-destroying class by its literal name must call this beforehand.
const char* LoggingClass()
{
    // A static local runs its initializer once per process, so repeated calls do not register the
    // classes again.
    static const bool registered = [] {
        W::CWindowClass windowClass;
        windowClass.name = "CorvelTest::LoggingWindow";
        windowClass.procedure = &LoggingProcedure;
        W::RegisterWindowClass(windowClass);
        windowClass.name = "CorvelTest::SelfDestroyingWindow";
        windowClass.procedure = &SelfDestroyingProcedure;
        return W::RegisterWindowClass(windowClass);
    }();
    (void)registered;
    return "CorvelTest::LoggingWindow";
}

// Paints the whole client area of a window in one colour on each paint.
struct CFillColor {
    // Components from 0 to 1, as cairo takes them.
    double r, g, b;
};

// The "color" property must point to a live CFillColor before the first paint is handled, as it is
// read without a check. EndPaint is called whether or not BeginPaint succeeded.
Platform::MessageResult FillingProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                         Platform::MessageLParam lParam)
{
    if (message == W::Messages::kPaint) {
        W::CPaintContext paint;
        if (W::BeginPaint(window, paint)) {
            const auto* color = static_cast<CFillColor*>(W::GetProperty(window, "color"));
            cairo_set_source_rgb(paint.context, color->r, color->g, color->b);
            cairo_paint(paint.context);
        }
        W::EndPaint(window, paint);
        return 0;
    }
    return W::DefaultWindowProcedure(window, message, wParam, lParam);
}

// Goes through screen coordinates to find the pixel relative to the top-level window. With that
// window at (100, 50), its client point (20, 10) is (120, 60) on screen and (20, 10) in the
// buffer. The mask drops alpha, so results compare as 0xRRGGBB.
std::uint32_t PixelAt(WindowHandle window, int x, int y)
{
    cairo_surface_t* buffer = W::GetBackBuffer(window);
    const C2DPoint origin = W::ClientToScreen(window, C2DPoint(x, y));
    const C2DPoint top = W::GetScreenPosition(W::GetTopLevelWindow(window));
    // Cairo requires a flush before the pixels of a surface are read directly.
    cairo_surface_flush(buffer);
    // The stride counts bytes, so the row is found on a byte pointer and only then indexed as
    // 32-bit pixels.
    const unsigned char* row = cairo_image_surface_get_data(buffer) + (origin.y - top.y) * cairo_image_surface_get_stride(buffer);
    return reinterpret_cast<const std::uint32_t*>(row)[origin.x - top.x] & 0xFFFFFFu;
}

} // namespace

TEST(WindowTable, SubclassChainAndPropertiesAndPostOrder)
{
    g_tableLog.clear();
    // Hidden: the logging procedure never validates, so a shown window would be painted again and again.
    const WindowHandle window = W::CreateWindow(LoggingClass(), 0, C2DRectangle(0, 0, 20, 20), nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    g_previous = W::SetWindowProcedure(window, &SubclassProcedure);
    EXPECT_EQ(&LoggingProcedure, g_previous);
    // 10 from the base procedure plus 1 from the subclass.
    EXPECT_EQ(11, W::SendMessage(window, 0x400, 1, 0));
    EXPECT_TRUE(W::PostMessage(window, 0x401, 2, 0));
    EXPECT_TRUE(W::PostMessage(window, 0x401, 3, 0));
    EXPECT_EQ(3u, g_tableLog.size()); // create, then the send through both procedures
    W::ProcessMessages();
    // Creation has no "sub" entry because the subclass was installed afterwards. The wParams 2 and
    // 3 show that posts arrive in the order they were made.
    EXPECT_EQ((std::vector<std::string>{"base 1:0", "sub 1024", "base 1024:1", "sub 1025", "base 1025:2", "sub 1025",
                                        "base 1025:3"}),
              g_tableLog);

    int value = 3;
    // The property holds the address of a local, and removing it hands the same pointer back to
    // the caller.
    EXPECT_TRUE(W::SetProperty(window, "p", &value));
    EXPECT_EQ(&value, W::GetProperty(window, "p"));
    EXPECT_EQ(&value, W::RemoveProperty(window, "p"));
    EXPECT_EQ(nullptr, W::GetProperty(window, "p"));

    EXPECT_TRUE(W::DestroyWindow(window));
    EXPECT_FALSE(W::IsWindow(window));
    EXPECT_FALSE(W::PostMessage(window, 0x401, 4, 0));
    // A send to a destroyed window yields 0, which neither procedure would have returned.
    EXPECT_EQ(0, W::SendMessage(window, 0x400, 1, 0));
}

TEST(WindowTable, WindowDestroyingItselfInItsOwnHandlerIsSafe)
{
    LoggingClass();
    g_tableLog.clear();
    // Taken before the parent exists, so the final comparison covers all three windows.
    const std::size_t before = W::CountWindows();
    const WindowHandle parent = CorvelTest::NewTopLevelWindow(30, 30);
    const WindowHandle window = W::CreateWindow("CorvelTest::SelfDestroyingWindow", W::Styles::kChild | W::Styles::kVisible,
                                                C2DRectangle(0, 0, 10, 10), parent, nullptr);
    const WindowHandle child = W::CreateWindow("CorvelTest::SelfDestroyingWindow", W::Styles::kChild | W::Styles::kVisible,
                                               C2DRectangle(0, 0, 5, 5), window, nullptr);
    ASSERT_NE(nullptr, child);
    // The handler's own result still reaches the sender although its window no longer exists.
    EXPECT_EQ(5, W::SendMessage(window, W::Messages::kApp, 0, 0));
    EXPECT_FALSE(W::IsWindow(window));
    EXPECT_FALSE(W::IsWindow(child));
    // Both windows get their destroy message before either gets ncdestroy.
    EXPECT_EQ((std::vector<std::string>{"destroy", "destroy", "ncdestroy", "ncdestroy"}), g_tableLog);
    EXPECT_TRUE(W::GetChildren(parent).empty());
    W::DestroyWindow(parent);
    EXPECT_EQ(before, W::CountWindows());
}

TEST(WindowTable, TimersFireOnTheirThreadUntilKilled)
{
    // Static, so that the lambda can use it without a capture and still convert to a plain window
    // procedure.
    static int s_ticks = 0;
    W::CWindowClass windowClass;
    windowClass.name = "CorvelTest::TimerWindow";
    windowClass.procedure = [](WindowHandle window, unsigned message, Platform::MessageParam wParam, Platform::MessageLParam lParam) {
        if (message == W::Messages::kTimer && wParam == 77)
            ++s_ticks;
        return W::DefaultWindowProcedure(window, message, wParam, lParam);
    };
    W::RegisterWindowClass(windowClass);
    const WindowHandle window = W::CreateWindow("CorvelTest::TimerWindow", 0, C2DRectangle(0, 0, 1, 1), nullptr, nullptr);
    s_ticks = 0;
    ASSERT_TRUE(W::SetTimer(window, 77, 5));
    EXPECT_TRUE(CorvelTest::PumpUntil([] { return s_ticks >= 3; }));
    EXPECT_TRUE(W::KillTimer(window, 77));
    // -1 means this thread has no timer left, so a timer leaked by an earlier test would fail here
    // too.
    EXPECT_EQ(-1, W::GetNextTimerDelay());
    W::DestroyWindow(window);
}

// The shortest period among the thread's timers: how often its loop must run to keep up.
TEST(WindowTable, ShortestTimerPeriodFollowsTheTimersSetAndKilled)
{
    const WindowHandle window = CreateDefaultWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(W::GetShortestTimerPeriod(), -1);
    ASSERT_TRUE(W::SetTimer(window, 1, 100));
    ASSERT_TRUE(W::SetTimer(window, 2, 5000));
    EXPECT_EQ(W::GetShortestTimerPeriod(), 100);
    ASSERT_TRUE(W::SetTimer(window, 3, 20));
    EXPECT_EQ(W::GetShortestTimerPeriod(), 20);
    ASSERT_TRUE(W::SetTimer(window, 3, 250)); // set again: its new period
    // Timer 3 went from 20 to 250, leaving 100, 5000 and 250; had the old period survived, this
    // would still be 20.
    EXPECT_EQ(W::GetShortestTimerPeriod(), 100);
    // Another thread's timers are its own.
    std::thread([] { EXPECT_EQ(W::GetShortestTimerPeriod(), -1); }).join();
    W::DestroyWindow(window);
    EXPECT_EQ(W::GetShortestTimerPeriod(), -1) << "a gone window's timers count";
}

// What a loop that runs the grid's timers of a tick's period and slower on that tick must still
// wake for in between: faster timers, and delays off the grid, however soon the grid's are due.
TEST(WindowTable, TimersBetweenTicksLeaveOutTheGridsTimersOfTheTicksPeriodAndSlower)
{
    const WindowHandle window = CreateDefaultWindow();
    ASSERT_NE(window, nullptr);
    constexpr int tick = System::kGridTimerMaxPeriodMs;
    ASSERT_TRUE(W::SetTimer(window, 1, tick));
    ASSERT_TRUE(W::SetTimer(window, 2, System::kGridTimerIdlePeriodMs));
    EXPECT_LE(W::GetNextTimerDelay(), 2 * tick);
    EXPECT_EQ(W::GetNextTimerDelayBetweenTicks(tick), -1) << "the tick's own timers";
    ASSERT_TRUE(W::SetTimer(window, 3, 60000)); // a delay, off the grid
    // A result beyond two ticks can come only from the 60000 ms delay, as timers 1 and 2 are due
    // sooner.
    EXPECT_GT(W::GetNextTimerDelayBetweenTicks(tick), 2 * tick);
    ASSERT_TRUE(W::SetTimer(window, 4, tick / 2));
    EXPECT_LE(W::GetNextTimerDelayBetweenTicks(tick), tick);
    // Against a tick of a quarter the length, timer 4 at tick / 2 counts as slower too, so the
    // long delay alone remains.
    EXPECT_GT(W::GetNextTimerDelayBetweenTicks(tick / 4), 2 * tick) << "the grid's timers slower than the tick";
    W::DestroyWindow(window);
}

TEST(WindowTable, RefreshTimersSetApartRunInTheSameRound)
{
    // Each round of the queue logs the timers it ran; an idle thread should wake once per period.
    static std::vector<std::uintptr_t> s_round;
    W::CWindowClass windowClass;
    windowClass.name = "CorvelTest::CoalescedTimers";
    windowClass.procedure = [](WindowHandle window, unsigned message, Platform::MessageParam wParam, Platform::MessageLParam lParam) {
        if (message == W::Messages::kTimer)
            s_round.push_back(wParam);
        return W::DefaultWindowProcedure(window, message, wParam, lParam);
    };
    W::RegisterWindowClass(windowClass);
    const WindowHandle window = W::CreateWindow("CorvelTest::CoalescedTimers", 0, C2DRectangle(0, 0, 1, 1), nullptr, nullptr);
    std::vector<std::vector<std::uintptr_t>> rounds;
    // Moves the timers run since the last look into one entry of rounds and leaves s_round empty
    // for the next. Rounds without a timer are not recorded.
    auto pumpUntil = [&](auto done) {
        // The loop looks at done() after every round it runs.
        return CorvelTest::PumpUntil([&] {
            if (!s_round.empty())
                rounds.push_back(std::exchange(s_round, {}));
            return done();
        });
    };
    auto ran = [&](std::uintptr_t id) {
        return std::any_of(rounds.begin(), rounds.end(), [id](const auto& round) { return std::count(round.begin(), round.end(), id) > 0; });
    };
    ASSERT_TRUE(W::SetTimer(window, 1, 50));
    ASSERT_TRUE(pumpUntil([&] { return ran(1); }));
    // Set between two runs of the first, the second joins its rounds from its first run on.
    ASSERT_TRUE(W::SetTimer(window, 2, 50));
    rounds.clear();
    ASSERT_TRUE(pumpUntil([&] { return rounds.size() >= 3; }));
    // Rounds before the second timer's first run may rightly hold timer 1 alone, so checking
    // starts at its first appearance. For {1}, {1, 2}, {1, 2} the index is 1. If it never ran, the
    // index equals the size and the assertion below stops the test.
    const std::size_t second = static_cast<std::size_t>(
        std::find_if(rounds.begin(), rounds.end(), [](const auto& round) { return std::count(round.begin(), round.end(), 2u) > 0; }) -
        rounds.begin());
    ASSERT_LT(second, rounds.size());
    for (std::size_t i = second; i < rounds.size(); ++i)
        EXPECT_EQ(rounds[i].size(), 2u) << "round " << i << " ran only one of the two timers";
    W::DestroyWindow(window);
}

TEST(WindowTable, ChildrenComposeInZOrderAndRepaintOnlyTheirArea)
{
    W::CWindowClass windowClass;
    windowClass.name = "CorvelTest::FillingWindow";
    windowClass.procedure = &FillingProcedure;
    W::RegisterWindowClass(windowClass);
    // The windows keep pointers to these, so they must outlive every paint.
    CFillColor white{1, 1, 1}, red{1, 0, 0}, blue{0, 0, 1};
    const WindowHandle top = W::CreateWindow("CorvelTest::FillingWindow", W::Styles::kVisible, C2DRectangle(100, 50, 40, 30),
                                             nullptr, nullptr);
    W::SetProperty(top, "color", &white);
    const unsigned child = W::Styles::kChild | W::Styles::kVisible;
    const WindowHandle a = W::CreateWindow("CorvelTest::FillingWindow", child, C2DRectangle(5, 5, 20, 10), top, nullptr);
    W::SetProperty(a, "color", &red);
    // a covers x 5 to 24 and y 5 to 14, b covers x 15 to 34 and y 8 to 17. Point (20, 10) is
    // therefore in the overlap, (6, 6) in a alone and (30, 15) in b alone.
    const WindowHandle b = W::CreateWindow("CorvelTest::FillingWindow", child, C2DRectangle(15, 8, 20, 10), top, nullptr);
    W::SetProperty(b, "color", &blue);
    W::ProcessMessages();
    EXPECT_EQ(0xFFFFFFu, PixelAt(top, 1, 1));
    EXPECT_EQ(0xFF0000u, PixelAt(top, 6, 6));
    EXPECT_EQ(0x0000FFu, PixelAt(top, 20, 10)); // b lies above a
    // Offsets add up through the parent: 100 + 15 + 5 = 120 and 50 + 8 + 5 = 63.
    EXPECT_EQ(C2DPoint(120, 63), W::ClientToScreen(b, C2DPoint(5, 5)));

    // a on top: only a's area is painted again, and now covers b where they overlap.
    EXPECT_TRUE(W::SetZOrder(a, W::EZOrder::kTop));
    W::ProcessMessages();
    EXPECT_EQ(0xFF0000u, PixelAt(top, 20, 10));
    EXPECT_EQ(0x0000FFu, PixelAt(top, 30, 15));

    // Hiding a uncovers the parent and b.
    W::ShowWindow(a, false);
    W::ProcessMessages();
    EXPECT_EQ(0xFFFFFFu, PixelAt(top, 6, 6));
    EXPECT_EQ(0x0000FFu, PixelAt(top, 20, 10));

    // Injected input reaches the window under the point.
    EXPECT_EQ(b, W::InjectMouse(top, Platform::Messages::kLButtonDown, C2DPoint(20, 10)));
    // The point lies inside a, but a is hidden, so the input goes to the parent.
    EXPECT_EQ(top, W::InjectMouse(top, Platform::Messages::kLButtonDown, C2DPoint(6, 6)));
    W::DestroyWindow(top);
}

TEST(WindowTableThreads, CrossThreadSendsWaitAndAnswerEachOther)
{
    LoggingClass();
    g_tableLog.clear();
    const WindowHandle window = W::CreateWindow(LoggingClass(), 0, C2DRectangle(0, 0, 1, 1), nullptr, nullptr);
    Platform::MessageResult unserved = -1;
    // This thread sits in join and has not declared its queue served, so the send must fail rather
    // than wait; a waiting send would hang both threads.
    std::thread([&] { EXPECT_FALSE(W::SendMessageChecked(window, 0x400, 1, 0, &unserved)); }).join();
    W::SetQueueServed(true);
    Platform::MessageResult answer = 0;
    bool delivered = false;
    std::atomic<bool> done{false};
    // The send waits for the pumping below to answer it. Only done is polled while the sender
    // runs, hence atomic; delivered and answer are read after join.
    std::thread sender([&] {
        delivered = W::SendMessageChecked(window, 0x400, 9, 0, &answer);
        done = true;
        // Posted after done is set, so the round it wakes already sees the new value.
        W::PostMessage(window, 0x401, 0, 0); // wakes the loop to look at done
    });
    EXPECT_TRUE(CorvelTest::PumpUntil([&] { return done.load(); }));
    sender.join();
    W::SetQueueServed(false);
    EXPECT_TRUE(delivered);
    EXPECT_EQ(10, answer);
    W::DestroyWindow(window);
}
