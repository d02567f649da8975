// What one instance of the product costs the GUI thread of a GTK host while nothing moves, with its
// editor open and without: the thread iterates the process's default GLib main context, as a GTK
// host's main loop does, with the host's own timers there (40 ms twice, 100 ms, 240 ms and a
// second, at the default priority, each busy for --host-work-us: the redraws of meters and clocks,
// a blink, a second's tick), and the editor's run loop puts the plug-in's descriptors and timers on
// that same context: a descriptor as an I/O watch (readable, error or hang-up; one registered twice
// refused), a timer as a timeout at the high idle priority. In one case a watch ends after its
// first call, as the run loops of some hosts' versions do. The host's component handler is its
// unit handler too. The editor opens and closes several times, each time at another point of the
// host's timers' periods: which of them the editor's timer comes due with depends on that point.
// Counted over each run: the times the GUI thread was put to sleep (its voluntary context switches,
// a wake-up each), the main loop's polls and those that could sleep (a timeout other than 0), and
// the calls the host made to the plug-in's timers and descriptors; without the editor first.
// Needs an X display (DISPLAY; Xvfb is enough) and is skipped without one.
//
// glib_host_idle_bench [--product-bundle=BUNDLE] [--seconds=5] [--openings=6] [--host-work-us=500]
//                      [benchmark options]

#include "platform/windowing/X11Display.h"
#include "support/BenchMain.h"
#include "support/FirstPlugin.h"
#include "vst3/interfaces/IEditController.h"
#include "vst3/interfaces/IPlugView.h"
#include "vst3/interfaces/IUnitInfo.h"
#include "vst3host/FactoryInfo.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace {

using namespace Corvel;
using namespace Corvel::Tools::VST3Host;
using namespace CorvelExt::VST3Interfaces;

std::string g_productBundle = CORVEL_BENCH_PRODUCT_BUNDLE;
double g_seconds = 5.0;
int g_hostWorkUs = 500;
int g_openings = 6;

// The main loop's polls, those that could sleep among them.
GPollFunc g_poll = nullptr;
long g_polls = 0;
long g_sleepingPolls = 0;

gint CountingPoll(GPollFD* fds, guint count, gint timeout)
{
    ++g_polls;
    if (timeout != 0)
        ++g_sleepingPolls;
    return g_poll(fds, count, timeout);
}

long VoluntarySwitchesOfThisThread()
{
    std::ifstream status("/proc/self/task/" + std::to_string(static_cast<long>(::syscall(SYS_gettid))) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::atol(line.c_str() + 24);
    return 0;
}

// A GTK host's run loop for plug-in editors, on the default main context.
class CGLibRunLoop final : public Linux::IRunLoop {
public:
    explicit CGLibRunLoop(bool watchOnce) : m_watchOnce(watchOnce) {}
    ~CGLibRunLoop()
    {
        for (auto& [fd, watch] : m_watches)
            if (watch.source != 0)
                g_source_remove(watch.source);
        for (auto& [source, handler] : m_timers)
            g_source_remove(source);
    }
    CGLibRunLoop(const CGLibRunLoop&) = delete;
    CGLibRunLoop& operator=(const CGLibRunLoop&) = delete;

    tresult CORVEL_VST3_API queryInterface(const TUID iid, void** obj) override
    {
        if (AnswerInterface<Linux::IRunLoop>(this, iid, obj))
            return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 CORVEL_VST3_API addRef() override { return 1; }
    uint32 CORVEL_VST3_API release() override { return 1; }

    tresult CORVEL_VST3_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr || m_watches.count(fd) != 0)
            return kInvalidArgument;
        SWatch& watch = m_watches[fd];
        watch = {this, handler, fd, 0};
        GIOChannel* channel = g_io_channel_unix_new(fd);
        watch.source = g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_IN | G_IO_ERR | G_IO_HUP), &OnWatch, &watch);
        g_io_channel_unref(channel);
        return kResultOk;
    }
    tresult CORVEL_VST3_API unregisterEventHandler(Linux::IEventHandler* handler) override
    {
        tresult result = kResultFalse;
        for (auto it = m_watches.begin(); it != m_watches.end();) {
            if (it->second.handler != handler) {
                ++it;
                continue;
            }
            if (it->second.source != 0)
                g_source_remove(it->second.source);
            it = m_watches.erase(it);
            result = kResultOk;
        }
        return result;
    }
    tresult CORVEL_VST3_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        if (handler == nullptr || milliseconds == 0)
            return kInvalidArgument;
        m_timers[g_timeout_add_full(G_PRIORITY_HIGH_IDLE, milliseconds, &OnTimeout, handler, nullptr)] = handler;
        return kResultOk;
    }
    tresult CORVEL_VST3_API unregisterTimer(Linux::ITimerHandler* handler) override
    {
        tresult result = kResultFalse;
        for (auto it = m_timers.begin(); it != m_timers.end();) {
            if (it->second != handler) {
                ++it;
                continue;
            }
            g_source_remove(it->first);
            it = m_timers.erase(it);
            result = kResultOk;
        }
        return result;
    }

    static long s_timerCalls;
    static long s_descriptorCalls;

