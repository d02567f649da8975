// How often the built bundle compiles its script, watched from outside: an instance made as a host
// makes it (factory, initialize, setupProcessing, setActive, the first block) opens its script file
// once, and the script still sees the host's sample rate and block size in its global
// initialisers and in initialize, as a load at the host's set-up would show them. A set-up after
// blocks ran gives the script the new set-up as well.

#include "vst3host/AudioFiles.h"
#include "vst3host/FactoryInfo.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/ProcessorDriver.h"
#include "vst3/BundleCopyTestSupport.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#if defined(CORVEL_BUNDLE_DIR)

using Corvel::Tools::VST3Host::CPluginInstance;
using Corvel::Tools::VST3Host::CProcessorDriver;
using Corvel::Tools::VST3Host::CVST3Module;
using Corvel::Tools::VST3Host::SProcessSettings;

namespace ScriptLoadTesting {

// Writes what it saw of the set-up into the first samples of every channel: the rate and block
// size its global initialisers read, those initialize read, how often initialize ran since the
// globals were made, the length of the channel it was given and the blocks since.
constexpr const char* kProbeScript = R"(string name = "Set-up Probe";
double rateAtStart = sampleRate;
double blockAtStart = maxBlockSize;
double rateInInitialize = -1;
double blockInInitialize = -1;
int initializeCalls = 0;
int blocks = 0;

void initialize()
{
    rateInInitialize = sampleRate;
    blockInInitialize = maxBlockSize;
    initializeCalls++;
}

void processBlock(BlockData& data)
{
    blocks++;
    for (uint c = 0; c < data.samples.length(); c++) {
        array<double>@ samples = data.samples[c];
        double channelLength = samples.length();
        for (uint i = 0; i < data.samplesToProcess; i++)
            samples[i] = 0;
        samples[0] = rateAtStart;
        samples[1] = rateInInitialize;
        samples[2] = blockAtStart;
        samples[3] = blockInInitialize;
        samples[4] = initializeCalls;
        samples[5] = channelLength;
        samples[6] = blocks;
    }
}
)";

struct SProbe {
    double rateAtStart = 0, rateInInitialize = 0, blockAtStart = 0, blockInInitialize = 0;
    double initializeCalls = 0, channelLength = 0, blocks = 0;
};

// The first samples of channel 0 of the last block written.
class CProbeSink : public Corvel::Tools::VST3Host::IAudioSink {
public:
    bool Write(const float* const* channels, int numChannels, int frames) override
    {
        if (numChannels < 1 || frames < 7)
            return false;
        const float* s = channels[0];
        probe = {s[0], s[1], s[2], s[3], s[4], s[5], s[6]};
        return true;
    }
    SProbe probe;
};

// The opens of the files of a folder so far. Closes are watched too: inotify merges an event into
// an identical one not read yet, and an open and its close are never identical.
class COpenCount {
public:
    explicit COpenCount(const std::string& folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(m_fd, 0);
        EXPECT_GE(inotify_add_watch(m_fd, folder.c_str(), IN_OPEN | IN_CLOSE), 0) << folder;
    }
    ~COpenCount() { close(m_fd); }
    COpenCount(const COpenCount&) = delete;
    COpenCount& operator=(const COpenCount&) = delete;

    int Opens()
    {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t length; (length = read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_OPEN) && !(event->mask & IN_ISDIR))
                    ++m_opens;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return m_opens;
    }

private:
    int m_fd;
    int m_opens = 0;
};

// A copy of the bundle that runs the probe, and the opens of its script file from before its
// module loads.
class CProbeBundle {
public:
    explicit CProbeBundle(const char* name) : m_copy(CORVEL_BUNDLE_DIR, name)
    {
        std::ofstream(m_copy.Script()) << kProbeScript;
        m_opens = std::make_unique<COpenCount>(m_copy.Script().parent_path().string());
    }
    std::string Bundle() const { return m_copy.Bundle().string(); }
    int ScriptOpens() { return m_opens->Opens(); }

private:
    BundleCopyTesting::CBundleCopy m_copy;
    std::unique_ptr<COpenCount> m_opens;
};

