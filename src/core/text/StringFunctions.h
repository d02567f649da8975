#pragma once

#include <string>
#include <string_view>

#include <locale.h>

namespace Corvel::Core {

class CCharString;

// C-string helpers; null pointers are accepted where noted.

// ASCII case folding, whatever the locale; other bytes (UTF-8 included) stay as they are.
inline char FoldLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char FoldUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

int GetStringLength(const char* text); // 0 for null
bool IsStringEmpty(const char* text);  // true for null or ""
// Byte equality; a null pointer equals only another null pointer.
bool AreStringsEqual(const char* a, const char* b);
// An array-new copy (delete[] by the caller); null for null.
char* DuplicateString(const char* text);
// An array-new copy of text, which may hold no terminator of its own.
char* DuplicateString(std::string_view text);
// text, or "" for null.
inline const char* OrEmpty(const char* text)
{
    return text ? text : "";
}
// The text of an array-new string handed over by a C-style getter ("" for null), which is freed.
std::string TakeString(char* text);
// target becomes an array-new copy of text (null for null); the old target is freed.
void SetOwnedString(char*& target, const char* text);

int FindString(const char* text, const char* pattern, int start = 0);
// Index of the first c among start .. length (the NUL included), -1 when none.
int FindChar(const char* text, char c, int start = 0);
// Index of the last c at or before start (the length when start is not positive).
int ReverseFindChar(const char* text, char c, int start = -1);
// start + strcspn from start; -1 when start is not below the length.
int FindFirstOf(const char* text, const char* characters, int start = 0);
int GetCommonPrefixLength(const char* a, const char* b);

// Whether item is a whole element of a separator-delimited list ("b" is in "a;b;c").
bool IsInList(const char* item, const char* list, char separator = ';');
bool HasWildcards(const char* text);
// '*' matches any run, '?' one character; text and pattern end at their NUL or at terminator.
bool MatchWildcard(const char* text, const char* pattern, bool caseSensitive = true, char terminator = 0);

// strtol / strtod in the classic "C" locale whatever the process locale; the number of
// characters consumed, 0 for null (value untouched then).
int ParseInt(const char* text, int& value, int base = 10);
int ParseDouble(const char* text, double& value);

void CapitalizeFirstLetter(char* text);
void MakeUpper(char* text);

// Decimal text of value in the classic "C" locale; out is untouched when formatting fails.
void IntToString(int value, CCharString& out, bool allowShrink = false, int flags = 0);

// The process-wide classic "C" locale object (for *_l functions and uselocale).
locale_t GetClassicLocale();

// Makes the classic "C" locale current on this thread for its lifetime (never setlocale).
class CClassicLocaleScope {
public:
    CClassicLocaleScope();
    ~CClassicLocaleScope();
    CClassicLocaleScope(const CClassicLocaleScope&) = delete;
    CClassicLocaleScope& operator=(const CClassicLocaleScope&) = delete;

private:
    locale_t m_previous;
};

} // namespace Corvel::Core
