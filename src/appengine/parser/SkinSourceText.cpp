/*
 * Maps places in a skin's source text between byte offsets and line and column, and reads the
 * attributes of a start tag as they were written. FindStartTag turns the reader's position into
 * the bounds of the tag just read, and ReadAttributes then works on those bounds, so it needs a
 * successful FindStartTag first. Both move one shared cursor forward through the text, which means
 * tags have to be asked for in document order. ReadScriptValue stands apart from the cursor: it
 * decodes one written value and returns it both with blanks for line breaks and in a form that
 * keeps a script's lines.
 */
#include "appengine/parser/SkinSourceText.h"

#include <utf8.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace Corvel::AppEngine {

namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes of the UTF-8 sequence that lead begins, and the UTF-16 units it counts for.
std::size_t SequenceBytes(unsigned char lead)
{
    // Stray continuation bytes, 0x80 to 0xBF, count as one byte like ASCII, so each step moves
    // forward. A lead of 0xC3 gives 2 and 0xF0 gives 4.
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// One decoded character of an attribute value: its bytes, and whether it is a line break as
// written (XML reads those as blanks; a reference to one stays a line break).
struct CDecoded {
    std::string bytes;
    bool writtenBreak = false;
};

std::vector<CDecoded> DecodeValue(std::string_view raw)
{
    std::vector<CDecoded> out;
    for (std::size_t i = 0; i < raw.size();) {
        const char c = raw[i];
        if (c == '\r' || c == '\n') {
            // A carriage return followed by a line feed is one break, so both bytes are skipped
            // together.
            i += c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n' ? 2 : 1;
            out.push_back({"\n", true});
            continue;
        }
        if (c == '&') {
            const std::size_t end = raw.find(';', i);
            if (end != std::string_view::npos) {
                const std::string_view name = raw.substr(i + 1, end - i - 1);
                // Stays empty when the name is not recognised. The ampersand is then copied below
                // as an ordinary character, and the text after it is decoded normally.
                std::string text;
                if (name == "lt")
                    text = "<";
                else if (name == "gt")
                    text = ">";
                else if (name == "amp")
                    text = "&";
                else if (name == "quot")
                    text = "\"";
                else if (name == "apos")
                    text = "'";
                else if (name.size() > 1 && name[0] == '#') {
                    const bool hex = name[1] == 'x';
                    const std::string digits(name.substr(hex ? 2 : 1));
                    char* stop = nullptr;
                    const unsigned long code = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
                    // The whole digit string must be consumed, and surrogates and codes above
                    // 0x10FFFF are refused because UTF-8 cannot encode them. "&#10;" gives a
                    // newline with writtenBreak false, which sets it apart from a break typed in
                    // the source.
                    if (!digits.empty() && stop && !*stop && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF))
                        utf8::unchecked::append(static_cast<std::uint32_t>(code), std::back_inserter(text));
                }
                if (!text.empty()) {
                    out.push_back({text, false});
                    i = end + 1;
                    continue;
                }
            }
        }
        // A sequence cut off by the end of the value is limited to the bytes that are left.
        const std::size_t bytes = std::min(SequenceBytes(static_cast<unsigned char>(c)), raw.size() - i);
        out.push_back({std::string(raw.substr(i, bytes)), false});
        i += bytes;
    }
    return out;
}

