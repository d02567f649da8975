#pragma once

// What the array functions of this module know of the library's array add-on beyond its class:
// how it keeps the elements, the comparisons of the element type it keeps for each array type,
// and the context such a comparison is called in.

#include "scripting/limits/ScriptNativeWork.h"

#include <angelscript.h>
#include <angelscript/scriptarray.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace Corvel::AngelScriptEngine {

// How the add-on keeps an array's elements: numbers inline, objects and handles as pointers.
struct SArrayElements {
    explicit SArrayElements(const AngelScript::CScriptArray& array) : SArrayElements(array.GetArrayObjectType()) {}
    explicit SArrayElements(AngelScript::asITypeInfo* arrayType)
        : typeId(arrayType->GetSubTypeId()),
          objects((typeId & AngelScript::asTYPEID_MASK_OBJECT) != 0),
          handles((typeId & AngelScript::asTYPEID_OBJHANDLE) != 0),
          engine(arrayType->GetEngine()),
          type(arrayType->GetSubType()),
          bytes(objects ? sizeof(void*)
                        : std::max<std::size_t>(1, static_cast<std::size_t>(engine->GetSizeOfPrimitiveType(typeId))))
    {
    }
    // What handling an element counts as (ScriptNativeWork.h), and the elements of a chunk.
    std::size_t Cost() const { return objects ? kNativeWorkElementBytes : bytes; }
    AngelScript::asUINT Step() const { return static_cast<AngelScript::asUINT>(kNativeWorkChunkBytes / Cost()); }

    int typeId;
    bool objects;
    bool handles;
    AngelScript::asIScriptEngine* engine;
    AngelScript::asITypeInfo* type;
    std::size_t bytes;
};

// The add-on keeps, under this user data of each array type, the element type's opCmp/opEquals
// found when the first array of the type was made (its layout as in AngelScript 2.35). Sorting and
// searching objects take them from it, so the same ones are called as by the add-on's own.
inline constexpr AngelScript::asPWORD kAddOnArrayCacheUserData = 1000;
struct SAddOnArrayCache {
    AngelScript::asIScriptFunction* compare;
    AngelScript::asIScriptFunction* equals;
    int compareReturnCode;
    int equalsReturnCode;
};

inline const SAddOnArrayCache* AddOnArrayCache(AngelScript::asITypeInfo* arrayType)
{
    return static_cast<const SAddOnArrayCache*>(arrayType->GetUserData(kAddOnArrayCacheUserData));
}

// The context that calls the elements' opCmp/opEquals or a script's comparison: the running one,
// its state pushed, as the add-on does (or a new one when called from outside a script). A call
// aborted by the time limit or the host aborts the script when the caller returns; a call's
// exception is raised in the script then, with the call's text, where the script may catch it.
class CComparisonContext {
public:
    explicit CComparisonContext(AngelScript::asIScriptEngine* engine) : m_context(AngelScript::asGetActiveContext())
    {
        m_nested = m_context && m_context->GetEngine() == engine && m_context->PushState() >= 0;
        if (!m_nested)
            m_context = engine->CreateContext();
    }
    ~CComparisonContext()
    {
        if (!m_context)
            return;
        if (!m_nested) {
            m_context->Release();
            return;
        }
        m_context->PopState();
        if (m_abort)
            m_context->Abort();
        else if (m_raised)
            m_context->SetException(m_exception);
    }
    CComparisonContext(const CComparisonContext&) = delete;
    CComparisonContext& operator=(const CComparisonContext&) = delete;

    AngelScript::asIScriptContext* Get() const { return m_context; }
    // After a call that did not finish: false when the caller is to stop.
    bool Continues(int result)
    {
        if (result == AngelScript::asEXECUTION_ABORTED || result == AngelScript::asEXECUTION_SUSPENDED)
            m_abort = true;
        if (result == AngelScript::asEXECUTION_EXCEPTION && !m_raised) {
            // Copied now: the pushed state's text is the context's own, which raising it replaces.
            const char* text = m_context->GetExceptionString();
            std::snprintf(m_exception, sizeof m_exception, "%s", text ? text : "");
            m_raised = true;
        }
        return !m_abort && !m_raised;
    }
    void Abort() { m_abort = true; }

private:
    AngelScript::asIScriptContext* m_context;
    bool m_nested = false;
    bool m_abort = false;
    bool m_raised = false;
    // On the stack: a sort on the audio thread allocates nothing for it.
    char m_exception[256] = {};
};

} // namespace Corvel::AngelScriptEngine
