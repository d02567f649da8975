/*
 * Gives scripts a string type backed by CScriptString, together with global functions that format
 * and parse numbers. RegisterScriptString hands the engine the type first, then the constant
 * factory, the behaviours, a table of methods and the global functions; from then on the engine
 * calls the small wrappers in the unnamed namespace directly. Operations that join strings or
 * resize one ask ScriptStringLengthAllowed before they allocate, and report the size of their work
 * to NativeWorkWithinLimit afterwards. Numbers become text in two ways: assignment and
 * concatenation use std::to_chars, while the format functions build a printf format in CFormat and
 * run it through PrintClassic.
 */
#include "scripting/types/ScriptString.h"

#include "scripting/compile/ScriptCompileCeiling.h"
#include "scripting/limits/ScriptNativeWork.h"
#include "scripting/types/ScriptRegistrationTables.h"

#include "core/text/StringFunctions.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

// Callers ask this before they build a result, so an oversized string is never allocated. The
// limit itself is allowed: 67108864 bytes pass, 67108865 do not. The script exception does not end
// the calling C++ function, which must still take its own way out on false.
bool ScriptStringLengthAllowed(std::size_t length)
{
    if (length <= kMaxScriptStringLength)
        return true;
    RaiseScriptException("Out of memory");
    return false;
}

