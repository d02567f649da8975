#pragma once

// The script's array<T>: the add-on's CScriptArray, registered here with the add-on's declarations
// and behaviours, except that the sorts are ours: O(n log n) with the script's time limit checked as
// they go (the add-on sorts numbers, and by a script's comparison, by insertion in one native call);
// and so are the functions whose work grows with the array (ScriptArrayWork.h).

#include <angelscript.h>

namespace Corvel::AngelScriptEngine {

// The memory functions are those CScriptArray::SetMemoryFunctions was given: sorts take their
// buffers from them, and the add-on's per-type cache of an array type goes back to them.
bool RegisterBoundedScriptArray(AngelScript::asIScriptEngine* engine, AngelScript::asALLOCFUNC_t allocArrayMemory,
                                AngelScript::asFREEFUNC_t freeArrayMemory);

// The add-on's per-type caches of engine's array types (made with the memory functions, wherever
// the first array of a type was made) given back, as the engine's release of its types would: for
// an engine that goes whole without that release. False when the engine's array types are not all
// known (it could not note one), so that a cache might be left behind.
bool ReleaseArrayCaches(AngelScript::asIScriptEngine* engine);

} // namespace Corvel::AngelScriptEngine
