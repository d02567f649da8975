#include "scripting/ScriptStringSplit.h"

#include "scripting/ScriptString.h"

#include <angelscript/scriptarray.h>

#include <limits>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

namespace {

// The engine's "array<string>", found once at registration.
constexpr asPWORD kStringArrayTypeUserData = 0xC0DE5711;

void RaiseSplitException(const char* text)
{
    if (asIScriptContext* context = asGetActiveContext())
        context->SetException(text);
}

// The pieces of text between delimiters (an empty delimiter: the text whole), counted first so
// that the array is sized once.
CScriptArray* SplitText(const CScriptString& delimiter, const CScriptString* text)
{
    asIScriptContext* context = asGetActiveContext();
    auto* type = context ? static_cast<asITypeInfo*>(context->GetEngine()->GetUserData(kStringArrayTypeUserData)) : nullptr;
    if (!type)
        return nullptr;
    std::size_t pieces = 1;
    if (!delimiter.empty())
        for (std::size_t at = text->find(delimiter); at != CScriptString::npos; at = text->find(delimiter, at + delimiter.size()))
            ++pieces;
    if (pieces > std::numeric_limits<asUINT>::max()) {
        RaiseSplitException("Out of memory");
        return nullptr;
    }
    CScriptArray* array = CScriptArray::Create(type, static_cast<asUINT>(pieces));
    if (!array)
        return nullptr;
    std::size_t start = 0;
    for (asUINT i = 0; i < array->GetSize(); ++i) {
        const std::size_t end = delimiter.empty() || i + 1 == array->GetSize() ? text->size() : text->find(delimiter, start);
        static_cast<CScriptString*>(array->At(i))->assign(*text, start, end - start);
        start = end + delimiter.size();
    }
    return array;
}

CScriptString JoinTexts(const CScriptArray& pieces, const CScriptString& delimiter)
{
    CScriptString joined;
    const asUINT count = pieces.GetSize();
    std::size_t length = 0;
    for (asUINT i = 0; i < count; ++i)
        length += static_cast<const CScriptString*>(pieces.At(i))->size() + (i > 0 ? delimiter.size() : 0);
    if (length > kMaxScriptStringLength) {
        RaiseSplitException("Out of memory");
        return joined;
    }
    joined.reserve(length);
    for (asUINT i = 0; i < count; ++i) {
        if (i > 0)
            joined += delimiter;
        joined += *static_cast<const CScriptString*>(pieces.At(i));
    }
    return joined;
}

} // namespace

bool RegisterScriptStringSplitJoin(asIScriptEngine* engine)
{
    asITypeInfo* type = engine->GetTypeInfoByDecl("array<string>");
    if (!type)
        return false;
    engine->SetUserData(type, kStringArrayTypeUserData);
    return engine->RegisterObjectMethod("string", "array<string>@ split(const string &in) const", asFUNCTION(SplitText),
                                        asCALL_CDECL_OBJLAST) >= 0 &&
           engine->RegisterGlobalFunction("string join(const array<string> &in, const string &in)",
                                          asFUNCTION(JoinTexts), asCALL_CDECL) >= 0;
}

} // namespace Corvel::AngelScriptEngine
