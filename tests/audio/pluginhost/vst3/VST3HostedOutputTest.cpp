// A hosted plug-in run through the hosting module gives the very samples that the command-line
// host gives when it drives the same plug-in directly with the same parameters.

#include "audio/dsp/AudioStream.h"
#include "audio/pluginhost/vst3/VST3AudioProcessor.h"
#include "audio/pluginhost/vst3/VST3PluginLoader.h"
#include "audio/pluginhost/vst3/VST3ProcessingCore.h"
#include "audio/pluginhost/FloatWavFiles.h"
#include "audio/pluginhost/vst3/ZamPlugins.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Corvel::Audio::VST3Host;
using namespace CorvelExt::VST3Interfaces;
namespace Zam = CorvelTest::ZamPlugins;


// Runs the same noise through ZamEQ2 three ways and demands identical samples. The command-line
// host renders it from a WAV file first and sets the reference; then a CVST3ProcessingCore and
// after it a CVST3AudioProcessor run over one set of loaded parts. All three use 48 kHz, blocks of
// 512 frames and the same five parameter values, since a difference in any of these could change
// the samples. The core has to detach before the processor is built on the same component, and
// both have to detach before the parts are released.
TEST(VST3HostedOutput, ZamEQ2GivesTheSamplesOfTheCommandLineHost)
{
    const std::string bundle = Zam::Bundle("ZamEQ2");
    if (bundle.empty())
        GTEST_SKIP() << Zam::kMissingMessage;
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("corvel-zameq2-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string inPath = (folder / "in.wav").string();
    const std::string outPath = (folder / "out.wav").string();

    // Noise from a fixed generator: every band of the equaliser has something to do.
    std::vector<float> input(24000);
    std::uint32_t state = 12345;
    for (float& sample : input) {
        // Unsigned arithmetic wraps at 32 bits, so the sequence is the same on every run and
        // platform.
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits, 0 to 16777215, become -8388608 to 8388607 and then -0.5 up to just
        // under 0.5. A float holds each of these values exactly, so nothing is rounded before the
        // comparison.
        sample = static_cast<float>(static_cast<int32_t>(state >> 8) - (1 << 23)) / float(1 << 24);
    }
    CorvelTest::FloatWav::Write(inPath, input, 48000);
    // Boost/cut 1 and 2, frequency 1, boost high, master gain.
    const std::vector<std::pair<ParamID, double>> parameters = {{3, 0.9}, {5, 0.3}, {6, 0.2}, {11, 0.85}, {13, 0.6}};

    // The plug-in leaks a little of its own at exit, which the host's leak check would count.
    std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 \"") + CORVEL_VST3HOST_EXE + "\" render \"" + bundle + "\" --in \"" + inPath +
                          "\" --out \"" + outPath + "\" --block 512";
    // std::to_string writes six decimals, so 0.9 travels as "0.900000".
    for (const auto& [id, value] : parameters)
        command += " --set " + std::to_string(id) + "=" + std::to_string(value);
    ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
    const std::vector<float> expected = CorvelTest::FloatWav::Read(outPath, 1);
    // The comparison below indexes this vector by the positions of the output, so a shorter file
    // has to stop the test here.
    ASSERT_EQ(expected.size(), input.size());

    std::string error;
    auto parts = LoadVST3PluginParts(bundle, Zam::FirstAudioClass(bundle), error);
    ASSERT_TRUE(parts) << error;
    CVST3ProcessingCore core(parts->component.Get(), parts->processor.Get(), parts->controller.Get());
    core.SetUp(48000.0, 512);
    for (const auto& [id, value] : parameters) {
        // The text the command line carried, read back as the tool reads it.
        core.SetParameterNormalized(core.FindParameterIndex(id), std::stod(std::to_string(value)));
        parts->controller->setParamNormalized(id, std::stod(std::to_string(value)));
    }
    std::vector<float> output(input.size());
    // 24000 frames are 46 blocks of 512 and a last one of 448, which the std::min below cuts to
    // size.
    for (std::size_t start = 0; start < input.size(); start += 512) {
        const float* in[] = {input.data() + start};
        float* out[] = {output.data() + start};
        core.Process(in, 1, out, 1, static_cast<int>(std::min<std::size_t>(512, input.size() - start)));
    }
    // The core outlives the parts whose raw pointers it was given, and the processor below takes
    // the same three objects, so it lets go of them here.
    core.Detach();

    // The same through the processor the player sees, the parameters set as plain values.
    CVST3AudioProcessor processor(parts->component.Get(), parts->processor.Get(), parts->controller.Get());
    Corvel::Audio::DSP::FilterInitSettings settings;
    settings.maxBlockSize = 512;
    processor.Init(48000.0, settings);
    for (const auto& [id, value] : parameters) {
        auto& params = processor.GetParamsAdapter();
        CVST3HostParamAdapter* parameter = params.GetAdapter(params.FindAutomatableIndex(id));
        ASSERT_TRUE(parameter) << id;
        // The adapter takes plain values, so the normalised number is mapped to the parameter's
        // own range first.
        parameter->SetValue(parameter->NormalizedToPlain(std::stod(std::to_string(value))));
    }
    std::vector<float> processed(input.size());
    for (std::size_t start = 0; start < input.size(); start += 512) {
        const int frames = static_cast<int>(std::min<std::size_t>(512, input.size() - start));
        // Each block gets fresh stream arrays with one mono stream that starts at the block's
        // offset in the vectors; the output lands in processed.
        Corvel::Audio::CAudioData in;
        Corvel::Audio::CAudioData out;
        in.GetStreamArray().Append(Corvel::Audio::DSP::CAudioStream(input.data() + start, frames));
        out.GetStreamArray().Append(Corvel::Audio::DSP::CAudioStream(processed.data() + start, frames));
        Corvel::Audio::DSP::FilterProcessData data;
        data.inputs = &in.GetStreams();
        data.outputs = &out.GetStreams();
        data.samplesCount = frames;
        processor.Process(data);
    }
    processor.Detach();
    // The processor object lives to the end of the test, so it is detached before the parts it
    // points into go away.
    parts.reset();

    std::size_t differing = 0;
    std::size_t differingProcessed = 0;
    for (std::size_t i = 0; i < output.size(); ++i) {
        // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 count as different, and
        // NaNs with the same bits as equal.
        differing += std::memcmp(&output[i], &expected[i], sizeof(float)) != 0;
        differingProcessed += std::memcmp(&processed[i], &expected[i], sizeof(float)) != 0;
    }
    EXPECT_EQ(differing, 0u) << "samples that differ from the command-line host's";
    EXPECT_EQ(differingProcessed, 0u) << "samples through the processor that differ from the command-line host's";
    // 4096 bytes are the first 1024 samples. Without this check, paths that all handed the input
    // through unchanged would agree and pass.
    EXPECT_NE(std::memcmp(output.data(), input.data(), 4096), 0) << "the equaliser changed nothing";
    std::filesystem::remove_all(folder);
}
