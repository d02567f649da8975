#pragma once

// UTF-8 text to and from the fixed UTF-16 buffers of the interfaces (String128 and the
// char16 arrays of the factory records).

#include "core/text/CharString.h"
#include "vst3/interfaces/VST3Types.h"

namespace CorvelExt::VST3Interfaces {

// Writes text into out (capacity code units, terminator included), cut to fit without splitting
// a surrogate pair. Null or invalid UTF-8 writes an empty text and returns false.
bool UTF8ToUTF16(const char* text, char16* out, int capacity);

inline bool UTF8ToString128(const char* text, String128 out)
{
    return UTF8ToUTF16(text, out, 128);
}

// Reads at most maxUnits code units of text (it need not be terminated within them). Null,
// an unpaired surrogate or maxUnits < 1 give an empty text and false.
bool UTF16ToUTF8(const char16* text, int maxUnits, Corvel::Core::CCharString& out);

inline Corvel::Core::CCharString String128ToUTF8(const String128 text)
{
    Corvel::Core::CCharString out;
    UTF16ToUTF8(text, 128, out);
    return out;
}

// Copies ASCII/UTF-8 bytes into a fixed char8 field, cut to fit on a character boundary and
// always terminated.
void CopyUTF8ToField(const char* text, char8* out, int capacity);

} // namespace CorvelExt::VST3Interfaces
