/*
 * Converts parameter values to display text and back, and maps values to positions on a linear
 * scale. A printf format given from outside first passes ParseNumberFormat, which admits exactly
 * one numeric conversion; PrintNumber then passes an argument of the type that conversion expects.
 * CParamValueToText puts the formatted number into a content template, while CEnumToText looks up
 * an entry by number. Both hand back text in a new character array that the caller must free with
 * delete[]. The setters of CParamValueToText return early when nothing changes and notify only
 * after the new state is complete. CLinearPositionMapper keeps the inverse of its range up to date
 * so that mapping a value needs no division.
 */
#include "datamodel/descriptors/ValueToText.h"

#include "core/text/StringFunctions.h"
#include "core/text/StringTokenizer.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace Corvel::DataModel {

namespace {

constexpr const char* kValueFormatStarts = ".#+- 0123456789";
constexpr const char* kFallbackFormat = "%.1f";
constexpr int kTextBufferSize = 512;

enum class EConversion { Invalid, Floating, Signed, Unsigned };

// Length modifiers of integer conversions.
enum class ELength { None, Char, Short, Long, LongLong };

// The defaults describe a refused format, so returning {} from the parser means the format cannot
// be used.
struct CNumberFormat {
    EConversion conversion = EConversion::Invalid;
    ELength length = ELength::None;
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// At most three digits, so that no width or precision asks printf for huge output.
bool SkipNumber(const char*& p)
{
    // Having no digits is fine, as in "%f" or "%.f". "%999f" passes, while "%1000f" fails at the
    // fourth digit.
    int digits = 0;
    while (IsDigit(*p)) {
        ++p;
        if (++digits > 3)
            return false;
    }
    return true;
}

// Accepts a format only if it consumes exactly one number. "%.1f%%" passes, since "%%" is plain
// text; "%d/%d" is refused because printf would read a second argument that is never passed. "%s",
// "%n" and "%*d" are refused too, as s, n and * are not among the conversion letters accepted
// below.
CNumberFormat ParseNumberFormat(const char* format)
{
    CNumberFormat result;
    if (!format)
        return result;
    bool found = false;
    for (const char* p = format; *p;) {
        if (*p != '%') {
            ++p;
            continue;
        }
        ++p;
        // Tested before found, so that a literal percent sign may also follow the number.
        if (*p == '%') {
            ++p;
            continue;
        }
        if (found)
            return {};
        // The test of *p comes first because strchr also finds the terminating zero and would let
        // the loop run past the end.
        while (*p && std::strchr("-+ #0", *p))
            ++p;
        if (!SkipNumber(p))
            return {};
        if (*p == '.') {
            ++p;
            if (!SkipNumber(p))
                return {};
        }
        ELength length = ELength::None;
        if (p[0] == 'h' && p[1] == 'h') {
            length = ELength::Char;
            p += 2;
        } else if (p[0] == 'h') {
            length = ELength::Short;
            ++p;
        } else if (p[0] == 'l' && p[1] == 'l') {
            length = ELength::LongLong;
            p += 2;
        } else if (p[0] == 'l') {
            length = ELength::Long;
            ++p;
        }
        // At the end of the format c is zero, which strchr would find in any list. The guards send
        // a lone trailing "%" to the refusal below.
        const char c = *p;
        if (c && std::strchr("fFeEgGaA", c)) {
            // "%lf" means the same as "%f" to printf. The other length modifiers do not go with a
            // floating conversion.
            if (length != ELength::None && length != ELength::Long)
                return {};
            result.conversion = EConversion::Floating;
        } else if (c == 'd' || c == 'i') {
            result.conversion = EConversion::Signed;
        } else if (c && std::strchr("uoxX", c)) {
            result.conversion = EConversion::Unsigned;
        } else {
            return {};
        }
        result.length = length;
        // The loop goes on after a match, because a second conversion further along must still
        // cause a refusal.
        found = true;
        ++p;
    }
    if (!found)
        return {};
    return result;
}

// Toward zero and saturated to the range of the signed type of the modifier; NaN gives 0.
long long ToInteger(double value, ELength length)
{
    if (std::isnan(value))
        return 0;
    double low = static_cast<double>(LLONG_MIN);
    // LLONG_MAX itself has no exact double; it would round up to 2^63, which no longer fits in
    // long long.
    double high = 9223372036854774784.0; // the largest double below 2^63
    switch (length) {
    case ELength::None:
    case ELength::Char:
    case ELength::Short:
        low = INT_MIN;
        high = INT_MAX;
        break;
    case ELength::Long:
        // Narrower limits are needed only where long is smaller than long long. Where the sizes
        // match, the defaults above already fit.
        if (sizeof(long) < sizeof(long long)) {
            low = static_cast<double>(LONG_MIN);
            high = static_cast<double>(LONG_MAX);
        }
        break;
    case ELength::LongLong:
        break;
    }
    if (value <= low)
        return static_cast<long long>(low);
    if (value >= high)
        return static_cast<long long>(high);
    return static_cast<long long>(value);
}

// The whole text of a floating conversion, however long; in the locale the caller set.
std::string PrintFloating(const char* format, double value)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // A null buffer of size 0 makes snprintf only measure. The string gets one extra character for
    // the terminator that the second call writes, and pop_back removes it again.
    const int length = std::snprintf(nullptr, 0, format, value);
    if (length <= 0)
        return std::string();
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, value);
#pragma GCC diagnostic pop
    text.pop_back();
    return text;
}

