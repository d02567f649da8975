/*
 * Converts zero-terminated text between UTF-8 and UTF-16, validating it on the way. Each
 * conversion runs the same routine twice: the first pass, without output, checks and measures the
 * text; the second writes into a buffer that is large enough by then. A buffer is kept for the
 * next conversion in its direction, or handed over by the Detach methods, which make the converter
 * forget it.
 */
#include "core/text/TextEncoding.h"

#include <cstdint>

namespace Corvel::System {

namespace {

bool IsUTF8CodePage(unsigned codePage)
{
    return codePage == kCodePageUTF8 || codePage == kCodePageSystem;
}

bool IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Decodes one code point at text; false for a malformed sequence. A NUL is never a continuation
// byte, so a truncated sequence stops at the terminator and nothing beyond it is read.
bool DecodeUTF8(const unsigned char*& text, char32_t& codePoint)
{
    const unsigned char lead = *text;
    int extra;
    char32_t minimum;
    if (lead < 0x80) {
        codePoint = lead;
        ++text;
        return true;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // The minimum is the smallest value that needs this many bytes; the check after the loop
        // uses it to reject overlong forms.
        extra = 1;
        minimum = 0x80;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        minimum = 0x800;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        minimum = 0x10000;
        codePoint = lead & 0x07;
    } else {
        // Bytes that cannot lead: continuation bytes, 0xC0 and 0xC1, which could only start
        // overlong forms, and 0xF5 upward, whose values would lie above U+10FFFF.
        return false;
    }
    for (int i = 1; i <= extra; ++i) {
        if (!IsContinuation(text[i]))
            return false;
        // Each continuation byte adds six low bits: E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
        codePoint = (codePoint << 6) | (text[i] & 0x3F);
    }
    // E0 80 AF decodes to 0x2F, below the minimum of 0x800, and ED A0 80 to the surrogate 0xD800;
    // both are refused.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return false;
    text += extra + 1;
    return true;
}

// Counts (output null) or writes the UTF-16 form; false on invalid input.
bool UTF8ToUTF16(const char* text, char16_t* output, std::size_t& length)
{
    length = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        char32_t codePoint;
        if (!DecodeUTF8(p, codePoint))
            return false;
        if (codePoint >= 0x10000) {
            if (output != nullptr) {
                // The offset from 0x10000 has 20 bits, split into two tens: U+1F600 leaves 0xF600,
                // which gives D83D and DE00.
                output[length] = static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
                output[length + 1] = static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
            }
            length += 2;
        } else {
            if (output != nullptr)
                output[length] = static_cast<char16_t>(codePoint);
            ++length;
        }
    }
    return true;
}

bool UTF16ToUTF8(const char16_t* text, char* output, std::size_t& length)
{
    length = 0;
    for (const char16_t* p = text; *p != 0; ++p) {
        char32_t codePoint = *p;
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
            // At the end of the text p[1] is the terminator, which fails this test, so a lone high
            // surrogate is refused without reading past it.
            if (p[1] < 0xDC00 || p[1] > 0xDFFF)
                return false;
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) {
            return false;
        }
        unsigned char bytes[4];
        int count;
        if (codePoint < 0x80) {
            bytes[0] = static_cast<unsigned char>(codePoint);
            count = 1;
        } else if (codePoint < 0x800) {
            bytes[0] = static_cast<unsigned char>(0xC0 | (codePoint >> 6));
            bytes[1] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
            count = 2;
        } else if (codePoint < 0x10000) {
            bytes[0] = static_cast<unsigned char>(0xE0 | (codePoint >> 12));
            bytes[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
            count = 3;
        } else {
            bytes[0] = static_cast<unsigned char>(0xF0 | (codePoint >> 18));
            bytes[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
            bytes[3] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
            count = 4;
        }
        if (output != nullptr)
            for (int i = 0; i < count; ++i)
                output[length + i] = static_cast<char>(bytes[i]);
        length += count;
    }
    return true;
}

// Leaves a buffer that is large enough as it is and otherwise replaces it without keeping its
// contents, since the caller rewrites it from the start.
template <class T>
void EnsureCapacity(T*& buffer, std::size_t& capacity, std::size_t needed)
{
    if (buffer != nullptr && capacity >= needed)
        return;
    delete[] buffer;
    buffer = new T[needed];
    capacity = needed;
}

} // namespace

CUTF8Converter::~CUTF8Converter()
{
    delete[] m_wide;
    delete[] m_multiByte;
}

char16_t* CUTF8Converter::ToWideFromCodePage(unsigned codePage, const char* text)
{
    if (text == nullptr || !IsUTF8CodePage(codePage))
        return nullptr;
    std::size_t length = 0;
    // Failing here, before the buffer is touched, leaves the previous result intact.
    if (!UTF8ToUTF16(text, nullptr, length))
        return nullptr;
    EnsureCapacity(m_wide, m_wideCapacity, length + 1);
    UTF8ToUTF16(text, m_wide, length);
    m_wide[length] = 0;
    return m_wide;
}

char* CUTF8Converter::ToCodePage(unsigned codePage, const char16_t* text)
{
    if (text == nullptr || !IsUTF8CodePage(codePage))
        return nullptr;
    std::size_t length = 0;
    if (!UTF16ToUTF8(text, nullptr, length))
        return nullptr;
    EnsureCapacity(m_multiByte, m_multiByteCapacity, length + 1);
    UTF16ToUTF8(text, m_multiByte, length);
    m_multiByte[length] = '\0';
    return m_multiByte;
}

char* CUTF8Converter::DetachUTF8(const char16_t* text)
{
    char* result = ToUTF8(text);
    // On failure the buffer stays with the converter. After success pointer and capacity are
    // cleared together, so the next conversion allocates afresh and the destructor does not delete
    // what the caller now owns.
    if (result != nullptr) {
        m_multiByte = nullptr;
        m_multiByteCapacity = 0;
    }
    return result;
}

char16_t* CUTF8Converter::DetachWide(const char* text)
{
    char16_t* result = ToWide(text);
    if (result != nullptr) {
        m_wide = nullptr;
        m_wideCapacity = 0;
    }
    return result;
}

} // namespace Corvel::System
