/*
 * Declares the script types for custom properties and object groups, each in a read-only and a
 * writable kind. The writable declaration runs the read-only one first and then adds loading,
 * assignment and, for groups, adding and removing members, so the shared methods are bound in one
 * place. The public functions pass the declaration and its matching kind to RegisterKind.
 */
#include "appengine/script/ScriptModelTypes.h"

#include "appengine/script/ScriptModelTypesCalls.h"
#include "appengine/script/ScriptProxiesProperties.h"

namespace Corvel::AppEngine {

using namespace AngelScript;
using ScriptCalls::CTypeRegistrar;
using ScriptCalls::DeclareCastTo;
using ScriptCalls::DeclareObjectType;

namespace {

void DeclareConstProperty(CTypeRegistrar& type, bool named)
{
    DeclareObjectType(type, true);
    type.Method<&CASConstCaptureCustomPropertyProxy::SaveTo>("bool SaveTo(dictionary&)const");
    if (named)
        DeclareCastTo(type, "Zq::ConstProperty@ opImplCast()");
}

void DeclareProperty(CTypeRegistrar& type, bool named)
{
    using P = CASCaptureCustomPropertyProxy;
    // True regardless of named: a default-named Property still gets the casts to Zq::Object and
    // Zq::ConstProperty, and only the cast to Zq::Property, its own type, is left out.
    DeclareConstProperty(type, true);
    type.Method<&P::LoadFrom>("bool LoadFrom(const dictionary&)");
    // The script tells the two opAssign overloads apart by argument type, while the native methods
    // have separate names.
    type.Method<&P::OpAssignProperty>("Zq::Property &opAssign(const Zq::ConstProperty & )");
    type.Method<&P::OpAssignCurve>("Zq::Property &opAssign(const Zq::ConstCurve & )");
    if (named)
        DeclareCastTo(type, "Zq::Property@ opImplCast()");
}

void DeclareConstGroup(CTypeRegistrar& type, bool named)
{
    using P = CASConstObjectsGroupProxy;
    DeclareObjectType(type, true);
    type.Method<&P::SaveTo>("bool SaveTo(dictionary&)const");
    // "ref@" can hold a handle to any type, so one operator serves members of different types.
    type.Method<&P::OpIndex>("ref@ opIndex(const string &in)const");
    // GetKeys must have added the array's reference already, as neither calling convention adds
    // one to a plain handle return.
    type.Method<&P::GetKeys>("array<string> @getKeys() const");
    if (named)
        DeclareCastTo(type, "Zq::ConstGroup@ opImplCast()");
}

void DeclareGroup(CTypeRegistrar& type, bool named)
{
    using P = CASObjectsGroupProxy;
    DeclareConstGroup(type, true);
    type.Method<&P::LoadFrom>("bool LoadFrom(const dictionary&)");
    type.Method<&P::OpAssign>("Zq::Group &opAssign(const Zq::ConstGroup & )");
    type.Method<&P::Add>("bool add(const string &in id,const string &in alias)");
    type.Method<&P::Remove>("void remove(const string &in alias)");
    if (named)
        DeclareCastTo(type, "Zq::Group@ opImplCast()");
}

} // namespace

bool RegisterConstPropertyProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return ScriptCalls::RegisterKind(engine, nameSpace, typeName, ScriptObjectKind::ConstProperty,
                                     &DeclareConstProperty);
}

bool RegisterPropertyProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return ScriptCalls::RegisterKind(engine, nameSpace, typeName, ScriptObjectKind::Property, &DeclareProperty);
}

bool RegisterConstGroupProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return ScriptCalls::RegisterKind(engine, nameSpace, typeName, ScriptObjectKind::ConstGroup, &DeclareConstGroup);
}

bool RegisterGroupProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return ScriptCalls::RegisterKind(engine, nameSpace, typeName, ScriptObjectKind::Group, &DeclareGroup);
}

} // namespace Corvel::AppEngine
