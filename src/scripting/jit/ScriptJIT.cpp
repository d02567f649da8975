/*
 * Holds the process-wide choice between interpreting and compiling scripts, and builds the
 * compiler object that carries out a given mode. The setting starts from the environment;
 * CreateScriptJITCompiler works only from its argument, so a later SetScriptJITMode leaves
 * existing compilers as they are.
 */
#include "scripting/jit/ScriptJIT.h"

#include "scripting/jit/ScriptJITCompiler.h"
#include "scripting/jit/ScriptJITHandBack.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace Corvel::AngelScriptEngine {

namespace {

EScriptJITMode ModeFromEnvironment()
{
    const char* value = std::getenv("CORVEL_SCRIPT_JIT");
    if (!value)
        return EScriptJITMode::Compiled;
    if (std::strcmp(value, "off") == 0)
        return EScriptJITMode::Interpreter;
    if (std::strcmp(value, "handback") == 0)
        return EScriptJITMode::HandBackEverything;
    // "on" ends up here, and so does any unknown spelling.
    return EScriptJITMode::Compiled;
}

std::atomic<EScriptJITMode>& ModeSetting()
{
    // Initialized on first use, even when that is a store, so the environment cannot overwrite a
    // mode set earlier.
    static std::atomic<EScriptJITMode> mode{ModeFromEnvironment()};
    return mode;
}

} // namespace

EScriptJITMode GetScriptJITMode()
{
    return ModeSetting().load(std::memory_order_relaxed);
}

void SetScriptJITMode(EScriptJITMode mode)
{
    ModeSetting().store(mode, std::memory_order_relaxed);
}

std::unique_ptr<AngelScript::asIJITCompiler> CreateScriptJITCompiler(EScriptJITMode mode)
{
    switch (mode) {
    case EScriptJITMode::Interpreter:
        return nullptr;
    case EScriptJITMode::HandBackEverything:
        return std::make_unique<CHandBackJITCompiler>();
    case EScriptJITMode::Compiled:
        return std::make_unique<CScriptJITCompiler>();
    }
    return nullptr;
}

} // namespace Corvel::AngelScriptEngine
