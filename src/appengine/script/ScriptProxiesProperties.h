#pragma once

// The proxies of custom properties and object groups. They keep the model object itself and ask it,
// at each call, for the interface the operation needs; a detached proxy, or an object without that
// interface, raises "Dead object access" on assignment and answers false or a null handle elsewhere.
// Both save their value into a script dictionary and load it back.

#include "appengine/script/ScriptObjectsHolder.h"

#include <angelscript.h>
#include <angelscript/scripthandle.h>

#include <string>

namespace AngelScript {
class CScriptArray;
}

namespace Corvel::AngelScriptEngine {
class CScriptDictionary;
}

namespace Corvel::Runtime {
class IDynamicObject;
class IConstDynamicObjectsDictionary;
} // namespace Corvel::Runtime

namespace Corvel::AppEngine {

class CASConstCaptureCurveProxy;

// What the group proxies need of the skin script engine, which implements it.
class IScriptObjectHandleSource {
public:
    // Null before the engine has one.
    virtual AngelScript::asIScriptEngine* GetScriptEngine() const = 0;
    // The model's objects by identifier; null before the engine has built the model.
    virtual const Runtime::IConstDynamicObjectsDictionary* GetModelObjects() const = 0;
    // The handle getObjectById gives for the object's identifier; empty for null or an object the
    // engine has no proxy of.
    virtual AngelScript::CScriptHandle GetObjectHandle(Runtime::IDynamicObject* object) = 0;
    virtual ~IScriptObjectHandleSource() = default;
};

// SaveTo and LoadFrom of both families: the value as the dictionary's top level.
bool SaveValueToDictionary(const Runtime::IDynamicObject* object, AngelScriptEngine::CScriptDictionary& dictionary);
bool LoadValueFromDictionary(Runtime::IDynamicObject* object, const AngelScriptEngine::CScriptDictionary& dictionary);

class CASConstCaptureCustomPropertyProxy : public CASProxyBase {
public:
    CASConstCaptureCustomPropertyProxy(CASObjectsHolder* holder, Runtime::IDynamicObject* object);
    void Detach() override;

    bool SaveTo(AngelScriptEngine::CScriptDictionary& dictionary) const;
    Runtime::IDynamicObject* GetConstObject() const { return m_constObject; }

protected:
    Runtime::IDynamicObject* m_constObject;
};

class CASCaptureCustomPropertyProxy : public CASConstCaptureCustomPropertyProxy {
public:
    CASCaptureCustomPropertyProxy(CASObjectsHolder* holder, Runtime::IDynamicObject* object);
    void Detach() override;

    bool LoadFrom(const AngelScriptEngine::CScriptDictionary& dictionary);
    CASCaptureCustomPropertyProxy& OpAssignProperty(const CASConstCaptureCustomPropertyProxy& other);
    // Stores a copy of the curve's current function: later changes of the curve do not reach it.
    CASCaptureCustomPropertyProxy& OpAssignCurve(const CASConstCaptureCurveProxy& curve);

private:
    Runtime::IDynamicObject* m_object;
};

class CASConstObjectsGroupProxy : public CASProxyBase {
public:
    // The source is not owned; the "array<string>" type is looked up in its engine now.
    CASConstObjectsGroupProxy(CASObjectsHolder* holder, Runtime::IDynamicObject* object,
                              IScriptObjectHandleSource* source);
    void Detach() override;

    bool SaveTo(AngelScriptEngine::CScriptDictionary& dictionary) const;
    // The member's handle; empty for an empty or unknown alias, or a detached proxy.
    AngelScript::CScriptHandle OpIndex(const std::string& alias) const;
    // The aliases in the group's order (one reference for the caller); null when detached.
    AngelScript::CScriptArray* GetKeys() const;
    Runtime::IDynamicObject* GetConstObject() const { return m_constObject; }

protected:
    Runtime::IDynamicObject* m_constObject;
    IScriptObjectHandleSource* m_source;
    AngelScript::asITypeInfo* m_stringArrayType = nullptr;
};

class CASObjectsGroupProxy : public CASConstObjectsGroupProxy {
public:
    CASObjectsGroupProxy(CASObjectsHolder* holder, Runtime::IDynamicObject* object, IScriptObjectHandleSource* source);
    void Detach() override;

    bool LoadFrom(const AngelScriptEngine::CScriptDictionary& dictionary);
    // Copies the other group's content (the members' values under their aliases).
    CASObjectsGroupProxy& OpAssign(const CASConstObjectsGroupProxy& other);
    // Adds the model object id under alias (id itself when alias is empty); false when the group,
    // the model or the object is missing, or the alias is taken.
    bool Add(const std::string& id, const std::string& alias);
    void Remove(const std::string& alias);

private:
    Runtime::IDynamicObject* m_object;
};

} // namespace Corvel::AppEngine
