/*
 * Rewrites the compile errors of a skin's scripts in terms of its objects and holds them back
 * until the outcome is known. LogMessage sends each error through Explain, which finds the object
 * name the script read, taking the full dotted name from the source text when the message gives
 * just its first part, and asks the catalog why it is not there. The first reason outside the
 * script replaces all other messages. PassOn then hands the result to the target log, and the
 * destructor calls it for whatever is left.
 */
#include "appengine/script/ScriptMessages.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace Corvel::AppEngineAngelScript {

namespace {

constexpr std::string_view kErrorHead = "Error: ";
constexpr std::string_view kNoSymbol = "No matching symbol '";

bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The number before position end of text, after the ':' before it; -1 without one.
int NumberBefore(std::string_view text, std::size_t& end)
{
    // Moving end to the colon lets a second call read the number before it: in "main.as:12:5" the
    // first call gives 5, the next 12. On failure end stays put.
    const std::size_t colon = text.rfind(':', end == 0 ? 0 : end - 1);
    if (colon == std::string_view::npos || end == 0)
        return -1;
    int number = -1;
    const auto result = std::from_chars(text.data() + colon + 1, text.data() + end, number);
    if (result.ec != std::errc() || result.ptr != text.data() + end)
        return -1;
    end = colon;
    return number;
}

} // namespace

void CCompileMessages::LogMessage(int type, const char* text, int level)
{
    bool cause = false;
    std::string explained = type == kError ? Explain(text ? text : "", cause) : m_classes.ExplainMessage(text ? text : "");
    if (cause) {
        // What follows from it (every use of what is missing) is not the author's to mend.
        if (m_cause.empty())
            m_cause = std::move(explained);
        return;
    }
    if (type == kError && m_firstError.empty())
        m_firstError = explained;
    m_kept.push_back({type, std::move(explained), level});
}

void CCompileMessages::PassOn(bool errorsAsWarnings)
{
    if (!m_target) {
        m_kept.clear();
        return;
    }
    if (!m_cause.empty()) {
        if (!m_causePassed)
            m_target->LogMessage(errorsAsWarnings ? kWarning : kError, m_cause.c_str(), 0);
        m_causePassed = true;
    } else {
        for (const CKept& message : m_kept)
            m_target->LogMessage(message.type == kError && errorsAsWarnings ? kWarning : message.type, message.text.c_str(),
                                 message.level);
    }
    // Emptied so that the destructor's own PassOn(false) does not repeat them; m_causePassed does
    // the same for the cause. Errors meant to go on as warnings therefore need the explicit call
    // first.
    m_kept.clear();
}

std::string CCompileMessages::Explain(const std::string& text, bool& cause) const
{
    const std::size_t head = text.find(kErrorHead);
    if (!m_catalog || head == std::string::npos)
        return m_classes.ExplainMessage(text);
    const std::string place = text.substr(0, head);
    const std::string_view what = std::string_view(text).substr(head + kErrorHead.size());
    // What the script reads that is not there: a member of an object, or a first name.
    std::string read = m_classes.ReadObject(text);
    const bool symbol = read.empty() && what.substr(0, kNoSymbol.size()) == kNoSymbol;
    if (symbol) {
        const std::size_t end = what.find('\'', kNoSymbol.size());
        // Without a closing quote the name is empty, and the error falls through to the plain
        // class wording.
        const std::string name(what.substr(kNoSymbol.size(), end == std::string_view::npos ? 0 : end - kNoSymbol.size()));
        read = ReadAt(place, name);
        if (read.empty())
            read = name;
    }
    if (read.empty() || !m_catalog->Covers(read))
        return m_classes.ExplainMessage(text);
    if (const std::string* reason = m_catalog->MissingReason(read)) {
        cause = true;
        return place + std::string(kErrorHead) + *reason;
    }
    if (const std::string unnamed = m_catalog->FirstUnnamed(read); !unnamed.empty())
        return place + std::string(kErrorHead) + m_catalog->NoObjectText(unnamed);
    // There, but the skin did not ask for it (a first name alone names no object to ask for).
    if (symbol && read.find('.') != std::string::npos)
        return place + std::string(kErrorHead) + NotRequiredText("'" + m_catalog->ObjectOf(read) + "'");
    return m_classes.ExplainMessage(text);
}

std::string CCompileMessages::ReadAt(const std::string& place, const std::string& name) const
{
    if (!m_snippet.code || name.empty() || place.size() < 2)
        return {};
    // "<file>:<line>:<column>: "
    std::size_t end = place.size() - 2;
    const int column = NumberBefore(place, end);
    const int row = NumberBefore(place, end);
    // The snippet's first line is the one after its offset.
    const long line = static_cast<long>(row) - m_snippet.lineOffset - 1;
    if (column < 1 || row < 0 || line < 0)
        return {};
    const std::string& code = *m_snippet.code;
    std::size_t start = 0;
    for (long i = 0; i < line; ++i) {
        start = code.find('\n', start);
        if (start == std::string::npos)
            return {};
        ++start;
    }
    std::size_t at = start + static_cast<std::size_t>(column - 1);
    const std::size_t lineEnd = std::min(code.find('\n', start), code.size());
    // The length test comes first, keeping the comparison within the line and std::string::compare
    // from throwing on a start past the end.
    if (at + name.size() > lineEnd || code.compare(at, name.size(), name) != 0)
        return {};
    at += name.size();
    // The place must hold the whole name: "dsp" does not match in "dsp2".
    if (at < lineEnd && IsNameChar(code[at]))
        return {};
    // The members after it: "dsp.output0", also written "dsp . output0".
    std::string read = name;
    for (;;) {
        std::size_t next = code.find_first_not_of(" \t", at);
        // At the end of the code find_first_not_of gives npos, the largest value, so one
        // comparison covers that and a line break reached first.
        if (next >= lineEnd || code[next] != '.')
            break;
        next = code.find_first_not_of(" \t", next + 1);
        std::size_t member = next;
        while (member < lineEnd && IsNameChar(code[member]))
            ++member;
        // A dot with no name after it ends the read without being added, so "dsp." gives "dsp".
        if (next >= lineEnd || member == next)
            break;
        read += "." + code.substr(next, member - next);
        at = member;
    }
    return read;
}

} // namespace Corvel::AppEngineAngelScript
