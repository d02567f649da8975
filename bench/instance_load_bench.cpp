// One instance of the built plug-in made as a host makes it, timed from the factory to its first
// block: createInstance and initialize (component and controller), setupProcessing at 48 kHz with
// blocks of 256, setActive, setProcessing, one process() of 256 samples. The module is loaded once
// for the whole run, as a host keeps it; each instance is taken down outside the timed region.
//
// Beside the time, the script loads each instance costs: the times its script file is opened (every
// compile reads it; nothing else opens it), watched from outside with inotify, per instance; and
// the page faults of the process (all threads) while an instance is made.
//
// The script runs as CORVEL_SCRIPT_JIT says when the program starts (the module reads it once), so
// interpreted and compiled figures come from two runs. --bundle=PATH measures another build's
// bundle with the same harness (to pair two builds, alternate their runs).
//
// Run pinned, e.g. taskset -c 6,7 build/release/bench/instance_load_bench [--bundle=PATH]
// [benchmark options]

#include "vst3host/FactoryInfo.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/ProcessorDriver.h"

#include <benchmark/benchmark.h>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Corvel::Tools::VST3Host;

constexpr int kBlock = 256;
constexpr double kRate = 48000.0;

std::string g_bundle = CORVEL_BENCH_PRODUCT_BUNDLE;

// Opens of the files of a folder since the last Take (the watch reads without waiting). Closes are
// watched too: inotify merges an event into an identical one still unread, and an open followed by
// its close is never identical to the next open.
class COpenWatch {
public:
    explicit COpenWatch(const std::string& folder)
    {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0 && inotify_add_watch(m_fd, folder.c_str(), IN_OPEN | IN_CLOSE) < 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~COpenWatch()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    COpenWatch(const COpenWatch&) = delete;
    COpenWatch& operator=(const COpenWatch&) = delete;

    bool IsValid() const { return m_fd >= 0; }
    int Take()
    {
        int opens = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t length = read(m_fd, buffer, sizeof buffer);
            if (length <= 0)
                return opens;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_OPEN) && !(event->mask & IN_ISDIR) && event->len > 0)
                    ++opens;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd = -1;
};

std::string ScriptsFolder(const std::string& bundle)
{
    const std::filesystem::path path(bundle);
    return (path / "Contents" / "x86_64-linux" / (path.stem().string() + " data") / "Resources" / "dsp-scripts")
        .string();
}

long PageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

struct SLoaded {
    CVST3Module module;
    CorvelExt::VST3Interfaces::CUniqueID classId;
    std::string error;
};

SLoaded& Loaded()
{
    static SLoaded loaded;
    static const bool tried = [] {
        SFactoryDescription factory;
        if (loaded.module.Load(g_bundle, loaded.error) &&
            DescribeFactory(loaded.module.GetFactory(), factory, loaded.error))
            if (const SClassDescription* cls = SelectClass(factory, "", loaded.error))
                loaded.classId = cls->classId;
        return true;
    }();
    (void)tried;
    return loaded;
}

// One instance to its first block; false (with error) when a step fails.
bool MakeInstance(CPluginInstance& plugin, std::unique_ptr<CProcessorDriver>& driver, std::string& error)
{
    if (!plugin.Create(Loaded().module, Loaded().classId, error))
        return false;
    driver = std::make_unique<CProcessorDriver>(plugin);
    SProcessSettings settings;
    settings.blockSize = kBlock;
    settings.sampleRate = kRate;
    return driver->Start(settings, error) && driver->Render(kBlock, nullptr, nullptr, error);
}

void BM_InstanceToFirstBlock(benchmark::State& state)
{
    if (!Loaded().error.empty()) {
        state.SkipWithError(("cannot load the bundle: " + Loaded().error).c_str());
        return;
    }
    COpenWatch watch(ScriptsFolder(g_bundle));
    long opens = 0;
    long faults = 0;
    long instances = 0;
    for (auto _ : state) {
        CPluginInstance plugin;
        std::unique_ptr<CProcessorDriver> driver;
        std::string error;
        watch.Take();
        const long faultsBefore = PageFaults();
        const auto start = std::chrono::steady_clock::now();
        const bool made = MakeInstance(plugin, driver, error);
        const auto end = std::chrono::steady_clock::now();
        faults += PageFaults() - faultsBefore;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        opens += watch.Take();
        ++instances;
        if (driver)
            driver->Stop();
        driver.reset();
        plugin.Terminate();
        if (!made) {
            state.SkipWithError(("instance failed: " + error).c_str());
            return;
        }
    }
    const double count = static_cast<double>(std::max(instances, 1L));
    if (watch.IsValid())
        state.counters["script_opens"] = static_cast<double>(opens) / count;
    state.counters["page_faults"] = static_cast<double>(faults) / count;
    const char* jit = std::getenv("CORVEL_SCRIPT_JIT");
    state.SetLabel(std::string("JIT ") + (jit ? jit : "on (default)"));
}

BENCHMARK(BM_InstanceToFirstBlock)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--bundle=", 9) == 0)
            g_bundle = argv[i] + 9;
        else
            rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    Loaded().module.Unload();
    benchmark::Shutdown();
    return 0;
}
