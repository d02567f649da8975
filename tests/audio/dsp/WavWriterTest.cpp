/*
 * Writes audio data to WAV files in the temporary folder and checks the result byte by byte, and
 * with soxi where it is installed. FillAudio builds the source from a function of channel and
 * frame, WriteWavFile stores it, and ReadBytes with U32, U16 and F32 takes the file apart again at
 * fixed offsets. The layout is a 44-byte header followed by interleaved 32-bit floats. Refused
 * requests are checked too, including whether a file is left behind.
 */
#include "audio/dsp/WavWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using Corvel::Audio::CAudioData;
using Corvel::Audio::WriteWavFile;
using Corvel::Audio::DSP::CAudioStream;

namespace {

std::string TempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / name).string();
}

std::vector<unsigned char> ReadBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, so tests assert the size before they
    // index into it.
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t U32(const std::vector<unsigned char>& b, size_t at)
{
    // The top byte is widened to unsigned first: as an int, a value of 128 or more shifted by 24
    // would run into the sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

std::uint16_t U16(const std::vector<unsigned char>& b, size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

float F32(const std::vector<unsigned char>& b, size_t at)
{
    float f;
    // Copies the bytes because an offset in the buffer need not be aligned for a float; the result
    // is right on a little-endian machine, as the file stores the low byte first.
    std::memcpy(&f, b.data() + at, 4);
    return f;
}

// One owning stream per channel, filled by fill(channel, frame).
template <class Fill>
void FillAudio(CAudioData& data, int channels, int frames, double rate, Fill fill)
{
    data.SetSampleRate(rate);
    data.SetLength(frames);
    for (int c = 0; c < channels; ++c) {
        // Zero frames still get a buffer of one float, so the stream has a real pointer.
        float* samples = new float[frames > 0 ? frames : 1];
        for (int i = 0; i < frames; ++i)
            samples[i] = fill(c, i);
        data.GetStreamArray().Append(CAudioStream(samples, frames, 0, 1, true));
    }
}

std::string RunCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    std::array<char, 256> chunk;
    // A longer line arrives in pieces of up to 255 characters, which are simply joined; the line
    // ends at the very end are cut off below so that results compare directly.
    while (std::fgets(chunk.data(), chunk.size(), pipe))
        output += chunk.data();
    pclose(pipe);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

bool HasProgram(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

TEST(WavWriter, TwoChannelsOfThreeFrames)
{
    CAudioData data;
    FillAudio(data, 2, 3, 44100.7, [](int c, int i) { return float(c * 10 + i); });
    const std::string path = TempPath("two-by-three.wav");
    ASSERT_TRUE(WriteWavFile(path.c_str(), data));

    const std::vector<unsigned char> b = ReadBytes(path);
    // 44 bytes of header plus 2 channels * 3 frames * 4 bytes = 68. The RIFF size leaves out its
    // own first 8 bytes, which gives 60, and the data size is the 24.
    ASSERT_EQ(b.size(), 68u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(U32(b, 4), 60u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(U32(b, 16), 16u);
    EXPECT_EQ(U16(b, 20), 3) << "IEEE float";
    EXPECT_EQ(U16(b, 22), 2);
    EXPECT_EQ(U32(b, 24), 44100u) << "the integer part of the rate";
    // A frame takes 2 * 4 = 8 bytes, so the byte rate is 8 * 44100 = 352800, computed from the
    // rate already cut to an integer.
    EXPECT_EQ(U32(b, 28), 8u * 44100u);
    EXPECT_EQ(U16(b, 32), 8);
    EXPECT_EQ(U16(b, 34), 32);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(U32(b, 40), 24u);
    const float expected[6] = {0, 10, 1, 11, 2, 12}; // L0 R0 L1 R1 L2 R2
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(F32(b, 44 + 4 * i), expected[i]) << i;
}

TEST(WavWriter, IndependentReaderAgrees)
{
    if (!HasProgram("soxi"))
        GTEST_SKIP() << "soxi is not installed";
    CAudioData data;
    FillAudio(data, 3, 1000, 48000.0, [](int c, int i) { return 0.25f * std::sin(0.01f * i * (c + 1)); });
    const std::string path = TempPath("sine three channels.wav");
    ASSERT_TRUE(WriteWavFile(path.c_str(), data));
    // The file name contains spaces, so the shell needs the quotes to see one argument.
    const std::string quoted = "'" + path + "'";
    EXPECT_EQ(RunCommand("soxi -t " + quoted), "wav");
    EXPECT_EQ(RunCommand("soxi -c " + quoted), "3");
    EXPECT_EQ(RunCommand("soxi -r " + quoted), "48000");
    EXPECT_EQ(RunCommand("soxi -s " + quoted), "1000");
    EXPECT_EQ(RunCommand("soxi -b " + quoted), "32");
    EXPECT_EQ(RunCommand("soxi -e " + quoted), "Floating Point PCM");
}

TEST(WavWriter, SilentAndConstantSourcesAreExpanded)
{
    CAudioData data;
    data.SetSampleRate(8000);
    data.SetLength(4);
    std::vector<float> loud = {9, 9, 9, 9};
    CAudioStream silent(loud.data(), 4);
    silent.silent = true; // the flag promises zeros: the writer must not copy the buffer
    float constant = 0.5f;
    // The last argument, 0 where FillAudio passes 1, keeps the stream on the same sample, so a
    // single float serves all four frames.
    CAudioStream repeated(&constant, 4, 0, 0);
    std::vector<float> shortBuffer = {1, 2};
    CAudioStream shortStream(shortBuffer.data(), 2); // shorter than the data: padded with zeros
    data.GetStreamArray().Append(silent);
    data.GetStreamArray().Append(repeated);
    data.GetStreamArray().Append(shortStream);
    const std::string path = TempPath("expanded.wav");
    ASSERT_TRUE(WriteWavFile(path.c_str(), data));
    const std::vector<unsigned char> b = ReadBytes(path);
    ASSERT_EQ(b.size(), 44u + 4 * 3 * 4);
    // Three channels per frame: the silent one gives 0, the constant one 0.5, and the short one 1,
    // 2 and then 0 for the two frames it does not have.
    const float expected[12] = {0, 0.5f, 1, 0, 0.5f, 2, 0, 0.5f, 0, 0, 0.5f, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(F32(b, 44 + 4 * i), expected[i]) << i;
    EXPECT_EQ(loud[0], 9.0f) << "the source is only read";
}

TEST(WavWriter, EmptyDataLeavesAHeader)
{
    CAudioData data;
    FillAudio(data, 2, 0, 44100, [](int, int) { return 0.0f; });
    const std::string path = TempPath("empty.wav");
    // False does not mean that no file was written: the header is there, with a RIFF size of 44 -
    // 8 = 36 and a data size of 0.
    EXPECT_FALSE(WriteWavFile(path.c_str(), data));
    const std::vector<unsigned char> b = ReadBytes(path);
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(U32(b, 4), 36u);
    EXPECT_EQ(U32(b, 40), 0u);
}

TEST(WavWriter, RefusedRequests)
{
    CAudioData stereo;
    FillAudio(stereo, 2, 4, 44100, [](int, int) { return 0.0f; });
    EXPECT_FALSE(WriteWavFile(nullptr, stereo));
    EXPECT_FALSE(WriteWavFile(TempPath("no such folder/x.wav").c_str(), stereo));

    // The limits come from the width of the header fields. 16384 channels * 4 bytes = 65536 is one
    // more than 16 bits hold. A rate of 1e6 fits in 32 bits, but 2000 channels * 4 bytes * 1e6 =
    // 8e9 bytes per second does not.
    struct Case {
        const char* what;
        int channels;
        double rate;
    };
    const Case cases[] = {
        {"no channel", 0, 44100},
        {"block alignment above 16 bits", 16384, 44100},
        {"no rate", 2, 0.0},
        {"negative rate", 2, -44100},
        {"NaN rate", 2, std::nan("")},
        {"rate above 32 bits", 1, 5e9},
        {"byte rate above 32 bits", 2000, 1e6},
    };
    for (const Case& c : cases) {
        CAudioData data;
        FillAudio(data, c.channels, 1, c.rate, [](int, int) { return 0.0f; });
        const std::string path = TempPath("refused.wav");
        // Removes what an earlier case or run may have left, as the check below would otherwise
        // find an old file.
        std::filesystem::remove(path);
        EXPECT_FALSE(WriteWavFile(path.c_str(), data)) << c.what;
        EXPECT_FALSE(std::filesystem::exists(path)) << c.what << ": nothing is created";
    }

    // The largest channel count whose block alignment fits.
    CAudioData wide;
    FillAudio(wide, 16383, 2, 8000, [](int c, int) { return float(c); });
    const std::string path = TempPath("wide.wav");
    ASSERT_TRUE(WriteWavFile(path.c_str(), wide));
    const std::vector<unsigned char> b = ReadBytes(path);
    EXPECT_EQ(U16(b, 22), 16383);
    EXPECT_EQ(U16(b, 32), 16383 * 4);
    // The last channel of the first frame: each sample holds its channel number, so a sample in
    // the wrong place would show.
    EXPECT_EQ(F32(b, 44 + 4 * 16382), 16382.0f);
}