// One instance as a host makes it and sets it up.
class CProbeInstance {
public:
    explicit CProbeInstance(const std::string& bundle)
    {
        std::string error;
        Corvel::Tools::VST3Host::SFactoryDescription factory;
        const bool loaded = m_module.Load(bundle, error) &&
                            Corvel::Tools::VST3Host::DescribeFactory(m_module.GetFactory(), factory, error);
        const auto* selected = loaded ? Corvel::Tools::VST3Host::SelectClass(factory, "", error) : nullptr;
        if (selected && m_plugin.Create(m_module, selected->classId, error))
            m_driver = std::make_unique<CProcessorDriver>(m_plugin);
        EXPECT_TRUE(m_driver) << error;
    }
    ~CProbeInstance()
    {
        if (m_driver)
            m_driver->Stop();
        m_driver.reset();
        m_plugin.Terminate();
        m_module.Unload();
    }
    CProbeInstance(const CProbeInstance&) = delete;
    CProbeInstance& operator=(const CProbeInstance&) = delete;

    bool IsValid() const { return m_driver != nullptr; }
    // setupProcessing, setActive and setProcessing (after stopping what ran), then one block.
    SProbe SetUpAndProcess(double rate, int block)
    {
        SProcessSettings settings;
        settings.sampleRate = rate;
        settings.blockSize = block;
        std::string error;
        CProbeSink sink;
        EXPECT_TRUE(m_driver->Start(settings, error)) << error;
        EXPECT_TRUE(m_driver->Render(block, nullptr, &sink, error)) << error;
        return sink.probe;
    }

private:
    CVST3Module m_module;
    CPluginInstance m_plugin;
    std::unique_ptr<CProcessorDriver> m_driver;
};

void ExpectSetUp(const SProbe& probe, double rate, int block)
{
    EXPECT_EQ(probe.rateAtStart, rate);
    EXPECT_EQ(probe.rateInInitialize, rate);
    EXPECT_EQ(probe.blockAtStart, block);
    EXPECT_EQ(probe.blockInInitialize, block);
    // Made once since the globals were: a script initialised anew starts from its initialisers.
    EXPECT_EQ(probe.initializeCalls, 1);
    EXPECT_GE(probe.channelLength, block);
}

struct SSetUp {
    double rate;
    int block;
};

class ScriptLoadBundle : public ::testing::TestWithParam<SSetUp> {};

} // namespace ScriptLoadTesting

using namespace ScriptLoadTesting;

TEST_P(ScriptLoadBundle, AnInstanceCompilesItsScriptOnceAndItSeesTheHostsSetUp)
{
    const SSetUp setUp = GetParam();
    CProbeBundle bundle("script-load-once");
    CProbeInstance instance(bundle.Bundle());
    ASSERT_TRUE(instance.IsValid());
    const SProbe probe = instance.SetUpAndProcess(setUp.rate, setUp.block);
    ExpectSetUp(probe, setUp.rate, setUp.block);
    EXPECT_EQ(probe.blocks, 1);
    EXPECT_EQ(bundle.ScriptOpens(), 1);
}

TEST_P(ScriptLoadBundle, ASetUpAfterBlocksRanGivesTheScriptTheNewOne)
{
    const SSetUp setUp = GetParam();
    CProbeBundle bundle("script-load-later");
    CProbeInstance instance(bundle.Bundle());
    ASSERT_TRUE(instance.IsValid());
    instance.SetUpAndProcess(32000.0, 128);
    instance.SetUpAndProcess(32000.0, 128);
    const SProbe probe = instance.SetUpAndProcess(setUp.rate, setUp.block);
    ExpectSetUp(probe, setUp.rate, setUp.block);
    EXPECT_EQ(probe.blocks, 1);
}

INSTANTIATE_TEST_SUITE_P(SetUps, ScriptLoadBundle,
                         ::testing::Values(SSetUp{44100.0, 64}, SSetUp{48000.0, 256}, SSetUp{96000.0, 1024},
                                           SSetUp{22050.0, 37}),
                         [](const ::testing::TestParamInfo<SSetUp>& info) {
                             return std::to_string(static_cast<int>(info.param.rate)) + "_" +
                                    std::to_string(info.param.block);
                         });

#endif
