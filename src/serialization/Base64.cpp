/*
 * Turns byte blocks into base64 text and back. Both encoders share one loop, which differs only in
 * the alphabet and in whether "=" fills up the last group. Decoding takes the standard alphabet
 * alone and runs in a fixed order: the text is validated, its decoded size is worked out from the
 * padding, and only then are bytes written by a loop that checks nothing itself. There is no
 * shared state; results that are returned as pointers come from array new and are freed by the
 * caller with delete[].
 */
#include "serialization/Base64.h"

#include <climits>
#include <cstring>

namespace Corvel::Serialization {

namespace {

constexpr char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Differs from the standard alphabet in the last two characters only. DecodeChar knows neither of
// them, so a name-safe text that holds "." or "_" is refused by the decoders here.
constexpr char kNameSafeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._";

// Value of a standard base64 character, -1 for "=" and any other byte.
int DecodeChar(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    // The offsets 26 and 52 follow the order of kStandardAlphabet: "a" is its 27th character and
    // gives 26, "0" gives 52.
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

char* Encode(const unsigned char* data, std::uint64_t size, const char* alphabet, bool pad)
{
    // Rounded up to whole groups of three bytes: 4 bytes make 2 groups, so 8 characters and the
    // terminator. Without padding the text may end sooner, and the block is then a little larger
    // than needed.
    const std::uint64_t groups = (size + 2) / 3;
    char* text = new char[groups * 4 + 1];
    char* out = text;
    for (std::uint64_t i = 0; i < size; i += 3) {
        const std::uint64_t left = size - i;
        const unsigned b0 = data[i];
        // Missing bytes of the last group count as zero bits. The single byte 0x4D gives the
        // indices 19 and 16, so "TQ==" with padding and "TQ" without.
        const unsigned b1 = left > 1 ? data[i + 1] : 0;
        const unsigned b2 = left > 2 ? data[i + 2] : 0;
        *out++ = alphabet[b0 >> 2];
        *out++ = alphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
        if (left > 1)
            *out++ = alphabet[((b1 & 0x0F) << 2) | (b2 >> 6)];
        else if (pad)
            *out++ = '=';
        if (left > 2)
            *out++ = alphabet[b2 & 0x3F];
        else if (pad)
            *out++ = '=';
    }
    *out = '\0';
    return text;
}

// Needs text that IsValidBase64 accepted and room for Base64DecodedSize bytes: a -1 from
// DecodeChar would go straight into the shifts. "TQ==" gives 19 and 16, and (19 << 2) | (16 >> 4)
// is 77, the one byte written.
void DecodeValid(const char* text, std::uint64_t length, unsigned char* out)
{
    for (std::uint64_t i = 0; i < length; i += 4) {
        const int c0 = DecodeChar(static_cast<unsigned char>(text[i]));
        const int c1 = DecodeChar(static_cast<unsigned char>(text[i + 1]));
        const bool pad3 = text[i + 2] == '=';
        const bool pad4 = text[i + 3] == '=';
        const int c2 = pad3 ? 0 : DecodeChar(static_cast<unsigned char>(text[i + 2]));
        const int c3 = pad4 ? 0 : DecodeChar(static_cast<unsigned char>(text[i + 3]));
        *out++ = static_cast<unsigned char>((c0 << 2) | (c1 >> 4));
        if (!(pad3 && pad4))
            *out++ = static_cast<unsigned char>(((c1 & 0x0F) << 4) | (c2 >> 2));
        if (!pad4)
            *out++ = static_cast<unsigned char>(((c2 & 0x03) << 6) | c3);
    }
}

} // namespace

char* Base64Encode(const void* data, std::uint64_t size)
{
    if (!data && size)
        return nullptr;
    return Encode(static_cast<const unsigned char*>(data), size, kStandardAlphabet, true);
}

char* NameSafeBase64Encode(const void* data, std::uint64_t size)
{
    if (!data && size)
        return nullptr;
    return Encode(static_cast<const unsigned char*>(data), size, kNameSafeAlphabet, false);
}

bool IsValidBase64(const char* text, std::uint64_t length)
{
    // The multiple of 4 also keeps the look at text[i + 1] below inside the text. An empty text
    // passes.
    if (!text || length % 4 != 0)
        return false;
    for (std::uint64_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (DecodeChar(c) >= 0)
            continue;
        if (c != '=' || i + 2 < length)
            return false;
        // "=" only pads the end: "x=" or "==" in the last two places.
        if (i + 2 == length && text[i + 1] != '=')
            return false;
    }
    return true;
}

std::uint64_t Base64DecodedSize(const char* text, std::uint64_t length)
{
    if (!text || length == 0 || length % 4 != 0)
        return 0;
    // Three bytes a group, less one for each "=" at its end: "TQ==" gives 3 - 2 = 1. Characters
    // are not checked, so the result is meaningful only for valid text.
    std::uint64_t size = length / 4 * 3;
    for (std::uint64_t i = 0; i < length; i += 4) {
        if (text[i + 3] == '=') {
            --size;
            if (text[i + 2] == '=')
                --size;
        }
    }
    return size;
}

char* Base64Decode(const char* text, std::uint64_t& size)
{
    if (!text)
        return nullptr;
    const std::uint64_t length = std::strlen(text);
    if (!IsValidBase64(text, length))
        return nullptr;
    const std::uint64_t decoded = Base64DecodedSize(text, length);
    // At least one byte is allocated, also for "". The decoded bytes get no terminator, so the
    // caller must go by size.
    char* block = new char[decoded ? decoded : 1];
    DecodeValid(text, length, reinterpret_cast<unsigned char*>(block));
    size = decoded;
    return block;
}

char* Base64Decode(const char* text, int& size)
{
    if (!text)
        return nullptr;
    const std::uint64_t length = std::strlen(text);
    // The size is checked before anything is allocated, so the cast below cannot overflow. On a
    // null result size keeps the value the caller gave it.
    if (!IsValidBase64(text, length) || Base64DecodedSize(text, length) > static_cast<std::uint64_t>(INT_MAX))
        return nullptr;
    std::uint64_t decoded = 0;
    char* block = Base64Decode(text, decoded);
    if (block)
        size = static_cast<int>(decoded);
    return block;
}

std::uint64_t Base64DecodeInto(void* buffer, const char* text)
{
    if (!buffer || !text)
        return 0;
    // Validated in full before the first write, so a refused text leaves the buffer untouched. The
    // result 0 stands for "" as well as for a refusal.
    const std::uint64_t length = std::strlen(text);
    if (!IsValidBase64(text, length))
        return 0;
    DecodeValid(text, length, static_cast<unsigned char*>(buffer));
    return Base64DecodedSize(text, length);
}

} // namespace Corvel::Serialization
