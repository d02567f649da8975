// What instances of a built bundle cost the host's process, as a host makes them: the address space
// each added instance holds once it runs its script and the wall time from its creation to the end of
// its first block (one instance after another), and the processor time of each step of an
// instance's life (created, set up and started, a few blocks, stopped and released) for the script
// the bundle carries, with the address space the process holds after each. The time is the
// process's (the script loads on the plug-in's own thread).
//
//   script_instances_bench --address-space [--instances=N (8)] [--bundle=B] [--maps=FILE]
//   script_instances_bench --lifecycle [--runs=N (3)] [--bundle=B] [--keep-module]
//   script_instances_bench --reload [--runs=N (3)] [--bundle=B]
//
// Without --bundle the product's bundle is measured; to measure a script, copy the bundle and put
// the script in its data folder as Resources/dsp-scripts/default.cxx. --lifecycle loads the module
// for each run unless --keep-module, so that a later run of one module shows what the process keeps
// between instances (a script refused before, say). --reload moves the instance's "Reload" parameter
// while blocks flow, and gives the processor time of the reload that follows (the old script's
// release and the new load, on the plug-in's thread): what two seconds of blocks take with it, less
// what they take without.

#include "vst3host/FactoryInfo.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/ProcessorDriver.h"

#include "support/ProcessTime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Corvel::Tools::VST3Host;

std::string g_bundle = CORVEL_BENCH_PRODUCT_BUNDLE;
// Where --address-space copies the process's mappings at its end (--maps=FILE).
std::string g_maps;

using BenchSupport::ProcessCpuMs;

double WallMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double AddressSpaceMB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return std::strtod(line.c_str() + 7, nullptr) / 1024.0;
    return 0.0;
}

class CSilence : public IAudioSource {
public:
    int Read(float* const* channels, int numChannels, int frames) override
    {
        for (int c = 0; c < numChannels; ++c)
            std::memset(channels[c], 0, sizeof(float) * static_cast<std::size_t>(frames));
        return frames;
    }
};

struct SInstance {
    CPluginInstance plugin;
    std::unique_ptr<CProcessorDriver> driver;
};

// The instances' logs (the documents folder's "<maker>/<product>/Logs/dsplog-*.txt") that say their
// script loaded; each instance has one while it lives.
int CountLoadedScripts()
{
    const char* documents = std::getenv("XDG_DOCUMENTS_DIR");
    const char* home = std::getenv("HOME");
    const std::filesystem::path root =
        documents && *documents ? std::filesystem::path(documents) : std::filesystem::path(home ? home : "") / "Documents";
    int loaded = 0;
    std::error_code error;
    for (const auto& maker : std::filesystem::directory_iterator(root, error))
        for (const auto& product : std::filesystem::directory_iterator(maker.path(), error))
            for (const auto& log : std::filesystem::directory_iterator(product.path() / "Logs", error)) {
                if (log.path().filename().string().rfind("dsplog-", 0) != 0)
                    continue;
                std::ifstream file(log.path());
                const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
                loaded += text.find("Script successfully loaded") != std::string::npos ? 1 : 0;
            }
    return loaded;
}

bool LoadModule(CVST3Module& module, CorvelExt::VST3Interfaces::CUniqueID& classId)
{
    std::string error;
    SFactoryDescription factory;
    const SClassDescription* selected = nullptr;
    if (module.Load(g_bundle, error) && DescribeFactory(module.GetFactory(), factory, error))
        selected = SelectClass(factory, "", error);
    if (!selected) {
        std::fprintf(stderr, "script_instances_bench: %s\n", error.c_str());
        return false;
    }
    classId = selected->classId;
    return true;
}

