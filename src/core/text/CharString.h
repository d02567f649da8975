#pragma once

#include "core/containers/DynamicVector.h"

namespace Corvel::Core {

// The framework's text: UTF-8 bytes, NUL-terminated. The size counts the NUL; a size below 2 reads
// as "" without touching the buffer, so a string that was never set costs no allocation.
// Buffers are array-new allocations of char (Detach and Duplicate hand them out for delete[]).
class CCharString : public TDynamicVector<char, CExpGrowthStrategy, TMemoryCopier> {
public:
    CCharString() = default;
    CCharString(const char* text);
    CCharString(const CCharString& other);
    // With takeOwnership the string adopts text (an array-new buffer); otherwise it copies it.
    CCharString(char* text, bool takeOwnership);

    CCharString& operator=(const CCharString& other);
    CCharString& operator=(const char* text);

    void Assign(const CCharString& other, bool allowShrink = true);
    void Assign(const char* text, bool allowShrink = true);
    // Characters first..last of source (last -1 or beyond: up to the end, NUL included as a byte).
    void AssignSubString(const CCharString& source, int first, int last, bool allowShrink = true);
    void AssignSubString(const char* source, int first, int last, bool allowShrink = true);
    // The first count bytes of source.
    void AssignLeft(const CCharString& source, int count, bool allowShrink = true);
    void AssignLeft(const char* source, int count, bool allowShrink = true);
    void GetSubString(int first, int last, CCharString& out) const;

    void Attach(char* text);
    char* Detach();

    void Clear(bool allowShrink = true);
    // Room for length characters and the NUL, keeping the text.
    void Reserve(int length, bool allowShrink = false);
    void Truncate(int length, bool allowShrink = false);

    void Append(const CCharString& other, bool allowShrink = false);
    void Append(const char* text, bool allowShrink = false);
    // Exactly length bytes of text, then a NUL.
    void Append(const char* text, int length, bool allowShrink = false);
    void Insert(const char* text, int position);

    const char* GetString() const { return m_size < 2 ? "" : m_data; }
    int GetLength() const { return m_size > 0 ? m_size - 1 : 0; }
    int GetCapacity() const { return m_capacity >= 2 ? m_capacity - 1 : 0; }
    const char* GetStringAt(int index) const;
    // An array-new copy of the text, at least one byte; the caller deletes it with delete[].
    char* Duplicate() const;

    bool operator==(const CCharString& other) const;
    bool operator==(const char* text) const;
    // Unsigned byte order (strcmp): the key order of ordered maps and sets of strings.
    bool operator<(const CCharString& other) const;

    int Find(const char* pattern, int start = 0) const;
    int FindChar(char c, int start = 0) const;
    // From start down to 0; a negative start or one beyond the length starts at the length.
    int ReverseFindChar(char c, int start = -1) const;
    int CountOccurrences(const char* pattern) const;
    int Replace(const char* pattern, const char* replacement);
    void MakeLower();

    // printf formatting in the classic "C" locale; the buffer grows to fit.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // strtol / strtod in the classic "C" locale; true when a character was consumed. value is
    // written in every case.
    bool ToInt(int& value, int base = 10) const;
    bool ToDouble(double& value) const;
};

} // namespace Corvel::Core
