#pragma once

// What a script run leaves that a script author can see, written as text so that two runs compare
// with one string comparison and a difference reads at once: each call's result, the messages it
// logged (exceptions with their text, section, line and function), and every global of the module
// afterwards, numbers bit for bit (doubles and floats as their IEEE bits), strings, arrays and the
// objects behind handles.

#include "scripting/engine/ASEngine.h"
#include "scripting/jit/ScriptJIT.h"

#include <angelscript.h>
#include <angelscript/scriptarray.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace ScriptJITTesting {

using Corvel::AngelScriptEngine::EScriptJITMode;

inline const char* ModeName(EScriptJITMode mode)
{
    switch (mode) {
    case EScriptJITMode::Interpreter:
        return "interpreter";
    case EScriptJITMode::Compiled:
        return "compiled";
    default:
        return "hand-back";
    }
}

// Engines made while it lives use mode; the mode before comes back afterwards.
class CScopedJITMode {
public:
    explicit CScopedJITMode(EScriptJITMode mode) : m_previous(Corvel::AngelScriptEngine::GetScriptJITMode())
    {
        Corvel::AngelScriptEngine::SetScriptJITMode(mode);
    }
    ~CScopedJITMode() { Corvel::AngelScriptEngine::SetScriptJITMode(m_previous); }
    CScopedJITMode(const CScopedJITMode&) = delete;
    CScopedJITMode& operator=(const CScopedJITMode&) = delete;

private:
    EScriptJITMode m_previous;
};

template <class T>
std::string BitsOf(const void* address)
{
    T value;
    std::memcpy(&value, address, sizeof value);
    return std::to_string(value);
}

// One value of the given type at address, objects to depth levels of handles.
inline std::string DumpValue(AngelScript::asIScriptEngine* engine, const void* address, int typeId, int depth = 4)
{
    using namespace AngelScript;
    if (!address)
        return "?";
    if (typeId & asTYPEID_OBJHANDLE) {
        const void* object = *static_cast<void* const*>(address);
        if (!object)
            return "null";
        return "@" + DumpValue(engine, object, typeId & ~asTYPEID_OBJHANDLE, depth - 1);
    }
    switch (typeId) {
    case asTYPEID_BOOL:
        return *static_cast<const bool*>(address) ? "true" : "false";
    case asTYPEID_INT8:
        return BitsOf<std::int8_t>(address);
    case asTYPEID_INT16:
        return BitsOf<std::int16_t>(address);
    case asTYPEID_INT32:
        return BitsOf<std::int32_t>(address);
    case asTYPEID_INT64:
        return BitsOf<std::int64_t>(address);
    case asTYPEID_UINT8:
        return BitsOf<std::uint8_t>(address);
    case asTYPEID_UINT16:
        return BitsOf<std::uint16_t>(address);
    case asTYPEID_UINT32:
        return BitsOf<std::uint32_t>(address);
    case asTYPEID_UINT64:
        return BitsOf<std::uint64_t>(address);
    case asTYPEID_FLOAT:
        return "f" + BitsOf<std::uint32_t>(address);
    case asTYPEID_DOUBLE:
        return "d" + BitsOf<std::uint64_t>(address);
    default:
        break;
    }
    asITypeInfo* type = engine->GetTypeInfoById(typeId);
    if (!type)
        return "?";
    if (!(typeId & asTYPEID_MASK_OBJECT))
        return BitsOf<std::int32_t>(address); // an enumeration
    if (depth <= 0)
        return "...";
    const std::string name = type->GetName();
    if (name == "string")
        return "\"" + *static_cast<const std::string*>(address) + "\"";
    if (name == "array") {
        const auto* array = static_cast<const CScriptArray*>(address);
        std::string text = "[";
        for (asUINT i = 0; i < array->GetSize(); ++i)
            text += (i ? "," : "") + DumpValue(engine, array->At(i), array->GetElementTypeId(), depth - 1);
        return text + "]";
    }
    if (typeId & asTYPEID_SCRIPTOBJECT) {
        auto* object = static_cast<asIScriptObject*>(const_cast<void*>(address));
        std::string text = name + "{";
        for (asUINT i = 0; i < object->GetPropertyCount(); ++i)
            text += std::string(i ? "," : "") + object->GetPropertyName(i) + "=" +
                    DumpValue(engine, object->GetAddressOfProperty(i), object->GetPropertyTypeId(i), depth - 1);
        return text + "}";
    }
    return name;
}

inline std::string DumpGlobals(AngelScript::asIScriptEngine* engine, AngelScript::asIScriptModule* module)
{
    std::string text;
    if (!module)
        return text;
    for (AngelScript::asUINT i = 0; i < module->GetGlobalVarCount(); ++i) {
        const char* name = nullptr;
        int typeId = 0;
        module->GetGlobalVar(i, &name, nullptr, &typeId);
        text += std::string(name ? name : "?") + "=" + DumpValue(engine, module->GetAddressOfGlobalVar(i), typeId) + "\n";
    }
    return text;
}

// The first line where two transcripts part, as it reads in each.
inline std::string FirstDifference(const std::string& a, const std::string& b)
{
    std::size_t line = 0, start = 0;
    while (start < a.size() && start < b.size()) {
        const std::size_t endA = a.find('\n', start), endB = b.find('\n', start);
        if (a.compare(start, endA - start, b, start, endB - start) != 0)
            return "line " + std::to_string(line + 1) + ":\n  interpreter: " + a.substr(start, endA - start) +
                   "\n  other:       " + b.substr(start, endB - start);
        if (endA == std::string::npos || endB == std::string::npos)
            break;
        start = endA + 1;
        ++line;
    }
    return "one transcript ends early at line " + std::to_string(line + 1);
}

} // namespace ScriptJITTesting
