// PNG files from the fuzzer through the loader: a damaged file gives null and a log line, never a
// read outside the input or a leak. The chunks' CRCs are made right before loading, otherwise
// almost every mutation stops at a CRC error and never reaches decoding.
#include "graphics/ImageLoading.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

std::uint32_t ChunkCrc(const std::uint8_t* bytes, std::size_t size)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Rewrites the CRC of every whole chunk after the signature; a chunk running past the end is left
// for the loader to refuse.
void RepairChunkCrcs(std::vector<std::uint8_t>& png)
{
    std::size_t position = 8;
    while (position + 12 <= png.size()) {
        const std::uint32_t length = (std::uint32_t{png[position]} << 24) | (std::uint32_t{png[position + 1]} << 16) |
                                     (std::uint32_t{png[position + 2]} << 8) | png[position + 3];
        if (length > png.size() - position - 12)
            return;
        const std::size_t end = position + 8 + length;
        const std::uint32_t crc = ChunkCrc(png.data() + position + 4, 4 + static_cast<std::size_t>(length));
        for (int i = 0; i < 4; ++i)
            png[end + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        position = end + 4;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::uint8_t> png(data, data + size);
    RepairChunkCrcs(png);
    bool hasAlpha = false;
    Corvel::Platform::ReleaseNativeBitmap(Corvel::Graphics::LoadPNGData(png.data(), png.size(), &hasAlpha, "fuzz"));
    return 0;
}
