// Debian's VST2 plug-ins hosted through our classes: a synth renders a note to a WAV file; effects
// exporting only one of the two entry points load and process.

#include "DebianVST2Plugins.h"
#include "HostedVST2.h"

#include "audio/dsp/WavWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace Corvel::Audio::VSTHost;
using namespace CorvelExt::VST2Interface;
using namespace CorvelTest;

constexpr double kRate = 48000.0;
// Blocks have exactly the length given to Init. The 100 blocks of a rendering are 51200 frames, a
// little over a second.
constexpr int kBlock = 512;

// One vector for each plug-in output, all equally long, since RenderSynth appends kBlock frames to
// each of them for every block.
struct SRendered {
    std::vector<std::vector<float>> channels;
    float Peak() const
    {
        float peak = 0.0f;
        for (const auto& channel : channels)
            for (float sample : channel)
                peak = std::max(peak, std::fabs(sample));
        return peak;
    }
};

// blocks of kBlock frames; a note on at the start and off at half-time when withNote.
SRendered RenderSynth(VST2::CHostedVST2& hosted, int blocks, bool withNote)
{
    CVST2AudioProcessor& processor = hosted.Processor();
    processor.Init(kRate, VST2::BlockSettings(kBlock));
    const int outputs = processor.GetProcessInfo().GetOutputs().GetCount();
    SRendered rendered;
    rendered.channels.assign(static_cast<std::size_t>(outputs), {});
    for (int b = 0; b < blocks; ++b) {
        // A new block each time, so a note event added to one block is not sent again with the
        // next.
        VST2::SBlock block(0, outputs, kBlock);
        if (withNote && b == 0)
            block.AddEvent(0x90, 60, 110, 0.0);
        // With 100 blocks the note ends at block 50, after 25600 frames or about 0.53 seconds. The
        // event counts from its own block's start, hence the time 0.
        if (withNote && b == blocks / 2)
            block.AddEvent(0x80, 60, 0, 0.0);
        processor.Process(block.data);
        for (int c = 0; c < outputs; ++c)
            rendered.channels[static_cast<std::size_t>(c)].insert(rendered.channels[static_cast<std::size_t>(c)].end(),
                                                                   block.outputs.buffers[static_cast<std::size_t>(c)].begin(),
                                                                   block.outputs.buffers[static_cast<std::size_t>(c)].end());
    }
    return rendered;
}

// Written, then read back from the file's float samples.
float WavPeak(const SRendered& rendered, const std::string& path)
{
    Corvel::Audio::CAudioData data;
    data.SetSampleRate(kRate);
    // Taken from the first channel, so there must be at least one, and the others must be as long.
    data.SetLength(static_cast<std::int64_t>(rendered.channels[0].size()));
    // CAudioStream takes a non-const pointer, hence the cast. The samples belong to rendered,
    // which outlives data.
    for (const auto& channel : rendered.channels)
        data.GetStreamArray().Append(Corvel::Audio::DSP::CAudioStream(const_cast<float*>(channel.data()),
                                                                      static_cast<int>(channel.size())));
    // No real peak is negative, so -1 fails both of the caller's checks, the one for sound and the
    // one for silence.
    if (!Corvel::Audio::WriteWavFile(path.c_str(), data))
        return -1.0f;
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    float peak = 0.0f;
    // Samples are read from byte 44 on, after RIFF, format and data headers of 12 + 24 + 8 bytes.
    // A longer header would be taken for samples and spoil the check for exact silence. Fewer than
    // four bytes at the end are ignored.
    for (std::size_t offset = 44; offset + 4 <= bytes.size(); offset += 4) {
        float sample = 0.0f;
        // Copied rather than cast, as a char buffer may not be read through a float pointer. The
        // bytes are used in the file's order, which suits a little-endian machine.
        std::memcpy(&sample, bytes.data() + offset, 4);
        peak = std::max(peak, std::fabs(sample));
    }
    return peak;
}

