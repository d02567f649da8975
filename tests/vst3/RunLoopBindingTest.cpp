// The editor's binding to a host's run loop: each descriptor with a handler of its own, a refused
// descriptor served by the timer with a warning once per process, a refused timer refused with an
// error, handlers that the host calls after unbinding doing nothing, a host timer registered once
// at the quiet period and never shorter, busy work woken through a timer descriptor of ours while
// the window timers of the quiet period run on the host's timer, and handlers that a host calls
// without cause doing nothing, without a system call. The idle tick of the host notifications
// answers such calls alike, and the editor's timer runs it for hosts that never call its
// descriptor. On an X display, the host's timer leaves the connection to its own
// descriptor's handler while the host calls that, and reads it when the host does not.

#include "support/HangLimit.h"
#include "support/XDisplayFixture.h"
#include "gui/windows/WindowTable.h"
#include "gui/x11/X11WindowHost.h"
#include "platform/windowing/X11Display.h"
#include "vst3/VST3IdleTick.h"
#include "vst3/VST3RunLoopBinding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace CorvelExt::VST3Interfaces;

namespace {

// A run loop that keeps what it is given (with a reference, as hosts may) and refuses what it is
// told to.
class CRecordingRunLoop : public Linux::IRunLoop {
public:
    tresult CORVEL_VST3_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 CORVEL_VST3_API addRef() override { return ++references; }
    uint32 CORVEL_VST3_API release() override { return --references; }
    tresult CORVEL_VST3_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (refuseDescriptors)
            return kResultFalse;
        handler->addRef();
        handlers.push_back(handler);
        descriptors.push_back(fd);
        return kResultOk;
    }
    tresult CORVEL_VST3_API unregisterEventHandler(Linux::IEventHandler* handler) override
    {
        ++handlerUnregistrations;
        return unregistered.insert(handler).second ? kResultOk : kResultFalse;
    }
    tresult CORVEL_VST3_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval interval) override
    {
        if (refuseTimer)
            return kResultFalse;
        handler->addRef();
        timers.push_back(handler);
        intervals.push_back(interval);
        ++armedTimers;
        return kResultOk;
    }
    tresult CORVEL_VST3_API unregisterTimer(Linux::ITimerHandler*) override
    {
        ++timerUnregistrations;
        --armedTimers;
        return kResultOk;
    }
    ~CRecordingRunLoop()
    {
        for (auto* handler : handlers)
            handler->release();
        for (auto* timer : timers)
            timer->release();
    }

    bool refuseDescriptors = false;
    bool refuseTimer = false;
    uint32 references = 1;
    std::vector<Linux::IEventHandler*> handlers;
    std::vector<Linux::FileDescriptor> descriptors;
    std::set<Linux::IEventHandler*> unregistered;
    std::vector<Linux::ITimerHandler*> timers;
    std::vector<Linux::TimerInterval> intervals;
    int armedTimers = 0; // registered and not unregistered since
    int handlerUnregistrations = 0;
    int timerUnregistrations = 0;
};

} // namespace