// Prints one number and returns how many characters are really in the buffer. The spec must come
// from parsing this same format, since it alone decides which argument type is passed to printf.
int PrintNumber(char* buffer, std::size_t size, const char* format, const CNumberFormat& spec, double value)
{
    if (!buffer || size == 0)
        return 0;
    Core::CClassicLocaleScope classic;
    int written = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (spec.conversion == EConversion::Floating) {
        written = std::snprintf(buffer, size, format, value);
        // A negative value that prints as zero (-0.0, or -0.004 at two decimals) reads "0", not "-0":
        // its magnitude then prints as zero does. Only a magnitude below 1 can.
        if (std::signbit(value) && std::fabs(value) < 1.0) {
            // Compares complete texts because the buffer may be cut: under "%600.2f" its first 511
            // characters are blanks for small values, so different numbers would look equal. At
            // two decimals -0.004 matches "0.00" and loses its sign, while -0.006 gives "0.01" and
            // stays "-0.01".
            const std::string zero = PrintFloating(format, 0.0);
            if (PrintFloating(format, -value) == zero)
                written = std::snprintf(buffer, size, "%s", zero.c_str());
        }
    } else {
        // The integer is already saturated, so the narrowing casts below do not change it. With
        // "%hhd", 300 arrives as int 300 and printf prints 44.
        const long long integer = ToInteger(value, spec.length);
        const bool isUnsigned = spec.conversion == EConversion::Unsigned;
        switch (spec.length) {
        case ELength::None:
        case ELength::Char:
        case ELength::Short:
            // Promoted to int (or unsigned) as a variadic argument; printf narrows hh and h itself.
            if (isUnsigned)
                written = std::snprintf(buffer, size, format, static_cast<unsigned>(static_cast<int>(integer)));
            else
                written = std::snprintf(buffer, size, format, static_cast<int>(integer));
            break;
        case ELength::Long:
            if (isUnsigned)
                written = std::snprintf(buffer, size, format, static_cast<unsigned long>(static_cast<long>(integer)));
            else
                written = std::snprintf(buffer, size, format, static_cast<long>(integer));
            break;
        case ELength::LongLong:
            if (isUnsigned)
                written = std::snprintf(buffer, size, format, static_cast<unsigned long long>(integer));
            else
                written = std::snprintf(buffer, size, format, integer);
            break;
        }
    }
#pragma GCC diagnostic pop
    if (written < 0) {
        buffer[0] = 0;
        return 0;
    }
    // snprintf returns the length the text would have had. If 600 characters were wanted in a
    // buffer of 512, the result is 511, so callers can use it as an index or count.
    const std::size_t length = static_cast<std::size_t>(written);
    return static_cast<int>(length < size ? length : size - 1);
}

// length excludes the terminator, which is added here. The array belongs to whoever receives it.
char* NewText(const char* text, std::size_t length)
{
    char* result = new char[length + 1];
    std::memcpy(result, text, length);
    result[length] = 0;
    return result;
}

bool IsBooleanLike(EParamType type)
{
    return type == kParamTypeBoolean || type == kParamTypeTrigger;
}

// Needs a non-empty text: strchr would find the terminator of an empty one and report a match.
// Both callers rule that out beforehand.
bool StartsAsValueFormat(const char* text)
{
    return std::strchr(kValueFormatStarts, text[0]) != nullptr;
}

// "%" + valueFormat + "f".
Core::CCharString MakeFormat(const char* valueFormat)
{
    Core::CCharString format("%");
    format.Append(valueFormat);
    format.Append("f");
    return format;
}

} // namespace

