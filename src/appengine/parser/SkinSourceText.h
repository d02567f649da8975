#pragma once

// The text of a skin document as its author wrote it, read beside the XML reader: where an
// element's start tag begins (the reader only tells where it ends), where each attribute value
// begins, and a script attribute's value with its line breaks, which XML turns into blanks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Corvel::AppEngine {

struct CSourcePlace {
    std::uint64_t line = 0; // from 1; 0 when unknown
    std::uint64_t column = 0;
};

struct CRawAttribute {
    std::string name;
    CSourcePlace valuePlace; // of the value's first character
    std::string_view written; // the value between its quotes, a view of the text
};

// An attribute value as written, read two ways (only for the values that are scripts: the
// decoding costs a string per character).
struct CScriptValue {
    // As XML reads it: references replaced, line breaks and tabs made blanks.
    std::string normalized;
    // As a script: the line breaks as written kept, but inside quoted strings, which cannot hold
    // one.
    std::string script;
};
CScriptValue ReadScriptValue(std::string_view written);

class CSkinSourceText {
public:
    // text must outlive this object; an empty view reads nothing.
    explicit CSkinSourceText(std::string_view text) : m_text(text) {}

    // The start tag that ends just before (line, column) as the XML reader counts them (columns
    // in UTF-16 units, both from 1): the place of its '<'; false when the text does not show one.
    bool FindStartTag(std::uint64_t line, std::uint64_t column, CSourcePlace& start);
    // The attributes of the start tag found last, in document order.
    std::vector<CRawAttribute> ReadAttributes();

private:
    // A place of the text: its offset, and its line and column (UTF-16 units) from 1.
    struct CCursor {
        std::size_t offset = 0;
        std::uint64_t line = 1;
        std::uint64_t column = 1;
    };
    // Walks the cursor forward: to offset, or to the place (line, column). Elements come in
    // document order, so every byte is walked a bounded number of times.
    void WalkTo(CCursor& cursor, std::size_t offset) const;
    bool WalkTo(CCursor& cursor, std::uint64_t line, std::uint64_t column) const;
    CSourcePlace PlaceOf(std::size_t offset);

    std::string_view m_text;
    CCursor m_cursor; // never after the start tag found last
    std::size_t m_tagBegin = 0, m_tagEnd = 0;
};

} // namespace Corvel::AppEngine
