// What open editors of the product cost while nothing moves, when one process holds them all as a
// DAW holds its instances: N instances of the product bundle, each editor embedded in a window of
// its own on one X display, all served by one host run loop on the main thread. Each iteration lets
// the loop run for a second and counts, over every thread of the process, the CPU time and the
// times a thread was put on a CPU (/proc/self/task/*/schedstat), the main thread's (the host's GUI
// thread) apart; and the calls the run loop made to the editors' timers and descriptors, and the
// timers they registered meanwhile, with the periods registered at the end; and the process's
// resident memory with the editors open. A host that runs one timer per registration wakes for
// each timer call; one that polls the descriptors on a timer of its own at the shortest period it
// was given wakes at that period. Another plug-in's bundle (--product-bundle) gives the same
// figures for it. Needs an X display (DISPLAY; Xvfb is enough) and is skipped without one.
//
// editor_idle_bench [--product-bundle=BUNDLE] [benchmark options]

#include "platform/X11Display.h"
#include "support/BenchMain.h"
#include "support/ResidentMemory.h"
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
#include <vector>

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
    // Runs the loop for a while; how many calls it made to the editors.
    long Run(int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        long calls = 0;
        for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now())
            calls += m_runLoop->RunOnce(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(end - now).count()));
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
    const std::size_t registrations = editors.GetTimerRegistrationCount();
    const CThreadUse first = ReadThreadUse();
    for (auto _ : state) {
        const CThreadUse before = ReadThreadUse();
        const auto start = std::chrono::steady_clock::now();
        calls += editors.Run(1000);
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
