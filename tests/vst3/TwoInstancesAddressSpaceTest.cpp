// Two instances of the built bundle in one process, rendering at the same time, one ending while
// the other still runs: without a limit both render everything; under an address-space limit
// (an instance, its command thread, its script's pool or a host call may then be refused
// anywhere) each run still ends whole, without a crash. The runs under a limit are child
// processes, each with its own limit.
//
// scripts/stress-two-instances.sh runs the in-process case many times over under `ulimit -v`.

#include "vst3host/FactoryInfo.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/ProcessorDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#if defined(CORVEL_BUNDLE_DIR)

using Corvel::Tools::VST3Host::CPluginInstance;
using Corvel::Tools::VST3Host::CProcessorDriver;
using Corvel::Tools::VST3Host::CVST3Module;
using Corvel::Tools::VST3Host::IAudioSource;
using Corvel::Tools::VST3Host::SProcessSettings;

namespace TwoInstancesTesting {

constexpr int kBlock = 256;
constexpr double kRate = 44100.0;
constexpr std::int64_t kLongFrames = 44100 / 2;
constexpr std::int64_t kShortFrames = 44100 / 8;

// A sawtooth, so that the script has audio to work on.
class CSaw : public IAudioSource {
public:
    int Read(float* const* channels, int numChannels, int frames) override
    {
        for (int i = 0; i < frames; ++i) {
            const float value = 2.0f * m_phase - 1.0f;
            m_phase += 220.0f / static_cast<float>(kRate);
            if (m_phase >= 1.0f)
                m_phase -= 1.0f;
            for (int c = 0; c < numChannels; ++c)
                channels[c][i] = 0.5f * value;
        }
        return frames;
    }

private:
    float m_phase = 0.0f;
};

// One instance through its life as a host takes it: created, set up and started, frames
// rendered, stopped, terminated. True when every step was granted.
bool RunInstance(const CVST3Module& module, const CorvelExt::VST3Interfaces::CUniqueID& classId, std::int64_t frames)
{
    CPluginInstance plugin;
    std::string error;
    if (!plugin.Create(module, classId, error))
        return false;
    bool rendered = false;
    {
        CProcessorDriver driver(plugin);
        SProcessSettings settings;
        settings.blockSize = kBlock;
        settings.sampleRate = kRate;
        if (driver.Start(settings, error)) {
            CSaw saw;
            rendered = driver.Render(frames, &saw, nullptr, error);
            driver.Stop();
        }
    }
    plugin.Terminate();
    return rendered;
}

// Both instances on threads of their own, started together; the short one ends (and is released)
// while the long one renders. How many rendered everything, -1 when the module or a thread was
// refused.
int RunTwoInstances()
{
    try {
        CVST3Module module;
        std::string error;
        if (!module.Load(CORVEL_BUNDLE_DIR, error))
            return -1;
        Corvel::Tools::VST3Host::SFactoryDescription factory;
        const Corvel::Tools::VST3Host::SClassDescription* selected = nullptr;
        if (Corvel::Tools::VST3Host::DescribeFactory(module.GetFactory(), factory, error))
            selected = Corvel::Tools::VST3Host::SelectClass(factory, "", error);
        if (!selected)
            return -1;
        std::atomic<int> rendered{0};
        auto run = [&](std::int64_t frames) {
            try {
                if (RunInstance(module, selected->classId, frames))
                    rendered.fetch_add(1);
            } catch (const std::exception&) {
                // The host's own allocation refused: that instance ends there.
            }
        };
        std::thread longer(run, kLongFrames);
        std::thread shorter;
        try {
            shorter = std::thread(run, kShortFrames);
        } catch (const std::exception&) {
        }
        longer.join();
        if (shorter.joinable())
            shorter.join();
        module.Unload();
        return rendered.load();
    } catch (const std::exception&) {
        return -1;
    }
}

bool AddressSpaceLimited()
{
    rlimit limit{};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

std::size_t HeldAddressSpace()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The sanitizer's run-time ends a child that it cannot map its own records in with this line,
// whatever the product does: such a run says nothing of the product.
constexpr const char* kSanitizerOutOfRoom = "Sanitizer failed to allocate";
constexpr int kNoVerdict = 200;

// RunTwoInstances in a child allowed headroom bytes of address space more than this process
// holds: 0 when it ended on its own, 128 and the signal that ended it, or kNoVerdict.
int RunTwoInstancesUnderLimit(std::size_t headroom)
{
    std::fflush(nullptr);
    char messages[] = "/tmp/corvel-two-instances-XXXXXX";
    const int messagesFd = mkstemp(messages);
    if (messagesFd < 0)
        return -1;
    const std::size_t limit = HeldAddressSpace() + headroom;
    const pid_t child = fork();
    if (child == 0) {
        dup2(messagesFd, 2);
        const rlimit bound{limit, limit};
        if (setrlimit(RLIMIT_AS, &bound) != 0)
            _exit(99);
        std::fprintf(stderr, "two instances: %d rendered everything\n", RunTwoInstances());
        _exit(0);
    }
    close(messagesFd);
    int status = 0;
    const bool waited = child > 0 && waitpid(child, &status, 0) == child;
    std::ifstream file(messages);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove(messages);
    if (!waited)
        return -1;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code != 0 && text.find(kSanitizerOutOfRoom) != std::string::npos)
        return kNoVerdict;
    if (code != 0) {
        std::fputs(text.c_str(), stderr);
    } else {
        // How far the run got, and what its instances said about their scripts.
        std::size_t refusals = 0;
        for (std::size_t at = text.find("failed to load"); at != std::string::npos; at = text.find("failed to load", at + 1))
            ++refusals;
        const std::size_t outcome = text.find("two instances:");
        std::fprintf(stderr, "%zu MB more: %s, %zu script loads refused\n", headroom >> 20,
                     outcome == std::string::npos ? "no outcome" : text.substr(outcome, text.find('\n', outcome) - outcome).c_str(),
                     refusals);
    }
    return code;
}

} // namespace TwoInstancesTesting

using namespace TwoInstancesTesting;

TEST(TwoInstancesOfTheBundle, RenderAtOnceInOneProcess)
{
    const int rendered = RunTwoInstances();
    // Under a limit (scripts/stress-two-instances.sh) any step may be refused: the run only has
    // to end. What came of it is told for the script's count.
    std::fprintf(stderr, "two instances: %d rendered everything\n", rendered);
    if (!AddressSpaceLimited()) {
        EXPECT_EQ(rendered, 2);
    }
}

TEST(TwoInstancesOfTheBundle, RenderAtOnceWhileTheAddressSpaceRunsShort)
{
    constexpr std::size_t kMegabyte = std::size_t{1} << 20;
    // Each instance's script pool takes a few hundred megabytes of address space: the limits run
    // from none fitting to both, so that the room runs out at many places of the two lives.
    for (const std::size_t headroom : {96, 160, 224, 320, 448, 576, 640, 704, 768}) {
        const int code = RunTwoInstancesUnderLimit(headroom * kMegabyte);
        if (code == kNoVerdict)
            continue;
        EXPECT_EQ(code, 0) << headroom << " MB more allowed";
    }
}

#endif