TEST(RunLoopBinding, EachDescriptorHasItsOwnHandlerAndRefusalsFallBackToTheTimer)
{
    const CorvelTest::CScopedDisplayVariable noDisplay(nullptr); // the queue's descriptor only
    using CorvelExt::VST3Plugin::CVST3EditorDisplay;
    using CorvelExt::VST3Plugin::CVST3RunLoopBinding;
    struct Case {
        bool refuseDescriptors, refuseTimer;
        bool bound;
        std::size_t handlers;
        const char* log;
    };
    const Case cases[] = {
        {false, false, true, 2, ""}, // the queue's and our timer descriptor
        {true, false, true, 0, "Warning: the host's run loop refused a descriptor of the editor"},
        {false, true, false, 2, "Error: the host's run loop refused the editor's timer"},
    };
    for (const Case& c : cases) {
        CRecordingRunLoop runLoop;
        runLoop.refuseDescriptors = c.refuseDescriptors;
        runLoop.refuseTimer = c.refuseTimer;
        {
            CVST3RunLoopBinding binding(CVST3EditorDisplay::Acquire());
            testing::internal::CaptureStderr();
            EXPECT_EQ(binding.Bind(&runLoop), c.bound) << c.log;
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
            EXPECT_EQ(runLoop.handlers.size(), c.handlers) << c.log;
            EXPECT_EQ(runLoop.timers.size(), c.bound ? 1u : 0u) << c.log;
            // The timer stays on the run loop while bound, window timers or not.
            EXPECT_EQ(runLoop.armedTimers, c.bound ? 1 : 0) << c.log;
            // The host's calls serve the queue while bound.
            for (auto* timer : runLoop.timers)
                timer->onTimer();
            for (std::size_t i = 0; i < runLoop.handlers.size(); ++i)
                runLoop.handlers[i]->onFDIsSet(runLoop.descriptors[i]);
        }
        // Unbound with the binding: every handler went once, and the run loop's reference.
        EXPECT_EQ(runLoop.handlerUnregistrations, static_cast<int>(c.handlers)) << c.log;
        EXPECT_EQ(runLoop.unregistered.size(), c.handlers) << c.log;
        EXPECT_EQ(runLoop.references, 1u) << c.log;
        EXPECT_EQ(runLoop.armedTimers, 0) << c.log;
        // A host that calls in late reaches handlers that do nothing.
        for (auto* timer : runLoop.timers)
            timer->onTimer();
        for (std::size_t i = 0; i < runLoop.handlers.size(); ++i)
            runLoop.handlers[i]->onFDIsSet(runLoop.descriptors[i]);
    }

    // A host that refuses descriptors refuses them at every editor it opens: the warning above was
    // the process's one, and the next editor is served by its timer without a word.
    CRecordingRunLoop refusing;
    refusing.refuseDescriptors = true;
    {
        CVST3RunLoopBinding binding(CVST3EditorDisplay::Acquire());
        testing::internal::CaptureStderr();
        EXPECT_TRUE(binding.Bind(&refusing));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("refused a descriptor"), std::string::npos) << log;
        EXPECT_EQ(refusing.armedTimers, 1);
    }
}

namespace {
int g_windowTimerRuns = 0;
Corvel::GUI::Windows::MessageResult CountingTimerProcedure(Corvel::GUI::Windows::WindowHandle window, unsigned message,
                                                           Corvel::GUI::Windows::MessageParam wParam,
                                                           Corvel::GUI::Windows::MessageLParam lParam)
{
    if (message == Corvel::GUI::Windows::Messages::kTimer)
        ++g_windowTimerRuns;
    return Corvel::GUI::Windows::DefaultWindowProcedure(window, message, wParam, lParam);
}

// A window of the calling thread that counts its timers' runs.
Corvel::GUI::Windows::WindowHandle CreateTimerWindow()
{
    namespace W = Corvel::GUI::Windows;
    static const char* const name = [] {
        W::CWindowClass timerClass;
        timerClass.name = "CorvelTest::RunLoopTimers";
        timerClass.procedure = &CountingTimerProcedure;
        W::RegisterWindowClass(timerClass);
        return "CorvelTest::RunLoopTimers";
    }();
    return W::CreateWindow(name, 0, Corvel::Core::C2DRectangle(0, 0, 1, 1), nullptr, nullptr);
}
} // namespace

