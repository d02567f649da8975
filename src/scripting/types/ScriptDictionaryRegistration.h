#pragma once

// The script types "dictionary" (CScriptDictionary) and "dictionaryValue" (the add-on's value
// class), under the declarations scripts know from the library's dictionary add-on.

#include <angelscript.h>

namespace Corvel::AngelScriptEngine {

// Registers both types; false when a registration failed. The string and array types first.
bool RegisterBudgetedDictionary(AngelScript::asIScriptEngine* engine);

} // namespace Corvel::AngelScriptEngine
