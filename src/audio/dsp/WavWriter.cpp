/*
 * Writes sample data to a WAV stream whose sizes are known only at the end. WavWriterInit puts
 * down a 44-byte header with provisional sizes, WavWriterWriteFrames appends bytes and counts them
 * in the state, and WavWriterFinish seeks back to fill in the sizes and closes the file.
 * WriteWavFile runs that sequence for a whole audio object, interleaving its channels into one
 * buffer first.
 */
#include "audio/dsp/WavWriter.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace Corvel::Audio {

static_assert(std::endian::native == std::endian::little, "samples are written in memory order");

namespace {

constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();
// Channels whose block alignment (channels x 4 bytes) still fits 16 bits.
constexpr int kMaxChannels = 0xFFFF / 4;

void Put16(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// Low half first, so the bytes come out little-endian: 0x12345678 is stored as 78 56 34 12.
void Put32(unsigned char* p, std::uint32_t v)
{
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

// Saturates instead of wrapping, so a size past 32 bits is stored as the largest value rather than
// a small wrong one.
std::uint32_t Cap32(std::uint64_t v)
{
    return v > kMax32 ? kMax32 : static_cast<std::uint32_t>(v);
}

bool WriteSize(std::FILE* file, long position, std::uint64_t value)
{
    if (std::fseek(file, position, SEEK_SET) != 0)
        return false;
    unsigned char bytes[4];
    Put32(bytes, Cap32(value));
    return std::fwrite(bytes, 1, 4, file) == 4;
}

} // namespace

// Needs a file already open. On refusal nothing has been written and the file stays open, for the
// caller to close.
bool WavWriterInit(WavWriterState& state, const WavFormat& format)
{
    if (!state.file || format.channels < 1 || format.channels > kMaxChannels || format.bitsPerSample < 8)
        return false;
    const std::uint32_t blockAlign = format.channels * (format.bitsPerSample / 8u);
    // Multiplied in 64 bits so that the check sees the true product. The channel limit assumes
    // 4-byte samples: 16383 channels at 64 bits pass it, but their 131064-byte frame is refused
    // here.
    const std::uint64_t byteRate = static_cast<std::uint64_t>(format.sampleRate) * blockAlign;
    if (blockAlign > 0xFFFF || byteRate > kMax32)
        return false;
    state.format = format;
    state.dataSize = 0;

    unsigned char header[44];
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36 while there are no samples.
    Put32(header + 4, 36);
    std::memcpy(header + 8, "WAVE", 4);
    std::memcpy(header + 12, "fmt ", 4);
    Put32(header + 16, 16);
    Put16(header + 20, format.formatTag);
    Put16(header + 22, format.channels);
    Put32(header + 24, format.sampleRate);
    Put32(header + 28, static_cast<std::uint32_t>(byteRate));
    Put16(header + 32, blockAlign);
    Put16(header + 34, format.bitsPerSample);
    std::memcpy(header + 36, "data", 4);
    Put32(header + 40, 0);

    const long start = std::ftell(state.file);
    // Offset 36 is where the "data" tag starts; its size field follows 4 bytes later, which is
    // where WavWriterFinish writes.
    state.dataChunkPosition = static_cast<std::uint64_t>(start < 0 ? 0 : start) + 36;
    std::fwrite(header, 1, sizeof(header), state.file); // header errors surface as a short file
    return true;
}

// Takes the buffer as raw bytes in the state's format without converting samples. Can be called
// repeatedly; dataSize adds up over the calls.
std::uint64_t WavWriterWriteFrames(WavWriterState* state, std::uint64_t frames, const float* buffer)
{
    if (!state || !state->file || frames == 0 || !buffer || state->format.bitsPerSample < 8 ||
        state->format.channels < 1)
        return 0;
    // At least 1 after the checks above, so the overflow test can divide by it.
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(state->format.bitsPerSample) * state->format.channels / 8;
    if (frames > std::numeric_limits<std::uint64_t>::max() / frameBytes)
        return 0;
    const std::uint64_t bytes = frames * frameBytes;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(buffer);
    std::uint64_t written = 0;
    while (written < bytes) {
        const std::size_t n = std::fwrite(p + written, 1, static_cast<std::size_t>(bytes - written), state->file);
        if (n == 0)
            break;
        written += n;
        state->dataSize += n;
    }
    // Counts whole frames only: 20 bytes of 32-bit stereo give 160 / 32 / 2 = 2, though dataSize
    // grew by all 20.
    return written * 8 / state->format.bitsPerSample / state->format.channels;
}

// Clearing the file pointer makes a second call do nothing and later writes return 0.
void WavWriterFinish(WavWriterState& state)
{
    if (!state.file)
        return;
    // RIFF chunks are padded to an even length. The pad byte counts in the RIFF size but not in
    // the data size: 5 data bytes give 42 and 5.
    std::uint64_t pad = 0;
    if (state.dataSize % 2 != 0) {
        const unsigned char zero = 0;
        std::fwrite(&zero, 1, 1, state.file);
        pad = 1;
    }
    WriteSize(state.file, 4, 36 + state.dataSize + pad);
    WriteSize(state.file, static_cast<long>(state.dataChunkPosition + 4), state.dataSize);
    std::fclose(state.file);
    state.file = nullptr;
}

bool WriteWavFile(const char* path, const DSP::IAudioData& data)
{
    const DSP::IConstAudioStreams& sources = data.GetStreams();
    const int channels = sources.GetCount();
    // A NaN rate is refused too, because the test below is a negated comparison.
    const double rate = data.GetSampleRate();
    // Refused before the file is touched: nothing to interleave, or numbers the header cannot hold.
    if (!path || channels < 1 || channels > kMaxChannels || !(rate >= 1.0) || rate >= 4294967296.0)
        return false;
    WavFormat format;
    format.channels = static_cast<std::uint16_t>(channels);
    format.sampleRate = static_cast<std::uint32_t>(rate);
    // Tested before fopen, since "wb" would empty an existing file.
    if (static_cast<std::uint64_t>(format.sampleRate) * channels * 4 > kMax32)
        return false;

    WavWriterState state;
    state.file = std::fopen(path, "wb");
    if (!state.file)
        return false;
    if (!WavWriterInit(state, format)) {
        std::fclose(state.file);
        return false;
    }
    const std::int64_t length = data.GetLength();
    // Stays false for an empty or overlong source or a failed allocation; the file is then still
    // finished, with a header and no samples.
    bool result = false;
    if (length > 0 && length <= std::numeric_limits<int>::max()) {
        const std::size_t total = static_cast<std::size_t>(channels) * static_cast<std::size_t>(length);
        std::unique_ptr<float[]> buffer(new (std::nothrow) float[total]);
        if (buffer) {
            const int frames = static_cast<int>(length);
            // Declared after the buffer, so the views into it are destroyed before the memory is.
            CAudioData interleaved;
            Core::Array<DSP::CAudioStream>& views = interleaved.GetStreamArray();
            views.SetCapacity(channels);
            for (int c = 0; c < channels; ++c)
                views.Append(DSP::CAudioStream(buffer.get(), frames, c, channels, false));
            // A source shorter than the data (or null) leaves zeros rather than being over-read.
            std::memset(buffer.get(), 0, sizeof(float) * total);
            DSP::IAudioStreams& targets = interleaved.GetStreams();
            for (int c = 0; c < channels; ++c) {
                const DSP::IAudioStream& source = *sources.GetItem(c);
                const int n = source.GetLength() < frames ? source.GetLength() : frames;
                DSP::CopyStream(source, *targets.GetItem(c), n);
            }
            result = WavWriterWriteFrames(&state, static_cast<std::uint64_t>(frames), buffer.get()) ==
                     static_cast<std::uint64_t>(frames);
        }
    }
    WavWriterFinish(state);
    return result;
}

} // namespace Corvel::Audio