// A host's run loop gets the timer once, at the quiet period, and never again however busy the
// editor gets: hosts that run one timer for all plug-ins at the shortest interval they were ever
// given would otherwise wake that often for good. Window timers due sooner run on time all the
// same, through the timer descriptor of ours that the host's loop polls.
TEST(RunLoopBinding, TheTimerIsRegisteredOnceAtTheQuietPeriodAndWindowTimersRunOnTime)
{
    const CorvelTest::CScopedDisplayVariable noDisplay(nullptr);
    namespace W = Corvel::GUI::Windows;
    using CorvelExt::VST3Plugin::CVST3EditorDisplay;
    using CorvelExt::VST3Plugin::CVST3RunLoopBinding;
    CRecordingRunLoop runLoop;
    auto binding = std::make_unique<CVST3RunLoopBinding>(CVST3EditorDisplay::Acquire());
    ASSERT_TRUE(binding->Bind(&runLoop));
    ASSERT_EQ(runLoop.handlers.size(), 2u);
    ASSERT_EQ(runLoop.timers.size(), 1u);
    EXPECT_EQ(binding->GetTimerInterval(), CVST3RunLoopBinding::kIdleTickMs);
    EXPECT_GE(CVST3RunLoopBinding::kTickMs, 16u) << "faster than a screen refreshes";

    const W::WindowHandle window = CreateTimerWindow();
    ASSERT_NE(window, nullptr);
    g_windowTimerRuns = 0;
    ASSERT_TRUE(W::SetTimer(window, 1, 400));
    ASSERT_TRUE(W::SetTimer(window, 2, 1)); // due sooner than the host's timer comes
    // The host calls as hosts do, each handler when its descriptor is readable (here: whether or
    // not), the timer only at its period, which does not come here: the window timers run on our
    // descriptor (a safety deadline stops a hang only).
    const auto deadline = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
    int calls = 0;
    while (g_windowTimerRuns < 5 && std::chrono::steady_clock::now() < deadline) {
        for (std::size_t i = 0; i < runLoop.handlers.size(); ++i)
            runLoop.handlers[i]->onFDIsSet(runLoop.descriptors[i]);
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(g_windowTimerRuns, 5) << "the window timers do not run without the host's timer";
    EXPECT_TRUE(binding->IsPaceArmed());
    W::KillTimer(window, 2);
    W::KillTimer(window, 1);
    runLoop.timers[0]->onTimer();
    EXPECT_FALSE(binding->IsPaceArmed()) << "our descriptor still wakes the host with nothing due";
    EXPECT_EQ(runLoop.intervals, std::vector<Linux::TimerInterval>{CVST3RunLoopBinding::kIdleTickMs}) << calls << " calls";
    EXPECT_EQ(runLoop.timerUnregistrations, 0);
    EXPECT_EQ(runLoop.armedTimers, 1);
    W::DestroyWindow(window);

    binding.reset();
    EXPECT_EQ(runLoop.timerUnregistrations, 1);
    EXPECT_EQ(runLoop.armedTimers, 0);
}

// Editors on one thread and run loop share the thread's handlers: the first binding serves, the
// others register nothing, and when it goes the next one takes its place.
TEST(RunLoopBinding, BindingsOnOneRunLoopShareOneSetOfHandlers)
{
    const CorvelTest::CScopedDisplayVariable noDisplay(nullptr);
    using CorvelExt::VST3Plugin::CVST3EditorDisplay;
    using CorvelExt::VST3Plugin::CVST3RunLoopBinding;
    CRecordingRunLoop runLoop;
    {
        auto first = std::make_unique<CVST3RunLoopBinding>(CVST3EditorDisplay::Acquire());
        CVST3RunLoopBinding second(CVST3EditorDisplay::Acquire());
        ASSERT_TRUE(first->Bind(&runLoop));
        ASSERT_TRUE(second.Bind(&runLoop));
        EXPECT_TRUE(first->IsServing());
        EXPECT_FALSE(second.IsServing());
        EXPECT_EQ(runLoop.handlers.size(), 2u); // the queue's and our timer descriptor
        EXPECT_EQ(runLoop.timers.size(), 1u);

        first.reset();
        EXPECT_TRUE(second.IsServing()) << "nobody serves the thread";
        EXPECT_EQ(runLoop.handlers.size(), 4u);
        EXPECT_EQ(runLoop.unregistered.size(), 2u);
        // The new handlers serve the queue.
        runLoop.handlers[2]->onFDIsSet(runLoop.descriptors[2]);
    }
    EXPECT_EQ(runLoop.unregistered.size(), 4u);
    EXPECT_EQ(runLoop.armedTimers, 0);
    EXPECT_EQ(runLoop.references, 1u);
}

namespace {
// The read and write system calls the calling thread made so far, as the kernel counts them
// (one read of a file of its own, counted after it).
long ReadWriteCalls()
{
    char text[512] = {};
    const int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const ssize_t length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    long total = 0;
    for (const char* key : {"syscr: ", "syscw: "})
        if (const char* found = length > 0 ? std::strstr(text, key) : nullptr)
            total += std::atol(found + std::strlen(key));
    return total;
}
} // namespace

// Busy work (an animation's window timer, a drag holding the mouse) arms our timer descriptor at
// the busy pace, and idle work disarms it: the host's timer stays as it was registered. A host
// that refuses descriptors has its timer serve everything at the busy pace instead.
TEST(RunLoopBinding, BusyWorkArmsOurDescriptorAndTheHostsTimerStaysAtTheQuietPeriod)
{
    const CorvelTest::CScopedDisplayVariable noDisplay(nullptr);
    namespace W = Corvel::GUI::Windows;
    using CorvelExt::VST3Plugin::CVST3EditorDisplay;
    using CorvelExt::VST3Plugin::CVST3RunLoopBinding;
    using CIntervals = std::vector<Linux::TimerInterval>;
    constexpr Linux::TimerInterval busy = CVST3RunLoopBinding::kTickMs;
    constexpr Linux::TimerInterval idle = CVST3RunLoopBinding::kIdleTickMs;
    static_assert(busy < idle);

    CRecordingRunLoop runLoop;
    auto binding = std::make_unique<CVST3RunLoopBinding>(CVST3EditorDisplay::Acquire());
    ASSERT_TRUE(binding->Bind(&runLoop));
    ASSERT_EQ(runLoop.handlers.size(), 2u);
    const W::WindowHandle window = CreateTimerWindow();
    ASSERT_NE(window, nullptr);
    // The queue's descriptor, which setting a window timer wakes.
    const auto woken = [&] { runLoop.handlers[0]->onFDIsSet(runLoop.descriptors[0]); };
    EXPECT_FALSE(binding->IsPaceArmed());

    // Window timers of the quiet period and slower run on the host's timer, though one of that
    // period is always due before the host's timer comes.
    ASSERT_TRUE(W::SetTimer(window, 1, idle));
    ASSERT_TRUE(W::SetTimer(window, 2, 120000));
    woken();
    EXPECT_FALSE(binding->IsPaceArmed());
    // An animation arms it, for as long as it runs; work that comes and goes changes nothing of
    // the host's.
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(W::SetTimer(window, 3, 10));
        woken();
        EXPECT_TRUE(binding->IsPaceArmed());
        W::KillTimer(window, 3);
        runLoop.timers.back()->onTimer();
        EXPECT_FALSE(binding->IsPaceArmed());
    }
    // A drag holds the mouse (from a button's press, which the X connection brings): armed until
    // it lets go.
    W::SetCapture(window);
    runLoop.timers.back()->onTimer();
    EXPECT_TRUE(binding->IsPaceArmed());
    W::ReleaseCapture();
    runLoop.timers.back()->onTimer();
    EXPECT_FALSE(binding->IsPaceArmed());
    EXPECT_EQ(runLoop.intervals, CIntervals{idle}) << "the host's timer was registered again";
    EXPECT_EQ(runLoop.timerUnregistrations, 0);
    W::KillTimer(window, 2);
    W::KillTimer(window, 1);
    W::DestroyWindow(window);
    binding.reset();
    EXPECT_EQ(runLoop.armedTimers, 0);

    // Without the descriptors the timer alone serves the queue: it stays busy.
    CRecordingRunLoop refusing;
    refusing.refuseDescriptors = true;
    CVST3RunLoopBinding served(CVST3EditorDisplay::Acquire());
    ASSERT_TRUE(served.Bind(&refusing));
    for (int i = 0; i < 3 * CVST3RunLoopBinding::kQuietTicksBeforeIdle; ++i)
        refusing.timers.back()->onTimer();
    EXPECT_EQ(refusing.intervals, CIntervals{busy});
}

