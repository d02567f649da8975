// What open editors of the product cost while nothing moves, when one process holds them all as a
// DAW holds its instances: N instances of the product bundle, each editor embedded in a window of
// its own on one X display, all served by one host run loop on the main thread. Each iteration lets
// the loop run for a second and counts, over every thread of the process, the CPU time and the
// times a thread was put on a CPU (/proc/self/task/*/schedstat), the main thread's (the host's GUI
// thread) apart; the turns of the host's loop (each one a wake-up of its poll), the calls it made
// to the editors' timers and descriptors, and the timers they registered meanwhile, with the
// periods registered at the end. A host that runs one timer per registration wakes for each timer
// call; one that polls the descriptors on a timer of its own at the shortest period it was given
// wakes at that period. Another plug-in's bundle (--product-bundle) gives the same figures for it,
// and the process's resident memory with the editors open. Needs an X display (DISPLAY; Xvfb is
// enough) and is skipped without one.
// A second benchmark holds one editor in a host of another kind, as some Qt hosts run plug-ins:
// one timer shared by every plug-in, started at 30 ms and only ever shortened to the shortest
// interval registered, that at each tick runs the timers whose interval has added up and then
// calls the handler of every descriptor that select() finds readable or writable (an eventfd or
// a socket is always writable, so each is called at every tick). Counted over its run: the ticks,
// the interval the shared timer ends at, and the system calls the plug-in's handlers make per tick
// and per call of its timer (a seccomp filter on the host's thread counts them, the host's own
// select() aside).
//
// editor_idle_bench [--product-bundle=BUNDLE] [benchmark options]

#include "platform/windowing/X11Display.h"
#include "support/BenchMain.h"
#include "support/ResidentMemory.h"
#include "support/SystemCalls.h"
#include "vst3/interfaces/IEditController.h"
#include "vst3/interfaces/IPlugView.h"
#include "vst3host/EditorFrame.h"
#include "vst3host/FactoryInfo.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/select.h>
#include <unistd.h>

namespace {

using namespace Corvel;
using namespace Corvel::Tools::VST3Host;
using namespace CorvelExt::VST3Interfaces;

std::string g_productBundle = CORVEL_BENCH_PRODUCT_BUNDLE;

// Time on a CPU (ns) and times put on one, summed over the threads of this process, the times the
// main thread was put on one, and each thread's.
struct CThreadUse {
    std::uint64_t cpuNs = 0;
    std::uint64_t slices = 0;
    std::uint64_t mainSlices = 0;
    std::map<std::string, std::uint64_t> taskSlices;
};

CThreadUse ReadThreadUse()
{
    CThreadUse use;
    std::error_code error;
    const std::string mainTask = std::to_string(::getpid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream stat(task.path() / "schedstat");
        std::uint64_t cpu = 0, waited = 0, slices = 0;
        if (stat >> cpu >> waited >> slices) {
            use.cpuNs += cpu;
            use.slices += slices;
            use.taskSlices[task.path().filename().string()] = slices;
            if (task.path().filename() == mainTask)
                use.mainSlices = slices;
        }
    }
    return use;
}

// The other threads' wake-ups per second over a run, most first, those that woke at all.
std::string OtherThreadRates(const CThreadUse& before, const CThreadUse& after, double seconds)
{
    const std::string mainTask = std::to_string(::getpid());
    std::vector<double> rates;
    for (const auto& [task, slices] : after.taskSlices) {
        const auto found = before.taskSlices.find(task);
        if (task == mainTask || found == before.taskSlices.end() || slices == found->second)
            continue;
        rates.push_back(static_cast<double>(slices - found->second) / seconds);
    }
    std::sort(rates.rbegin(), rates.rend());
    std::string text;
    char rate[32];
    for (double value : rates) {
        std::snprintf(rate, sizeof rate, "%s%.1f", text.empty() ? "" : " ", value);
        text += rate;
    }
    return text.empty() ? "none" : text;
}

// One instance with its editor open in a window of its own.
struct COpenEditor {
    CPluginInstance plugin;
    TInterfacePtr<IPlugView> view;
    TInterfacePtr<CPlugFrame> frame;
    Platform::X11Window window = 0;
};

class CEditors {
public:
    CEditors(int count, std::string& error)
    {
        SFactoryDescription factory;
        const SClassDescription* selected = nullptr;
        if (!m_display.IsOpen()) {
            error = "no X display (DISPLAY)";
            return;
        }
        if (!m_module.Load(g_productBundle, error) || !DescribeFactory(m_module.GetFactory(), factory, error) ||
            !(selected = SelectClass(factory, "", error)))
            return;
        m_runLoop = TInterfacePtr<CRunLoop>::Adopt(CRunLoop::Create());
        for (int i = 0; i < count; ++i) {
            auto editor = std::make_unique<COpenEditor>();
            if (!editor->plugin.Create(m_module, selected->classId, error))
                return;
            IEditController* controller = editor->plugin.GetController();
            editor->view = TInterfacePtr<IPlugView>::Adopt(controller ? controller->createView(kEditorViewType) : nullptr);
            ViewRect size{};
            if (!editor->view || editor->view->getSize(&size) != kResultOk) {
                error = "the product has no editor";
                return;
            }
            editor->window = m_display.CreateWindow(0, (i % 4) * 40, (i / 4) * 40, size.getWidth(), size.getHeight());
            m_display.Show(editor->window, true);
            m_display.Flush();
            editor->frame = TInterfacePtr<CPlugFrame>::Adopt(CPlugFrame::Create(m_runLoop.Get()));
            editor->view->setFrame(editor->frame.Get());
            if (editor->view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(editor->window)),
                                       kPlatformTypeX11EmbedWindowID) != kResultOk) {
                editor->view->setFrame(nullptr);
                error = "the editor did not open";
                return;
            }
            m_editors.push_back(std::move(editor));
        }
        m_open = true;
    }

    ~CEditors()
    {
        for (auto& editor : m_editors) {
            editor->view->removed();
            editor->view->setFrame(nullptr);
            editor->view.Reset();
            m_display.DestroyWindow(editor->window);
        }
        m_display.Flush();
    }

    bool IsOpen() const { return m_open; }
    // Runs the loop for a while; how many calls it made to the editors. Each turn of the loop is a
    // wake-up of the host's loop (wakeups, when given, counts them) but the last, which the end of
    // the run ends.
    long Run(int milliseconds, long* wakeups = nullptr)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        long calls = 0;
        long turns = 0;
        for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now(), ++turns)
            calls += m_runLoop->RunOnce(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(end - now).count()));
        if (wakeups != nullptr)
            *wakeups += std::max(turns - 1, 0L);
        return calls;
    }
    std::size_t GetTimerRegistrationCount() const { return m_runLoop->GetTimerRegistrationCount(); }
    std::vector<int> GetTimerPeriods() const { return m_runLoop->GetTimerPeriods(); }