// firstBlockMs (when given): the wall time from the factory's call to the end of the first block.
bool Start(SInstance& instance, const CVST3Module& module, const CorvelExt::VST3Interfaces::CUniqueID& classId,
           std::int64_t frames, double* firstBlockMs = nullptr)
{
    constexpr int kBlock = 512;
    const double start = WallMs();
    std::string error;
    if (!instance.plugin.Create(module, classId, error))
        return false;
    instance.driver = std::make_unique<CProcessorDriver>(instance.plugin);
    SProcessSettings settings;
    settings.blockSize = kBlock;
    settings.sampleRate = 44100.0;
    if (!instance.driver->Start(settings, error))
        return false;
    CSilence silence;
    if (!instance.driver->Render(kBlock, &silence, nullptr, error))
        return false;
    if (firstBlockMs)
        *firstBlockMs = WallMs() - start;
    return frames <= kBlock || instance.driver->Render(frames - kBlock, &silence, nullptr, error);
}

int MeasureAddressSpace(int count)
{
    CVST3Module module;
    CorvelExt::VST3Interfaces::CUniqueID classId{};
    if (!LoadModule(module, classId))
        return 1;
    std::vector<std::unique_ptr<SInstance>> instances;
    const double before = AddressSpaceMB();
    double first = 0.0;
    double previous = before;
    std::vector<double> steps;
    double addedFirstBlockMs = 0.0;
    for (int i = 0; i < count; ++i) {
        instances.push_back(std::make_unique<SInstance>());
        double firstBlockMs = 0.0;
        if (!Start(*instances.back(), module, classId, 2048, &firstBlockMs))
            std::printf("instance %d did not start or render\n", i + 1);
        const double now = AddressSpaceMB();
        if (i == 0)
            first = now - before;
        else
            steps.push_back(now - previous);
        if (i > 0)
            addedFirstBlockMs += firstBlockMs;
        previous = now;
        std::printf("instance %2d: address space %8.1f MB, created to its first block in %6.1f ms\n", i + 1, now,
                    firstBlockMs);
    }
    if (count > 1)
        std::printf("created to the first block, the 2nd to the %dth instance: %.1f ms (mean)\n", count,
                    addedFirstBlockMs / (count - 1));
    const double last = AddressSpaceMB();
    std::sort(steps.begin(), steps.end());
    // The mean counts what the process makes once along the way (a thread's heap when a second
    // instance first needs one); the median is what each instance holds.
    std::printf("first instance %.1f MB, each added one %.1f MB (mean), %.1f MB (median)\n", first,
                count > 1 ? (last - before - first) / (count - 1) : 0.0, steps.empty() ? 0.0 : steps[steps.size() / 2]);
    std::printf("instances whose log says their script loaded: %d of %d\n", CountLoadedScripts(), count);
    if (!g_maps.empty()) {
        std::ifstream maps("/proc/self/maps");
        std::ofstream copy(g_maps);
        copy << maps.rdbuf();
    }
    for (auto& instance : instances) {
        instance->driver->Stop();
        instance->plugin.Terminate();
    }
    return 0;
}

int MeasureLifecycle(int runs, bool keepModule)
{
    std::unique_ptr<CVST3Module> module;
    CorvelExt::VST3Interfaces::CUniqueID classId{};
    std::printf("%-4s %12s %12s %12s %12s   (processor ms; wall ms in brackets)\n", "run", "create", "set-up",
                "blocks", "release");
    for (int run = 0; run < runs; ++run) {
        if (!module || !keepModule) {
            module = std::make_unique<CVST3Module>();
            if (!LoadModule(*module, classId))
                return 1;
            if (run == 0)
                std::printf("address space with the module loaded: %.0f MB\n", AddressSpaceMB());
        }
        SInstance instance;
        std::string error;
        double cpu[5];
        double wall[5];
        cpu[0] = ProcessCpuMs();
        wall[0] = WallMs();
        const bool created = instance.plugin.Create(*module, classId, error);
        cpu[1] = ProcessCpuMs();
        wall[1] = WallMs();
        bool started = false;
        if (created) {
            instance.driver = std::make_unique<CProcessorDriver>(instance.plugin);
            SProcessSettings settings;
            settings.blockSize = 512;
            settings.sampleRate = 44100.0;
            started = instance.driver->Start(settings, error);
        }
        cpu[2] = ProcessCpuMs();
        wall[2] = WallMs();
        if (started) {
            CSilence silence;
            instance.driver->Render(4410, &silence, nullptr, error);
        }
        cpu[3] = ProcessCpuMs();
        wall[3] = WallMs();
        if (instance.driver)
            instance.driver->Stop();
        instance.driver.reset();
        instance.plugin.Terminate();
        cpu[4] = ProcessCpuMs();
        wall[4] = WallMs();
        std::printf("%-4d", run + 1);
        for (int step = 1; step < 5; ++step)
            std::printf(" %6.1f (%5.0f)", cpu[step] - cpu[step - 1], wall[step] - wall[step - 1]);
        std::printf("   total %.0f ms, address space %.0f MB%s\n", cpu[4] - cpu[0], AddressSpaceMB(),
                    created && started ? "" : "  (not started)");
        std::fflush(stdout);
        if (!keepModule)
            module->Unload();
    }
    return 0;
}

