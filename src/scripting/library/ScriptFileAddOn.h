#pragma once

// The script type "file" under the declarations of the library's file add-on and on its class,
// with the texts it reads built as script strings (from the script's pool on the audio thread)
// and what the add-on and the C library keep on the system heap for it (the object, an open
// file's stream and buffer) counted against the script's budget while it holds them.

#include <angelscript.h>

namespace Corvel::AngelScriptEngine {

// The string type first; false when a registration failed.
bool RegisterBudgetedScriptFile(AngelScript::asIScriptEngine* engine);

// The script type "filesystem" under the declarations of the library's file-system add-on and on
// its class, with folder listings that the script's memory may refuse ("Out of memory"). The
// string, array<string> and datetime types first; false when a registration failed.
bool RegisterBudgetedScriptFileSystem(AngelScript::asIScriptEngine* engine);

} // namespace Corvel::AngelScriptEngine
