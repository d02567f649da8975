/*
 * Steps through a string by whole UTF-8 characters, and offers scripts this iterator along with
 * functions that check, repair and count. The iterator works on its own copy of the text and keeps
 * a byte offset plus a flag for the place before the first character; its moves change these two
 * and return the bytes of the character they land on. The UTF-8 library throws on malformed input,
 * which the moves turn into an empty string. RegisterUtf8 makes the type and functions known to
 * the engine.
 */
#include "scripting/ScriptUTF8.h"

#include <utf8.h>

#include <iterator>
#include <new>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

// Callers may ignore the result: character is cleared first and stays empty on a failure.
bool CUtf8Iterator::ReadAt(std::size_t position, CScriptString& character) const
{
    character.clear();
    if (position >= m_text.size())
        return false;
    auto it = m_text.begin() + static_cast<std::ptrdiff_t>(position);
    const auto start = it;
    try {
        utf8::next(it, m_text.end());
    } catch (const std::exception&) {
        return false;
    }
    // The library has moved it past one code point, so this copies its 1 to 4 bytes: at offset 1
    // of "aé" it takes bytes 1 and 2.
    character.assign(start, it);
    return true;
}

CScriptString CUtf8Iterator::First()
{
    m_position = 0;
    m_beforeFirst = false;
    CScriptString character;
    ReadAt(m_position, character);
    return character;
}

CScriptString CUtf8Iterator::Last()
{
    // The end of the text, from where Previous steps back onto the last character. With empty text
    // this is offset 0, and Previous returns an empty string.
    m_position = m_text.size();
    return Previous(1);
}

CScriptString CUtf8Iterator::Next(unsigned increment)
{
    if (increment != 0) {
        // Entering the text from before it uses up one step: on "abcd" a new iterator's Next(3)
        // moves only two characters and returns "c".
        if (m_beforeFirst)
            --increment;
        m_beforeFirst = false;
        for (; increment > 0; --increment) {
            if (m_position >= m_text.size())
                return CScriptString();
            auto it = m_text.begin() + static_cast<std::ptrdiff_t>(m_position);
            try {
                utf8::next(it, m_text.end());
            } catch (const std::exception&) {
                return CScriptString();
            }
            // Stored after each good step, so a malformed sequence leaves the position at its
            // first byte and further calls of Next return an empty string there.
            m_position = static_cast<std::size_t>(it - m_text.begin());
        }
    }
    if (m_beforeFirst)
        return CScriptString();
    CScriptString character;
    ReadAt(m_position, character);
    return character;
}

CScriptString CUtf8Iterator::Previous(unsigned increment)
{
    for (; increment > 0; --increment) {
        // Stepping back from the first character keeps the offset at 0 and sets the flag, so the
        // following Next(1) returns the first character again.
        if (m_position == 0) {
            m_beforeFirst = true;
            return CScriptString();
        }
        auto it = m_text.begin() + static_cast<std::ptrdiff_t>(m_position);
        try {
            utf8::prior(it, m_text.begin());
        } catch (const std::exception&) {
            return CScriptString();
        }
        m_position = static_cast<std::size_t>(it - m_text.begin());
    }
    if (m_position >= m_text.size()) {
        m_beforeFirst = true;
        return CScriptString();
    }
    CScriptString character;
    if (!ReadAt(m_position, character))
        return CScriptString();
    m_beforeFirst = false;
    return character;
}

int CUtf8Iterator::Index() const
{
    if (m_beforeFirst || m_position >= m_text.size())
        return -1;
    // Bytes, not characters: in "aé€" the three characters are at 0, 1 and 3.
    return static_cast<int>(m_position);
}

bool IsValidUtf8(const CScriptString& text)
{
    return utf8::is_valid(text.begin(), text.end());
}

CScriptString ReplaceInvalidUtf8(const CScriptString& text)
{
    CScriptString result;
    result.reserve(text.size());
    // An invalid sequence becomes U+FFFD, three bytes in UTF-8, so the result can outgrow the
    // reserved size: "a", one bad byte and "b" turn from 3 bytes into 5.
    utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(result), 0xFFFDu);
    return result;
}

unsigned Utf8Length(const CScriptString& text)
{
    try {
        return static_cast<unsigned>(utf8::distance(text.begin(), text.end()));
    } catch (const std::exception&) {
        // Outside a running script nothing can be raised, and the caller gets the same 0 as for
        // empty text.
        if (asIScriptContext* context = asGetActiveContext())
            context->SetException("Invalid UTF-8 text");
        return 0;
    }
}

namespace {

// The engine supplies raw memory and, under asCALL_CDECL_OBJLAST, passes it as the last argument;
// the other constructors follow the same order.
void ConstructIterator(void* memory)
{
    new (memory) CUtf8Iterator();
}

void ConstructIteratorFromText(const CScriptString& text, void* memory)
{
    new (memory) CUtf8Iterator(text);
}

void ConstructIteratorCopy(const CUtf8Iterator& other, void* memory)
{
    new (memory) CUtf8Iterator(other);
}

void DestructIterator(CUtf8Iterator* iterator)
{
    iterator->~CUtf8Iterator();
}

// Without it the engine would copy the object bytewise.
CUtf8Iterator& AssignIterator(const CUtf8Iterator& other, CUtf8Iterator* self)
{
    *self = other;
    return *self;
}

} // namespace

void RegisterUtf8(asIScriptEngine* engine)
{
    if (!engine)
        return;
    const std::string previous = engine->GetDefaultNamespace();
    engine->SetDefaultNamespace("utf8");

    // The traits tell the engine how the C++ compiler passes and returns this class. It holds a
    // string, so it also needs the constructors, destructor and assignment below.
    engine->RegisterObjectType("iterator", sizeof(CUtf8Iterator), asOBJ_VALUE | asGetTypeTraits<CUtf8Iterator>());
    engine->RegisterObjectBehaviour("iterator", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructIterator),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("iterator", asBEHAVE_CONSTRUCT, "void f(const string &in)",
                                    asFUNCTION(ConstructIteratorFromText), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("iterator", asBEHAVE_CONSTRUCT, "void f(const iterator& in)",
                                    asFUNCTION(ConstructIteratorCopy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("iterator", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(DestructIterator),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("iterator", "iterator& opAssign(const iterator& in)", asFUNCTION(AssignIterator),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("iterator", "string first()", asMETHOD(CUtf8Iterator, First), asCALL_THISCALL);
    engine->RegisterObjectMethod("iterator", "string last()", asMETHOD(CUtf8Iterator, Last), asCALL_THISCALL);
    engine->RegisterObjectMethod("iterator", "string next(uint inc=1)", asMETHOD(CUtf8Iterator, Next),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("iterator", "string previous(uint inc=1)", asMETHOD(CUtf8Iterator, Previous),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("iterator", "int index()const", asMETHOD(CUtf8Iterator, Index), asCALL_THISCALL);

    engine->RegisterGlobalFunction("bool isValid(const string& in)", asFUNCTION(IsValidUtf8), asCALL_CDECL);
    engine->RegisterGlobalFunction("string replaceInvalid(const string& in)", asFUNCTION(ReplaceInvalidUtf8),
                                   asCALL_CDECL);
    engine->RegisterGlobalFunction("uint length(const string& in)", asFUNCTION(Utf8Length), asCALL_CDECL);

    // Later registrations by the host would otherwise land in "utf8".
    engine->SetDefaultNamespace(previous.c_str());
}

} // namespace Corvel::AngelScriptEngine
