#pragma once

// Audio in and out of the renderer: WAV files through libsndfile, read and written block by
// block in planar float channels.

#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Corvel::Tools::VST3Host {

class IAudioSource {
public:
    virtual ~IAudioSource() = default;
    // Fills frames samples of every channel; channels past the source's own repeat them, frames
    // past its end are silent. Returns the frames that came from the source.
    virtual int Read(float* const* channels, int numChannels, int frames) = 0;
};

class IAudioSink {
public:
    virtual ~IAudioSink() = default;
    virtual bool Write(const float* const* channels, int numChannels, int frames) = 0;
};

class CWavReader : public IAudioSource {
public:
    CWavReader() = default;
    ~CWavReader() override;
    CWavReader(const CWavReader&) = delete;
    CWavReader& operator=(const CWavReader&) = delete;

    // maxFrames: the largest Read to come.
    bool Open(const std::string& path, int maxFrames, std::string& error);
    int GetChannelCount() const { return m_channels; }
    int GetSampleRate() const { return m_sampleRate; }
    std::int64_t GetFrameCount() const { return m_frames; }

    int Read(float* const* channels, int numChannels, int frames) override;

private:
    SNDFILE* m_file = nullptr;
    int m_channels = 0;
    int m_sampleRate = 0;
    std::int64_t m_frames = 0;
    std::vector<float> m_interleaved;
};

// 32-bit float WAV in the form readers expect of a format other than PCM: a format chunk with its
// (empty) extension size and a "fact" chunk with the frame count. Without the extension size
// (libsndfile's form) sox warns "wave header missing extended part of fmt chunk"; sox warns the
// same for the extensible form, which it reads as float without an extension size of its own.
class CWavWriter : public IAudioSink {
public:
    CWavWriter() = default;
    ~CWavWriter() override; // closes
    CWavWriter(const CWavWriter&) = delete;
    CWavWriter& operator=(const CWavWriter&) = delete;

    bool Create(const std::string& path, int channels, int sampleRate, int maxFrames, std::string& error);
    bool Write(const float* const* channels, int numChannels, int frames) override;
    // False when the file could not be completed.
    bool Close(std::string& error);

private:
    // RIFF, format, fact and data chunk headers.
    static constexpr std::uint64_t kHeaderBytes = 58;
    bool WriteHeader(std::uint32_t sampleRate);

    std::FILE* m_file = nullptr;
    int m_channels = 0;
    std::uint32_t m_sampleRate = 0;
    std::uint64_t m_frames = 0;
    std::vector<float> m_interleaved;
    bool m_failed = false;
};

} // namespace Corvel::Tools::VST3Host
