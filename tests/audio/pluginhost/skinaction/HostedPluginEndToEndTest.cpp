// A Debian plug-in hosted in a plug-in property, captured by the impulse-capture action, gives the
// impulse response that the same plug-in with the same parameters gives when it runs alone: the
// VST3 one rendered by the command-line host, the VST2 one by our VST2 hosting layer directly.

#include "audio/pluginhost/FloatWavFiles.h"
#include "audio/pluginhost/capture/CaptureTestSupport.h"
#include "audio/pluginhost/capture/CapturePluginAsImpulseAction.h"
#include "audio/pluginhost/capture/ImpulseCapture.h"
#include "audio/pluginhost/vst2/DebianVST2Plugins.h"
#include "audio/pluginhost/vst2/HostedVST2.h"
#include "audio/pluginhost/vst2/VST2PluginPropertyValue.h"
#include "audio/pluginhost/vst3/VST3AudioProcessor.h"
#include "audio/pluginhost/vst3/ZamPlugins.h"
#include "audio/pluginhost/vst3/discovery/VST3PluginPropertyValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace HostedPluginEndToEnd {

using namespace Corvel::Audio;
namespace fs = std::filesystem;

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
// The capture's second of silence before the impulse, in whole blocks.
constexpr int kWarmUpFrames = static_cast<int>(kRate / kBlock + 0.5) * kBlock;

// Runs the capture action on the plug-in that value holds and returns the captured samples.
std::vector<float> CaptureThroughTheAction(const Corvel::DataModel::Objects::IDynamicPropertyValue& value)
{
    CaptureTesting::CFakeModel model;
    model.AddParam("dsp.sample_rate", kRate);
    model.AddParam("dsp.max_block_size", kBlock);
    model.property.SetValue(value);
    PluginHost::CCapturePluginAsImpulseAction action;
    action.SetPluginPropertyId("plugin");
    action.SetSampleRateParamId("dsp.sample_rate");
    action.SetMaxBlockSizeParamId("dsp.max_block_size");
    EXPECT_TRUE(action.Connect(model));
    action.Execute();
    EXPECT_TRUE(action.IsCapturing());
    EXPECT_TRUE(model.invoker.RunNext());
    EXPECT_EQ(action.GetLastOutcome(), PluginHost::CCapturePluginAsImpulseAction::EOutcome::kSaved);
    const std::string path = action.GetLastFilePath();
    action.Disconnect();
    std::vector<float> samples = CorvelTest::FloatWav::Read(path, 1);
    fs::remove(path);
    return samples;
}

// The largest difference between the capture and the response rendered alone (the impulse at
// kWarmUpFrames), over the capture's length; infinity when the rendering is too short.
double LargestDifference(const std::vector<float>& captured, const std::vector<float>& alone)
{
    if (alone.size() < kWarmUpFrames + captured.size())
        return INFINITY;
    double largest = 0.0;
    for (std::size_t i = 0; i < captured.size(); ++i)
        largest = std::max(largest, std::fabs(double(captured[i]) - double(alone[kWarmUpFrames + i])));
    return largest;
}

// One block of silence through a hosted processor.
void ProcessSilence(Plugin::IAudioProcessor& processor)
{
    DSP::FilterInitSettings settings;
    settings.maxBlockSize = kBlock;
    processor.Init(kRate, settings);
    processor.StartProcessing();
    std::vector<float> input(kBlock, 0.0f);
    std::vector<float> output(kBlock, 0.0f);
    CAudioData in;
    CAudioData out;
    in.GetStreamArray().Append(DSP::CAudioStream(input.data(), kBlock));
    out.GetStreamArray().Append(DSP::CAudioStream(output.data(), kBlock));
    DSP::FilterProcessData data;
    data.inputs = &in.GetStreams();
    data.outputs = &out.GetStreams();
    data.samplesCount = kBlock;
    processor.Process(data);
    processor.StopProcessing();
}

// A response that is more than the impulse passed through: the plug-in did something.
bool IsMoreThanTheImpulse(const std::vector<float>& response)
{
    for (std::size_t i = 1; i < response.size(); ++i)
        if (std::fabs(response[i]) > 1e-4f)
            return true;
    return false;
}

