#pragma once

// Saving multichannel audio as a RIFF WAVE file of 32-bit IEEE float samples.

#include "audio/dsp/AudioStream.h"

#include <cstdint>
#include <cstdio>

namespace Corvel::Audio {

struct WavFormat {
    std::uint16_t formatTag = 3; // IEEE float
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bitsPerSample = 32;
};

struct WavWriterState {
    std::FILE* file = nullptr;
    WavFormat format;
    std::uint64_t dataChunkPosition = 0;
    std::uint64_t dataSize = 0; // sample bytes written so far
};

// Writes the 44-byte header with the sizes of empty data at the current position of the open file.
// False for a format that does not fit the header (no channel, block alignment above 16 bits).
bool WavWriterInit(WavWriterState& state, const WavFormat& format);
// Appends interleaved frames; answers the number of frames written.
std::uint64_t WavWriterWriteFrames(WavWriterState* state, std::uint64_t frames, const float* buffer);
// Pads to an even size, patches the sizes (capped at 32 bits) and closes the file.
void WavWriterFinish(WavWriterState& state);

// True when every frame was written. Empty data leaves a valid file without samples and answers
// false; data without any channel, or whose rate or channel count does not fit the header, is
// refused without creating the file.
bool WriteWavFile(const char* path, const DSP::IAudioData& data);

} // namespace Corvel::Audio
