#pragma once

// "Zq::Graphics", the 2D drawing of skin scripts: a CANVAS render script takes the canvas surface
// with GetCurrentContext, and any script may make bitmaps, draw into them and save them as PNG.
// The engine host registers it on an engine the first time that engine is asked for the namespace
// (installed for every host of the process by this module).

#include <angelscript.h>

namespace Corvel::AppEngine {

// Registers the namespace's enums, value types, reference types and functions; the engine's
// default namespace is the global one afterwards. Calls are native unless UsesGenericScriptCalls.
void RegisterGraphicsBinding(AngelScript::asIScriptEngine* engine);

} // namespace Corvel::AppEngine
