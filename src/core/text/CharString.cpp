/*
 * Keeps a NUL-terminated byte string in a buffer inherited from TDynamicVector: Resize sets the
 * used size, while AdoptStorage and ReleaseStorage move whole buffers in and out. m_size counts
 * the NUL, so a text of n bytes needs a size of n + 1. Source text may lie in the string's own
 * buffer, so the editing methods work from a copy, an offset or a scratch buffer before the old
 * bytes can move. Reading goes through GetString, which gives "" for an empty string, so
 * comparisons and searches need no null check of their own.
 */
#include "core/text/CharString.h"

#include "core/text/StringFunctions.h"

#include <cstdarg>
#include <cstdio>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace Corvel::Core {

namespace {

int Length(const char* text)
{
    return text ? static_cast<int>(std::strlen(text)) : 0;
}

} // namespace

CCharString::CCharString(const char* text)
{
    Assign(text, true);
}

// The base starts empty and Assign fills it, so the copy gets its own buffer. Assign measures with
// strlen, so bytes after an inner NUL are not carried over.
CCharString::CCharString(const CCharString& other)
    : TDynamicVector()
{
    Assign(other.GetString(), true);
}

CCharString::CCharString(char* text, bool takeOwnership)
{
    if (takeOwnership)
        Attach(text);
    else
        Assign(text, true);
}

CCharString& CCharString::operator=(const CCharString& other)
{
    if (this != &other)
        Assign(other.GetString(), true);
    return *this;
}

CCharString& CCharString::operator=(const char* text)
{
    Assign(text, true);
    return *this;
}

void CCharString::Assign(const CCharString& other, bool allowShrink)
{
    if (this != &other)
        Assign(other.GetString(), allowShrink);
}

void CCharString::Assign(const char* text, bool allowShrink)
{
    // Null gives size 0 and "" gives size 1, but both read as "". Null also permits shrinking
    // whatever allowShrink says.
    if (!text) {
        Resize(0, true);
        return;
    }
    if (m_data && text > m_data && text < m_data + m_capacity) {
        // Part of this very string: a reallocation would free it first.
        const CCharString copy(text);
        Assign(copy.GetString(), allowShrink);
        return;
    }
    const int size = Length(text) + 1;
    Resize(size, allowShrink);
    if (text == m_data)
        return; // already in place; the kept bytes hold the text
    std::memcpy(m_data, text, static_cast<size_t>(size));
}

void CCharString::AssignSubString(const CCharString& source, int first, int last, bool allowShrink)
{
    if (&source == this) {
        const CCharString copy(source);
        AssignSubString(copy.GetString(), first, last, allowShrink);
        return;
    }
    AssignSubString(source.GetString(), first, last, allowShrink);
}

// Both ends are inclusive: for "abcd" with 1 and 2, count is 2 and the size becomes 3, for "bc"
// and its NUL. A first at or past the end empties the string, as does a last before first, unless
// it is -1.
void CCharString::AssignSubString(const char* source, int first, int last, bool allowShrink)
{
    const int length = Length(source);
    if (first < 0)
        first = 0;
    if (!source || first >= length) {
        Resize(0, true);
        return;
    }
    // Index length is the source's own NUL. For "abc" from 1 to -1 the count is therefore 3: b, c
    // and that NUL, with another NUL written after them.
    if (last == -1 || last > length)
        last = length;
    const int count = last - first + 1;
    if (count <= 0) {
        Resize(0, allowShrink);
        return;
    }
    // Copied before Resize can move the bytes; first and last still count from source, so they are
    // passed on as they are.
    if (m_data && source >= m_data && source < m_data + m_capacity) {
        const CCharString copy(source);
        AssignSubString(copy.GetString(), first, last, allowShrink);
        return;
    }
    Resize(count + 1, allowShrink);
    std::memcpy(m_data, source + first, static_cast<size_t>(count));
    m_data[count] = 0;
}

void CCharString::AssignLeft(const CCharString& source, int count, bool allowShrink)
{
    if (&source == this) {
        const CCharString copy(source);
        AssignLeft(copy.GetString(), count, allowShrink);
        return;
    }
    AssignLeft(source.GetString(), count, allowShrink);
}

void CCharString::AssignLeft(const char* source, int count, bool allowShrink)
{
    if (!source) {
        Resize(0, true);
        return;
    }
    const int length = Length(source);
    // Stops memcpy from reading past the source's NUL, the last byte it may take.
    if (count > length + 1)
        count = length + 1;
    if (count <= 0) {
        Resize(0, true);
        return;
    }
    if (m_data && source >= m_data && source < m_data + m_capacity) {
        const CCharString copy(source);
        AssignLeft(copy.GetString(), count, allowShrink);
        return;
    }
    Resize(count + 1, allowShrink);
    std::memcpy(m_data, source, static_cast<size_t>(count));
    m_data[count] = 0;
}