// Two seconds of small blocks at about their pace; the process's processor time they took.
double PacedBlocksCpuMs(CProcessorDriver& driver)
{
    CSilence silence;
    std::string error;
    const double start = ProcessCpuMs();
    for (int i = 0; i < 200; ++i) {
        driver.Render(64, &silence, nullptr, error);
        timespec pause{0, 10'000'000};
        nanosleep(&pause, nullptr);
    }
    return ProcessCpuMs() - start;
}

int MeasureReload(int runs)
{
    CVST3Module module;
    CorvelExt::VST3Interfaces::CUniqueID classId{};
    if (!LoadModule(module, classId))
        return 1;
    SInstance instance;
    if (!Start(instance, module, classId, 4410))
        return 1;
    CorvelExt::VST3Interfaces::ParamID reload = 0;
    bool found = false;
    for (const SParameterDescription& parameter : instance.plugin.DescribeParameters())
        if (parameter.title == "Reload") {
            reload = parameter.id;
            found = true;
        }
    if (!found) {
        std::fprintf(stderr, "script_instances_bench: the plug-in has no Reload parameter\n");
        return 1;
    }
    double state = 0;
    for (int run = 0; run < runs; ++run) {
        const double without = PacedBlocksCpuMs(*instance.driver);
        state = state > 0.5 ? 0.0 : 1.0;
        instance.driver->SetParameters({{reload, state}});
        const double with = PacedBlocksCpuMs(*instance.driver);
        std::printf("reload %d: %.0f ms of processor time (blocks alone %.0f ms)\n", run + 1, with - without, without);
        std::fflush(stdout);
    }
    instance.driver->Stop();
    instance.plugin.Terminate();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    enum { kNone, kAddressSpace, kLifecycle, kReload } what = kNone;
    int instances = 8;
    int runs = 3;
    bool keepModule = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--address-space")
            what = kAddressSpace;
        else if (argument == "--lifecycle")
            what = kLifecycle;
        else if (argument == "--reload")
            what = kReload;
        else if (argument == "--keep-module")
            keepModule = true;
        else if (argument.rfind("--instances=", 0) == 0)
            instances = std::max(1, std::atoi(argument.c_str() + 12));
        else if (argument.rfind("--runs=", 0) == 0)
            runs = std::max(1, std::atoi(argument.c_str() + 7));
        else if (argument.rfind("--maps=", 0) == 0)
            g_maps = argument.substr(7);
        else if (argument.rfind("--bundle=", 0) == 0)
            g_bundle = argument.substr(9);
        else {
            std::fprintf(stderr, "script_instances_bench: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (what == kAddressSpace)
        return MeasureAddressSpace(instances);
    if (what == kLifecycle)
        return MeasureLifecycle(runs, keepModule);
    if (what == kReload)
        return MeasureReload(runs);
    std::fprintf(stderr, "usage: script_instances_bench --address-space [--instances=N] [--bundle=B] | --lifecycle "
                         "[--runs=N] [--bundle=B] [--keep-module] | --reload [--runs=N] [--bundle=B]\n");
    return 2;
}
