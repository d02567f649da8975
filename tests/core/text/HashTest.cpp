/*
 * Pins the keyed string hash to fixed results, then checks that the overloads without a key use
 * one key shared by the whole process.
 */
#include "core/text/Hash.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace Core = Corvel::Core;

TEST(KeyedHash, ReferenceValues)
{
    // The reference key 00 01 ... 0f over the messages 00 01 ... n-1.
    const Core::CHashKey key{0x0706050403020100ULL, 0x0F0E0D0C0B0A0908ULL};
    // The cases hash prefixes of this buffer, the longest being 15 of its 16 bytes; length 0 gives
    // a hash that depends on the key alone.
    char message[16];
    for (int i = 0; i < 16; ++i)
        message[i] = static_cast<char>(i);
    const struct {
        std::size_t length;
        std::uint64_t hash;
    } cases[] = {{0, 0x726fdb47dd0e0e31ULL}, {1, 0x74f839c593dc67fdULL}, {8, 0x93f5f5799a932462ULL},
                 {15, 0xa129ca6149be45e5ULL}};
    for (const auto& c : cases)
        EXPECT_EQ(Core::KeyedHash(message, c.length, key), c.hash) << c.length << " bytes";
}

TEST(KeyedHash, KeyChosenAtRandomOncePerProcess)
{
    const Core::CHashKey& key = Core::ProcessHashKey();
    EXPECT_EQ(&key, &Core::ProcessHashKey());
    const std::string name = "knob";
    EXPECT_EQ(Core::KeyedHash(name.data(), name.size()), Core::KeyedHash(name.data(), name.size(), key));
    EXPECT_EQ(Core::CKeyedCharHash{}(name.c_str()), Core::KeyedHash(name.data(), name.size()));

    // Fresh keys differ from each other and from the process's, and so do the hashes of one name.
    std::set<std::uint64_t> hashes{Core::KeyedHash(name.data(), name.size())};
    for (int i = 0; i < 8; ++i) {
        const Core::CHashKey drawn = Core::DrawHashKey();
        EXPECT_FALSE(drawn.k0 == key.k0 && drawn.k1 == key.k1);
        hashes.insert(Core::KeyedHash(name.data(), name.size(), drawn));
    }
    // One hash under the process key plus eight under drawn keys makes nine entries; a set drops
    // duplicates, so any two equal hashes would give a smaller count.
    EXPECT_EQ(hashes.size(), 9u);
}