// Some hosts call every handler at each turn of their loop, readable or not (a descriptor in
// their write set is always ready), and the timer as well. With nothing pending such calls serve
// nothing and read or write no descriptor; the first one after work arrives serves it. The idle
// tick of the host notifications, whose eventfd such a host sees ready all the time, answers them
// alike.
TEST(RunLoopBinding, HandlersCalledWithNothingPendingDoNothing)
{
    const CorvelTest::CScopedDisplayVariable noDisplay(nullptr);
    namespace W = Corvel::GUI::Windows;
    using CorvelExt::VST3Plugin::CVST3EditorDisplay;
    using CorvelExt::VST3Plugin::CVST3HostNotifier;
    using CorvelExt::VST3Plugin::CVST3IdleTick;
    using CorvelExt::VST3Plugin::CVST3RunLoopBinding;
    constexpr int kTurns = 1000;

    CRecordingRunLoop runLoop;
    CVST3RunLoopBinding binding(CVST3EditorDisplay::Acquire());
    ASSERT_TRUE(binding.Bind(&runLoop));
    CVST3HostNotifier notifier;
    CVST3IdleTick tick(notifier);
    ASSERT_TRUE(tick.Bind(&runLoop));
    ASSERT_EQ(runLoop.handlers.size(), 3u); // the queue, our timer descriptor, the idle tick
    W::ProcessMessages();                   // what opening left behind
    const auto allHandlers = [&] {
        for (std::size_t i = 0; i < runLoop.handlers.size(); ++i)
            runLoop.handlers[i]->onFDIsSet(runLoop.descriptors[i]);
        runLoop.timers[0]->onTimer();
    };
    allHandlers(); // once, for what binding queued
    const int served = binding.GetServedCount();
    const int ticks = tick.GetServedCount();
    // Reading the count reads a file: what that costs, read twice in a row.
    const long first = ReadWriteCalls();
    const long calls = ReadWriteCalls();
    for (int turn = 0; turn < kTurns; ++turn)
        allHandlers();
    EXPECT_EQ(ReadWriteCalls() - calls, calls - first) << "system calls for nothing";
    EXPECT_EQ(binding.GetServedCount(), served);
    EXPECT_EQ(tick.GetServedCount(), ticks);
    EXPECT_GE(binding.GetIdleCallCount(), 3 * kTurns);

    // Work wakes the handler that serves it, once.
    W::PostTask([] {});
    allHandlers();
    allHandlers();
    EXPECT_EQ(binding.GetServedCount(), served + 1);
    notifier.SignalTick();
    allHandlers();
    allHandlers();
    EXPECT_EQ(tick.GetServedCount(), ticks + 1);
    tick.Unbind(&runLoop);
}

