#pragma once

#include <boost/unordered_map.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace Corvel::Core {

constexpr std::uint64_t kFnv1a64OffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnv1a64Prime = 0x100000001b3ULL;

// FNV-1a 64 over bytes taken unsigned.
constexpr std::uint64_t Fnv1a64(const char* data, std::size_t length,
                                std::uint64_t hash = kFnv1a64OffsetBasis)
{
    for (std::size_t i = 0; i < length; ++i) {
        hash ^= static_cast<unsigned char>(data[i]);
        hash *= kFnv1a64Prime;
    }
    return hash;
}

// FNV-1a 64 of a C string without its NUL; null hashes as "".
inline std::uint64_t Fnv1a64(const char* text)
{
    return text ? Fnv1a64(text, std::strlen(text)) : kFnv1a64OffsetBasis;
}

// A hash keyed by a secret: names read from a stored file cannot be chosen to share a value, as
// they can under any fixed hash (FNV-1a or the standard library's), which would make a table of
// them quadratic. SipHash-2-4.
struct CHashKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

std::uint64_t KeyedHash(const char* data, std::size_t length, const CHashKey& key);
// The key drawn once for this process.
const CHashKey& ProcessHashKey();
// A fresh key from the system's random source.
CHashKey DrawHashKey();

inline std::uint64_t KeyedHash(const char* data, std::size_t length)
{
    return KeyedHash(data, length, ProcessHashKey());
}

// Hash and equality of C-string keys: exact bytes, so keys are case-sensitive.
struct CCharHash {
    std::size_t operator()(const char* text) const { return static_cast<std::size_t>(Fnv1a64(text)); }
};

// For tables whose keys a stored file (state, preset, skin) chooses.
struct CKeyedCharHash {
    std::size_t operator()(const char* text) const
    {
        return static_cast<std::size_t>(text ? KeyedHash(text, std::strlen(text)) : KeyedHash("", 0));
    }
};

struct CKeyedStringHash {
    std::size_t operator()(std::string_view text) const
    {
        return static_cast<std::size_t>(KeyedHash(text.data(), text.size()));
    }
};

struct CCharEquals {
    bool operator()(const char* a, const char* b) const
    {
        if (a == b)
            return true;
        if (!a || !b)
            return false;
        return std::strcmp(a, b) == 0;
    }
};

// A hashed dictionary keyed by C strings. The map does not copy keys by itself: owners insert
// array-new copies of the names and free them when the entries go.
template <class Value>
using TCharKeyMap = boost::unordered_map<const char*, Value, CCharHash, CCharEquals>;

// The same, for names read from stored files.
template <class Value>
using TStoredNameMap = boost::unordered_map<const char*, Value, CKeyedCharHash, CCharEquals>;

} // namespace Corvel::Core
