#pragma once

// The script types "dictionary" and "dictionaryValue", under the declarations of the library's
// dictionary add-on and on its class, with every key a script adds counted against its host's
// memory budget (ChargeScriptHeapBytes): the add-on keeps its keys on the system heap, where no
// pool bounds them.

#include <angelscript.h>

namespace Corvel::AngelScriptEngine {

// Registers both types; false when a registration failed. The string and array types first.
bool RegisterBudgetedDictionary(AngelScript::asIScriptEngine* engine);

} // namespace Corvel::AngelScriptEngine
