#pragma once

// The script type "string" (std::string) with its methods and the number formatting and parsing
// functions, under the declarations scripts know from the library's string add-on. Ours formats
// into buffers sized for the result, bounds widths, precisions and string lengths, and reads and
// writes numbers in the classic "C" locale whatever locale the host set.

#include <angelscript.h>

#include <cstddef>
#include <string>

namespace Corvel::AngelScriptEngine {

// Widths and precisions of the format functions above these are used as these.
inline constexpr unsigned kMaxFormatWidth = 256;
inline constexpr unsigned kMaxFormatPrecision = 64;
// A string operation whose result would be longer raises the script exception "Out of memory".
inline constexpr std::size_t kMaxScriptStringLength = std::size_t{64} << 20;

// Registers the type and its functions; false when a registration failed.
bool RegisterScriptString(AngelScript::asIScriptEngine* engine);

// The format functions as scripts call them (options: "l" left-justify, "0" pad with zeros,
// "+" always a sign, " " a space for the sign, "h"/"H" hexadecimal, "e"/"E" exponent notation).
std::string FormatScriptInt(long long value, const std::string& options, unsigned width);
std::string FormatScriptUInt(unsigned long long value, const std::string& options, unsigned width);
std::string FormatScriptFloat(double value, const std::string& options, unsigned width, unsigned precision);

} // namespace Corvel::AngelScriptEngine
