#pragma once

// Mono 32-bit float WAV files written and read by the hosting tests themselves, to hand audio to the
// command-line host and to read what it and the impulse capture wrote.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace CorvelTest::FloatWav {

template <class T>
void Put(std::ofstream& file, T value)
{
    file.write(reinterpret_cast<const char*>(&value), sizeof(value));
}

inline void Write(const std::string& path, const std::vector<float>& samples, std::uint32_t rate)
{
    std::ofstream file(path, std::ios::binary);
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * sizeof(float));
    file.write("RIFF", 4);
    Put<std::uint32_t>(file, 36 + dataSize);
    file.write("WAVEfmt ", 8);
    Put<std::uint32_t>(file, 16);
    Put<std::uint16_t>(file, 3); // IEEE float
    Put<std::uint16_t>(file, 1);
    Put<std::uint32_t>(file, rate);
    Put<std::uint32_t>(file, rate * 4);
    Put<std::uint16_t>(file, 4);
    Put<std::uint16_t>(file, 32);
    file.write("data", 4);
    Put<std::uint32_t>(file, dataSize);
    file.write(reinterpret_cast<const char*>(samples.data()), dataSize);
}

// The samples of the data chunk (the first channel of channels); empty when there is none.
inline std::vector<float> Read(const std::string& path, int channels)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t position = 12;
    while (position + 8 <= bytes.size()) {
        std::uint32_t size = 0;
        std::memcpy(&size, &bytes[position + 4], 4);
        if (std::memcmp(&bytes[position], "data", 4) == 0) {
            const std::size_t frames = std::min<std::size_t>(size, bytes.size() - position - 8) / (4 * channels);
            std::vector<float> samples(frames);
            for (std::size_t i = 0; i < frames; ++i)
                std::memcpy(&samples[i], &bytes[position + 8 + i * 4 * channels], 4);
            return samples;
        }
        position += 8 + size + (size & 1);
    }
    return {};
}

} // namespace CorvelTest::FloatWav
