#pragma once

// The switch between AngelScript's bytecode interpreter and our code generator, and the JIT compiler
// an engine host hands to each engine it creates.

#include <angelscript.h>

#include <memory>

namespace Corvel::AngelScriptEngine {

enum class EScriptJITMode { Interpreter, Compiled, HandBackEverything };

// The mode engines made from now on use. Default: the environment variable CORVEL_SCRIPT_JIT ("off", "on",
// "handback"), read once; without it, Compiled.
EScriptJITMode GetScriptJITMode();
void SetScriptJITMode(EScriptJITMode mode);

// The compiler for an engine in mode; null for Interpreter. It must outlive the engine it is handed to
// (the engine releases its functions' code through it when it is destroyed).
std::unique_ptr<AngelScript::asIJITCompiler> CreateScriptJITCompiler(EScriptJITMode mode);

} // namespace Corvel::AngelScriptEngine
