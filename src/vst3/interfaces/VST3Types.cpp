/*
 * Compares 16-byte class and interface ids and converts them to and from 32 hexadecimal digits.
 * The digits follow the bytes in memory order, high half first, so FromString reads back what
 * ToString writes.
 */
#include "vst3/interfaces/VST3Types.h"

#include <cstring>

namespace CorvelExt::VST3Interfaces {

namespace {

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

// Null never matches, not even another null; otherwise both pointers must lead to 16 readable
// bytes.
bool IsSameTUID(const void* a, const void* b)
{
    return a && b && std::memcmp(a, b, sizeof(TUID)) == 0;
}

CUniqueID CUniqueID::FromTUID(const void* tuid)
{
    CUniqueID id;
    if (tuid)
        std::memcpy(id.m_bytes, tuid, sizeof(TUID));
    return id;
}

bool CUniqueID::FromString(const char* text, CUniqueID& id)
{
    if (!text)
        return false;
    // Parsed into a local first, so id stays unchanged when the text is rejected.
    TUID bytes;
    for (int i = 0; i < 16; ++i) {
        const int high = HexDigitValue(text[2 * i]);
        // The second digit is read only after a valid first one, so a terminator in first place is
        // not read past.
        const int low = high < 0 ? -1 : HexDigitValue(text[2 * i + 1]);
        if (low < 0)
            return false; // also stops at an early terminator
        bytes[i] = static_cast<char>(high * 16 + low);
    }
    // Exactly 32 digits are accepted; a longer text fails here.
    if (text[32] != '\0')
        return false;
    std::memcpy(id.m_bytes, bytes, sizeof(TUID));
    return true;
}

bool CUniqueID::IsValid() const
{
    for (char byte : m_bytes) {
        if (byte != 0)
            return true;
    }
    return false;
}

void CUniqueID::ToString(char text[33]) const
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        // Without the cast a byte such as 0xA2 could be negative and the shift would give a
        // negative index; as uint8 it yields 10 and 2, written "A2".
        const auto byte = static_cast<uint8>(m_bytes[i]);
        text[2 * i] = kDigits[byte >> 4];
        text[2 * i + 1] = kDigits[byte & 0x0F];
    }
    text[32] = '\0';
}

void CUniqueID::CopyTo(TUID tuid) const
{
    std::memcpy(tuid, m_bytes, sizeof(TUID));
}

bool CUniqueID::operator==(const CUniqueID& other) const
{
    return std::memcmp(m_bytes, other.m_bytes, sizeof(TUID)) == 0;
}

} // namespace CorvelExt::VST3Interfaces
