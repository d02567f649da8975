#pragma once

// Shared pieces of the host's tests: a temporary folder, WAV files and audio in memory in and
// out, and the test plug-in's numbers.

#include "vst3host/AudioFiles.h"

#include <sndfile.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace VST3HostTests {

inline const std::string kBundle = CORVEL_TEST_GAIN_BUNDLE;
inline const std::string kFaultyDir = CORVEL_TEST_FAULTY_DIR;
inline constexpr unsigned kGainId = 7;
inline constexpr int kRate = 48000;

// A folder of its own below TMPDIR, removed at the end.
class CTempFolder {
public:
    CTempFolder()
    {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/vst3host-XXXXXX";
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~CTempFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

#ifdef CORVEL_PLAYER_BUNDLE
// A bundle of the built player under folder, its data folder copied, with a factory preset
// "Default" (which an instance loads as it starts) of Gain -6 dB; its path. Its module is linked,
// or copied for a process that loads the player's own as well: the dynamic linker knows a file it
// has loaded by its inode, and the module finds its data beside the path it was loaded by.
inline std::string CopyPlayerWithDefaultPreset(const CTempFolder& folder, bool copyModule = false)
{
    namespace fs = std::filesystem;
    const fs::path source = fs::path(CORVEL_PLAYER_BUNDLE).lexically_normal();
    const std::string name = (source.filename().empty() ? source.parent_path() : source).stem().string();
    const fs::path from = source / "Contents" / "x86_64-linux";
    const fs::path bundle = folder / (name + ".vst3");
    const fs::path to = bundle / "Contents" / "x86_64-linux";
    fs::create_directories(to);
    if (copyModule)
        fs::copy_file(from / (name + ".so"), to / (name + ".so"));
    else
        fs::create_symlink(from / (name + ".so"), to / (name + ".so"));
    fs::copy(from / (name + " data"), to / (name + " data"), fs::copy_options::recursive);
    std::ofstream(to / (name + " data") / "Presets" / "Default.preset")
        << "<Preset version=\"4\">\n  <inputParams count=\"4\" p1=\"-6\" p2=\"50\" p3=\"1\"/>\n</Preset>\n";
    return bundle.string();
}
#endif

// Interleaved samples with their channel count.
struct SAudio {
    int channels = 0;
    int rate = 0;
    std::vector<float> samples;

    std::size_t Frames() const { return channels ? samples.size() / static_cast<std::size_t>(channels) : 0; }
    float At(std::size_t frame, int channel) const { return samples[frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)]; }
};

// A sine of frequency hz on every channel, channel c scaled by 1 / (c + 1), so channels differ.
inline SAudio MakeSine(int channels, std::size_t frames, double hz = 440.0)
{
    SAudio audio{channels, kRate, {}};
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c)
            audio.samples.push_back(static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate) / (c + 1)));
    }
    return audio;
}

inline bool WriteWav(const std::string& path, const SAudio& audio)
{
    SF_INFO info{};
    info.channels = audio.channels;
    info.samplerate = audio.rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    const sf_count_t frames = static_cast<sf_count_t>(audio.Frames());
    const bool written = sf_writef_float(file, audio.samples.data(), frames) == frames;
    return sf_close(file) == 0 && written;
}

// Empty audio (channels 0) when the file cannot be read; format is the file's SF_FORMAT bits.
inline SAudio ReadWav(const std::string& path, int* format = nullptr)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return {};
    SAudio audio{info.channels, info.samplerate, {}};
    audio.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    if (format)
        *format = info.format;
    return audio;
}

// Audio in memory as the host's source and sink.
class CMemorySource : public Corvel::Tools::VST3Host::IAudioSource {
public:
    explicit CMemorySource(const SAudio& audio) : m_audio(audio) {}
    int Read(float* const* channels, int numChannels, int frames) override
    {
        int got = 0;
        for (int i = 0; i < frames; ++i, ++m_position) {
            const bool inside = m_position < m_audio.Frames();
            got += inside;
            for (int c = 0; c < numChannels; ++c)
                channels[c][i] = inside ? m_audio.At(m_position, c % m_audio.channels) : 0.0f;
        }
        return got;
    }

private:
    const SAudio& m_audio;
    std::size_t m_position = 0;
};

class CMemorySink : public Corvel::Tools::VST3Host::IAudioSink {
public:
    bool Write(const float* const* channels, int numChannels, int frames) override
    {
        audio.channels = numChannels;
        audio.rate = kRate;
        for (int i = 0; i < frames; ++i) {
            for (int c = 0; c < numChannels; ++c)
                audio.samples.push_back(channels[c][i]);
        }
        return true;
    }
    SAudio audio;
};

} // namespace VST3HostTests