private:
    struct SWatch {
        CGLibRunLoop* loop;
        Linux::IEventHandler* handler;
        int fd;
        guint source;
    };

    static gboolean OnWatch(GIOChannel*, GIOCondition condition, gpointer data)
    {
        auto* watch = static_cast<SWatch*>(data);
        const bool once = watch->loop->m_watchOnce;
        ++s_descriptorCalls;
        // The handler may unregister itself (and this watch with it): nothing of it is read after.
        const bool keep = !once && (condition & ~G_IO_IN) == 0;
        if (!keep)
            watch->source = 0;
        watch->handler->onFDIsSet(watch->fd);
        return keep ? TRUE : FALSE;
    }
    static gboolean OnTimeout(gpointer data)
    {
        ++s_timerCalls;
        static_cast<Linux::ITimerHandler*>(data)->onTimer();
        return TRUE;
    }

    bool m_watchOnce;
    std::map<int, SWatch> m_watches;
    std::map<guint, Linux::ITimerHandler*> m_timers;
};

long CGLibRunLoop::s_timerCalls = 0;
long CGLibRunLoop::s_descriptorCalls = 0;

// The host's component handler, a unit handler too, and the frame around the editor.
class CHost final : public IComponentHandler, public IUnitHandler, public IPlugFrame {
public:
    explicit CHost(CGLibRunLoop& runLoop) : m_runLoop(runLoop) {}
    tresult CORVEL_VST3_API queryInterface(const TUID iid, void** obj) override
    {
        if (AnswerInterface<IComponentHandler>(this, iid, obj) || AnswerInterface<IUnitHandler>(this, iid, obj) ||
            AnswerInterface<IPlugFrame>(this, iid, obj))
            return kResultOk;
        if (IsSameTUID(iid, Linux::IRunLoop::iid))
            return m_runLoop.queryInterface(iid, obj);
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 CORVEL_VST3_API addRef() override { return 1; }
    uint32 CORVEL_VST3_API release() override { return 1; }
    tresult CORVEL_VST3_API beginEdit(ParamID) override { return kResultOk; }
    tresult CORVEL_VST3_API performEdit(ParamID, ParamValue) override { return kResultOk; }
    tresult CORVEL_VST3_API endEdit(ParamID) override { return kResultOk; }
    tresult CORVEL_VST3_API restartComponent(int32) override { return kResultOk; }
    tresult CORVEL_VST3_API notifyUnitSelection(UnitID) override { return kResultOk; }
    tresult CORVEL_VST3_API notifyProgramListChange(ProgramListID, int32) override { return kResultOk; }
    tresult CORVEL_VST3_API resizeView(IPlugView* view, ViewRect* size) override
    {
        return view && size ? view->onSize(size) : kInvalidArgument;
    }

private:
    CGLibRunLoop& m_runLoop;
};

// The host's own timers on its GUI thread, each a redraw that keeps the thread busy for a while.
gboolean HostTimer(gpointer)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(g_hostWorkUs);
    while (std::chrono::steady_clock::now() < end) {
    }
    return TRUE;
}

struct SRun {
    double seconds = 0;
    long wakeups = 0;
    long polls = 0;
    long sleepingPolls = 0;
    long timerCalls = 0;
    long descriptorCalls = 0;
};

// Iterates the default context for milliseconds.
SRun RunMainLoop(int milliseconds)
{
    GMainContext* context = g_main_context_default();
    const long switches = VoluntarySwitchesOfThisThread();
    const long polls = g_polls;
    const long sleepingPolls = g_sleepingPolls;
    const long timerCalls = CGLibRunLoop::s_timerCalls;
    const long descriptorCalls = CGLibRunLoop::s_descriptorCalls;
    const auto start = std::chrono::steady_clock::now();
    bool done = false;
    const guint end = g_timeout_add_full(G_PRIORITY_HIGH, static_cast<guint>(milliseconds), [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return FALSE;
    }, &done, nullptr);
    while (!done)
        g_main_context_iteration(context, TRUE);
    (void)end;
    SRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.wakeups = VoluntarySwitchesOfThisThread() - switches;
    run.polls = g_polls - polls;
    run.sleepingPolls = g_sleepingPolls - sleepingPolls;
    run.timerCalls = CGLibRunLoop::s_timerCalls - timerCalls;
    run.descriptorCalls = CGLibRunLoop::s_descriptorCalls - descriptorCalls;
    return run;
}

