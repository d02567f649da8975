#pragma once

// The script namespace "utf8": a character iterator over UTF-8 strings and functions that
// validate, measure and repair UTF-8 text.

#include <angelscript.h>

#include <cstddef>
#include <string>

namespace Corvel::AngelScriptEngine {

// The host object of "utf8::iterator". Never throws: the end of the text and invalid sequences
// give empty strings.
class CUtf8Iterator {
public:
    CUtf8Iterator() = default;
    explicit CUtf8Iterator(const std::string& text) : m_text(text) {}

    std::string First();
    std::string Last();
    std::string Next(unsigned increment);
    std::string Previous(unsigned increment);
    // The byte offset of the position; -1 before the first character and at the end.
    int Index() const;

private:
    // The character at the position, "" at the end or on an invalid sequence.
    bool ReadAt(std::size_t position, std::string& character) const;

    std::string m_text;
    std::size_t m_position = 0;
    bool m_beforeFirst = true;
};

bool IsValidUtf8(const std::string& text);
std::string ReplaceInvalidUtf8(const std::string& text);
// The number of code points; raises a script exception on invalid or incomplete text.
unsigned Utf8Length(const std::string& text);

// Registers the namespace "utf8"; the string add-on must be registered first.
void RegisterUtf8(AngelScript::asIScriptEngine* engine);

} // namespace Corvel::AngelScriptEngine