void CCharString::GetSubString(int first, int last, CCharString& out) const
{
    out.AssignSubString(*this, first, last, false);
}

void CCharString::Attach(char* text)
{
    // Only the text up to its NUL can be measured, so that is given as both size and capacity even
    // if the allocation is larger.
    const int size = text ? Length(text) + 1 : 0;
    AdoptStorage(text, size, size);
}

char* CCharString::Detach()
{
    return ReleaseStorage();
}

void CCharString::Clear(bool allowShrink)
{
    Resize(0, allowShrink);
}

void CCharString::Reserve(int length, bool allowShrink)
{
    const int oldSize = m_size;
    const int oldLength = GetLength();
    if (length < oldLength)
        length = oldLength; // never cut the text
    // The first Resize makes the room, the second sets the size back without giving the room up.
    // For "ab" and a length of 10 the sizes are 11, then 3.
    Resize(length + 1, allowShrink);
    Resize(oldLength + 1, false);
    if (oldSize == 0)
        m_data[0] = 0;
}

void CCharString::Truncate(int length, bool allowShrink)
{
    if (length < 0)
        length = 0;
    // A length at or beyond the current one changes nothing. Cutting "hello" to 2 puts the NUL at
    // index 2 and makes the size 3.
    if (length < GetLength()) {
        m_data[length] = 0;
        Resize(length + 1, allowShrink);
    }
}

void CCharString::Append(const CCharString& other, bool allowShrink)
{
    if (other.GetLength() > 0)
        Append(other.GetString(), other.GetLength(), allowShrink);
}

void CCharString::Append(const char* text, bool allowShrink)
{
    if (text && *text)
        Append(text, Length(text), allowShrink);
}

void CCharString::Append(const char* text, int length, bool allowShrink)
{
    if (length < 0 || (!text && length > 0))
        return;
    const int oldLength = GetLength();
    // Keeps the new size, NUL included, within int; a longer text is dropped whole.
    if (length > INT_MAX - 1 - oldLength)
        return;
    // The text may be part of this string: keep its offset across a reallocation.
    const bool inside = m_data && text >= m_data && text < m_data + m_capacity;
    const ptrdiff_t offset = inside ? text - m_data : 0;
    // The range runs past the current text, so its bytes are saved before Resize and the new NUL
    // can change them.
    if (inside && offset + length > oldLength) {
        CCharString copy;
        copy.Append(text, length, false);
        Append(copy.GetString(), length, allowShrink);
        return;
    }
    // Appending "ab" to itself resizes to 5, copies two bytes from offset 0 of the possibly new
    // buffer to index 2, and ends with a NUL at 4.
    Resize(oldLength + length + 1, allowShrink);
    if (length > 0)
        std::memmove(m_data + oldLength, inside ? m_data + offset : text, static_cast<size_t>(length));
    m_data[oldLength + length] = 0;
}

void CCharString::Insert(const char* text, int position)
{
    const int oldLength = GetLength();
    if (!text || position < 0 || position > oldLength)
        return;
    const int length = Length(text);
    if (length == 0)
        return;
    // Both the resize and the shift of the tail could change the text being inserted.
    if (m_data && text >= m_data && text < m_data + m_capacity) {
        const CCharString copy(text);
        Insert(copy.GetString(), position);
        return;
    }
    Resize(oldLength + length + 1, false);
    // Opens the gap before filling it: for "bc" at 1 in "ad", the d moves from index 1 to 3.
    std::memmove(m_data + position + length, m_data + position, static_cast<size_t>(oldLength - position));
    std::memcpy(m_data + position, text, static_cast<size_t>(length));
    m_data[oldLength + length] = 0;
}

const char* CCharString::GetStringAt(int index) const
{
    if (index < 0 || index > GetLength())
        return "";
    return GetString() + index;
}

char* CCharString::Duplicate() const
{
    const int length = GetLength();
    char* copy = new char[length + 1];
    std::memcpy(copy, GetString(), static_cast<size_t>(length) + 1);
    return copy;
}

bool CCharString::operator==(const CCharString& other) const
{
    return std::strcmp(GetString(), other.GetString()) == 0;
}

// Null compares as "", unlike in AreStringsEqual, where null equals only null.
bool CCharString::operator==(const char* text) const
{
    return std::strcmp(GetString(), text ? text : "") == 0;
}

bool CCharString::operator<(const CCharString& other) const
{
    return std::strcmp(GetString(), other.GetString()) < 0;
}

int CCharString::Find(const char* pattern, int start) const
{
    return FindString(GetString(), pattern, start);
}

