#pragma once

// The script types "dictionary" and "dictionaryValue", under the declarations of the library's
// dictionary add-on and on its class, with every key a script adds counted against its host's
// memory budget (ChargeScriptHeapBytes): the add-on keeps its keys on the system heap, where no
// pool bounds them.

#include <angelscript.h>

#include <cstddef>
#include <string>

namespace AngelScript {
class CScriptDictionary;
}

namespace Corvel::AngelScriptEngine {

// Registers both types; false when a registration failed. The string and array types first.
bool RegisterBudgetedDictionary(AngelScript::asIScriptEngine* engine);

// Counts a key of that length that native code adds to a script dictionary, as the script's own
// set() does; the dictionary's last release gives it back. False when the budget has no room.
bool ChargeScriptDictionaryKey(std::size_t keyLength) noexcept;

// A script dictionary made by native code: one that, like the script's own, shows the garbage
// collector only its values that hold objects. Null when there is no memory.
AngelScript::CScriptDictionary* CreateScriptDictionary(AngelScript::asIScriptEngine* engine);
// Native code that set key of a script dictionary through the add-on's class to an object tells
// it here, so that the collector follows the object.
void NoteScriptDictionaryKey(AngelScript::CScriptDictionary& dictionary, const std::string& key);

} // namespace Corvel::AngelScriptEngine
