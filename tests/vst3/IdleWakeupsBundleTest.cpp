// The built bundle with no editor open, processing silence as a host's engine does (blocks of
// 256 samples at 48 kHz, at their pace): once nothing moves, the plug-in's own threads wake at most
// twice a second. Wake-ups are counted from the voluntary context switches of every thread that
// was not there before the plug-in came, over a number of blocks.

#include "support/HangLimit.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/ProcessorDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

#if defined(CORVEL_BUNDLE_DIR)

namespace {

using Corvel::Tools::VST3Host::CPluginInstance;
using Corvel::Tools::VST3Host::CProcessorDriver;
using Corvel::Tools::VST3Host::CVST3Module;

constexpr int kPacedBlock = 256;
constexpr double kRate = 48000.0;

std::set<std::string> TaskIds()
{
    std::set<std::string> ids;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
        ids.insert(task.path().filename().string());
    return ids;
}

// The voluntary context switches (the times a thread went to sleep) of the threads not in others.
std::map<std::string, long> SleepsOfThreadsBut(const std::set<std::string>& others)
{
    std::map<std::string, long> sleeps;
    for (const std::string& id : TaskIds()) {
        if (others.count(id) != 0)
            continue;
        std::ifstream status("/proc/self/task/" + id + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                sleeps[id] = std::stol(line.substr(24));
    }
    return sleeps;
}

// Wake-ups between two readings, over the threads at both.
long WakeupsBetween(const std::map<std::string, long>& before, const std::map<std::string, long>& after)
{
    long total = 0;
    for (const auto& [id, count] : after)
        if (const auto found = before.find(id); found != before.end())
            total += count - found->second;
    return total;
}

// Renders count blocks of silence, each at its time from the first on (a late block is not made
// up for by sleeping less later: the blocks catch up); the seconds that took.
double RenderPaced(CProcessorDriver& driver, int count)
{
    const auto period = std::chrono::nanoseconds(static_cast<long long>(kPacedBlock / kRate * 1e9));
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_until(start + i * period);
        EXPECT_TRUE(driver.Render(kPacedBlock, nullptr, nullptr, error)) << error;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST(IdleBundle, WithoutAnEditorSilentBlocksWakeThePluginsThreadsAtMostTwiceASecond)
{
    // Everything there before the plug-in, this thread included, is the host's.
    const std::set<std::string> hostThreads = TaskIds();
    CVST3Module module;
    CPluginInstance plugin;
    std::string error;
    ASSERT_TRUE(Corvel::Tools::VST3Host::OpenPlugin(CORVEL_BUNDLE_DIR, module, plugin, error)) << error;
    CProcessorDriver driver(plugin);
    Corvel::Tools::VST3Host::SProcessSettings settings;
    settings.blockSize = kPacedBlock;
    settings.sampleRate = kRate;
    ASSERT_TRUE(driver.Start(settings, error)) << error;

    // The script loads and the first outputs settle; a second later the idle tick has slowed down.
    constexpr int kBlocksPerSecond = static_cast<int>(kRate / kPacedBlock);
    RenderPaced(driver, 2 * kBlocksPerSecond);
    constexpr int kSeconds = 3;
    const std::map<std::string, long> before = SleepsOfThreadsBut(hostThreads);
    ASSERT_FALSE(before.empty()) << "the plug-in started no thread";
    const double took = RenderPaced(driver, kSeconds * kBlocksPerSecond);
    const long wakeups = WakeupsBetween(before, SleepsOfThreadsBut(hostThreads));
    // Twice a second over the blocks' time, or over the time they took on a machine that held
    // this thread up; a few for the ends of the count.
    const double seconds = std::max(static_cast<double>(kSeconds), took);
    EXPECT_LE(wakeups, static_cast<long>(2 * seconds) + 3)
        << kSeconds * kBlocksPerSecond << " blocks of silence in " << took << " s";

    driver.Stop();
    plugin.Terminate();
}

#endif
