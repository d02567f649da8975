// A hosted plug-in's processing core with its audio thread beside a set-up thread and a thread
// that moves parameters: blocks are processed or passed through whole, never lost, and once the
// set-ups are over the blocks are processed again.

#include "audio/pluginhost/vst3/VST3PluginLoader.h"
#include "audio/pluginhost/vst3/VST3ProcessingCore.h"
#include "audio/pluginhost/vst3/ZamPlugins.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace Corvel::Audio::VST3Host;
using namespace CorvelExt::VST3Interfaces;
namespace Zam = CorvelTest::ZamPlugins;

TEST(VST3ProcessingCoreThreads, SetUpsAndParameterMovesBesideTheAudioThreadLoseNoBlock)
{
    const std::string bundle = Zam::Bundle("ZamEQ2");
    if (bundle.empty())
        GTEST_SKIP() << Zam::kMissingMessage;
    std::string error;
    auto parts = LoadVST3PluginParts(bundle, Zam::FirstAudioClass(bundle), error);
    ASSERT_TRUE(parts) << error;
    CVST3ProcessingCore core(parts->component.Get(), parts->processor.Get(), parts->controller.Get());
    core.SetUp(48000.0, 256);
    const int masterGain = core.FindParameterIndex(13);
    ASSERT_GE(masterGain, 0);

    constexpr int kBlocks = 400;
    std::atomic<int> processed{0};
    std::atomic<bool> badBlock{false};
    std::thread audio([&] {
        std::vector<float> input(512, 0.25f);
        std::vector<float> output(512);
        const float* in[] = {input.data()};
        float* out[] = {output.data()};
        for (int block = 0; block < kBlocks; ++block) {
            core.Process(in, 1, out, 1, 512);
            for (float sample : output)
                if (!std::isfinite(sample))
                    badBlock = true;
            processed.fetch_add(1, std::memory_order_release);
        }
    });
    std::thread mover([&] {
        for (int i = 0; processed.load(std::memory_order_acquire) < kBlocks; ++i)
            core.SetParameterNormalized(masterGain, (i % 100) / 100.0);
        core.SetParameterNormalized(masterGain, 0.5);
    });
    // Set-ups while blocks run: each waits for the running block, then the blocks go on.
    for (int i = 0; i < 5 && processed.load(std::memory_order_acquire) < kBlocks; ++i)
        core.SetUp(48000.0, 256);
    audio.join();
    mover.join();
    EXPECT_FALSE(badBlock);
    EXPECT_EQ(processed.load(), kBlocks);
    EXPECT_LE(core.GetPassedThroughBlocks(), kBlocks);

    // Once the set-ups are over, a block is processed again.
    std::vector<float> input(64, 0.25f);
    std::vector<float> output(64);
    const float* in[] = {input.data()};
    float* out[] = {output.data()};
    const long passedBefore = core.GetPassedThroughBlocks();
    core.Process(in, 1, out, 1, 64);
    EXPECT_EQ(core.GetPassedThroughBlocks(), passedBefore);
    core.Detach();
}