void BM_IdleInstanceInAGLibHost(benchmark::State& state)
{
    const bool watchOnce = state.range(0) != 0;
    Platform::CX11Display display;
    if (!display.IsOpen()) {
        state.SkipWithError("no X display (DISPLAY)");
        return;
    }
    GMainContext* context = g_main_context_default();
    if (g_poll == nullptr) {
        g_poll = g_main_context_get_poll_func(context);
        g_main_context_set_poll_func(context, &CountingPoll);
    }
    std::string error;
    CVST3Module module;
    CPluginInstance plugin;
    if (!BenchSupport::CreateFirstPlugin(g_productBundle, module, plugin, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    CGLibRunLoop runLoop(watchOnce);
    CHost host(runLoop);
    IEditController* controller = plugin.GetController();
    controller->setComponentHandler(&host);
    guint hostTimers[] = {g_timeout_add(40, &HostTimer, nullptr), g_timeout_add(40, &HostTimer, nullptr),
                          g_timeout_add(100, &HostTimer, nullptr), g_timeout_add(240, &HostTimer, nullptr),
                          g_timeout_add(1000, &HostTimer, nullptr)};
    const int milliseconds = static_cast<int>(g_seconds * 1000);
    RunMainLoop(1000);
    const SRun closed = RunMainLoop(milliseconds);

    // The host's timers and the editor's come due in an order that the moment the editor opened
    // sets: each opening comes at another point of the host's timers' periods.
    SRun open;
    double fewest = 1e9;
    double most = 0;
    for (int opening = 0; opening < g_openings; ++opening) {
        RunMainLoop(1 + opening * 37 % 100);
        auto view = TInterfacePtr<IPlugView>::Adopt(controller->createView(kEditorViewType));
        ViewRect size{};
        if (!view || view->getSize(&size) != kResultOk) {
            state.SkipWithError("the product has no editor");
            return;
        }
        const Platform::X11Window window = display.CreateWindow(0, 0, 0, size.getWidth(), size.getHeight());
        display.Show(window, true);
        display.Flush();
        view->setFrame(&host);
        if (view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)),
                           kPlatformTypeX11EmbedWindowID) != kResultOk) {
            view->setFrame(nullptr);
            state.SkipWithError("the editor did not open");
            return;
        }
        // Opening paints and loads; the refresh timers slow down after a second of quiet.
        RunMainLoop(3000);
        const SRun run = RunMainLoop(milliseconds);
        open.seconds += run.seconds;
        open.wakeups += run.wakeups;
        open.polls += run.polls;
        open.sleepingPolls += run.sleepingPolls;
        open.timerCalls += run.timerCalls;
        open.descriptorCalls += run.descriptorCalls;
        fewest = std::min(fewest, run.wakeups / run.seconds);
        most = std::max(most, run.wakeups / run.seconds);
        view->removed();
        view->setFrame(nullptr);
        view.Reset();
        display.DestroyWindow(window);
        display.Flush();
        RunMainLoop(200);
    }
    controller->setComponentHandler(nullptr);
    for (guint timer : hostTimers)
        g_source_remove(timer);
    plugin.Terminate();

    for (auto _ : state)
        state.SetIterationTime(open.seconds);
    state.counters["gui_wakeups_per_s_closed"] = closed.wakeups / closed.seconds;
    state.counters["gui_wakeups_per_s_open"] = open.wakeups / open.seconds;
    state.counters["gui_wakeups_per_s_open_fewest"] = fewest;
    state.counters["gui_wakeups_per_s_open_most"] = most;
    state.counters["sleeping_polls_per_s_closed"] = closed.sleepingPolls / closed.seconds;
    state.counters["sleeping_polls_per_s_open"] = open.sleepingPolls / open.seconds;
    state.counters["polls_per_s_closed"] = closed.polls / closed.seconds;
    state.counters["polls_per_s_open"] = open.polls / open.seconds;
    state.counters["timer_calls_per_s"] = open.timerCalls / open.seconds;
    state.counters["descriptor_calls_per_s"] = open.descriptorCalls / open.seconds;
    std::printf("%s: the GUI thread woke %.1f times a second without the editor, %.1f with it open (%.1f to %.1f over "
                "%d openings; the main loop's polls: %.1f and %.1f a second, %.1f and %.1f of them could sleep; the "
                "plug-in's timer called %.1f, its descriptors %.1f times a second)\n",
                watchOnce ? "watches that end after one call" : "watches that stay", closed.wakeups / closed.seconds,
                open.wakeups / open.seconds, fewest, most, g_openings, closed.polls / closed.seconds,
                open.polls / open.seconds, closed.sleepingPolls / closed.seconds, open.sleepingPolls / open.seconds,
                open.timerCalls / open.seconds, open.descriptorCalls / open.seconds);
}
BENCHMARK(BM_IdleInstanceInAGLibHost)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return BenchSupport::RunBenchmarksWithOptions(argc, argv, [](const char* argument) {
        if (std::strncmp(argument, "--product-bundle=", 17) == 0) {
            g_productBundle = argument + 17;
            return true;
        }
        if (std::strncmp(argument, "--host-work-us=", 15) == 0) {
            g_hostWorkUs = std::atoi(argument + 15);
            return g_hostWorkUs >= 0;
        }
        if (std::strncmp(argument, "--openings=", 11) == 0) {
            g_openings = std::atoi(argument + 11);
            return g_openings > 0;
        }
        if (std::strncmp(argument, "--seconds=", 10) == 0) {
            g_seconds = std::atof(argument + 10);
            return g_seconds > 0;
        }
        return false;
    });
}