// The script form of a decoded value: written line breaks kept in code and comments, made blanks
// inside quoted strings (AngelScript's """ strings keep them).
std::string ScriptForm(const std::vector<CDecoded>& chars)
{
    enum class EState { kCode, kLineComment, kBlockComment, kQuoted, kHeredoc };
    EState state = EState::kCode;
    char quote = 0;
    std::string out;
    // Gives '\0' for places past the end and for multi-byte characters, so the lookahead below
    // needs no bounds checks and such characters match no delimiter.
    const auto at = [&chars](std::size_t i) { return i < chars.size() && chars[i].bytes.size() == 1 ? chars[i].bytes[0] : '\0'; };
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const CDecoded& d = chars[i];
        const char c = at(i);
        if (d.writtenBreak) {
            // A blank keeps a quoted string on one line, while a newline elsewhere keeps the
            // script's line count equal to the source. It also ends a line comment; as a blank it
            // would let the comment swallow the code after it.
            out += state == EState::kQuoted ? ' ' : '\n';
            if (state == EState::kLineComment)
                state = EState::kCode;
            continue;
        }
        out += d.bytes;
        switch (state) {
        case EState::kCode:
            if (c == '/' && at(i + 1) == '/') {
                state = EState::kLineComment;
            } else if (c == '/' && at(i + 1) == '*') {
                out += '*';
                ++i;
                state = EState::kBlockComment;
            } else if (c == '"' && at(i + 1) == '"' && at(i + 2) == '"') {
                out += "\"\"";
                i += 2;
                state = EState::kHeredoc;
            } else if (c == '"' || c == '\'') {
                quote = c;
                state = EState::kQuoted;
            }
            break;
        case EState::kLineComment:
            // Reached by a newline that came from a reference, since written breaks are dealt with
            // above the switch.
            if (c == '\n')
                state = EState::kCode;
            break;
        case EState::kBlockComment:
            if (c == '*' && at(i + 1) == '/') {
                out += '/';
                ++i;
                state = EState::kCode;
            }
            break;
        case EState::kQuoted:
            // The escaped character is taken along with its backslash, so an escaped quote does
            // not end the string. A written break is left for the next round, which turns it into
            // a blank.
            if (c == '\\' && i + 1 < chars.size() && !chars[i + 1].writtenBreak) {
                out += chars[++i].bytes;
            } else if (c == quote) {
                state = EState::kCode;
            }
            break;
        case EState::kHeredoc:
            if (c == '"' && at(i + 1) == '"' && at(i + 2) == '"') {
                out += "\"\"";
                i += 2;
                state = EState::kCode;
            }
            break;
        }
    }
    return out;
}

} // namespace

CScriptValue ReadScriptValue(std::string_view written)
{
    const std::vector<CDecoded> chars = DecodeValue(written);
    CScriptValue value;
    // Each break gives one blank, a two-byte one included, so the normalized text is a single line
    // as far as written breaks go.
    for (const CDecoded& d : chars)
        value.normalized += d.writtenBreak || d.bytes == "\t" ? std::string(" ") : d.bytes;
    value.script = ScriptForm(chars);
    return value;
}

// Moves forward only: an offset behind the cursor changes nothing. It advances by whole
// characters, so an offset inside a sequence or a two-byte break ends just after it.
void CSkinSourceText::WalkTo(CCursor& cursor, std::size_t offset) const
{
    while (cursor.offset < offset && cursor.offset < m_text.size()) {
        const char c = m_text[cursor.offset];
        if (c == '\n' || c == '\r') {
            cursor.offset += c == '\r' && cursor.offset + 1 < m_text.size() && m_text[cursor.offset + 1] == '\n' ? 2 : 1;
            ++cursor.line;
            cursor.column = 1;
            continue;
        }
        const std::size_t bytes = SequenceBytes(static_cast<unsigned char>(c));
        // Columns count UTF-16 units, and a character of four UTF-8 bytes is a surrogate pair
        // there, hence two columns.
        cursor.column += bytes == 4 ? 2 : 1;
        cursor.offset = std::min(cursor.offset + bytes, m_text.size());
    }
}

// True only if the cursor ends exactly on the place asked for. It is false for a line that does
// not exist, a column beyond the line's end, or one that falls between the two units of a
// surrogate pair.
bool CSkinSourceText::WalkTo(CCursor& cursor, std::uint64_t line, std::uint64_t column) const
{
    // Only forward: a place before the cursor starts over from the top.
    if (line < cursor.line || (line == cursor.line && column < cursor.column))
        cursor = CCursor();
    while (cursor.line < line && cursor.offset < m_text.size()) {
        // Whole lines are skipped by searching for the next break, so characters are stepped one
        // by one only in the line asked for.
        const std::size_t next = m_text.find_first_of("\r\n", cursor.offset);
        if (next == std::string_view::npos)
            return false;
        cursor.column += next - cursor.offset; // wrong only until the line ends
        cursor.offset = next;
        WalkTo(cursor, next + 1);
    }
    while (cursor.line == line && cursor.column < column && cursor.offset < m_text.size() && m_text[cursor.offset] != '\n' &&
           m_text[cursor.offset] != '\r')
        WalkTo(cursor, cursor.offset + 1);
    return cursor.line == line && cursor.column == column;
}

