#pragma once

// The script type "string" with its methods and the number formatting and parsing functions, under
// the declarations scripts know from the library's string add-on. Ours formats into buffers sized
// for the result, bounds widths, precisions and string lengths, and reads and writes numbers in the
// classic "C" locale whatever locale the host set.
//
// A script string is a std::basic_string on the script allocator (ScriptMemory.h), so that a script
// on the audio thread builds its texts in its real-time pool. It has std::string's layout, and
// outside a real-time scope std::string's allocator: the library's add-ons and bindings built for
// std::string read script strings, return new ones and fill empty ones as before. Code that changes
// a string a script may have built in its pool uses CScriptString.

#include "scripting/memory/ScriptMemory.h"

#include <angelscript.h>

#include <cstddef>
#include <string>

namespace Corvel::AngelScriptEngine {

using CScriptString = std::basic_string<char, std::char_traits<char>, CScriptStringAllocator<char>>;
static_assert(sizeof(CScriptString) == sizeof(std::string) && alignof(CScriptString) == alignof(std::string));

inline std::string ToStdString(const CScriptString& text)
{
    return std::string(text.data(), text.size());
}

// Widths and precisions of the format functions above these are used as these.
inline constexpr unsigned kMaxFormatWidth = 256;
inline constexpr unsigned kMaxFormatPrecision = 64;
// A string operation whose result would be longer raises the script exception "Out of memory".
inline constexpr std::size_t kMaxScriptStringLength = std::size_t{64} << 20;
// False, with the script's "Out of memory" exception, when a string of length would be too long.
bool ScriptStringLengthAllowed(std::size_t length);

// Registers the type and its functions; false when a registration failed.
bool RegisterScriptString(AngelScript::asIScriptEngine* engine);

// The format functions as scripts call them (options: "l" left-justify, "0" pad with zeros,
// "+" always a sign, " " a space for the sign, "h"/"H" hexadecimal, "e"/"E" exponent notation).
CScriptString FormatScriptInt(long long value, const CScriptString& options, unsigned width);
CScriptString FormatScriptUInt(unsigned long long value, const CScriptString& options, unsigned width);
CScriptString FormatScriptFloat(double value, const CScriptString& options, unsigned width, unsigned precision);

} // namespace Corvel::AngelScriptEngine