TEST(VST2DebianPlugins, KarsRendersANoteAndSilenceWithoutOne)
{
    const std::string kars = DebianVST2::Installed(DebianVST2::kKars);
    if (kars.empty())
        GTEST_SKIP() << DebianVST2::MissingMessage(DebianVST2::kKars);
    // The process id keeps test runs at the same time out of each other's folder.
    const std::string folder = std::filesystem::temp_directory_path() / ("corvel-vst2-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    struct SCase {
        bool withNote;
        const char* file;
    };
    // Each case loads the plug-in anew, so nothing of the played note can ring on into the silent
    // case. The file names begin with a slash because they are appended to the folder's path.
    for (const SCase& item : {SCase{true, "/kars-note.wav"}, SCase{false, "/kars-silence.wav"}}) {
        VST2::CHostedVST2 hosted;
        std::string error;
        ASSERT_TRUE(hosted.Open(kars, 0, error)) << error;
        EXPECT_NE(hosted.Effect()->flags & effFlagsIsSynth, 0);
        const SRendered rendered = RenderSynth(hosted, 100, item.withNote);
        const float peak = WavPeak(rendered, folder + item.file);
        std::printf("Kars %s: peak %.4f in %s\n", item.withNote ? "with a note" : "without a note", peak, item.file + 1);
        if (item.withNote) {
            EXPECT_GT(peak, 0.01f) << "Kars played no note";
        } else {
            // Exactly zero, not merely quiet: a single non-zero sample in the file fails the test.
            EXPECT_EQ(peak, 0.0f) << "Kars sounded without a note";
        }
    }
    std::filesystem::remove_all(folder);
}

// An impulse through an effect: the output is finite and not all silent.
TEST(VST2DebianPlugins, EffectsWithEitherEntryPointLoadAndProcess)
{
    struct SCase {
        const char* path;
        // Null where the entry point's name is not checked; such a plug-in must still load and
        // process.
        const char* entry;
    };
    const SCase cases[] = {
        {DebianVST2::kMaFreeverb, "main"},
        {DebianVST2::kLspCompDelay, "VSTPluginMain"},
        {DebianVST2::kDragonflyRoom, nullptr},
    };
    int hostedCount = 0;
    for (const SCase& item : cases) {
        const std::string path = DebianVST2::Installed(item.path);
        if (path.empty()) {
            std::printf("skipped: %s\n", DebianVST2::MissingMessage(item.path).c_str());
            continue;
        }
        // Loads the module by itself to learn which entry point was found; the hosted instance
        // below then opens the same path on its own.
        CVST2Module probe;
        std::string error;
        ASSERT_TRUE(probe.Load(path, error)) << error;
        if (item.entry) {
            EXPECT_STREQ(probe.GetEntryPointName(), item.entry) << path;
        }

        VST2::CHostedVST2 hosted;
        ASSERT_TRUE(hosted.Open(path, 0, error)) << error;
        CVST2AudioProcessor& processor = hosted.Processor();
        processor.Init(kRate, VST2::BlockSettings(kBlock));
        const int inputs = processor.GetProcessInfo().GetInputs().GetCount();
        const int outputs = processor.GetProcessInfo().GetOutputs().GetCount();
        ASSERT_GT(outputs, 0) << path;
        float peak = 0.0f;
        bool finite = true;
        // The impulse is one frame of the first block, on every input, and the other 39 blocks are
        // silent. That leaves 40 * 512 = 20480 frames, about 0.43 seconds, for a delayed or
        // reverberated answer to appear.
        for (int b = 0; b < 40; ++b) {
            VST2::SBlock block(inputs, outputs, kBlock);
            if (b == 0)
                for (int c = 0; c < inputs; ++c)
                    block.inputs.At(c, 0) = 1.0f;
            processor.Process(block.data);
            for (const auto& channel : block.outputs.buffers)
                for (float sample : channel) {
                    // Tracked apart from the peak, because std::max(peak, NaN) keeps the old peak:
                    // a NaN would otherwise go unnoticed.
                    finite = finite && std::isfinite(sample);
                    peak = std::max(peak, std::fabs(sample));
                }
        }
        EXPECT_TRUE(finite) << path;
        EXPECT_GT(peak, 0.0f) << path << " gave only silence for an impulse";
        ++hostedCount;
    }
    // Missing plug-ins are passed over one by one; the test counts as skipped only when none could
    // be hosted.
    if (hostedCount == 0)
        GTEST_SKIP() << "none of the VST2 test packages is installed";
}

} // namespace
