#pragma once

// The script types of the model objects: one reference type per kind of proxy, without factories
// (scripts only receive handles from the engine). The engine registers every kind once under its
// default name in namespace "Zq", and again under each generated class name, which then offers
// what its kind offers and converts implicitly to the kind's base types. Declarations name the
// base types with "Zq::", so that classes registered in the global namespace resolve them too.

#include "appengine/script/ScriptObjectsHolder.h"

#include <angelscript.h>

#include <cstddef>

namespace Corvel::Runtime {
class IDynamicObject;
}

namespace Corvel::AppEngine {

// The namespace of the base types.
inline constexpr char kModelTypesNamespace[] = "Zq";

// The first kind, writable before read-only, whose interface the object answers; Object for null
// or none.
ScriptObjectKind GetScriptObjectKind(Runtime::IDynamicObject* object);
// "Param", "ConstParam" ...; "Object" for 0 and any value outside 1 to 15.
const char* GetScriptObjectTypeName(int kind);
// The byte size of the kind's proxy; the engine's member handles follow at this offset.
std::size_t GetProxySize(int kind);

// Each registers one kind under typeName (null: the kind's default name, without a cast to itself)
// in namespace nameSpace, and restores the engine's default namespace. False only for a null
// engine; AngelScript's answers are not looked at (a second registration of a type is harmless).
bool RegisterObjectProxyType(AngelScript::asIScriptEngine* engine, const char* typeName, const char* nameSpace);
// Registers the function definition "void CallbackFunc()" too, for the base type (null typeName).
bool RegisterEventProxyType(AngelScript::asIScriptEngine* engine, const char* typeName, const char* nameSpace);
bool RegisterConstParamProxyType(AngelScript::asIScriptEngine* engine, const char* typeName, const char* nameSpace);
bool RegisterParamProxyType(AngelScript::asIScriptEngine* engine, const char* typeName, const char* nameSpace);
bool RegisterConstStringProxyType(AngelScript::asIScriptEngine* engine, const char* typeName, const char* nameSpace);
bool RegisterStringProxyType(AngelScript::asIScriptEngine* engine, const char* typeName, const char* nameSpace);
bool RegisterConstCurveProxyType(AngelScript::asIScriptEngine* engine, const char* typeName, const char* nameSpace);
bool RegisterCurveProxyType(AngelScript::asIScriptEngine* engine, const char* typeName, const char* nameSpace);
bool RegisterConstSurfaceProxyType(AngelScript::asIScriptEngine* engine, const char* typeName, const char* nameSpace);
bool RegisterSurfaceProxyType(AngelScript::asIScriptEngine* engine, const char* typeName, const char* nameSpace);
bool RegisterConstPropertyProxyType(AngelScript::asIScriptEngine* engine, const char* typeName, const char* nameSpace);
bool RegisterPropertyProxyType(AngelScript::asIScriptEngine* engine, const char* typeName, const char* nameSpace);
bool RegisterConstGroupProxyType(AngelScript::asIScriptEngine* engine, const char* typeName, const char* nameSpace);
bool RegisterGroupProxyType(AngelScript::asIScriptEngine* engine, const char* typeName, const char* nameSpace);
bool RegisterActionProxyType(AngelScript::asIScriptEngine* engine, const char* typeName, const char* nameSpace);
// A collection type (named "Collection" for null) with no cast to a base type; with a non-empty
// itemTypeName, the index operators returning that type.
bool RegisterCollectionProxyType(AngelScript::asIScriptEngine* engine, const char* typeName, const char* itemTypeName,
                                 const char* nameSpace);

// Every operation registered with the generic convention, as when the library was built with
// AS_MAX_PORTABILITY: a switch for tests, which run the same suite both ways. Set it before
// registering.
void SetGenericScriptCallsForced(bool forced);
bool UsesGenericScriptCalls();

} // namespace Corvel::AppEngine