bool IsValidNumberFormat(const char* format)
{
    return ParseNumberFormat(format).conversion != EConversion::Invalid;
}

// Never hands an unchecked format to printf. The fallback is parsed again because the spec must
// match the format that is printed; the refused spec would send an int to a floating conversion.
int FormatNumber(char* buffer, std::size_t size, const char* format, double value)
{
    CNumberFormat spec = ParseNumberFormat(format);
    if (spec.conversion == EConversion::Invalid) {
        format = kFallbackFormat;
        spec = ParseNumberFormat(format);
    }
    return PrintNumber(buffer, size, format, spec, value);
}

// The first character is checked apart from the whole, as "d H" would turn into "%d Hf", which is
// valid but has another conversion than the intended f. ".2" becomes "%.2f" and passes.
bool IsValidValueFormat(const char* text)
{
    if (Core::IsStringEmpty(text))
        return true;
    if (!StartsAsValueFormat(text))
        return false;
    return IsValidNumberFormat(MakeFormat(text).GetString());
}

// Snaps a value to what its type can hold, without limiting it to min and max for integers or
// reals: an integer 12 in the range 0 to 10 stays 12. Boolean kinds yield one of the two ends;
// between 0 and 1, 0.5 gives 0 and 0.6 gives 1, and NaN gives min because the comparison fails.
double RoundParamValue(double value, double min, double max, EParamType type)
{
    if (IsBooleanLike(type))
        return value - min > (max - min) * 0.5 ? max : min;
    if (type == kParamTypeInteger) {
        if (std::isnan(value))
            return value;
        // Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
        const double rounded = value > 0 ? std::floor(value + 0.5) : -std::floor(-value + 0.5);
        return rounded == 0 ? 0.0 : rounded; // never -0, which reads "-0"
    }
    return value;
}

void ParamValueToText(double value, char** text, EParamType type)
{
    if (!text)
        return;
    char buffer[kTextBufferSize];
    const int length = FormatNumber(buffer, sizeof buffer, IsBooleanLike(type) || type == kParamTypeInteger ? "%.0f" : "%.2f", value);
    *text = NewText(buffer, static_cast<std::size_t>(length));
}

// Leaves *value untouched when it returns false. Boolean kinds take a number first and then the
// exact lower-case words, while integers take no words.
bool ParamTextToValue(const char* text, double* value, EParamType type)
{
    if (!text || !value)
        return false;
    if (IsBooleanLike(type) || type == kParamTypeInteger) {
        int integer = 0;
        // A number given for a boolean kind is stored as read and not reduced to 0 or 1;
        // RoundParamValue can do that afterwards.
        if (Core::ParseInt(text, integer, 10) > 0) {
            *value = integer;
            return true;
        }
        if (type == kParamTypeInteger)
            return false;
        if (std::strcmp(text, "true") == 0 || std::strcmp(text, "yes") == 0) {
            *value = 1;
            return true;
        }
        if (std::strcmp(text, "false") == 0 || std::strcmp(text, "no") == 0) {
            *value = 0;
            return true;
        }
        return false;
    }
    double real = 0;
    if (Core::ParseDouble(text, real) > 0) {
        *value = real;
        return true;
    }
    return false;
}

double RoundToSignificantDigits(double value, int digits)
{
    // Only zero equals its own negation. Zero and NaN must leave here, since their logarithm is of
    // no use below.
    if (value == -value || std::isnan(value))
        return value;
    // Works on the magnitude, so that negative halves round away from zero just as positive ones
    // do.
    if (value < 0)
        return -RoundToSignificantDigits(-value, digits);
    if (std::isinf(value))
        return value;
    if (digits <= 0)
        return std::floor(value + 0.5);
    // For values of 1 or more this is the number of digits before the decimal point. 1234.5 has 4,
    // so two digits give a scale of 0.01: 12.345 rounds to 12, and dividing by the scale gives
    // 1200.
    const double exponent = std::trunc(std::log10(value) + 1);
    const double scale = std::pow(10.0, digits - exponent);
    // Denormals and absurd digit counts: nothing sensible to round.
    if (!std::isfinite(scale) || scale == 0 || !std::isfinite(value * scale))
        return value;
    return std::floor(value * scale + 0.5) / scale;
}

