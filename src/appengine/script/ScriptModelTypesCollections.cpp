/*
 * Declares the script types for events and collections. Each function hands RegisterKind a lambda,
 * which adds the common object declarations first and then the type's own operators.
 * CTypeRegistrar does the binding, so the choice between native and generic calls is made there.
 */
#include "appengine/script/ScriptModelTypes.h"

#include "appengine/script/ScriptModelTypesCalls.h"
#include "appengine/script/ScriptProxiesCollections.h"

#include <string>

namespace Corvel::AppEngine {

using namespace AngelScript;
using ScriptCalls::CTypeRegistrar;
using ScriptCalls::DeclareCastTo;
using ScriptCalls::DeclareObjectType;

// A type with its own name needs Zq::Event and Zq::CallbackFunc in the engine already: the funcdef
// is registered only along with the default name, and the declarations below refer to both.
bool RegisterEventProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return ScriptCalls::RegisterKind(engine, nameSpace, typeName, ScriptObjectKind::Event,
                                     [](CTypeRegistrar& type, bool named) {
                                         // True even for the default name, so the base event type
                                         // also gets the cast to Zq::Object.
                                         DeclareObjectType(type, true);
                                         // Once, beside the base type.
                                         if (!named)
                                             type.GetEngine()->RegisterFuncdef("void CallbackFunc()");
                                         type.Method<&CASEventProviderProxy::OpAddAssign>(
                                             "Zq::Event& opAddAssign(Zq::CallbackFunc@ cb)");
                                         type.Method<&CASEventProviderProxy::OpSubAssign>(
                                             "Zq::Event& opSubAssign(Zq::CallbackFunc@ cb)");
                                         if (named)
                                             DeclareCastTo(type, "Zq::Event@ opImplCast()");
                                     });
}

bool RegisterCollectionProxyType(asIScriptEngine* engine, const char* typeName, const char* itemTypeName,
                                 const char* nameSpace)
{
    // A null item name becomes an empty string, which leaves the collection without index
    // operators.
    const std::string item = itemTypeName ? itemTypeName : "";
    return ScriptCalls::RegisterKind(engine, nameSpace, typeName, ScriptObjectKind::Collection,
                                     [&item](CTypeRegistrar& type, bool named) {
                                         DeclareObjectType(type, named);
                                         if (item.empty())
                                             return;
                                         // An item name of Zq::Param gives "Zq::Param&
                                         // opIndex(uint)" here and "const Zq::Param&
                                         // opIndex(uint)const" below.
                                         const std::string index = item + "& opIndex(uint)";
                                         const std::string constIndex = "const " + item + "& opIndex(uint)const";
                                         type.Method<&CASCollectionProxy::OpIndex>(index.c_str());
                                         // Both overloads call the same native method; only the
                                         // constness the script sees differs.
                                         type.Method<&CASCollectionProxy::OpIndex>(constIndex.c_str());
                                     });
}

} // namespace Corvel::AppEngine
