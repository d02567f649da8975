#pragma once

// The script's array<T>: the add-on's CScriptArray, registered here with the add-on's declarations
// and behaviours, except that sortAsc/sortDesc are ours: O(n log n) with the script's time limit
// checked as they go (the add-on sorts numbers by insertion, in one native call).

#include <angelscript.h>

namespace Corvel::AngelScriptEngine {

// freeArrayMemory is what CScriptArray::SetMemoryFunctions was given: the add-on's per-type
// cache of an array type is handed back to it when the engine lets the type go.
bool RegisterBoundedScriptArray(AngelScript::asIScriptEngine* engine, AngelScript::asFREEFUNC_t freeArrayMemory);

} // namespace Corvel::AngelScriptEngine