namespace {

CScriptString DoubleText(double value)
{
    // As a default-formatted stream writes it ("%g").
    char buffer[64];
    // Six significant digits, so 0.1 gives "0.1" and 1234567.0 gives "1.23457e+06". The longest
    // such text is far below 64 characters, so the result's error code needs no look. to_chars
    // writes no terminator; result.ptr marks the end.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return CScriptString(buffer, result.ptr);
}

template <class T>
CScriptString IntegerText(T value)
{
    // The longest 64-bit values, -9223372036854775808 and 18446744073709551615, take 20
    // characters, so to_chars cannot run out of room.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return CScriptString(buffer, result.ptr);
}

CScriptString BoolText(bool value)
{
    return value ? "true" : "false";
}

// printf with the classic locale into a string sized for the result.
template <class... Args>
CScriptString PrintClassic(const char* format, Args... args)
{
    // Has to live across both snprintf calls: the measured length holds for the second call only
    // if both use the same decimal point.
    Core::CClassicLocaleScope classic;
    // The first pass writes nothing and only returns the length, without the terminator. A
    // negative result is a formatting error; it and an empty text both give an empty string.
    const int length = std::snprintf(nullptr, 0, format, args...);
    if (length <= 0)
        return CScriptString();
    // One character more than the text, because snprintf always writes a terminator within the
    // size it is given; without it the last character would be cut off. The resize below takes the
    // extra one away again.
    CScriptString text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// A printf format of the options' flags and the given tail ("*ll" and a conversion, "*.*f"), built
// on the stack.
class CFormat {
public:
    // Flags go in by the fixed order of the list and at most once each, however the options are
    // ordered or repeated; characters that are no flag are ignored here. For options "0l" and tail
    // "*ll" the text becomes "%-0*ll", to which the caller still adds the conversion.
    CFormat(const CScriptString& options, const char* tail)
    {
        Append('%');
        for (const char flag : {'l', '+', ' ', '0'}) {
            // The script's letter for left-justify is 'l', printf's is '-'; the other three flags
            // are the same in both.
            if (options.find(flag) != CScriptString::npos)
                Append(flag == 'l' ? '-' : flag);
        }
        while (*tail)
            Append(*tail++);
    }
    void Append(char c)
    {
        // Keeps one byte for the terminator, so at most 15 characters are stored and further ones
        // are dropped. The longest format built here has nine: '%', four flags, a tail of three
        // and the conversion.
        if (m_length + 1 < sizeof m_text)
            m_text[m_length++] = c;
        m_text[m_length] = '\0';
    }
    // Points into this object, so the CFormat must outlive the printf call that reads it.
    const char* Text() const { return m_text; }

private:
    // Terminated after each Append, so Text() can be read at any stage.
    char m_text[16] = {};
    std::size_t m_length = 0;
};

// Shared by the signed and unsigned functions; isSigned says which of the two values counts, and
// the other is passed as 0. With value 42, options "0" and width 5 the format is "%0*lld" and the
// result "00042". When both 'h' and 'H' are given, 'h' wins.
CScriptString FormatInteger(const CScriptString& options, unsigned width, char decimal, long long asSigned,
                            unsigned long long asUnsigned, bool isSigned)
{
    CFormat format(options, "*ll");
    char conversion = decimal;
    if (options.find('h') != CScriptString::npos)
        conversion = 'x';
    else if (options.find('H') != CScriptString::npos)
        conversion = 'X';
    format.Append(conversion);
    // Limited before the cast: a width beyond the range of int would turn negative, and printf
    // reads a negative '*' width as left-justify.
    const int w = static_cast<int>(std::min(width, kMaxFormatWidth));
    // The argument's type must match the conversion, since printf cannot check it: long long for
    // 'd', unsigned long long for the others.
    if (isSigned && conversion == decimal)
        return PrintClassic(format.Text(), w, asSigned);
    // A signed value in hexadecimal shows its two's complement bits, so -1 prints as
    // ffffffffffffffff.
    return PrintClassic(format.Text(), w, isSigned ? static_cast<unsigned long long>(asSigned) : asUnsigned);
}

// Digits of base (10 or 16) from the start of text, with an optional sign; wraps as the
// unsigned type does.
unsigned long long ParseDigits(const CScriptString& text, unsigned base, unsigned* byteCount, bool& negative)
{
    negative = false;
    std::size_t i = 0;
    // Any other base reads nothing: the value and the count are both 0.
    if (base != 10 && base != 16) {
        if (byteCount)
            *byteCount = 0;
        return 0;
    }
    // The sign is only noted; the callers apply it. It counts as a byte read, so "-5" gives value
    // 5, negative true and byteCount 2.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    unsigned long long value = 0;
    // Stops at the first character that is no digit of the base, without an error: "12a" in base
    // 10 gives 12 with byteCount 2, and "ff" in base 16 gives 15 * 16 + 15 = 255. Neither leading
    // spaces nor a "0x" prefix is skipped, so "0x1F" in base 16 gives 0 with byteCount 1.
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
        value = value * base + digit;
    }
    if (byteCount)
        *byteCount = static_cast<unsigned>(i);
    NativeWorkWithinLimit(i);
    return value;
}

// The script's string constants: one string per constant of the compiled code.
class CStringFactory : public asIStringFactory {
public:
    // Script memory too: code built or let go on a real-time thread takes nothing from the system.
    const void* GetStringConstant(const char* data, asUINT length) override
    {
        CCompileCallbackScope ours;
        // A constant the engine did not get is a null its code copies from: its text, bounded by
        // the script's, is not refused.
        CEssentialScriptMemoryScope essential;
        // Only the string object itself; a longer text takes its own buffer in the constructor
        // below, so the essential scope has to cover both.
        void* memory = AllocateScriptMemory(sizeof(CScriptString), alignof(CScriptString),
                                            EScriptSystemHeap::kOperatorNew, EScriptPoolUse::kEssential);
        if (!memory)
            return nullptr;
        try {
            return new (memory) CScriptString(data, length);
        } catch (const std::bad_alloc&) {
            // The constructor failed, so there is no string to destroy, only its raw memory to
            // give back, with the same heap kind it was taken with.
            FreeScriptMemory(memory, EScriptSystemHeap::kOperatorNew);
            return nullptr;
        }
    }
    int ReleaseStringConstant(const void* text) override
    {
        CCompileCallbackScope ours;
        if (!text)
            return asERROR;
        // Each constant has a string of its own and no reference count, so one release ends it.
        // The destructor goes first, because it gives back the text's buffer through the object
        // that is then freed.
        auto* constant = const_cast<CScriptString*>(static_cast<const CScriptString*>(text));
        constant->~CScriptString();
        FreeScriptMemory(constant, EScriptSystemHeap::kOperatorNew);
        return asSUCCESS;
    }
    // Either output may be null, so a caller can ask for the length, size its buffer and then ask
    // for the bytes. The copy has no terminator and relies on data having room for the whole
    // string.
    int GetRawStringData(const void* text, char* data, asUINT* length) const override
    {
        CCompileCallbackScope ours;
        if (!text)
            return asERROR;
        const auto* string = static_cast<const CScriptString*>(text);
        if (length)
            *length = static_cast<asUINT>(string->size());
        if (data)
            std::memcpy(data, string->data(), string->size());
        return asSUCCESS;
    }
};

// The engine is given this object's address and keeps using it, so it must outlive every engine it
// is registered with. It has no fields, so several engines can share it.
CStringFactory g_stringFactory;

// Registered functions ----------------------------------------------------------------------

// The engine calls the constructor of an object it made even when it had no memory for it (self
// null, in an array's elements say); the object is then null, and the array checks its elements.
void Construct(CScriptString* self)
{
    if (self)
        new (self) CScriptString();
}

// Copies and comparisons are bounded by the length of a string; a large one is followed by a look
// at the clock, as an allocation of its size would be.
void CopyConstruct(const CScriptString& other, CScriptString* self)
{
    if (!self)
        return;
    new (self) CScriptString(other);
    NativeWorkWithinLimit(other.size());
}

// Ends the string but frees nothing more, since the object's storage belongs to the engine. The
// null check matches Construct, which leaves such an object unbuilt.
void Destruct(CScriptString* self)
{
    if (self)
        self->~CScriptString();
}

CScriptString& Assign(const CScriptString& other, CScriptString& self)
{
    self = other;
    NativeWorkWithinLimit(other.size());
    return self;
}

// A refused append leaves self as it was, with the exception raised.
CScriptString& AddAssign(const CScriptString& other, CScriptString& self)
{
    if (ScriptStringLengthAllowed(self.size() + other.size()))
        self += other;
    NativeWorkWithinLimit(other.size());
    return self;
}

bool Equals(const CScriptString& self, const CScriptString& other)
{
    const bool equal = self == other;
    NativeWorkWithinLimit(std::min(self.size(), other.size()));
    return equal;
}

// Orders by unsigned byte values, then by length: "Z" comes before "a", and "ab" before "abc". The
// result is brought to -1, 0 or 1, as the size of compare's answer is not specified.
int Compare(const CScriptString& self, const CScriptString& other)
{
    const int c = self.compare(other);
    NativeWorkWithinLimit(std::min(self.size(), other.size()));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// A refused sum returns an empty string, because the engine expects an object to be returned even
// when an exception is raised.
CScriptString Add(const CScriptString& self, const CScriptString& other)
{
    if (!ScriptStringLengthAllowed(self.size() + other.size()))
        return CScriptString();
    CScriptString sum = self + other;
    NativeWorkWithinLimit(sum.size());
    return sum;
}

asUINT Length(const CScriptString& self)
{
    return static_cast<asUINT>(self.size());
}

// Bytes added by growing are zero, and shrinking cuts the end off. A refused length leaves the
// string unchanged.
void Resize(asUINT length, CScriptString& self)
{
    if (ScriptStringLengthAllowed(length))
        self.resize(length);
    NativeWorkWithinLimit(length);
}

bool IsEmpty(const CScriptString& self)
{
    return self.empty();
}

// The pointer serves as the script's reference to the byte. An index equal to the length is
// refused too, so the terminator is out of reach and an empty string has no valid index. The
// pointer holds only until the string's buffer changes.
char* CharAt(asUINT index, CScriptString& self)
{
    if (index >= self.size()) {
        RaiseScriptException("Out of range");
        return nullptr;
    }
    return &self[index];
}

// The value conversions: assign, append, value after and value before the string.
template <class T, CScriptString (*Text)(T)>
CScriptString& AssignValue(T value, CScriptString& self)
{
    // Needs no length check: each Text function used here gives a few dozen characters at most.
    self = Text(value);
    return self;
}

// Text is a template argument rather than a parameter, so each instantiation is a plain function
// with its own address and the signature the engine calls. A result that would be too long leaves
// self unchanged.
template <class T, CScriptString (*Text)(T)>
CScriptString& AddAssignValue(T value, CScriptString& self)
{
    const CScriptString text = Text(value);
    if (ScriptStringLengthAllowed(self.size() + text.size()))
        self += text;
    return self;
}

// The string comes first: "a" + 5 gives "a5".
template <class T, CScriptString (*Text)(T)>
CScriptString AddValue(const CScriptString& self, T value)
{
    const CScriptString text = Text(value);
    if (!ScriptStringLengthAllowed(self.size() + text.size()))
        return CScriptString();
    CScriptString sum = self + text;
    NativeWorkWithinLimit(sum.size());
    return sum;
}

// Serves opAdd_r, where the value stands left of the string: 5 + "a" gives "5a". The text
// therefore goes in front.
template <class T, CScriptString (*Text)(T)>
CScriptString AddValueReversed(T value, const CScriptString& self)
{
    const CScriptString text = Text(value);
    if (!ScriptStringLengthAllowed(self.size() + text.size()))
        return CScriptString();
    CScriptString sum = text + self;
    NativeWorkWithinLimit(sum.size());
    return sum;
}

// Widening is exact, and the six digits of DoubleText hide what float could not hold: 0.1f widens
// to about 0.10000000149 and still prints "0.1".
CScriptString FloatText(float value)
{
    return DoubleText(static_cast<double>(value));
}

CScriptString Int64Text(asINT64 value)
{
    return IntegerText(value);
}

CScriptString UInt64Text(asQWORD value)
{
    return IntegerText(value);
}

// A start at or past the end gives an empty string and no exception; the check also keeps substr
// from throwing std::out_of_range. A negative count means up to the end, and a count that is too
// large is cut there: on "hello", start 1 and count 3 give "ell", start 3 and count -1 give "lo".
CScriptString SubString(asUINT start, int count, const CScriptString& self)
{
    if (start >= self.size() || count == 0)
        return CScriptString();
    CScriptString part = self.substr(start, count < 0 ? CScriptString::npos : static_cast<std::size_t>(count));
    NativeWorkWithinLimit(part.size());
    return part;
}

// The searches answer a position as int: npos becomes -1.
int FindFirst(const CScriptString& sub, asUINT start, const CScriptString& self)
{
    CNativeWork work;
    return static_cast<int>(FindText(self, sub, start, work));
}

// Differs from FindFirstNotOf only in the flag passed to FindByteOf; the two backward searches
// further down are paired in the same way.
int FindFirstOf(const CScriptString& sub, asUINT start, const CScriptString& self)
{
    CNativeWork work;
    return static_cast<int>(FindByteOf(self, sub, start, true, work));
}

int FindFirstNotOf(const CScriptString& sub, asUINT start, const CScriptString& self)
{
    CNativeWork work;
    return static_cast<int>(FindByteOf(self, sub, start, false, work));
}

// start is signed so that the script's default of -1 converts to npos, the largest size_t. Other
// negative starts also become positions far beyond the end of any string.
int FindLast(const CScriptString& sub, int start, const CScriptString& self)
{
    CNativeWork work;
    return static_cast<int>(FindTextBackward(self, sub, static_cast<std::size_t>(start), work));
}

int FindLastOf(const CScriptString& sub, int start, const CScriptString& self)
{
    CNativeWork work;
    return static_cast<int>(FindByteOfBackward(self, sub, static_cast<std::size_t>(start), true, work));
}

int FindLastNotOf(const CScriptString& sub, int start, const CScriptString& self)
{
    CNativeWork work;
    return static_cast<int>(FindByteOfBackward(self, sub, static_cast<std::size_t>(start), false, work));
}

// A position equal to the length is valid and appends. Larger ones are refused first, because
// std::string's insert would throw a C++ exception for them. If the result would be too long, self
// stays unchanged.
void Insert(asUINT position, const CScriptString& other, CScriptString& self)
{
    if (position > self.size()) {
        RaiseScriptException("Out of range");
        return;
    }
    if (ScriptStringLengthAllowed(self.size() + other.size()))
        self.insert(position, other);
    NativeWorkWithinLimit(self.size());
}

// Unlike SubString, a position past the end raises an exception; one equal to the length is valid
// and removes nothing. A negative count erases up to the end. On "hello", position 1 and count 2
// leave "hlo".
void Erase(asUINT position, int count, CScriptString& self)
{
    if (position > self.size()) {
        RaiseScriptException("Out of range");
        return;
    }
    self.erase(position, count < 0 ? CScriptString::npos : static_cast<std::size_t>(count));
    // What follows position now is the tail that was moved down. The subtraction cannot wrap,
    // since erase removes nothing before position.
    NativeWorkWithinLimit(self.size() - position);
}

asINT64 ParseInt(const CScriptString& text, asUINT base, asUINT* byteCount)
{
    bool negative = false;
    const unsigned long long value = ParseDigits(text, base, byteCount, negative);
    // Negated as unsigned, where wrapping is defined: the magnitude of the smallest int64, 2^63,
    // does not fit the signed type, but 0 - 2^63 wraps to the bits that stand for it.
    return static_cast<asINT64>(negative ? 0ull - value : value);
}

// Accepts a minus sign as well and wraps: "-1" gives 18446744073709551615.
asQWORD ParseUInt(const CScriptString& text, asUINT base, asUINT* byteCount)
{
    bool negative = false;
    const unsigned long long value = ParseDigits(text, base, byteCount, negative);
    return negative ? 0ull - value : value;
}

// Follows strtod, so leading spaces are skipped and counted: " 2.5x" gives 2.5 with byteCount 4.
// Text that holds no number gives 0 with byteCount 0, which tells it from a real "0". The classic
// locale keeps '.' as the decimal point.
double ParseFloat(const CScriptString& text, asUINT* byteCount)
{
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, Core::GetClassicLocale());
    if (byteCount)
        *byteCount = static_cast<asUINT>(end - text.c_str());
    return value;
}

CScriptString FormatIntRegistered(asINT64 value, const CScriptString& options, asUINT width)
{
    return FormatScriptInt(value, options, width);
}

CScriptString FormatUIntRegistered(asQWORD value, const CScriptString& options, asUINT width)
{
    return FormatScriptUInt(value, options, width);
}

CScriptString FormatFloatRegistered(double value, const CScriptString& options, asUINT width, asUINT precision)
{
    return FormatScriptFloat(value, options, width, precision);
}

} // namespace