private:
    Platform::CX11Display m_display;
    CVST3Module m_module;
    TInterfacePtr<CRunLoop> m_runLoop;
    std::vector<std::unique_ptr<COpenEditor>> m_editors;
    bool m_open = false;
};

void BM_IdleEditorsInOneProcess(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const double residentBefore = BenchSupport::ResidentMB();
    std::string error;
    CEditors editors(count, error);
    if (!editors.IsOpen()) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Opening paints and loads; the refresh timers and the editors' timer slow down after a second
    // of quiet.
    editors.Run(3000);
    CThreadUse total;
    double seconds = 0;
    long calls = 0;
    long loopWakeups = 0;
    const std::size_t registrations = editors.GetTimerRegistrationCount();
    const CThreadUse first = ReadThreadUse();
    for (auto _ : state) {
        const CThreadUse before = ReadThreadUse();
        const auto start = std::chrono::steady_clock::now();
        calls += editors.Run(1000, &loopWakeups);
        const CThreadUse after = ReadThreadUse();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        total.cpuNs += after.cpuNs - before.cpuNs;
        total.slices += after.slices - before.slices;
        total.mainSlices += after.mainSlices - before.mainSlices;
    }
    std::printf("%d editor(s): other threads' wake-ups per second: %s\n", count,
                OtherThreadRates(first, ReadThreadUse(), seconds).c_str());
    const std::vector<int> periods = editors.GetTimerPeriods();
    state.counters["wakeups_per_s_per_editor"] = static_cast<double>(total.slices) / seconds / count;
    state.counters["core_percent_per_editor"] = static_cast<double>(total.cpuNs) / 1e9 / seconds / count * 100;
    state.counters["gui_wakeups_per_s"] = static_cast<double>(total.mainSlices) / seconds;
    state.counters["other_wakeups_per_s"] = static_cast<double>(total.slices - total.mainSlices) / seconds;
    state.counters["host_calls_per_s"] = static_cast<double>(calls) / seconds;
    state.counters["host_loop_wakeups_per_s"] = static_cast<double>(loopWakeups) / seconds;
    state.counters["timer_registrations"] = static_cast<double>(editors.GetTimerRegistrationCount() - registrations);
    state.counters["timers"] = static_cast<double>(periods.size());
    state.counters["shortest_timer_ms"] = periods.empty() ? 0.0 : *std::min_element(periods.begin(), periods.end());
    // What the open editors hold, the module's own share in the first case; run one case alone
    // (--benchmark_filter) for the process's whole.
    const double resident = BenchSupport::ResidentMB();
    state.counters["rss_MB"] = resident;
    state.counters["rss_added_MB_per_editor"] = (resident - residentBefore) / count;
}
BENCHMARK(BM_IdleEditorsInOneProcess)->Arg(1)->Arg(4)->Arg(16)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The run loop of a host whose one timer, shared by all plug-ins, only ever shortens, and whose
// tick calls every handler of a readable or writable descriptor.
class CSharedTimerRunLoop : public Linux::IRunLoop {
public:
    static constexpr int kDefaultIntervalMs = 30;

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
        m_handlers[handler] = fd;
        return kResultOk;
    }
    tresult CORVEL_VST3_API unregisterEventHandler(Linux::IEventHandler* handler) override
    {
        m_handlers.erase(handler);
        return kResultOk;
    }
    tresult CORVEL_VST3_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval interval) override
    {
        m_timers[handler] = {static_cast<int>(interval), 0};
        m_interval = std::min(m_interval == 0 ? kDefaultIntervalMs : m_interval, static_cast<int>(interval));
        m_running = true;
        ++m_registrations;
        return kResultOk;
    }
    tresult CORVEL_VST3_API unregisterTimer(Linux::ITimerHandler* handler) override
    {
        m_timers.erase(handler);
        m_running = !m_timers.empty();
        return kResultOk;
    }

    // Ticks for milliseconds; the ticks it made.
    long Run(int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        long ticks = 0;
        auto next = std::chrono::steady_clock::now();
        while (m_running && std::chrono::steady_clock::now() < end) {
            next += std::chrono::milliseconds(m_interval);
            std::this_thread::sleep_until(next);
            Tick();
            ++ticks;
        }
        return ticks;
    }
    int GetInterval() const { return m_interval; }
    int GetRegistrations() const { return m_registrations; }
    // The calls of the timers so far, and the system calls counted in them.
    long GetTimerCalls() const { return m_timerCalls; }
    long GetTimerSystemCalls() const { return m_timerSystemCalls; }

