// What open editors of the product cost while nothing moves, when one process holds them all as a
// DAW holds its instances: N instances of the product bundle, each editor embedded in a window of
// its own on one X display, all served by one host run loop on the main thread. Each iteration lets
// the loop run for a second and counts, over every thread of the process, the CPU time and the
// times a thread was put on a CPU (/proc/self/task/*/schedstat): the counters give both per
// editor. Needs an X display (DISPLAY; Xvfb is enough) and is skipped without one.
//
// editor_idle_bench [--product-bundle=BUNDLE] [benchmark options]

#include "platform/X11Display.h"
#include "support/BenchMain.h"
#include "vst3/interfaces/IEditController.h"
#include "vst3/interfaces/IPlugView.h"
#include "vst3host/EditorFrame.h"
#include "vst3host/FactoryInfo.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Corvel;
using namespace Corvel::Tools::VST3Host;
using namespace CorvelExt::VST3Interfaces;

std::string g_productBundle = CORVEL_BENCH_PRODUCT_BUNDLE;

// Time on a CPU (ns) and times put on one, summed over the threads of this process.
struct CThreadUse {
    std::uint64_t cpuNs = 0;
    std::uint64_t slices = 0;
};

CThreadUse ReadThreadUse()
{
    CThreadUse use;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream stat(task.path() / "schedstat");
        std::uint64_t cpu = 0, waited = 0, slices = 0;
        if (stat >> cpu >> waited >> slices) {
            use.cpuNs += cpu;
            use.slices += slices;
        }
    }
    return use;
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
    void Run(int milliseconds) { m_runLoop->RunUntil([] { return false; }, milliseconds, milliseconds); }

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
    std::string error;
    CEditors editors(count, error);
    if (!editors.IsOpen()) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Opening paints and loads; the refresh timers slow down after a second of quiet.
    editors.Run(3000);
    CThreadUse total;
    double seconds = 0;
    for (auto _ : state) {
        const CThreadUse before = ReadThreadUse();
        const auto start = std::chrono::steady_clock::now();
        editors.Run(1000);
        const CThreadUse after = ReadThreadUse();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        total.cpuNs += after.cpuNs - before.cpuNs;
        total.slices += after.slices - before.slices;
    }
    state.counters["wakeups_per_s_per_editor"] = static_cast<double>(total.slices) / seconds / count;
    state.counters["core_percent_per_editor"] = static_cast<double>(total.cpuNs) / 1e9 / seconds / count * 100;
}
BENCHMARK(BM_IdleEditorsInOneProcess)->Arg(1)->Arg(16)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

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
