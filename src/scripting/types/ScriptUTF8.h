#pragma once

// The script namespace "utf8": a character iterator over UTF-8 strings and functions that
// validate, measure and repair UTF-8 text. Its texts are script strings, so that on the audio
// thread they come from the script's real-time pool.

#include "scripting/types/ScriptString.h"

#include <angelscript.h>

#include <cstddef>

namespace Corvel::AngelScriptEngine {

// The host object of "utf8::iterator". Never throws: the end of the text and invalid sequences
// give empty strings.
class CUtf8Iterator {
public:
    CUtf8Iterator() = default;
    explicit CUtf8Iterator(const CScriptString& text) : m_text(text) {}

    CScriptString First();
    CScriptString Last();
    CScriptString Next(unsigned increment);
    CScriptString Previous(unsigned increment);
    // The byte offset of the position; -1 before the first character and at the end.
    int Index() const;

private:
    // The character at the position, "" at the end or on an invalid sequence.
    bool ReadAt(std::size_t position, CScriptString& character) const;

    CScriptString m_text;
    std::size_t m_position = 0;
    bool m_beforeFirst = true;
};

bool IsValidUtf8(const CScriptString& text);
CScriptString ReplaceInvalidUtf8(const CScriptString& text);
// The number of code points; raises a script exception on invalid or incomplete text.
unsigned Utf8Length(const CScriptString& text);

// Registers the namespace "utf8"; the string add-on must be registered first.
void RegisterUtf8(AngelScript::asIScriptEngine* engine);

} // namespace Corvel::AngelScriptEngine