// A host that runs only timers (or dropped the idle tick's descriptor after one call) never calls
// the idle tick of the host notifications: the editor's timer runs it once it was signalled, and
// what waits reaches the host's handler there.
TEST(RunLoopBinding, TheEditorsTimerRunsAnIdleTickWhoseDescriptorTheHostDoesNotCall)
{
    const CorvelTest::CScopedDisplayVariable noDisplay(nullptr);
    using CorvelExt::VST3Plugin::CVST3EditorDisplay;
    using CorvelExt::VST3Plugin::CVST3HostNotifier;
    using CorvelExt::VST3Plugin::CVST3IdleTick;
    using CorvelExt::VST3Plugin::CVST3RunLoopBinding;
    struct CHandler : IComponentHandler {
        tresult CORVEL_VST3_API queryInterface(const TUID, void** obj) override
        {
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 CORVEL_VST3_API addRef() override { return 2; }
        uint32 CORVEL_VST3_API release() override { return 1; }
        tresult CORVEL_VST3_API beginEdit(ParamID) override { return kResultOk; }
        tresult CORVEL_VST3_API performEdit(ParamID, ParamValue) override { return kResultOk; }
        tresult CORVEL_VST3_API endEdit(ParamID) override { return kResultOk; }
        tresult CORVEL_VST3_API restartComponent(int32 flags) override
        {
            restarts.push_back(flags);
            return kResultOk;
        }
        std::vector<int32> restarts;
    } handler;
    CRecordingRunLoop runLoop;
    CVST3RunLoopBinding binding(CVST3EditorDisplay::Acquire());
    ASSERT_TRUE(binding.Bind(&runLoop));
    CVST3HostNotifier notifier;
    notifier.SetHandler(&handler);
    CVST3IdleTick tick(notifier);
    ASSERT_TRUE(tick.Bind(&runLoop));
    runLoop.timers[0]->onTimer();
    EXPECT_EQ(tick.GetServedCount(), 0) << "nothing was signalled";

    notifier.RestartComponent(kLatencyChanged);
    EXPECT_TRUE(handler.restarts.empty());
    runLoop.timers[0]->onTimer();
    EXPECT_EQ(handler.restarts, std::vector<int32>{kLatencyChanged});
    EXPECT_EQ(tick.GetServedCount(), 1);
    runLoop.timers[0]->onTimer();
    EXPECT_EQ(tick.GetServedCount(), 1) << "run again with nothing signalled";
    tick.Unbind(&runLoop);
    notifier.SetHandler(nullptr);
}

namespace {
class RunLoopBindingX11 : public CorvelTest::CXDisplayTest {};

bool IsReadable(int fd, int timeoutMs)
{
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, timeoutMs) > 0;
}
} // namespace

