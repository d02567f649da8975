/*
 * Converts between interleaved sample data on disk and the separate per-channel arrays the
 * renderer works with. Open or Create checks the format and sizes a scratch buffer from the
 * channel count and maxFrames; later calls derive their block capacity from that buffer instead of
 * allocating. Reading goes through libsndfile, while writing builds the header by hand and appends
 * raw floats with stdio. The writer's header goes out twice, since the frame count is known only
 * once Write calls have ended and Close runs.
 */
#include "vst3host/AudioFiles.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Corvel::Tools::VST3Host {

namespace {

// Both limits also keep the writer's header fields in range: 256 channels give a block align of
// 1024, which fits 16 bits, and 1536000 Hz times 1024 is 1572864000 bytes per second, which fits
// 32.
constexpr int kMaxChannels = 256;
constexpr int kMaxSampleRate = 1536000;

} // namespace

CWavReader::~CWavReader()
{
    if (m_file)
        sf_close(m_file);
}

bool CWavReader::Open(const std::string& path, int maxFrames, std::string& error)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        // No handle exists after a failed open, so libsndfile is asked for its error with a null
        // one.
        error = "cannot read the audio file \"" + path + "\": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < 1 ||
        info.samplerate > kMaxSampleRate || info.frames < 0) {
        error = "\"" + path + "\" has an unusable format (" + std::to_string(info.channels) + " channels, " +
                std::to_string(info.samplerate) + " Hz)";
        sf_close(file);
        return false;
    }
    m_file = file;
    m_channels = info.channels;
    m_sampleRate = info.samplerate;
    m_frames = info.frames;
    m_interleaved.assign(static_cast<std::size_t>(std::max(maxFrames, 1)) * static_cast<std::size_t>(m_channels), 0.0f);
    return true;
}

int CWavReader::Read(float* const* channels, int numChannels, int frames)
{
    // Before a successful Open the buffer is empty, so the capacity is 0 and Read returns 0
    // without touching the outputs. A request above the capacity is cut to it, and samples beyond
    // the cut are left as they were.
    const int capacity = static_cast<int>(m_interleaved.size()) / std::max(m_channels, 1);
    frames = std::clamp(frames, 0, capacity);
    sf_count_t got = m_file ? sf_readf_float(m_file, m_interleaved.data(), frames) : 0;
    got = std::clamp<sf_count_t>(got, 0, frames);
    for (int c = 0; c < numChannels; ++c) {
        float* out = channels[c];
        // Outputs wrap around the file's channels: with a stereo file, output 3 takes 3 % 2 =
        // channel 1.
        const int source = m_channels > 0 ? c % m_channels : 0;
        for (sf_count_t i = 0; i < got; ++i)
            out[i] = m_interleaved[static_cast<std::size_t>(i * m_channels + source)];
        std::fill(out + got, out + frames, 0.0f);
    }
    return static_cast<int>(got);
}

CWavWriter::~CWavWriter()
{
    std::string ignored;
    Close(ignored);
}

bool CWavWriter::Create(const std::string& path, int channels, int sampleRate, int maxFrames, std::string& error)
{
    if (channels < 1 || channels > kMaxChannels || sampleRate < 1 || sampleRate > kMaxSampleRate) {
        error = "cannot write " + std::to_string(channels) + " channels at " + std::to_string(sampleRate) + " Hz";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot create the audio file \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    m_file = file;
    m_channels = channels;
    m_frames = 0;
    m_failed = false;
    m_interleaved.assign(static_cast<std::size_t>(std::max(maxFrames, 1)) * static_cast<std::size_t>(channels), 0.0f);
    m_sampleRate = static_cast<std::uint32_t>(sampleRate);
    // The sizes are written again when the file is closed.
    if (!WriteHeader(m_sampleRate)) {
        std::fclose(m_file);
        m_file = nullptr;
        error = "cannot write the audio file \"" + path + "\"";
        return false;
    }
    return true;
}

// Seeks to the start and leaves the position just past the header, where the first Write must
// begin. For 48000 stereo frames dataBytes is 48000 * 2 * 4 = 384000 and the RIFF size is 384050.
bool CWavWriter::WriteHeader(std::uint32_t sampleRate)
{
    const std::uint64_t dataBytes = m_frames * static_cast<std::uint64_t>(m_channels) * sizeof(float);
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(m_channels) * sizeof(float);
    std::string header;
    // Appends the low bytes of value, least significant first, as RIFF requires.
    auto put = [&](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            header.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    header += "RIFF";
    put(kHeaderBytes - 8 + dataBytes, 4);
    header += "WAVEfmt ";
    put(18, 4);
    put(3, 2); // IEEE float
    put(static_cast<std::uint64_t>(m_channels), 2);
    put(sampleRate, 4);
    put(static_cast<std::uint64_t>(sampleRate) * blockAlign, 4);
    put(blockAlign, 2);
    put(32, 2);
    put(0, 2); // no extension
    header += "fact";
    put(4, 4);
    put(m_frames, 4);
    header += "data";
    put(dataBytes, 4);
    return std::fseek(m_file, 0, SEEK_SET) == 0 && std::fwrite(header.data(), 1, header.size(), m_file) == header.size();
}

bool CWavWriter::Write(const float* const* channels, int numChannels, int frames)
{
    if (!m_file || m_failed)
        return false;
    const int capacity = static_cast<int>(m_interleaved.size()) / m_channels;
    // A refused block size does not set m_failed, so the file can still be continued and
    // completed.
    if (frames < 0 || frames > capacity)
        return false;
    // The chunk sizes are 32-bit.
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(m_channels) * sizeof(float);
    // In stereo, at 8 bytes a frame, the last total accepted is 536870904 frames. Going over is
    // permanent: later writes are refused and Close reports failure.
    if ((m_frames + static_cast<std::uint64_t>(frames)) * frameBytes > 0xFFFFFFFFu - kHeaderBytes) {
        m_failed = true;
        return false;
    }
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < m_channels; ++c)
            m_interleaved[static_cast<std::size_t>(i * m_channels + c)] = c < numChannels ? channels[c][i] : 0.0f;
    }
    const std::size_t count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(m_channels);
    if (std::fwrite(m_interleaved.data(), sizeof(float), count, m_file) != count)
        m_failed = true;
    m_frames += static_cast<std::uint64_t>(frames);
    return !m_failed;
}

bool CWavWriter::Close(std::string& error)
{
    if (!m_file)
        return true;
    // After a failure the header is not rewritten, but the file is still closed. The fclose result
    // counts too, because buffered samples may reach the disk only then.
    const bool completed = !m_failed && WriteHeader(m_sampleRate);
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (!completed || !closed) {
        error = "writing the audio file failed";
        return false;
    }
    return true;
}

} // namespace Corvel::Tools::VST3Host