TEST(HostedPluginEndToEnd, ZamVST3CaptureEqualsTheCommandLineHostsRenderOfTheImpulse)
{
    const std::string bundle = CorvelTest::ZamPlugins::Bundle("ZamEQ2");
    if (bundle.empty())
        GTEST_SKIP() << CorvelTest::ZamPlugins::kMissingMessage;
    // Boost/cut 1 and 2, frequency 1, boost high, master gain (normalised, as the host takes them).
    const std::vector<std::pair<unsigned, double>> parameters = {{3, 0.9}, {5, 0.3}, {6, 0.2}, {11, 0.85}, {13, 0.6}};

    VST3Host::CVST3PluginPropertyValue value;
    PluginHost::AudioInitSettings setUp = PluginHost::MakeDefaultAudioInitSettings();
    setUp.sampleRate = kRate;
    setUp.maxBlockSize = kBlock;
    value.SetDSPState(setUp);
    ASSERT_TRUE(value.LoadPlugin(bundle, CorvelTest::ZamPlugins::FirstAudioClass(bundle)));
    auto* processor = dynamic_cast<VST3Host::CVST3AudioProcessor*>(&value.GetPlugin()->Get()->GetAudioProcessor());
    ASSERT_NE(processor, nullptr);
    for (const auto& [id, normalized] : parameters) {
        auto& params = processor->GetParamsAdapter();
        VST3Host::CVST3HostParamAdapter* parameter = params.GetAdapter(params.FindAutomatableIndex(id));
        ASSERT_NE(parameter, nullptr) << id;
        parameter->SetValue(parameter->NormalizedToPlain(normalized));
    }
    // The processor side hears of parameter changes with the next block, as when the player runs.
    ProcessSilence(*processor);
    const std::vector<float> captured = CaptureThroughTheAction(value);
    ASSERT_GT(captured.size(), 64u);
    EXPECT_TRUE(IsMoreThanTheImpulse(captured));

    const fs::path folder = fs::temp_directory_path() / ("corvel-e2e-zam-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::vector<float> impulse(kWarmUpFrames + captured.size() + kBlock, 0.0f);
    impulse[kWarmUpFrames] = 1.0f;
    CorvelTest::FloatWav::Write((folder / "impulse.wav").string(), impulse, static_cast<std::uint32_t>(kRate));
    // The plug-in leaks a little of its own at exit, which the host's leak check would count.
    std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 \"") + CORVEL_VST3HOST_EXE + "\" render \"" + bundle +
                          "\" --in \"" + (folder / "impulse.wav").string() + "\" --out \"" +
                          (folder / "alone.wav").string() + "\" --block " + std::to_string(kBlock);
    for (const auto& [id, normalized] : parameters)
        command += " --set " + std::to_string(id) + "=" + std::to_string(normalized);
    ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
    const std::vector<float> alone = CorvelTest::FloatWav::Read((folder / "alone.wav").string(), 1);
    fs::remove_all(folder);

    EXPECT_LE(LargestDifference(captured, alone), 1e-6);
}

TEST(HostedPluginEndToEnd, DpfVST2CaptureEqualsTheResponseOfThePluginAlone)
{
    const std::string path = CorvelTest::DebianVST2::Installed(CorvelTest::DebianVST2::kMaFreeverb);
    if (path.empty())
        GTEST_SKIP() << CorvelTest::DebianVST2::MissingMessage(CorvelTest::DebianVST2::kMaFreeverb);
    // A small, damped room: a tail of well under a second.
    const std::vector<std::pair<int, double>> parameters = {{0, 0.05}, {1, 0.9}};

    VSTHost::CVSTPluginPropertyValue value;
    PluginHost::AudioInitSettings setUp = PluginHost::MakeDefaultAudioInitSettings();
    setUp.sampleRate = kRate;
    setUp.maxBlockSize = kBlock;
    value.SetDSPState(setUp);
    ASSERT_TRUE(value.LoadPlugin(path, 0));
    Plugin::IAudioProcessor& hostedProcessor = value.GetPlugin()->Get()->GetAudioProcessor();
    for (const auto& [index, normalized] : parameters)
        hostedProcessor.GetParams().GetItem(index)->SetValue(normalized);
    const std::vector<float> captured = CaptureThroughTheAction(value);
    ASSERT_GT(captured.size(), 64u);
    EXPECT_TRUE(IsMoreThanTheImpulse(captured));

    // The same plug-in alone, straight on its VST2 processor.
    CorvelTest::VST2::CHostedVST2 alone;
    std::string error;
    ASSERT_TRUE(alone.Open(path, 0, error)) << error;
    alone.Processor().Init(kRate, CorvelTest::VST2::BlockSettings(kBlock));
    for (const auto& [index, normalized] : parameters)
        alone.Processor().GetParams().GetItem(index)->SetValue(normalized);
    const int outputs = alone.Processor().GetIOConfiguration().GetOutputs().GetCount();
    const int inputs = alone.Processor().GetIOConfiguration().GetInputs().GetCount();
    std::vector<float> response;
    alone.Processor().StartProcessing();
    for (int start = 0; start < kWarmUpFrames + static_cast<int>(captured.size()); start += kBlock) {
        CorvelTest::VST2::SBlock block(inputs, outputs, kBlock);
        if (start == kWarmUpFrames)
            for (int c = 0; c < inputs; ++c)
                block.inputs.At(c, 0) = 1.0f;
        alone.Processor().Process(block.data);
        response.insert(response.end(), block.outputs.buffers[0].begin(), block.outputs.buffers[0].end());
    }
    alone.Processor().StopProcessing();

    EXPECT_LE(LargestDifference(captured, response), 1e-6);
}

} // namespace HostedPluginEndToEnd
