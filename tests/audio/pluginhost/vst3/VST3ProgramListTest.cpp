// The program list of a hosted VST3 plug-in, from our test plug-in whose root unit lists three
// programs chosen through its program-change parameter, each with a gain of its own.

#include "audio/dsp/AudioStream.h"
#include "audio/pluginhost/vst3/VST3PluginAdapter.h"
#include "audio/pluginhost/vst3/ZamPlugins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvel::Audio;
using namespace Corvel::Audio::VST3Host;

namespace {

// The first output sample of one block of ones through both channels.
float OutputOfOnes(CVST3PluginAdapter& adapter)
{
    constexpr int kFrames = 64;
    Plugin::IAudioProcessor& processor = adapter.GetAudioProcessor();
    if (!adapter.GetVST3Processor().GetCore().IsSetUp()) {
        DSP::FilterInitSettings settings;
        settings.maxBlockSize = kFrames;
        processor.Init(48000.0, settings);
    }
    std::vector<float> left(kFrames, 1.0f);
    std::vector<float> right(kFrames, 1.0f);
    CAudioData streams;
    streams.GetStreamArray().Append(DSP::CAudioStream(left.data(), kFrames));
    streams.GetStreamArray().Append(DSP::CAudioStream(right.data(), kFrames));
    DSP::FilterProcessData data;
    data.inputs = &streams.GetStreams();
    data.outputs = &streams.GetStreams();
    data.samplesCount = kFrames;
    processor.Process(data);
    return left[kFrames - 1];
}

} // namespace

TEST(VST3ProgramList, TheRootUnitsProgramsAreListedAndChosenThroughTheProgramParameter)
{
    const std::string bundle = CORVEL_TEST_PROGRAMS_BUNDLE;
    std::string error;
    auto adapter = CVST3PluginAdapter::Load(bundle, CorvelTest::ZamPlugins::FirstAudioClass(bundle), error);
    ASSERT_TRUE(adapter) << error;

    Plugin::IPresets& programs = adapter->GetPresets();
    ASSERT_EQ(programs.GetCount(), 3);
    const char* names[] = {"Quiet", "Unity", "Loud"};
    for (int p = 0; p < 3; ++p)
        EXPECT_STREQ(programs.GetItem(p)->GetName(), names[p]);

    // Plain gain is twice the normalized one: the programs give 0.5, 1 and 2.
    const float gains[] = {0.5f, 1.0f, 2.0f};
    for (int p : {2, 0, 1}) {
        ASSERT_TRUE(programs.GetItem(p)->Load()) << names[p];
        EXPECT_FLOAT_EQ(OutputOfOnes(*adapter), gains[p]) << names[p];
    }
}