// Continues from the last place, so asking in ascending order walks the text once. For an offset
// behind the cursor the answer is the cursor's own place.
CSourcePlace CSkinSourceText::PlaceOf(std::size_t offset)
{
    WalkTo(m_cursor, offset);
    return {m_cursor.line, m_cursor.column};
}

bool CSkinSourceText::FindStartTag(std::uint64_t line, std::uint64_t column, CSourcePlace& start)
{
    // Where the reader stands, just after the tag's '>', found without moving the cursor there:
    // the tag's own places lie before it.
    CCursor end = m_cursor;
    // The zero test protects the subtraction below, as offset 0 has no character before it and
    // would wrap around.
    if (!WalkTo(end, line, column) || end.offset == 0)
        return false;
    const std::size_t close = m_text.rfind('>', end.offset - 1);
    // No '<' can stand inside a start tag.
    const std::size_t open = close == std::string_view::npos ? close : m_text.rfind('<', close);
    // A tag that begins before the cursor is refused, because PlaceOf could no longer give its
    // place. End tags are refused by the slash after '<'. The stored bounds change only once all
    // tests have passed.
    if (open == std::string_view::npos || open < m_cursor.offset || open + 1 >= m_text.size() || m_text[open + 1] == '/')
        return false;
    m_tagBegin = open;
    m_tagEnd = close;
    start = PlaceOf(open);
    return true;
}

std::vector<CRawAttribute> CSkinSourceText::ReadAttributes()
{
    std::vector<CRawAttribute> attributes;
    const std::string_view tag = m_text.substr(m_tagBegin, m_tagEnd - m_tagBegin);
    // Starts behind the '<' and skips the element name, which ends at a blank, at the slash of an
    // empty element or at the end of the tag.
    std::size_t at = 1;
    while (at < tag.size() && !IsXmlSpace(tag[at]) && tag[at] != '/')
        ++at;
    for (;;) {
        while (at < tag.size() && IsXmlSpace(tag[at]))
            ++at;
        // The tag view stops before '>', so its end or a slash finishes the list. A slash inside a
        // value is not seen here, since values are skipped as a whole.
        if (at >= tag.size() || tag[at] == '/')
            break;
        const std::size_t nameBegin = at;
        while (at < tag.size() && !IsXmlSpace(tag[at]) && tag[at] != '=')
            ++at;
        CRawAttribute attribute;
        attribute.name = std::string(tag.substr(nameBegin, at - nameBegin));
        while (at < tag.size() && IsXmlSpace(tag[at]))
            ++at;
        // Where a name, an equals sign or a quoted value does not follow as expected, reading
        // stops and the attributes collected so far are returned.
        if (at >= tag.size() || tag[at] != '=')
            break;
        ++at;
        while (at < tag.size() && IsXmlSpace(tag[at]))
            ++at;
        if (at >= tag.size() || (tag[at] != '"' && tag[at] != '\''))
            break;
        const char quote = tag[at++];
        // Only the quote character that opened the value closes it, so the other kind may appear
        // inside.
        const std::size_t end = tag.find(quote, at);
        if (end == std::string_view::npos)
            break;
        // This is the place of the value's first character, after the quote. Values are met in
        // ascending order, as the shared cursor requires.
        attribute.valuePlace = PlaceOf(m_tagBegin + at);
        attribute.written = tag.substr(at, end - at);
        attributes.push_back(std::move(attribute));
        at = end + 1;
    }
    return attributes;
}

} // namespace Corvel::AppEngine