namespace Objects {

// ---- CParamValueToText ----

CParamValueToText::CParamValueToText(const char* format, bool valueSuffix, const char* content)
    : m_content(content),
      m_format(IsValidNumberFormat(format) ? format : kFallbackFormat),
      m_valueSuffix(valueSuffix)
{
}

// m_formatChanged is left out on purpose of the list of copied state: the copy starts with its
// own, and listeners of the source hear nothing of later changes to the copy.
CParamValueToText::CParamValueToText(const CParamValueToText& other)
    : IParamValueToText(),
      m_content(other.m_content),
      m_format(other.m_format),
      m_valueFormat(other.m_valueFormat),
      m_valueSuffix(other.m_valueSuffix),
      m_significantDigits(other.m_significantDigits),
      m_dropTrailingZeros(other.m_dropTrailingZeros),
      m_addSpaceAfterValue(other.m_addSpaceAfterValue)
{
}

void CParamValueToText::SetContent(const char* content)
{
    // The conditional keeps a null pointer out of the comparison. Equal content returns without
    // notifying the listeners.
    if (m_content == (content ? content : ""))
        return;
    m_content = content;
    m_formatChanged.Notify();
}

void CParamValueToText::SetValueFormat(const char* valueFormat)
{
    // Formats come from skins, scripts and presets: anything that would not print exactly one
    // number with "%<text>f" is refused like a bad first character.
    const char* accepted = IsValidValueFormat(valueFormat) && valueFormat ? valueFormat : "";
    if (m_valueFormat == accepted)
        return;
    m_valueFormat = accepted;
    // Only a non-empty accepted text builds a format of its own, so ".2" gives "%.2f"; otherwise
    // the number is printed with one decimal.
    if (*accepted)
        m_format = MakeFormat(accepted);
    else
        m_format = kFallbackFormat;
    m_formatChanged.Notify();
}

void CParamValueToText::SetFormat(const char* format)
{
    const char* accepted = IsValidNumberFormat(format) ? format : kFallbackFormat;
    if (m_format == accepted)
        return;
    m_format = accepted;
    // Keeps the value format in step by cutting off the first and last character: "%.2f" leaves
    // ".2". "%f" has nothing in between, and "%ld" leaves "l", which cannot start a value format,
    // so both end up cleared.
    const int length = m_format.GetLength();
    if (length < 3)
        m_valueFormat.Clear();
    else
        m_valueFormat.AssignSubString(m_format, 1, length - 2);
    if (m_valueFormat.GetLength() > 0 && !StartsAsValueFormat(m_valueFormat.GetString()))
        m_valueFormat.Clear();
    m_formatChanged.Notify();
}

void CParamValueToText::SetValueSuffix(bool valueSuffix)
{
    if (m_valueSuffix == valueSuffix)
        return;
    m_valueSuffix = valueSuffix;
    m_formatChanged.Notify();
}

void CParamValueToText::SetSignificantDigits(int digits)
{
    if (m_significantDigits == digits)
        return;
    m_significantDigits = digits;
    m_formatChanged.Notify();
}

void CParamValueToText::SetDropTrailingZeros(bool drop)
{
    if (m_dropTrailingZeros == drop)
        return;
    m_dropTrailingZeros = drop;
    m_formatChanged.Notify();
}

void CParamValueToText::SetAddSpaceAfterValue(bool add)
{
    if (m_addSpaceAfterValue == add)
        return;
    m_addSpaceAfterValue = add;
    m_formatChanged.Notify();
}

// The order of steps matters: rounding comes before the prefix is chosen, so 999.96 at three
// digits becomes 1000 and prints as "1.0k" with "%.1f". Trailing zeros go next, while the number
// still ends the buffer, and the optional space and the prefix follow last.
void CParamValueToText::AppendFormattedValue(double value, Core::CCharString& out) const
{
    if (m_significantDigits > 0)
        value = RoundToSignificantDigits(value, m_significantDigits);

    const char* prefix = nullptr;
    // Only positive finite values have a prefix (log10 of zero, negatives or NaN has no meaning).
    if (m_valueSuffix && value > 0 && std::isfinite(value)) {
        // Counts steps of a thousand, truncated toward zero. 150000 has logarithm 5.18, cut to 5
        // and then to k = 1, which prints as 150 with "k"; 0.0005 gives k = -1 and prints as 0.5
        // with "m". Where no case matches, the value is left unscaled.
        const int k = static_cast<int>(std::trunc(std::trunc(std::log10(value)) / 3));
        switch (k) {
        case -3: prefix = "p"; break;
        case -2: prefix = "u"; break;
        case -1: prefix = "m"; break;
        case 1: prefix = "k"; break;
        case 2: prefix = "M"; break;
        case 3: prefix = "G"; break;
        case 4: prefix = "T"; break;
        default: break;
        }
        if (prefix)
            value *= static_cast<double>(std::pow(10.0f, static_cast<float>(-3 * k)));
    }

    char buffer[kTextBufferSize];
    int length = FormatNumber(buffer, sizeof buffer, m_format.GetString(), value);

    if (m_dropTrailingZeros && length > 0 && (std::memchr(buffer, '.', static_cast<std::size_t>(length)) || std::memchr(buffer, ',', static_cast<std::size_t>(length)))) {
        // Zeros of an exponent ("1.0e+10") are digits of the exponent, not trailing decimals.
        const bool exponent = std::strpbrk(buffer, "eEpP") != nullptr;
        if (!exponent) {
            // The limit leaves room for the requested digits and the decimal point. "1.500"
            // becomes "1.5" with no digit count set, but "1.50" with three digits.
            const int keep = m_significantDigits > 0 ? m_significantDigits : 0;
            while (length > 0 && buffer[length - 1] == '0' && length - 1 >= keep + 1)
                --length;
            // "2.00" is down to "2." by now, so the bare decimal point goes too.
            if (length > 0 && (buffer[length - 1] == '.' || buffer[length - 1] == ','))
                --length;
            buffer[length] = 0;
        }
    }

    out.Append(buffer, length);
    if (m_addSpaceAfterValue)
        out.Append(" ");
    if (prefix)
        out.Append(prefix);
}

void CParamValueToText::AppendPlaceholder(const char* placeholder, int length, double value, Core::CCharString& out) const
{
    // length includes both braces. Comparing it first keeps memcmp inside the placeholder, which
    // is not zero-terminated; unknown names such as "{unit}" are copied as they stand.
    if (length == 7 && std::memcmp(placeholder, "{value}", 7) == 0)
        AppendFormattedValue(value, out);
    else
        out.Append(placeholder, length);
}

void CParamValueToText::ValueToText(double value, char** text) const
{
    if (!text)
        return;
    const char* content = m_content.GetString();
    const int size = m_content.GetLength();
    Core::CCharString out;
    // literal marks the first character not yet copied and scan the place where the next search
    // begins. They part only after an unclosed brace, which stays pending as plain text.
    int literal = 0;
    int scan = 0;
    while (scan < size) {
        const char* open = static_cast<const char*>(std::memchr(content + scan, '{', static_cast<std::size_t>(size - scan)));
        if (!open)
            break;
        const int brace = static_cast<int>(open - content);
        out.Append(content + literal, brace - literal);
        literal = brace;
        // A doubled brace writes a single one and hides what follows from replacement: "{{value}"
        // gives "{value}".
        if (brace + 1 < size && content[brace + 1] == '{') {
            out.Append("{");
            literal = scan = brace + 2;
            continue;
        }
        const char* close = static_cast<const char*>(std::memchr(open, '}', static_cast<std::size_t>(size - brace)));
        // Without a closing brace the text is kept: "a{b" comes out unchanged, because literal
        // still points at the brace while the search moves on.
        if (!close) {
            scan = brace + 1;
            continue;
        }
        const int end = static_cast<int>(close - content);
        // The placeholder runs to the first closing brace, even across another opening one, so
        // "{a{value}" is a single unknown name and is copied whole.
        AppendPlaceholder(open, end - brace + 1, value, out);
        literal = scan = end + 1;
    }
    if (literal < size)
        out.Append(content + literal, size - literal);
    *text = NewText(out.GetString(), static_cast<std::size_t>(out.GetLength()));
}

bool CParamValueToText::TextToValue(const char* text, double* value) const
{
    // A local is needed because ParamTextToValue refuses a null destination, while here a null
    // value just asks whether the text can be read.
    double read = 0;
    if (!ParamTextToValue(text, &read, kParamTypeReal))
        return false;
    // Undoes the scaling of AppendFormattedValue. The first character that cannot belong to a
    // plain number is taken as the prefix, so 1.5 read from "1.5 k" becomes 1500. Case matters:
    // "m" divides by a thousand and "M" multiplies by a million.
    if (m_valueSuffix && *text) {
        const char* p = text;
        while (*p && std::strchr("0123456789.,+- ", *p))
            ++p;
        switch (*p) {
        case 'T': read *= 1e12; break;
        case 'G': read *= 1e9; break;
        case 'M': read *= 1e6; break;
        case 'k': read *= 1e3; break;
        case 'm': read *= 1e-3; break;
        case 'u': read *= 1e-6; break;
        case 'p': read *= 1e-9; break;
        default: break;
        }
    }
    if (value)
        *value = read;
    return true;
}

// ---- CEnumToText ----

CEnumToText::CEnumToText(const char* values, int firstValue)
{
    SetValues(values, firstValue);
}

CEnumToText::CEnumToText(const CEnumToText& other)
    : IParamValueToText(),
      m_entries(other.m_entries),
      m_firstValue(other.m_firstValue),
      m_caseSensitive(other.m_caseSensitive)
{
}

// Replaces the whole list. An entry's value is its position plus firstValue, so "Off;On;Auto" with
// firstValue 1 stands for 1, 2 and 3.
void CEnumToText::SetValues(const char* values, int firstValue)
{
    m_firstValue = firstValue;
    m_entries.Resize(0, true);
    const Core::CCharString source(values);
    Core::CStringTokenizer tokens(source, ';');
    for (tokens.First(); !tokens.IsDone(); tokens.Next()) {
        const int count = m_entries.GetCount();
        m_entries.Resize(count + 1);
        m_entries[count] = tokens.GetString();
    }
}

void CEnumToText::ValueToText(double value, char** text) const
{
    if (!text)
        return;
    const double rounded = value >= 0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5);
    // Stays a double until it is known to be in bounds, as casting a huge value to int would be
    // undefined. With firstValue 1, 2.4 rounds to 2 and picks index 1.
    const double index = rounded - m_firstValue;
    // The comparisons fail for NaN, which is out of bounds as well.
    const char* entry = "Out Of Bounds";
    if (index >= 0 && index < m_entries.GetCount())
        entry = m_entries[static_cast<int>(index)].GetString();
    *text = NewText(entry, std::strlen(entry));
}

