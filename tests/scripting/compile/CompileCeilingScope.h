#pragma once

// The compile ceiling set for a scope of a test, and set back however the scope ends (a failed
// assertion returns early): a ceiling left lowered would stop the compiles of later tests.

#include "scripting/compile/ScriptCompileCeiling.h"

#include <cstdint>

namespace CompileShapes {

class CCeiling {
public:
    explicit CCeiling(const Corvel::AngelScriptEngine::SScriptCompileCeiling& ceiling)
        : m_previous(Corvel::AngelScriptEngine::GetScriptCompileCeiling())
    {
        Corvel::AngelScriptEngine::SetScriptCompileCeiling(ceiling);
    }
    ~CCeiling() { Corvel::AngelScriptEngine::SetScriptCompileCeiling(m_previous); }
    CCeiling(const CCeiling&) = delete;
    CCeiling& operator=(const CCeiling&) = delete;

private:
    Corvel::AngelScriptEngine::SScriptCompileCeiling m_previous;
};

// No ceiling of time or memory: for a load that must not depend on how fast this build compiles.
inline Corvel::AngelScriptEngine::SScriptCompileCeiling NoCompileCeiling()
{
    Corvel::AngelScriptEngine::SScriptCompileCeiling none;
    none.cpuNanoseconds = INT64_MAX;
    none.bytes = INT64_MAX;
    return none;
}

// Only a ceiling of processor time, the other bounds as they are by default.
inline Corvel::AngelScriptEngine::SScriptCompileCeiling CpuCeiling(std::int64_t nanoseconds)
{
    Corvel::AngelScriptEngine::SScriptCompileCeiling ceiling;
    ceiling.cpuNanoseconds = nanoseconds;
    return ceiling;
}

} // namespace CompileShapes
