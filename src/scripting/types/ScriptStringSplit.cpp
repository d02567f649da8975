#include "scripting/types/ScriptStringSplit.h"

#include "scripting/engine/ASEngine.h"
#include "scripting/types/ScriptArrayWork.h"
#include "scripting/limits/ScriptNativeWork.h"
#include "scripting/types/ScriptString.h"

#include <angelscript/scriptarray.h>

#include <algorithm>
#include <new>
#include <string_view>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

namespace {

// More pieces than this could not hold their strings in the script's memory: the split is refused
// before any is made.
constexpr std::size_t kMaxSplitPieces = kScriptMemoryLimit / (sizeof(void*) + sizeof(CScriptString));

// The pieces of text between separators (an empty one: the text whole), one more than that when
// there are too many; 0 when the time limit stopped the count.
std::size_t CountPieces(std::string_view text, std::string_view separator, CNativeWork& work)
{
    std::size_t pieces = 1;
    if (separator.size() == 1) {
        for (std::size_t at = 0; at < text.size() && pieces <= kMaxSplitPieces; at += kNativeWorkChunkBytes) {
            const std::string_view chunk = text.substr(at, kNativeWorkChunkBytes);
            pieces += static_cast<std::size_t>(std::count(chunk.begin(), chunk.end(), separator[0]));
            if (!work.Advance(chunk.size()))
                return 0;
        }
    } else if (!separator.empty()) {
        for (std::size_t at = FindText(text, separator, 0, work); at != std::string_view::npos && pieces <= kMaxSplitPieces;
             at = FindText(text, separator, at + separator.size(), work)) {
            ++pieces;
            if (!work.Advance(kNativeWorkElementBytes))
                return 0;
        }
    }
    return work.Stopped() ? 0 : pieces;
}

// The pieces of text between delimiters, counted first so that the array is sized once. Null
// when the script stopped: the array was refused (its exception raised) or its time was up.
CScriptArray* SplitText(asITypeInfo* type, const CScriptString& delimiter, const CScriptString& text)
{
    CNativeWork work;
    const std::string_view whole = text;
    const std::string_view separator = delimiter;
    const std::size_t pieces = CountPieces(whole, separator, work);
    if (pieces == 0)
        return nullptr;
    if (pieces > kMaxSplitPieces) {
        RaiseScriptException("Out of memory");
        return nullptr;
    }
    // Null when refused by the budget (the exception raised) or stopped.
    CScriptArray* array = MakeArrayOfLength(type, static_cast<asUINT>(pieces));
    if (!array)
        return nullptr;
    std::size_t start = 0;
    for (asUINT i = 0; i < array->GetSize(); ++i) {
        const std::size_t end = separator.empty() || i + 1 == array->GetSize()
                                    ? whole.size()
                                    : FindText(whole, separator, start, work);
        if (end == std::string_view::npos ||
            !work.Advance(end - start + separator.size() + kNativeWorkElementBytes)) {
            ReleaseScriptArray(array);
            return nullptr;
        }
        // An element the engine had no memory for is null.
        auto* piece = static_cast<CScriptString*>(array->At(i));
        if (!piece) {
            RaiseScriptException("Out of memory");
            ReleaseScriptArray(array);
            return nullptr;
        }
        try {
            piece->assign(text, start, end - start);
        } catch (const std::bad_alloc&) {
            RaiseScriptException("Out of memory");
            ReleaseScriptArray(array);
            return nullptr;
        }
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
        // An array whose growth the memory refused (the script caught that) holds null strings.
        const auto* piece = static_cast<const CScriptString*>(pieces.At(i));
        if (!piece) {
            RaiseScriptException("Null pointer access");
            return joined;
        }
        length += piece->size() + (i > 0 ? delimiter.size() : 0);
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