namespace {

// Folds only the letters a to z, whatever the locale; other bytes must match exactly. The strings
// are equal only if both end at the same place.
bool EqualsIgnoringCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
        if (!x)
            return true;
    }
}

} // namespace

// Names are tried before numbers, and the first of several equal names wins. With the entries
// "10;20" and firstValue 0, the text "20" therefore gives 1. An integer that matches no name is
// accepted without a check against the list.
bool CEnumToText::TextToValue(const char* text, double* value) const
{
    if (!text)
        return false;
    for (int i = 0; i < m_entries.GetCount(); ++i) {
        const char* entry = m_entries[i].GetString();
        const bool equal = m_caseSensitive ? std::strcmp(entry, text) == 0 : EqualsIgnoringCase(entry, text);
        if (equal) {
            if (value)
                *value = static_cast<double>(i) + m_firstValue;
            return true;
        }
    }
    double read = 0;
    if (!ParamTextToValue(text, &read, kParamTypeInteger))
        return false;
    if (value)
        *value = read;
    return true;
}

// ---- CLinearPositionMapper ----

CLinearPositionMapper::CLinearPositionMapper(EParamType type, double min, double max)
    : m_type(type), m_min(min), m_max(max)
{
    UpdateInverseRange();
}

void CLinearPositionMapper::SetMin(double min)
{
    m_min = min;
    UpdateInverseRange();
}

void CLinearPositionMapper::SetMax(double max)
{
    m_max = max;
    UpdateInverseRange();
}

// Must run after each change of m_min or m_max, since ValueToPosition relies on the stored
// inverse. An empty or NaN range uses 1.0, which avoids dividing by zero: a value equal to min
// then maps to position 0.
void CLinearPositionMapper::UpdateInverseRange()
{
    const double range = m_max - m_min;
    m_inverseRange = range == 0 || std::isnan(range) ? 1.0 : 1.0 / range;
}

// Rounds by type before scaling, so an integer 2.6 between 0 and 10 counts as 3 and sits at 0.3.
// Positions are not limited to 0..1; a real 12 in that range gives 1.2.
double CLinearPositionMapper::ValueToPosition(double value) const
{
    return (RoundParamValue(value, m_min, m_max, m_type) - m_min) * m_inverseRange;
}

// Rounds after scaling, so that the result is a value the type can hold: position 0.26 between 0
// and 10 gives 2.6 for a real and 3 for an integer.
double CLinearPositionMapper::PositionToValue(double position) const
{
    return RoundParamValue(m_min + position * (m_max - m_min), m_min, m_max, m_type);
}

} // namespace Objects
} // namespace Corvel::DataModel
