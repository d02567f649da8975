#pragma once

#include <cstddef>

namespace Corvel::System {

// Code pages the converter knows: UTF-8, and the system's "ANSI" code page, which is UTF-8 here.
inline constexpr unsigned kCodePageSystem = 0;
inline constexpr unsigned kCodePageUTF8 = 65001;

// Converts between UTF-8 and UTF-16 in two buffers that it keeps and reuses: a returned pointer is
// the converter's own buffer, valid until the next conversion in the same direction or the
// converter's end, unless it was detached. Invalid input (malformed or overlong UTF-8, encoded or
// unpaired surrogates, code points above U+10FFFF) and unknown code pages give null.
class CUTF8Converter {
public:
    CUTF8Converter() = default;
    ~CUTF8Converter();
    CUTF8Converter(const CUTF8Converter&) = delete;
    CUTF8Converter& operator=(const CUTF8Converter&) = delete;

    char16_t* ToWide(const char* text) { return ToWideFromCodePage(kCodePageUTF8, text); }
    char* ToUTF8(const char16_t* text) { return ToCodePage(kCodePageUTF8, text); }

    // Null for null text; an empty, terminated string for empty text.
    char16_t* ToWideFromCodePage(unsigned codePage, const char* text);
    char* ToCodePage(unsigned codePage, const char16_t* text);

    // Convert, then hand the buffer to the caller, who deletes it with delete[].
    char* DetachUTF8(const char16_t* text);
    char16_t* DetachWide(const char* text);

private:
    char16_t* m_wide = nullptr;
    std::size_t m_wideCapacity = 0; // characters
    char* m_multiByte = nullptr;
    std::size_t m_multiByteCapacity = 0; // bytes
};

} // namespace Corvel::System