CScriptString FormatScriptInt(long long value, const CScriptString& options, unsigned width)
{
    return FormatInteger(options, width, 'd', value, 0, true);
}

CScriptString FormatScriptUInt(unsigned long long value, const CScriptString& options, unsigned width)
{
    return FormatInteger(options, width, 'u', 0, value, false);
}

// With value 3.14159, no options, width 8 and precision 2 the format is "%*.*f" and the result is
// "3.14" behind four spaces. 'e' wins over 'E', and without either the notation is fixed.
CScriptString FormatScriptFloat(double value, const CScriptString& options, unsigned width, unsigned precision)
{
    CFormat format(options, "*.*");
    if (options.find('e') != CScriptString::npos)
        format.Append('e');
    else if (options.find('E') != CScriptString::npos)
        format.Append('E');
    else
        format.Append('f');
    // Both are limited before the cast to int, as a negative precision would count as none given
    // and a negative width as left-justify.
    return PrintClassic(format.Text(), static_cast<int>(std::min(width, kMaxFormatWidth)),
                        static_cast<int>(std::min(precision, kMaxFormatPrecision)), value);
}

// A refused registration does not stop the others: failures are counted and the answer is given at
// the end, so after false the engine may hold part of the type. A null engine gives false at once.
bool RegisterScriptString(asIScriptEngine* engine)
{
    if (!engine)
        return false;
    int failures = 0;
    auto check = [&failures](int r) {
        if (r < 0)
            ++failures;
    };
    const char* t = "string";
    // Has to come first, since every later declaration names this type. The traits are derived
    // from CScriptString itself, so that the engine passes and returns it by value as the C++
    // compiler does.
    check(engine->RegisterObjectType(t, sizeof(CScriptString), asOBJ_VALUE | asGetTypeTraits<CScriptString>()));
    check(engine->RegisterStringFactory(t, &g_stringFactory));
    check(engine->RegisterObjectBehaviour(t, asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(Construct),
                                          asCALL_CDECL_OBJLAST));
    check(engine->RegisterObjectBehaviour(t, asBEHAVE_CONSTRUCT, "void f(const string &in)", asFUNCTION(CopyConstruct),
                                          asCALL_CDECL_OBJLAST));
    check(engine->RegisterObjectBehaviour(t, asBEHAVE_DESTRUCT, "void f()", asFUNCTION(Destruct), asCALL_CDECL_OBJLAST));

    // Says whether a wrapper takes the object after or before the script's arguments. Each table
    // entry must match its wrapper's parameter order: with the wrong one, opAdd on two strings
    // would give "ba" for "a" + "b", and registration would not notice.
    const asDWORD last = asCALL_CDECL_OBJLAST;
    const asDWORD first = asCALL_CDECL_OBJFIRST;
    // The templated entries have a second pair of parentheses because the comma between the
    // template arguments would otherwise split the macro's argument.
    const SScriptMethod methods[] = {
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
    for (const SScriptMethod& method : methods)
        check(engine->RegisterObjectMethod(t, method.declaration, method.function, method.callConv));

    check(engine->RegisterGlobalFunction("string formatInt(int64 val, const string &in options = \"\", uint width = 0)",
                                         asFUNCTION(FormatIntRegistered), asCALL_CDECL));
    check(engine->RegisterGlobalFunction("string formatUInt(uint64 val, const string &in options = \"\", uint width = 0)",
                                         asFUNCTION(FormatUIntRegistered), asCALL_CDECL));
    // With the default precision of 0 no decimals are printed, so formatFloat(2.7) gives "3".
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
