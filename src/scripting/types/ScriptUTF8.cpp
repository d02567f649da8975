#include "scripting/types/ScriptUTF8.h"

#include "scripting/limits/ScriptNativeWork.h"

#include <utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

namespace {

using Utf8Error = utf8::internal::utf_error;

Utf8Error Utf8Next(const char*& at, const char* end)
{
    return utf8::internal::validate_next(at, end);
}

// The library's utf8::prior without its exceptions (they take the system's memory): false at the
// start and before an invalid sequence, at unchanged.
bool Utf8Prior(const char*& at, const char* start)
{
    if (at == start)
        return false;
    const char* end = at;
    const char* lead = at;
    while (utf8::internal::is_trail(*(--lead))) {
        if (lead == start)
            return false;
    }
    const char* next = lead;
    if (Utf8Next(next, end) != utf8::internal::UTF8_OK)
        return false;
    at = lead;
    return true;
}

// Past the valid sequences from at, until the first invalid one or the first that ends at or
// past limit; each counted in codePoints. Text in ASCII is taken eight bytes at a time.
const char* SkipValidUtf8(const char* at, const char* limit, const char* end, std::size_t& codePoints)
{
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    while (at < limit) {
        std::uint64_t eight = 0;
        if (limit - at >= 8 && (std::memcpy(&eight, at, 8), (eight & kHighBits) == 0)) {
            at += 8;
            codePoints += 8;
            continue;
        }
        if (static_cast<unsigned char>(*at) < 0x80) {
            ++at;
        } else {
            const char* next = at;
            if (Utf8Next(next, end) != utf8::internal::UTF8_OK)
                return at;
            at = next;
        }
        ++codePoints;
    }
    return at;
}

// Text walked a chunk of work at a time: onInvalid(at) is called at each invalid sequence and
// answers where to go on (end: stop). False when the time limit stopped the walk.
template <class OnInvalid>
bool WalkUtf8(const CScriptString& text, std::size_t& codePoints, OnInvalid onInvalid)
{
    CNativeWork work;
    const char* at = text.data();
    const char* end = at + text.size();
    while (at < end) {
        const char* limit = at + std::min<std::size_t>(kNativeWorkChunkBytes, static_cast<std::size_t>(end - at));
        const char* start = at;
        at = SkipValidUtf8(at, limit, end, codePoints);
        if (at < limit)
            at = onInvalid(at);
        if (!work.Advance(static_cast<std::size_t>(at - start)))
            return false;
    }
    return true;
}

// The code points of text; false at its first invalid sequence.
bool CountUtf8(const CScriptString& text, std::size_t& codePoints)
{
    bool valid = true;
    const char* end = text.data() + text.size();
    WalkUtf8(text, codePoints, [&](const char*) {
        valid = false;
        return end;
    });
    return valid;
}

} // namespace

bool CUtf8Iterator::ReadAt(std::size_t position, CScriptString& character) const
{
    character.clear();
    if (position >= m_text.size())
        return false;
    const char* start = m_text.data() + position;
    const char* next = start;
    if (Utf8Next(next, m_text.data() + m_text.size()) != utf8::internal::UTF8_OK)
        return false;
    character.assign(start, next);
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
    m_position = m_text.size();
    return Previous(1);
}

CScriptString CUtf8Iterator::Next(unsigned increment)
{
    CNativeWork work;
    if (increment != 0) {
        if (m_beforeFirst)
            --increment;
        m_beforeFirst = false;
        for (; increment > 0; --increment) {
            if (m_position >= m_text.size() || !work.Advance(1))
                return CScriptString();
            const char* at = m_text.data() + m_position;
            if (Utf8Next(at, m_text.data() + m_text.size()) != utf8::internal::UTF8_OK)
                return CScriptString();
            m_position = static_cast<std::size_t>(at - m_text.data());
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
    CNativeWork work;
    for (; increment > 0; --increment) {
        if (m_position == 0) {
            m_beforeFirst = true;
            return CScriptString();
        }
        const char* at = m_text.data() + m_position;
        if (!work.Advance(1) || !Utf8Prior(at, m_text.data()))
            return CScriptString();
        m_position = static_cast<std::size_t>(at - m_text.data());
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
    return static_cast<int>(m_position);
}

bool IsValidUtf8(const CScriptString& text)
{
    std::size_t codePoints = 0;
    return CountUtf8(text, codePoints);
}

// As the library's utf8::replace_invalid: one U+FFFD for an invalid lead byte, and one for a
// sequence cut short, too long or out of range with the trail bytes after it; a sequence cut by
// the end of the text ends it. Written straight into the result, sized a chunk ahead: a byte of
// the text makes three of the result at the most.
CScriptString ReplaceInvalidUtf8(const CScriptString& text)
{
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    CNativeWork work;
    CScriptString result;
    const char* at = text.data();
    const char* end = at + text.size();
    std::size_t written = 0;
    while (at < end) {
        const char* start = at;
        const char* limit = at + std::min<std::size_t>(kNativeWorkChunkBytes, static_cast<std::size_t>(end - at));
        // A valid sequence that starts before limit may end past it.
        const std::size_t room = 3 * static_cast<std::size_t>(limit - at) + 3;
        if (result.size() < written + room)
            result.resize(std::min(std::max(written + room, 2 * result.size()), kMaxScriptStringLength + room));
        char* out = result.data() + written;
        while (at < limit) {
            if (static_cast<unsigned char>(*at) < 0x80) {
                *out++ = *at++;
                continue;
            }
            const char* next = at;
            const Utf8Error error = Utf8Next(next, end);
            if (error == utf8::internal::UTF8_OK) {
                out = std::copy(at, next, out);
                at = next;
                continue;
            }
            out = std::copy(kReplacement, kReplacement + 3, out);
            if (error == utf8::internal::NOT_ENOUGH_ROOM) {
                at = end;
            } else if (error == utf8::internal::INVALID_LEAD) {
                ++at;
            } else {
                for (++at; at != end && utf8::internal::is_trail(*at);)
                    ++at;
            }
        }
        written = static_cast<std::size_t>(out - result.data());
        if (written > kMaxScriptStringLength) {
            RaiseScriptException("Out of memory");
            return CScriptString();
        }
        if (!work.Advance(static_cast<std::size_t>(at - start)))
            return CScriptString();
    }
    result.resize(written);
    // The room for the worst case is not kept with the text.
    if (result.capacity() > written + written / 4 + 32)
        result.shrink_to_fit();
    return result;
}

unsigned Utf8Length(const CScriptString& text)
{
    std::size_t codePoints = 0;
    if (!CountUtf8(text, codePoints)) {
        RaiseScriptException("Invalid UTF-8 text");
        return 0;
    }
    return static_cast<unsigned>(codePoints);
}

namespace {

// As the string's: the engine may call a constructor on no memory.
void ConstructIterator(void* memory)
{
    if (memory)
        new (memory) CUtf8Iterator();
}

void ConstructIteratorFromText(const CScriptString& text, void* memory)
{
    if (memory)
        new (memory) CUtf8Iterator(text);
}

void ConstructIteratorCopy(const CUtf8Iterator& other, void* memory)
{
    if (memory)
        new (memory) CUtf8Iterator(other);
}

void DestructIterator(CUtf8Iterator* iterator)
{
    if (iterator)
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

    engine->SetDefaultNamespace(previous.c_str());
}

} // namespace Corvel::AngelScriptEngine
