#include "scripting/ScriptStringSplit.h"

#include "scripting/ScriptNativeWork.h"
#include "scripting/ScriptString.h"

#include <angelscript/scriptarray.h>

#include <limits>
#include <string_view>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

namespace {

std::string_view SplitView(const CScriptString& text)
{
    return std::string_view(text.data(), text.size());
}

// The pieces of text between delimiters (an empty delimiter: the text whole), counted first so
// that the array is sized once. Null when the script stopped: the array was refused (its
// exception raised) or its time was up.
CScriptArray* SplitText(asITypeInfo* type, const CScriptString& delimiter, const CScriptString& text)
{
    CNativeWork work;
    const std::string_view whole = SplitView(text);
    const std::string_view separator = SplitView(delimiter);
    std::size_t pieces = 1;
    if (!separator.empty()) {
        for (std::size_t at = FindText(whole, separator, 0, work); at != std::string_view::npos;
             at = FindText(whole, separator, at + separator.size(), work)) {
            ++pieces;
            if (!work.Advance(kNativeWorkElementBytes))
                return nullptr;
        }
    }
    if (work.Stopped())
        return nullptr;
    if (pieces > std::numeric_limits<asUINT>::max()) {
        RaiseScriptException("Out of memory");
        return nullptr;
    }
    CScriptArray* array = CScriptArray::Create(type, static_cast<asUINT>(pieces));
    // Refused by the budget, the array comes without its elements and with the exception raised.
    if (!array || ScriptExceptionRaised()) {
        if (array)
            array->Release();
        return nullptr;
    }
    std::size_t start = 0;
    for (asUINT i = 0; i < array->GetSize(); ++i) {
        const std::size_t end = separator.empty() || i + 1 == array->GetSize()
                                    ? whole.size()
                                    : FindText(whole, separator, start, work);
        if (end == std::string_view::npos ||
            !work.Advance(end - start + separator.size() + kNativeWorkElementBytes)) {
            array->Release();
            return nullptr;
        }
        static_cast<CScriptString*>(array->At(i))->assign(text, start, end - start);
        start = end + separator.size();
    }
    return array;
}

void SplitGeneric(asIScriptGeneric* generic)
{
    auto* type = static_cast<asITypeInfo*>(generic->GetAuxiliary());
    const auto* text = static_cast<const CScriptString*>(generic->GetObject());
    const auto* delimiter = static_cast<const CScriptString*>(generic->GetArgObject(0));
    // The handle takes the new array's own reference.
    *static_cast<CScriptArray**>(generic->GetAddressOfReturnLocation()) = SplitText(type, *delimiter, *text);
}

CScriptString JoinTexts(const CScriptArray& pieces, const CScriptString& delimiter)
{
    CNativeWork work;
    CScriptString joined;
    const asUINT count = pieces.GetSize();
    std::size_t length = 0;
    for (asUINT i = 0; i < count; ++i) {
        length += static_cast<const CScriptString*>(pieces.At(i))->size() + (i > 0 ? delimiter.size() : 0);
        if (!work.Advance(kNativeWorkElementBytes))
            return joined;
    }
    if (length > kMaxScriptStringLength) {
        RaiseScriptException("Out of memory");
        return joined;
    }
    joined.reserve(length);
    for (asUINT i = 0; i < count; ++i) {
        const auto& piece = *static_cast<const CScriptString*>(pieces.At(i));
        if (i > 0)
            joined += delimiter;
        joined += piece;
        if (!work.Advance(piece.size() + delimiter.size() + kNativeWorkElementBytes))
            return CScriptString();
    }
    return joined;
}

} // namespace

bool RegisterScriptStringSplitJoin(asIScriptEngine* engine)
{
    // Found once here: on the audio thread a look-up would take the engine's lock.
    asITypeInfo* type = engine->GetTypeInfoByDecl("array<string>");
    if (!type)
        return false;
    return engine->RegisterObjectMethod("string", "array<string>@ split(const string &in) const",
                                        asFUNCTION(SplitGeneric), asCALL_GENERIC, type) >= 0 &&
           engine->RegisterGlobalFunction("string join(const array<string> &in, const string &in)",
                                          asFUNCTION(JoinTexts), asCALL_CDECL) >= 0;
}

} // namespace Corvel::AngelScriptEngine
