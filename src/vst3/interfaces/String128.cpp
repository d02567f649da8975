/*
 * Converts text between UTF-8 and fixed-size UTF-16 or char8 buffers, ending every result with a
 * terminator. Text that is too long is shortened at a character boundary and still counts as
 * success. The two UTF-16 functions empty their output before converting, so a failed conversion
 * leaves no old text behind.
 */
#include "vst3/interfaces/String128.h"

#include "core/text/TextEncoding.h"

#include <cstring>

namespace CorvelExt::VST3Interfaces {

namespace {

bool IsHighSurrogate(char16 c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

} // namespace

bool UTF8ToUTF16(const char* text, char16* out, int capacity)
{
    if (!out || capacity < 1)
        return false;
    out[0] = 0;
    if (!text)
        return false;
    Corvel::System::CUTF8Converter converter;
    const char16* wide = converter.ToWide(text);
    if (!wide)
        return false;
    int length = 0;
    while (wide[length] != 0 && length < capacity - 1)
        ++length;
    // With capacity 4 and "ab" followed by a surrogate pair, the loop stops at length 3 with the
    // high half last, and this drops it to 2. The test for length > 0 keeps capacity 1 from
    // reading wide[-1].
    if (length == capacity - 1 && wide[length] != 0 && length > 0 && IsHighSurrogate(wide[length - 1]))
        --length; // never keep half a pair
    std::memcpy(out, wide, sizeof(char16) * static_cast<std::size_t>(length));
    out[length] = 0;
    return true;
}

bool UTF16ToUTF8(const char16* text, int maxUnits, Corvel::Core::CCharString& out)
{
    out.Clear();
    if (!text || maxUnits < 1)
        return false;
    int length = 0;
    while (length < maxUnits && text[length] != 0)
        ++length;
    // A copy that is surely terminated; interface buffers are small.
    char16 local[257];
    // The stack buffer holds 256 units plus the terminator, which covers a String128; longer text
    // goes to the heap and only then is deleted below.
    char16* bounded = length < 257 ? local : new char16[static_cast<std::size_t>(length) + 1];
    std::memcpy(bounded, text, sizeof(char16) * static_cast<std::size_t>(length));
    bounded[length] = 0;
    Corvel::System::CUTF8Converter converter;
    const char* utf8 = converter.ToUTF8(bounded);
    if (bounded != local)
        delete[] bounded;
    if (!utf8)
        return false;
    out = utf8;
    return true;
}

void CopyUTF8ToField(const char* text, char8* out, int capacity)
{
    if (!out || capacity < 1)
        return;
    int length = text ? static_cast<int>(strnlen(text, static_cast<std::size_t>(capacity))) : 0;
    // strnlen stops at capacity, so a length equal to capacity means the text does not fit with
    // its terminator.
    if (length > capacity - 1) {
        // text[length] is now the first byte dropped. With capacity 4 and "ab" plus the two bytes
        // C3 A9, length goes from 3 to 2, so the lead byte C3 is dropped as well.
        length = capacity - 1;
        // Back up to the start of a UTF-8 sequence so no character is cut in two.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    if (length > 0)
        std::memcpy(out, text, static_cast<std::size_t>(length));
    out[length] = 0;
}

} // namespace CorvelExt::VST3Interfaces
