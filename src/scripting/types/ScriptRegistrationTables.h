#pragma once

// A script type's behaviours and methods as tables, registered in order.

#include <angelscript.h>

#include <cstddef>

namespace Corvel::AngelScriptEngine {

struct SScriptBehaviour {
    AngelScript::asEBehaviours behaviour;
    const char* declaration;
    AngelScript::asSFuncPtr function;
    AngelScript::asDWORD callConv;
};

struct SScriptMethod {
    const char* declaration;
    AngelScript::asSFuncPtr function;
    AngelScript::asDWORD callConv;
};

// False at the first one the engine refuses. The generic behaviours get auxiliary (the engine takes
// one for those only).
template <std::size_t NBehaviours, std::size_t NMethods>
bool RegisterScriptMembers(AngelScript::asIScriptEngine* engine, const char* type,
                           const SScriptBehaviour (&behaviours)[NBehaviours], const SScriptMethod (&methods)[NMethods],
                           void* auxiliary = nullptr)
{
    for (const SScriptBehaviour& b : behaviours) {
        void* forCall = b.callConv == AngelScript::asCALL_GENERIC ? auxiliary : nullptr;
        if (engine->RegisterObjectBehaviour(type, b.behaviour, b.declaration, b.function, b.callConv, forCall) < 0)
            return false;
    }
    for (const SScriptMethod& m : methods) {
        if (engine->RegisterObjectMethod(type, m.declaration, m.function, m.callConv) < 0)
            return false;
    }
    return true;
}

} // namespace Corvel::AngelScriptEngine