private:
    struct STimer {
        int interval;
        int counter;
    };

    void Tick()
    {
        const auto timers = m_timers;
        for (const auto& [handler, timer] : timers) {
            auto found = m_timers.find(handler);
            if (found == m_timers.end() || (found->second.counter += m_interval) < found->second.interval)
                continue;
            found->second.counter = 0;
            const long before = BenchSupport::CountedSystemCalls();
            BenchSupport::CountSystemCalls(true);
            handler->onTimer();
            BenchSupport::CountSystemCalls(false);
            m_timerSystemCalls += BenchSupport::CountedSystemCalls() - before;
            ++m_timerCalls;
        }
        fd_set readable, writable;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        int top = -1;
        for (const auto& [handler, fd] : m_handlers) {
            FD_SET(fd, &readable);
            FD_SET(fd, &writable);
            top = std::max(top, fd);
        }
        timeval none{0, 0};
        if (top < 0 || ::select(top + 1, &readable, &writable, nullptr, &none) <= 0)
            return;
        const auto handlers = m_handlers;
        for (const auto& [handler, fd] : handlers)
            if (m_handlers.count(handler) != 0 && (FD_ISSET(fd, &readable) || FD_ISSET(fd, &writable))) {
                BenchSupport::CountSystemCalls(true);
                handler->onFDIsSet(fd);
                BenchSupport::CountSystemCalls(false);
            }
    }

    std::map<Linux::IEventHandler*, int> m_handlers;
    std::map<Linux::ITimerHandler*, STimer> m_timers;
    int m_interval = 0;
    bool m_running = false;
    int m_registrations = 0;
    long m_timerCalls = 0;
    long m_timerSystemCalls = 0;
};

