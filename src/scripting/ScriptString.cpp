/*
 * Gives AngelScript code a value type named string that is a std::string underneath, together with
 * global functions that format and parse numbers. RegisterScriptString wires it all up: the type
 * first, then the string factory for literals, then lifetime behaviours, methods and global
 * functions. The engine then calls the small functions here directly, passing the object as the
 * first or last argument according to the registered convention. Errors go to the script through
 * the active context, after which the C++ function still returns normally with a harmless value.
 * Number formatting builds a printf format from a few recognised option letters, and both
 * formatting and parsing avoid the host's locale.
 */
#include "scripting/ScriptString.h"

#include "core/text/StringFunctions.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

namespace {

// Marks the running script as failed but does not unwind the C++ caller, which must still return
// something valid. Outside a script call there is no active context and nothing happens.
void SetScriptException(const char* text)
{
    if (asIScriptContext* context = asGetActiveContext())
        context->SetException(text);
}

// False (with the script exception) when a string of length would be too long.
bool LengthAllowed(std::size_t length)
{
    // A length exactly at the limit is still accepted.
    if (length <= kMaxScriptStringLength)
        return true;
    SetScriptException("Out of memory");
    return false;
}

// Six significant digits are kept, so 0.1 gives "0.1" and 1234567 gives "1.23457e+06". The longest
// results are some thirteen characters, well inside the buffer, and to_chars ignores the locale.
// It writes no terminator, so the end pointer sets the length.
std::string DoubleText(double value)
{
    // As a default-formatted stream writes it ("%g").
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

template <class T>
std::string IntegerText(T value)
{
    // A 64-bit value needs at most 20 characters, sign included.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string BoolText(bool value)
{
    return value ? "true" : "false";
}

// printf with the classic locale into a string sized for the result.
template <class... Args>
std::string PrintClassic(const std::string& format, Args... args)
{
    // Held across both snprintf calls so that the measured and the written text use the same
    // decimal point.
    Core::CClassicLocaleScope classic;
    // The first pass only measures. A negative result is an error, and it yields an empty string
    // just as an empty output does.
    const int length = std::snprintf(nullptr, 0, format.c_str(), args...);
    if (length <= 0)
        return std::string();
    // The extra byte is for the terminator snprintf writes; the resize below removes it again.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format.c_str(), args...);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// Copies only known flags into the format, so script text never reaches printf as a format of its
// own. The letter l becomes printf's minus flag for left alignment: "l+" gives "%-+". Other
// characters are ignored here, and the callers look for their own conversion letters.
std::string FlagsOf(const std::string& options)
{
    std::string format = "%";
    if (options.find('l') != std::string::npos)
        format += '-';
    if (options.find('+') != std::string::npos)
        format += '+';
    if (options.find(' ') != std::string::npos)
        format += ' ';
    if (options.find('0') != std::string::npos)
        format += '0';
    return format;
}

// Builds a format such as "%0*lld": options "0", width 5 and value 42 give "00042". With h or H
// the value is printed in hexadecimal. Only one of asSigned and asUnsigned is read, chosen by
// isSigned.
std::string FormatInteger(const std::string& options, unsigned width, char decimal, long long asSigned,
                          unsigned long long asUnsigned, bool isSigned)
{
    std::string format = FlagsOf(options) + "*ll";
    char conversion = decimal;
    if (options.find('h') != std::string::npos)
        conversion = 'x';
    else if (options.find('H') != std::string::npos)
        conversion = 'X';
    format += conversion;
    // Clamped while still unsigned, because a huge width turned into a negative int would be read
    // by printf as a request for left alignment.
    const int w = static_cast<int>(std::min(width, kMaxFormatWidth));
    if (isSigned && conversion == decimal)
        return PrintClassic(format, w, asSigned);
    // Hexadecimal conversions take an unsigned argument, so a negative value shows its two's
    // complement bits: -1 becomes sixteen f digits.
    return PrintClassic(format, w, isSigned ? static_cast<unsigned long long>(asSigned) : asUnsigned);
}

// Digits of base (10 or 16) from the start of text, with an optional sign; wraps as the
// unsigned type does.
unsigned long long ParseDigits(const std::string& text, unsigned base, unsigned* byteCount, bool& negative)
{
    negative = false;
    std::size_t i = 0;
    // Any other base parses nothing and reports zero bytes used.
    if (base != 10 && base != 16) {
        if (byteCount)
            *byteCount = 0;
        return 0;
    }
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        // The sign is only reported; value stays the magnitude and the callers negate it.
        negative = text[i] == '-';
        ++i;
    }
    unsigned long long value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        // For "-12ab" in base 10 the value goes 1, then 12, and the loop stops at a with three
        // bytes used, sign included. No prefix is recognised: "0x1F" in base 16 stops at x with
        // value 0.
        value = value * base + digit;
    }
    if (byteCount)
        *byteCount = static_cast<unsigned>(i);
    return value;
}

// The script's string constants: one string per constant of the compiled code.
class CStringFactory : public asIStringFactory {
public:
    // Allocates a separate string for every call, even for equal text. It lives until
    // ReleaseStringConstant deletes it, so the two must stay paired.
    const void* GetStringConstant(const char* data, asUINT length) override
    {
        return new (std::nothrow) std::string(data, length);
    }
    int ReleaseStringConstant(const void* text) override
    {
        if (!text)
            return asERROR;
        delete static_cast<const std::string*>(text);
        return asSUCCESS;
    }
    // Either output may be null, which lets a caller ask for the length first and then pass a
    // buffer of that size. No terminator is copied.
    int GetRawStringData(const void* text, char* data, asUINT* length) const override
    {
        if (!text)
            return asERROR;
        const auto* string = static_cast<const std::string*>(text);
        if (length)
            *length = static_cast<asUINT>(string->size());
        if (data)
            std::memcpy(data, string->data(), string->size());
        return asSUCCESS;
    }
};

// The engine keeps this pointer after registration, so the factory needs static lifetime. It holds
// no state and can serve several engines.
CStringFactory g_stringFactory;

// Registered functions ----------------------------------------------------------------------

void Construct(std::string* self)
{
    // The engine supplies raw memory, so the string must be built in place; assigning to it would
    // read an unconstructed object.
    new (self) std::string();
}

void CopyConstruct(const std::string& other, std::string* self)
{
    new (self) std::string(other);
}

void Destruct(std::string* self)
{
    // Runs the destructor only, since the memory belongs to the engine.
    self->~basic_string();
}

std::string& Assign(const std::string& other, std::string& self)
{
    self = other;
    return self;
}

// When the result would be too long, self is left unchanged and the exception is set.
std::string& AddAssign(const std::string& other, std::string& self)
{
    if (LengthAllowed(self.size() + other.size()))
        self += other;
    return self;
}

bool Equals(const std::string& self, const std::string& other)
{
    return self == other;
}

int Compare(const std::string& self, const std::string& other)
{
    // Reduced to -1, 0 or 1, since std::string promises only the sign of the result. The order is
    // by bytes, so "ab" sorts after "a".
    const int c = self.compare(other);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string Add(const std::string& self, const std::string& other)
{
    // A string must be returned even when the exception is set, hence the empty one.
    if (!LengthAllowed(self.size() + other.size()))
        return std::string();
    return self + other;
}

asUINT Length(const std::string& self)
{
    return static_cast<asUINT>(self.size());
}

void Resize(asUINT length, std::string& self)
{
    // Growing fills the new part with zero bytes, and shrinking cuts the end off.
    if (LengthAllowed(length))
        self.resize(length);
}

bool IsEmpty(const std::string& self)
{
    return self.empty();
}

// Serves both the const and the mutable index operator. The pointer goes straight into the
// string's buffer, so a later change of length can leave it dangling.
char* CharAt(asUINT index, std::string& self)
{
    // An index equal to the length is refused too, although std::string would give its terminator
    // there. The null return goes with a pending exception.
    if (index >= self.size()) {
        SetScriptException("Out of range");
        return nullptr;
    }
    return &self[index];
}

// The value conversions: assign, append, value after and value before the string.
template <class T, std::string (*Text)(T)>
std::string& AssignValue(T value, std::string& self)
{
    // Text is a template argument, so every conversion becomes a distinct plain function whose
    // address can be registered.
    self = Text(value);
    return self;
}

template <class T, std::string (*Text)(T)>
std::string& AddAssignValue(T value, std::string& self)
{
    // Converted first because the length check needs the size of the text.
    const std::string text = Text(value);
    if (LengthAllowed(self.size() + text.size()))
        self += text;
    return self;
}

template <class T, std::string (*Text)(T)>
std::string AddValue(const std::string& self, T value)
{
    const std::string text = Text(value);
    if (!LengthAllowed(self.size() + text.size()))
        return std::string();
    return self + text;
}

// Handles the value on the left of the operator: 5 + "a" gives "5a".
template <class T, std::string (*Text)(T)>
std::string AddValueReversed(T value, const std::string& self)
{
    const std::string text = Text(value);
    if (!LengthAllowed(self.size() + text.size()))
        return std::string();
    return text + self;
}

// Gives the templates a function that takes exactly a float. Widening adds no visible noise, as
// 0.1f still prints as "0.1" with six digits.
std::string FloatText(float value)
{
    return DoubleText(static_cast<double>(value));
}

std::string Int64Text(asINT64 value)
{
    return IntegerText(value);
}

std::string UInt64Text(asQWORD value)
{
    return IntegerText(value);
}

std::string SubString(asUINT start, int count, const std::string& self)
{
    // A start past the end gives an empty string without a script exception, and keeps substr from
    // throwing std::out_of_range.
    if (start >= self.size() || count == 0)
        return std::string();
    // A negative count means up to the end, and a count that is too large is cut there: substr(1,
    // 3) of "hello" is "ell".
    return self.substr(start, count < 0 ? std::string::npos : static_cast<std::size_t>(count));
}

int FindFirst(const std::string& sub, asUINT start, const std::string& self)
{
    // A failed search returns npos, which the cast turns into -1 for the script. The other
    // searches rely on the same conversion.
    return static_cast<int>(self.find(sub, start));
}

int FindFirstOf(const std::string& sub, asUINT start, const std::string& self)
{
    return static_cast<int>(self.find_first_of(sub, start));
}

int FindFirstNotOf(const std::string& sub, asUINT start, const std::string& self)
{
    return static_cast<int>(self.find_first_not_of(sub, start));
}

int FindLast(const std::string& sub, int start, const std::string& self)
{
    // The default start of -1 becomes the largest size_t, so the search begins at the end.
    // Otherwise the match must begin at or before start: looking for "ab" in "abab" from 1 finds
    // 0, from 2 finds 2.
    return static_cast<int>(self.rfind(sub, static_cast<std::size_t>(start)));
}

int FindLastOf(const std::string& sub, int start, const std::string& self)
{
    return static_cast<int>(self.find_last_of(sub, static_cast<std::size_t>(start)));
}

int FindLastNotOf(const std::string& sub, int start, const std::string& self)
{
    return static_cast<int>(self.find_last_not_of(sub, static_cast<std::size_t>(start)));
}

void Insert(asUINT position, const std::string& other, std::string& self)
{
    // A position equal to the length is allowed and appends. Beyond it, the script gets its own
    // exception instead of a std::out_of_range from insert.
    if (position > self.size()) {
        SetScriptException("Out of range");
        return;
    }
    if (LengthAllowed(self.size() + other.size()))
        self.insert(position, other);
}

void Erase(asUINT position, int count, std::string& self)
{
    if (position > self.size()) {
        SetScriptException("Out of range");
        return;
    }
    // A negative count removes everything from position on; erase(1, 2) turns "hello" into "hlo".
    self.erase(position, count < 0 ? std::string::npos : static_cast<std::size_t>(count));
}

asINT64 ParseInt(const std::string& text, asUINT base, asUINT* byteCount)
{
    bool negative = false;
    const unsigned long long value = ParseDigits(text, base, byteCount, negative);
    // Negated as unsigned, where wrapping is defined, so even the lowest 64-bit integer parses
    // without signed overflow.
    return static_cast<asINT64>(negative ? 0ull - value : value);
}

asQWORD ParseUInt(const std::string& text, asUINT base, asUINT* byteCount)
{
    bool negative = false;
    const unsigned long long value = ParseDigits(text, base, byteCount, negative);
    // A minus sign wraps around: "-1" gives 18446744073709551615.
    return negative ? 0ull - value : value;
}

// Reads the longest valid number at the start: "1.5abc" gives 1.5 with three bytes used. Leading
// white space is skipped but counted, and text without a number gives 0 with zero bytes used.
double ParseFloat(const std::string& text, asUINT* byteCount)
{
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, Core::GetClassicLocale());
    if (byteCount)
        *byteCount = static_cast<asUINT>(end - text.c_str());
    return value;
}

std::string FormatIntRegistered(asINT64 value, const std::string& options, asUINT width)
{
    return FormatScriptInt(value, options, width);
}

std::string FormatUIntRegistered(asQWORD value, const std::string& options, asUINT width)
{
    return FormatScriptUInt(value, options, width);
}

std::string FormatFloatRegistered(double value, const std::string& options, asUINT width, asUINT precision)
{
    return FormatScriptFloat(value, options, width, precision);
}

} // namespace

std::string FormatScriptInt(long long value, const std::string& options, unsigned width)
{
    // The zero fills the unsigned slot, which is not read when isSigned is true.
    return FormatInteger(options, width, 'd', value, 0, true);
}

std::string FormatScriptUInt(unsigned long long value, const std::string& options, unsigned width)
{
    return FormatInteger(options, width, 'u', 0, value, false);
}

// Builds "%*.*f" or its exponent form, whose stars take width and then precision before the value.
// With width 8 and precision 2, 3.14159 becomes "3.14" after four spaces. The script's default
// precision of 0 leaves no decimals, giving "3".
std::string FormatScriptFloat(double value, const std::string& options, unsigned width, unsigned precision)
{
    std::string format = FlagsOf(options) + "*.*";
    if (options.find('e') != std::string::npos)
        format += 'e';
    else if (options.find('E') != std::string::npos)
        format += 'E';
    else
        format += 'f';
    return PrintClassic(format, static_cast<int>(std::min(width, kMaxFormatWidth)),
                        static_cast<int>(std::min(precision, kMaxFormatPrecision)), value);
}

bool RegisterScriptString(asIScriptEngine* engine)
{
    if (!engine)
        return false;
    // A failed registration does not stop the rest; failures are counted and any one makes the
    // result false.
    int failures = 0;
    auto check = [&failures](int r) {
        if (r < 0)
            ++failures;
    };
    const char* t = "string";
    // Must come first, as the declarations below name this type. The traits tell the engine how
    // native code passes and returns a std::string by value.
    check(engine->RegisterObjectType(t, sizeof(std::string), asOBJ_VALUE | asGetTypeTraits<std::string>()));
    check(engine->RegisterStringFactory(t, &g_stringFactory));
    check(engine->RegisterObjectBehaviour(t, asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(Construct),
                                          asCALL_CDECL_OBJLAST));
    check(engine->RegisterObjectBehaviour(t, asBEHAVE_CONSTRUCT, "void f(const string &in)", asFUNCTION(CopyConstruct),
                                          asCALL_CDECL_OBJLAST));
    check(engine->RegisterObjectBehaviour(t, asBEHAVE_DESTRUCT, "void f()", asFUNCTION(Destruct), asCALL_CDECL_OBJLAST));

    struct Method {
        const char* declaration;
        asSFuncPtr function;
        asDWORD convention;
    };
    // The convention must match where self stands in the C++ parameter list. For functions taking
    // two strings a mismatch would still compile and silently swap the operands, reversing opCmp
    // or opAdd.
    const asDWORD last = asCALL_CDECL_OBJLAST;
    const asDWORD first = asCALL_CDECL_OBJFIRST;
    const Method methods[] = {
        {"string &opAssign(const string &in)", asFUNCTION(Assign), last},
        {"string &opAddAssign(const string &in)", asFUNCTION(AddAssign), last},
        {"bool opEquals(const string &in) const", asFUNCTION(Equals), first},
        {"int opCmp(const string &in) const", asFUNCTION(Compare), first},
        {"string opAdd(const string &in) const", asFUNCTION(Add), first},
        {"uint length() const", asFUNCTION(Length), last},
        {"void resize(uint)", asFUNCTION(Resize), last},
        {"bool isEmpty() const", asFUNCTION(IsEmpty), last},
        {"uint8 &opIndex(uint)", asFUNCTION(CharAt), last},
        {"const uint8 &opIndex(uint) const", asFUNCTION(CharAt), last},
        {"string &opAssign(double)", asFUNCTION((AssignValue<double, DoubleText>)), last},
        {"string &opAddAssign(double)", asFUNCTION((AddAssignValue<double, DoubleText>)), last},
        {"string opAdd(double) const", asFUNCTION((AddValue<double, DoubleText>)), first},
        {"string opAdd_r(double) const", asFUNCTION((AddValueReversed<double, DoubleText>)), last},
        {"string &opAssign(float)", asFUNCTION((AssignValue<float, FloatText>)), last},
        {"string &opAddAssign(float)", asFUNCTION((AddAssignValue<float, FloatText>)), last},
        {"string opAdd(float) const", asFUNCTION((AddValue<float, FloatText>)), first},
        {"string opAdd_r(float) const", asFUNCTION((AddValueReversed<float, FloatText>)), last},
        {"string &opAssign(int64)", asFUNCTION((AssignValue<asINT64, Int64Text>)), last},
        {"string &opAddAssign(int64)", asFUNCTION((AddAssignValue<asINT64, Int64Text>)), last},
        {"string opAdd(int64) const", asFUNCTION((AddValue<asINT64, Int64Text>)), first},
        {"string opAdd_r(int64) const", asFUNCTION((AddValueReversed<asINT64, Int64Text>)), last},
        {"string &opAssign(uint64)", asFUNCTION((AssignValue<asQWORD, UInt64Text>)), last},
        {"string &opAddAssign(uint64)", asFUNCTION((AddAssignValue<asQWORD, UInt64Text>)), last},
        {"string opAdd(uint64) const", asFUNCTION((AddValue<asQWORD, UInt64Text>)), first},
        {"string opAdd_r(uint64) const", asFUNCTION((AddValueReversed<asQWORD, UInt64Text>)), last},
        {"string &opAssign(bool)", asFUNCTION((AssignValue<bool, BoolText>)), last},
        {"string &opAddAssign(bool)", asFUNCTION((AddAssignValue<bool, BoolText>)), last},
        {"string opAdd(bool) const", asFUNCTION((AddValue<bool, BoolText>)), first},
        {"string opAdd_r(bool) const", asFUNCTION((AddValueReversed<bool, BoolText>)), last},
        {"string substr(uint start = 0, int count = -1) const", asFUNCTION(SubString), last},
        {"int findFirst(const string &in, uint start = 0) const", asFUNCTION(FindFirst), last},
        {"int findFirstOf(const string &in, uint start = 0) const", asFUNCTION(FindFirstOf), last},
        {"int findFirstNotOf(const string &in, uint start = 0) const", asFUNCTION(FindFirstNotOf), last},
        {"int findLast(const string &in, int start = -1) const", asFUNCTION(FindLast), last},
        {"int findLastOf(const string &in, int start = -1) const", asFUNCTION(FindLastOf), last},
        {"int findLastNotOf(const string &in, int start = -1) const", asFUNCTION(FindLastNotOf), last},
        {"void insert(uint pos, const string &in other)", asFUNCTION(Insert), last},
        {"void erase(uint pos, int count = -1)", asFUNCTION(Erase), last},
    };
    for (const Method& method : methods)
        check(engine->RegisterObjectMethod(t, method.declaration, method.function, method.convention));

    check(engine->RegisterGlobalFunction("string formatInt(int64 val, const string &in options = \"\", uint width = 0)",
                                         asFUNCTION(FormatIntRegistered), asCALL_CDECL));
    check(engine->RegisterGlobalFunction("string formatUInt(uint64 val, const string &in options = \"\", uint width = 0)",
                                         asFUNCTION(FormatUIntRegistered), asCALL_CDECL));
    check(engine->RegisterGlobalFunction(
        "string formatFloat(double val, const string &in options = \"\", uint width = 0, uint precision = 0)",
        asFUNCTION(FormatFloatRegistered), asCALL_CDECL));
    check(engine->RegisterGlobalFunction("int64 parseInt(const string &in, uint base = 10, uint &out byteCount = 0)",
                                         asFUNCTION(ParseInt), asCALL_CDECL));
    check(engine->RegisterGlobalFunction("uint64 parseUInt(const string &in, uint base = 10, uint &out byteCount = 0)",
                                         asFUNCTION(ParseUInt), asCALL_CDECL));
    check(engine->RegisterGlobalFunction("double parseFloat(const string &in, uint &out byteCount = 0)",
                                         asFUNCTION(ParseFloat), asCALL_CDECL));
    return failures == 0;
}

} // namespace Corvel::AngelScriptEngine
