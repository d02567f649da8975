#pragma once

// The string functions "split" and "join" under the declarations of the library's string
// utilities, on script strings: on the audio thread their texts come from the script's pool.

#include <angelscript.h>

namespace Corvel::AngelScriptEngine {

// The string and array types first; false when a registration failed.
bool RegisterScriptStringSplitJoin(AngelScript::asIScriptEngine* engine);

} // namespace Corvel::AngelScriptEngine