int CCharString::FindChar(char c, int start) const
{
    return Core::FindChar(GetString(), c, start);
}

// A start of 0 looks at index 0 alone here, whereas the free ReverseFindChar takes 0 to mean the
// end.
int CCharString::ReverseFindChar(char c, int start) const
{
    const int length = GetLength();
    if (start < 0 || start > length)
        start = length;
    const char* text = GetString();
    for (int i = start; i >= 0; --i) {
        if (text[i] == c)
            return i;
    }
    return -1;
}

// Matches do not overlap: "aa" occurs once in "aaa", as the search resumes after the whole match.
int CCharString::CountOccurrences(const char* pattern) const
{
    if (IsStringEmpty(pattern))
        return 0;
    const size_t patternLength = std::strlen(pattern);
    int count = 0;
    for (const char* found = std::strstr(GetString(), pattern); found;
         found = std::strstr(found + patternLength, pattern))
        ++count;
    return count;
}

// The result is built in a new buffer while the old one stays untouched until AdoptStorage, so
// pattern and replacement may point into this string. The loop must step over matches just as
// CountOccurrences does, because the buffer is sized from that count.
int CCharString::Replace(const char* pattern, const char* replacement)
{
    const int count = CountOccurrences(pattern);
    if (count == 0)
        return 0;
    if (!replacement)
        replacement = "";
    const long long patternLength = static_cast<long long>(std::strlen(pattern));
    const long long replacementLength = static_cast<long long>(std::strlen(replacement));
    // Worked out in long long so that it cannot wrap: "a-b-c" with "-" made "--" gives 5 + 2 * (2
    // - 1) = 7. A result too long for int leaves the text alone and returns 0.
    const long long newLength = GetLength() + count * (replacementLength - patternLength);
    if (newLength >= INT_MAX)
        return 0;
    if (newLength == 0) {
        Resize(0, true);
        return count;
    }
    char* buffer = new char[newLength + 1];
    char* out = buffer;
    const char* in = GetString();
    for (const char* found = std::strstr(in, pattern); found; found = std::strstr(in, pattern)) {
        std::memcpy(out, in, static_cast<size_t>(found - in));
        out += found - in;
        std::memcpy(out, replacement, static_cast<size_t>(replacementLength));
        out += replacementLength;
        in = found + patternLength;
    }
    std::strcpy(out, in);
    AdoptStorage(buffer, static_cast<int>(newLength) + 1, static_cast<int>(newLength) + 1);
    return count;
}

void CCharString::MakeLower()
{
    const int length = GetLength();
    for (int i = 0; i < length; ++i)
        m_data[i] = FoldLower(m_data[i]);
}

void CCharString::Format(const char* format, ...)
{
    if (!format)
        format = "";
    const CClassicLocaleScope classic;
    // Format into a scratch buffer first: an argument may be this string's own text.
    char small[256];
    va_list args;
    va_start(args, format);
    // Measuring uses up a va_list, and a long result needs the arguments a second time.
    va_list measure;
    va_copy(measure, args);
    const int needed = std::vsnprintf(small, sizeof(small), format, measure);
    va_end(measure);
    if (needed < 0) {
        va_end(args);
        return;
    }
    if (static_cast<size_t>(needed) < sizeof(small)) {
        va_end(args);
        const int size = static_cast<int>(std::strlen(small)) + 1;
        if (size > m_capacity)
            Resize(size, false);
        std::memcpy(m_data, small, static_cast<size_t>(size));
        m_size = size;
        return;
    }
    // Asks the growth strategy for spare room; the test below still guarantees needed + 1 bytes if
    // it offers less.
    const int capacity = CExpGrowthStrategy::ComputeCapacity(needed + 1, m_capacity);
    char* buffer = new char[capacity > needed ? capacity : needed + 1];
    std::vsnprintf(buffer, static_cast<size_t>(needed) + 1, format, args);
    va_end(args);
    if (needed + 1 <= m_capacity) {
        std::memcpy(m_data, buffer, static_cast<size_t>(needed) + 1);
        delete[] buffer;
    } else {
        AdoptStorage(buffer, needed + 1, capacity > needed ? capacity : needed + 1);
    }
    // Counted again because a %c given 0 puts a NUL inside the output, making the text shorter
    // than needed.
    m_size = static_cast<int>(std::strlen(m_data)) + 1;
}

// Text after the number is accepted: "12px" gives 12 and true, while "px" gives 0 and false.
bool CCharString::ToInt(int& value, int base) const
{
    value = 0;
    return ParseInt(GetString(), value, base) > 0;
}

bool CCharString::ToDouble(double& value) const
{
    value = 0.0;
    return ParseDouble(GetString(), value) > 0;
}

} // namespace Corvel::Core