// The host's timer runs the window timers of its period (the quiet refreshes, the editor's idle
// work) and leaves the X connection to the connection's own handler while the host calls that: a
// timer call whose window timer ran and found nothing else to do reads and writes no descriptor,
// takes nothing off the connection (what another client sent meanwhile is still there: a read of
// Xlib's, a flush included, would have taken it) and sets no timer descriptor. The connection's
// call then takes it. A host that no longer calls the connection's handler (it dropped it, or
// never watches it) has what arrives taken by the next timer call instead.
TEST_F(RunLoopBindingX11, TheHostsTimerLeavesTheConnectionToItsHandlerWhileTheHostCallsThat)
{
    namespace W = Corvel::GUI::Windows;
    using CorvelExt::VST3Plugin::CVST3EditorDisplay;
    using CorvelExt::VST3Plugin::CVST3RunLoopBinding;
    const CorvelTest::CScopedDisplayVariable onTheServer(s_server->GetDisplayName().c_str());
    const std::shared_ptr<CVST3EditorDisplay> display = CVST3EditorDisplay::Acquire();
    ASSERT_NE(display->GetHost(), nullptr);
    Corvel::Platform::CX11Display& connection = display->GetHost()->GetDisplay();
    CRecordingRunLoop runLoop;
    CVST3RunLoopBinding binding(display);
    ASSERT_TRUE(binding.Bind(&runLoop));
    ASSERT_EQ(runLoop.handlers.size(), 3u); // the queue, the connection, our timer descriptor
    const auto connectionHandler =
        std::find(runLoop.descriptors.begin(), runLoop.descriptors.end(), connection.GetFd()) - runLoop.descriptors.begin();
    ASSERT_LT(connectionHandler, 3);
    const Corvel::Platform::X11Window target = connection.CreateWindow(0, 0, 0, 10, 10);
    ASSERT_NE(target, 0u);
    const W::WindowHandle window = CreateTimerWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(W::SetTimer(window, 1, CVST3RunLoopBinding::kIdleTickMs));
    // What binding, the window and the timer queued (the window's request goes out).
    for (std::size_t i = 0; i < runLoop.handlers.size(); ++i)
        runLoop.handlers[i]->onFDIsSet(runLoop.descriptors[i]);
    // The timer comes due (the deadline stops a hang only). The host's timer runs it once before
    // the call looked at, which does again what this one did (the sanitizers' checks of the types
    // it meets read and write a pipe of theirs the first time).
    const auto comesDue = [] { return W::GetNextTimerDelay() == 0; };
    TestSupport::WaitFor(comesDue);
    runLoop.timers[0]->onTimer();
    TestSupport::WaitFor(comesDue);
    // The host looked at the connection since (nothing had come), as hosts that watch it do.
    runLoop.handlers[connectionHandler]->onFDIsSet(runLoop.descriptors[connectionHandler]);
    // Another client's message arrives.
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = target;
    message.xclient.message_type = XInternAtom(m_display, "CORVEL_TEST_MESSAGE", False);
    message.xclient.format = 32;
    ASSERT_NE(XSendEvent(m_display, target, False, NoEventMask, &message), 0);
    XSync(m_display, False);
    ASSERT_TRUE(IsReadable(connection.GetFd(), TestSupport::kHangLimitMs)) << "the message never arrived";

    g_windowTimerRuns = 0;
    const long first = ReadWriteCalls();
    const long calls = ReadWriteCalls();
    runLoop.timers[0]->onTimer();
    EXPECT_EQ(ReadWriteCalls() - calls, calls - first) << "the host's timer read or wrote a descriptor";
    EXPECT_EQ(g_windowTimerRuns, 1) << "the window timer did not run on the host's timer";
    EXPECT_TRUE(IsReadable(connection.GetFd(), 0)) << "the host's timer read the connection";
    EXPECT_FALSE(binding.IsPaceArmed()) << "our descriptor wakes the host for a timer of the host's period";

    runLoop.handlers[connectionHandler]->onFDIsSet(runLoop.descriptors[connectionHandler]);
    EXPECT_FALSE(IsReadable(connection.GetFd(), 0)) << "the connection's call left its data";

    // The host calls the connection's handler no more: another message waits for the next tick,
    // which takes it.
    runLoop.timers[0]->onTimer();
    ASSERT_NE(XSendEvent(m_display, target, False, NoEventMask, &message), 0);
    XSync(m_display, False);
    ASSERT_TRUE(IsReadable(connection.GetFd(), TestSupport::kHangLimitMs)) << "the message never arrived";
    runLoop.timers[0]->onTimer();
    EXPECT_FALSE(IsReadable(connection.GetFd(), 0)) << "the host's timer left what its handler never took";
    W::KillTimer(window, 1);
    W::DestroyWindow(window);
    connection.DestroyWindow(target);
}

// A callback that runs out of memory (or throws anything) gives nothing back to the host's loop: it
// is told, and the next call serves again.
TEST(RunLoopBinding, ACallbackThatThrowsLetsNothingIntoTheHost)
{
    struct SOwner {
        int calls = 0;
    } owner;
    using CHandler = CorvelExt::VST3Plugin::TVST3RunLoopHandler<SOwner>;
    auto* handler = new CHandler(owner, [](SOwner& served, CHandler&) {
        if (++served.calls == 1)
            throw std::bad_alloc();
    });
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(handler->onTimer());
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("IRunLoop: a callback of the plug-in's failed: std::bad_alloc"), std::string::npos) << told;
    EXPECT_NO_THROW(handler->onFDIsSet(0));
    EXPECT_EQ(owner.calls, 2);
    handler->release();
}
