#include "core/text/Hash.h"

#include <chrono>
#include <random>

namespace Corvel::Core {

namespace {

constexpr std::uint64_t RotateLeft(std::uint64_t value, int bits)
{
    return (value << bits) | (value >> (64 - bits));
}

struct CSipState {
    std::uint64_t v0, v1, v2, v3;

    void Round()
    {
        v0 += v1;
        v1 = RotateLeft(v1, 13) ^ v0;
        v0 = RotateLeft(v0, 32);
        v2 += v3;
        v3 = RotateLeft(v3, 16) ^ v2;
        v0 += v3;
        v3 = RotateLeft(v3, 21) ^ v0;
        v2 += v1;
        v1 = RotateLeft(v1, 17) ^ v2;
        v2 = RotateLeft(v2, 32);
    }

    void Absorb(std::uint64_t word)
    {
        v3 ^= word;
        Round();
        Round();
        v0 ^= word;
    }
};

// Little end first, as the algorithm reads its words whatever the machine.
std::uint64_t LoadWord(const unsigned char* bytes, std::size_t count)
{
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i)
        word |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return word;
}

} // namespace

std::uint64_t KeyedHash(const char* data, std::size_t length, const CHashKey& key)
{
    CSipState state{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL, key.k0 ^ 0x6c7967656e657261ULL,
                    key.k1 ^ 0x7465646279746573ULL};
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const std::size_t whole = length & ~std::size_t{7};
    for (std::size_t i = 0; i < whole; i += 8)
        state.Absorb(LoadWord(bytes + i, 8));
    state.Absorb(LoadWord(bytes + whole, length - whole) | (static_cast<std::uint64_t>(length & 0xFF) << 56));
    state.v2 ^= 0xFF;
    for (int i = 0; i < 4; ++i)
        state.Round();
    return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

CHashKey DrawHashKey()
{
    CHashKey key;
    try {
        std::random_device device;
        key.k0 = (static_cast<std::uint64_t>(device()) << 32) ^ device();
        key.k1 = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (...) {
        // Without a random source the clock and the key's own address (laid out at random by the
        // loader) still keep the key from being known in advance.
    }
    key.k0 ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    key.k1 ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&key));
    return key;
}

const CHashKey& ProcessHashKey()
{
    static const CHashKey key = DrawHashKey();
    return key;
}

namespace {

// Drawn as the module loads: a first use on the audio thread would ask the system for randomness.
[[maybe_unused]] const CHashKey& g_hashKeyDrawnAtLoad = ProcessHashKey();

} // namespace

} // namespace Corvel::Core
