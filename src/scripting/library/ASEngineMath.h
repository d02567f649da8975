#pragma once

#include <angelscript.h>

namespace Corvel::AngelScriptEngine {

// The math functions of scripts, in double precision ("double sin(double)" ...): the packaged
// math add-on is built for single precision, which is too coarse for audio scripts.
void RegisterScriptMathDouble(AngelScript::asIScriptEngine* engine);

} // namespace Corvel::AngelScriptEngine
