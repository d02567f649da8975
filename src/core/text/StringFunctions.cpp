/*
 * Searches, compares, copies, matches and parses C strings without depending on the process
 * locale. The one object kept between calls is the "C" locale of GetClassicLocale, which the
 * number parsers hand to strtol_l and strtod_l and which CClassicLocaleScope makes current on a
 * thread. Positions and lengths are byte counts, so a UTF-8 letter may take up several.
 */
#include "core/text/StringFunctions.h"

#include "core/text/CharString.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Corvel::Core {

namespace {

// Matters where long is wider than int: 3000000000 then parses as INT_MAX instead of losing its
// high bits.
int ClampToInt(long value)
{
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace

locale_t GetClassicLocale()
{
    // Created once and kept for the life of the process.
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return classic;
}

CClassicLocaleScope::CClassicLocaleScope()
    : m_previous(uselocale(GetClassicLocale()))
{
}

CClassicLocaleScope::~CClassicLocaleScope()
{
    // uselocale returns null on failure, and then there is nothing to restore. It acts on the
    // calling thread alone, so a scope must end on the thread that began it, nested scopes in
    // reverse order.
    if (m_previous)
        uselocale(m_previous);
}

int GetStringLength(const char* text)
{
    return text ? static_cast<int>(std::strlen(text)) : 0;
}

bool IsStringEmpty(const char* text)
{
    return !text || !*text;
}

bool AreStringsEqual(const char* a, const char* b)
{
    if (!a || !b)
        return a == b;
    return std::strcmp(a, b) == 0;
}

char* DuplicateString(const char* text)
{
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

std::string TakeString(char* text)
{
    // Freed also when the copy cannot be made.
    const std::unique_ptr<char[]> owned(text);
    // The returned string is built before owned is destroyed, so the text is still there to copy.
    return OrEmpty(text);
}

char* DuplicateString(std::string_view text)
{
    char* copy = new char[text.size() + 1];
    text.copy(copy, text.size());
    copy[text.size()] = '\0';
    return copy;
}

void SetOwnedString(char*& target, const char* text)
{
    if (text == target)
        return;
    // Copy first: text may point into the old target.
    char* copy = DuplicateString(text);
    // If the allocation above throws, target still holds its old text.
    delete[] target;
    target = copy;
}

int FindString(const char* text, const char* pattern, int start)
{
    if (start < 0)
        start = 0;
    if (!text || !pattern || start >= GetStringLength(text))
        return -1;
    // The index counts from text, not from start: ";" in "a;b;c" from 2 gives 3. An empty pattern
    // matches at start itself.
    const char* found = std::strstr(text + start, pattern);
    return found ? static_cast<int>(found - text) : -1;
}

int FindChar(const char* text, char c, int start)
{
    if (!text)
        return -1;
    if (start < 0)
        start = 0;
    const int length = GetStringLength(text);
    for (int i = start; i <= length; ++i) {
        if (text[i] == c)
            return i;
    }
    return -1;
}

int ReverseFindChar(const char* text, char c, int start)
{
    if (!text)
        return -1;
    const int length = GetStringLength(text);
    int i = (start > 0 && start < length) ? start : length;
    for (; i >= 0; --i) {
        if (text[i] == c)
            return i;
    }
    return -1;
}

int FindFirstOf(const char* text, const char* characters, int start)
{
    if (start < 0)
        start = 0;
    if (!text || start >= GetStringLength(text))
        return -1;
    // Without a match this is the text's length, not -1: "ab;c" gives 2 for ";" and 4 for ",".
    return start + static_cast<int>(std::strcspn(text + start, characters ? characters : ""));
}

int GetCommonPrefixLength(const char* a, const char* b)
{
    if (!a || !b)
        return 0;
    int n = 0;
    // Testing a's end is enough, as a shorter b fails the comparison at its NUL.
    while (a[n] && a[n] == b[n])
        ++n;
    return n;
}

bool IsInList(const char* item, const char* list, char separator)
{
    if (!item || !list || !*item)
        return false;
    const size_t itemLength = std::strlen(item);
    if (std::strlen(list) < itemLength)
        return false;
    const char* found = list;
    while ((found = std::strstr(found, item)) != nullptr) {
        // A match counts only as a whole element. For "b" in "ab;b" the one at 1 follows an a and
        // is passed over; the one at 3 follows the separator and ends the list.
        if (found == list || found[-1] == separator) {
            const char after = found[itemLength];
            if (after == 0 || after == separator)
                return true;
        }
        // Skipping the whole match loses no element as long as item itself holds no separator.
        found += itemLength;
    }
    return false;
}

bool HasWildcards(const char* text)
{
    return text && std::strpbrk(text, "*?") != nullptr;
}

bool MatchWildcard(const char* text, const char* pattern, bool caseSensitive, char terminator)
{
    if (!text || !pattern)
        return false;
    auto atEnd = [terminator](const char* s) { return *s == 0 || *s == terminator; };
    auto same = [caseSensitive](char a, char b) {
        return caseSensitive ? a == b : FoldLower(a) == FoldLower(b);
    };
    // Greedy match with one backtracking point: the pattern just after the last '*' (star) and
    // the text position that '*' currently stands up to (mark).
    const char* star = nullptr;
    const char* mark = nullptr;
    while (!atEnd(text)) {
        // Tested before the literal case, so a '*' in the pattern is a wildcard even where the
        // text has one too. For "abcbd" and "a*bd", the d fails against c, so the '*' takes in one
        // more byte at a time until "bd" fits at index 3.
        if (!atEnd(pattern) && *pattern == '*') {
            star = ++pattern;
            mark = text;
        } else if (!atEnd(pattern) && (*pattern == '?' || same(*pattern, *text))) {
            ++pattern;
            ++text;
        } else if (star) {
            pattern = star;
            text = ++mark;
        } else {
            return false;
        }
    }
    // Stars left over stand for an empty run, so "ab*" matches "ab".
    while (!atEnd(pattern) && *pattern == '*')
        ++pattern;
    return atEnd(pattern);
}

int ParseInt(const char* text, int& value, int base)
{
    if (!text)
        return 0;
    char* end = nullptr;
    const long parsed = strtol_l(text, &end, base, GetClassicLocale());
    value = ClampToInt(parsed);
    // Skipped leading blanks count too: " 42px" gives 42 and returns 3. Without a number end stays
    // at text and the result is 0, which ToInt reports as false.
    return static_cast<int>(end - text);
}

int ParseDouble(const char* text, double& value)
{
    if (!text)
        return 0;
    char* end = nullptr;
    value = strtod_l(text, &end, GetClassicLocale());
    return static_cast<int>(end - text);
}

void CapitalizeFirstLetter(char* text)
{
    if (text && *text)
        *text = FoldUpper(*text);
}

void MakeUpper(char* text)
{
    if (!text)
        return;
    for (; *text; ++text)
        *text = FoldUpper(*text);
}

void IntToString(int value, CCharString& out, bool allowShrink, int /*flags*/)
{
    char buffer[16];
    // to_chars writes no NUL, so the last byte of the buffer is held back for it.
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer) - 1, value);
    if (result.ec != std::errc())
        return;
    *result.ptr = 0;
    out.Assign(buffer, allowShrink);
}

} // namespace Corvel::Core