// A frame that hands out the shared-timer run loop.
class CSharedTimerFrame : public IPlugFrame {
public:
    explicit CSharedTimerFrame(CSharedTimerRunLoop& runLoop) : m_runLoop(runLoop) {}
    tresult CORVEL_VST3_API queryInterface(const TUID iid, void** obj) override
    {
        if (AnswerInterface<IPlugFrame>(this, iid, obj))
            return kResultOk;
        if (IsSameTUID(iid, Linux::IRunLoop::iid)) {
            *obj = static_cast<Linux::IRunLoop*>(&m_runLoop);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 CORVEL_VST3_API addRef() override { return 1; }
    uint32 CORVEL_VST3_API release() override { return 1; }
    tresult CORVEL_VST3_API resizeView(IPlugView* view, ViewRect* size) override
    {
        return view && size ? view->onSize(size) : kInvalidArgument;
    }

private:
    CSharedTimerRunLoop& m_runLoop;
};

void BM_IdleEditorInASharedTimerHost(benchmark::State& state)
{
    std::string error;
    bool traced = false;
    long ticks = 0;
    long calls = 0;
    int interval = 0;
    int registrations = 0;
    double seconds = 0;
    std::string mostFrequent = "none";
    long mostFrequentCount = 0;
    long timerCalls = 0;
    long timerSystemCalls = 0;
    // The filter goes on only once the plug-in's threads run: a thread made under it could not end.
    BenchSupport::RunOnThreadThatStaysToTheEnd([&] {
        Platform::CX11Display display;
        CVST3Module module;
        SFactoryDescription factory;
        const SClassDescription* selected = nullptr;
        CPluginInstance plugin;
        if (!display.IsOpen()) {
            error = "no X display (DISPLAY)";
            return;
        }
        if (!module.Load(g_productBundle, error) || !DescribeFactory(module.GetFactory(), factory, error) ||
            !(selected = SelectClass(factory, "", error)) || !plugin.Create(module, selected->classId, error))
            return;
        CSharedTimerRunLoop runLoop;
        CSharedTimerFrame frame(runLoop);
        auto view = TInterfacePtr<IPlugView>::Adopt(plugin.GetController()->createView(kEditorViewType));
        ViewRect size{};
        if (!view || view->getSize(&size) != kResultOk) {
            error = "no editor";
            return;
        }
        const Platform::X11Window window = display.CreateWindow(0, 0, 0, size.getWidth(), size.getHeight());
        display.Show(window, true);
        display.Flush();
        view->setFrame(&frame);
        if (view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)), kPlatformTypeX11EmbedWindowID) !=
            kResultOk) {
            error = "the editor did not open";
            view->setFrame(nullptr);
            return;
        }
        // Opening paints and loads; the refresh timers slow down after a second of quiet.
        runLoop.Run(3000);
        traced = BenchSupport::TraceSystemCallsOfThisThread();
        BenchSupport::TakeSystemCallCounts();
        const long timerCallsBefore = runLoop.GetTimerCalls();
        const long timerSystemCallsBefore = runLoop.GetTimerSystemCalls();
        const auto start = std::chrono::steady_clock::now();
        ticks = runLoop.Run(5000);
        timerCalls = runLoop.GetTimerCalls() - timerCallsBefore;
        timerSystemCalls = runLoop.GetTimerSystemCalls() - timerSystemCallsBefore;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const BenchSupport::SSystemCallCounts counts = BenchSupport::TakeSystemCallCounts();
        calls = counts.total;
        mostFrequent = counts.mostFrequent >= 0 ? BenchSupport::SystemCallName(counts.mostFrequent) : "none";
        mostFrequentCount = counts.mostFrequentCount;
        interval = runLoop.GetInterval();
        registrations = runLoop.GetRegistrations();
        view->removed();
        view->setFrame(nullptr);
        view.Reset();
        display.DestroyWindow(window);
        display.Flush();
    });
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(seconds);
    state.counters["host_ticks_per_s"] = ticks / seconds;
    state.counters["shared_interval_ms"] = interval;
    state.counters["timer_registrations"] = registrations;
    state.counters["plugin_syscalls_per_tick"] = traced && ticks > 0 ? static_cast<double>(calls) / ticks : -1.0;
    const double perTimerCall = traced && timerCalls > 0 ? static_cast<double>(timerSystemCalls) / timerCalls : -1.0;
    state.counters["plugin_syscalls_per_timer_call"] = perTimerCall;
    std::printf("a shared-timer host ticked %.1f times a second at %d ms with one idle editor (%d timer registrations); "
                "the plug-in's handlers made %.2f system calls per tick (most: %s, %.2f per tick), its timer %.2f in "
                "each of its %ld calls%s\n",
                ticks / seconds, interval, registrations, traced && ticks > 0 ? static_cast<double>(calls) / ticks : 0.0,
                mostFrequent.c_str(), ticks > 0 ? static_cast<double>(mostFrequentCount) / ticks : 0.0,
                std::max(perTimerCall, 0.0), timerCalls, traced ? "" : " (not counted: the system refused the filter)");
}
BENCHMARK(BM_IdleEditorInASharedTimerHost)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return BenchSupport::RunBenchmarksWithOptions(argc, argv, [](const char* argument) {
        if (std::strncmp(argument, "--product-bundle=", 17) != 0)
            return false;
        g_productBundle = argument + 17;
        return true;
    });
}
