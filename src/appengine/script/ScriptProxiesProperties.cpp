/*
 * Lets scripts save, load and assign custom properties and object groups, and look up or change a
 * group's members. Values travel in serialized form: to and from a script dictionary through the
 * script engine's data streams, and from group to group, or from a curve into a property, through
 * an in-memory store. A mutable proxy keeps the same object pointer twice, once for its writes and
 * once in its const base for the reads. Detach clears both, after which the interface lookups find
 * nothing and each operation takes its failure path.
 */
#include "appengine/script/ScriptProxiesProperties.h"

#include "appengine/script/ScriptProxiesValues.h"
#include "core/objects/ClassIds.h"
#include "core/objects/DynamicObject.h"
#include "core/objects/ObjectRegistry.h"
#include "datamodel/objects/ObjectsGroup.h"
#include "datamodel/values/CaptureObjects.h"
#include "scripting/types/ScriptDictionaryStreams.h"
#include "serialization/MemDataObject.h"
#include "serialization/TypeSerializers.h"
#include "serialization/ValueAttributes.h"
#include "serialization/ValueSerialization.h"

#include <angelscript/scriptarray.h>

#include <memory>

namespace Corvel::AppEngine {

using namespace AngelScript;
using AngelScriptEngine::CScriptDictionary;
using namespace DataModel::Objects;

namespace {

// The cast from the untyped result holds only because the identifier asked for is that of
// Interface itself. A null object gives null, so callers need just one check for a detached proxy
// and for a missing interface.
template <class Interface>
const Interface* ProxyConstInterfaceOf(const Runtime::IDynamicObject* object)
{
    return object ? static_cast<const Interface*>(object->GetInterface(Runtime::TGuidOf<Interface>::Get())) : nullptr;
}

// Takes a non-const object, so a writable interface cannot be had from a const pointer.
template <class Interface>
Interface* ProxyInterfaceOf(Runtime::IDynamicObject* object)
{
    return object ? static_cast<Interface*>(object->GetInterface(Runtime::TGuidOf<Interface>::Get())) : nullptr;
}

// Null when no script is running on this thread, which makes saving and loading through a
// dictionary fail outside a script call.
asIScriptEngine* ActiveProxyScriptEngine()
{
    asIScriptContext* context = asGetActiveContext();
    return context ? context->GetEngine() : nullptr;
}

// A custom-property value holding a copy of function, made by the registry from the class that
// stores curves in properties (its module registers it), and filled from the function's stored form.
IDynamicPropertyValue* NewFunctionPropertyValue(const Math::IFunction& function)
{
    // Owned from the start, so the early returns below free it. The cast relies on the second
    // argument, which names the interface the registry is to return.
    std::unique_ptr<IDynamicPropertyValue> value(static_cast<IDynamicPropertyValue*>(
        Runtime::CreateObject(Guids::kGenericPropertyValueWrapperIFunction, Guids::kIDynamicPropertyValue)));
    if (!value)
        return nullptr;
    // The function goes through a temporary store because the value class is known here only by
    // its identifier; the value then fills itself from what was written.
    Serialization::CMemDataObject stored;
    const Serialization::CTypeSerializer serializer(&function);
    if (!stored.WriteObject("object", serializer) || !value->DeSerializeFrom(stored))
        return nullptr;
    // Ownership passes to the caller, which has to delete the value.
    return value.release();
}

} // namespace

// The checks come before the stream is made, so a null object, one that cannot serialize its
// value, or a call outside a running script leaves the dictionary untouched.
bool SaveValueToDictionary(const Runtime::IDynamicObject* object, CScriptDictionary& dictionary)
{
    const auto* value = object ? static_cast<const Serialization::IValueSerialize*>(
                                     object->GetInterface(Serialization::kIValueSerializeId))
                               : nullptr;
    asIScriptEngine* engine = ActiveProxyScriptEngine();
    if (!value || !engine)
        return false;
    AngelScriptEngine::CASDictionaryWriteDataStream stream(engine, &dictionary);
    return Serialization::WriteValueAttribute(stream, "", *value);
}

// Loading asks for a different interface than saving, so an object may support one and refuse the
// other. When a check fails the object is not changed.
bool LoadValueFromDictionary(Runtime::IDynamicObject* object, const CScriptDictionary& dictionary)
{
    auto* value = object ? static_cast<Serialization::IValueDeSerialize*>(
                               object->GetInterface(Serialization::kIValueDeSerializeId))
                         : nullptr;
    asIScriptEngine* engine = ActiveProxyScriptEngine();
    if (!value || !engine)
        return false;
    // The read stream only reads the dictionary.
    AngelScriptEngine::CASDictionaryReadDataStream stream(engine, const_cast<CScriptDictionary*>(&dictionary));
    return Serialization::ReadValueAttribute(stream, "", *value);
}

CASConstCaptureCustomPropertyProxy::CASConstCaptureCustomPropertyProxy(CASObjectsHolder* holder,
                                                                       Runtime::IDynamicObject* object)
    : CASProxyBase(holder), m_constObject(object)
{
    m_kind = ScriptObjectKind::ConstProperty;
}

void CASConstCaptureCustomPropertyProxy::Detach()
{
    m_constObject = nullptr;
}

bool CASConstCaptureCustomPropertyProxy::SaveTo(CScriptDictionary& dictionary) const
{
    return SaveValueToDictionary(m_constObject, dictionary);
}

CASCaptureCustomPropertyProxy::CASCaptureCustomPropertyProxy(CASObjectsHolder* holder, Runtime::IDynamicObject* object)
    : CASConstCaptureCustomPropertyProxy(holder, object), m_object(object)
{
    // The base constructor has already set ConstProperty; this later assignment is the one that
    // stays.
    m_kind = ScriptObjectKind::Property;
}

void CASCaptureCustomPropertyProxy::Detach()
{
    // LoadFrom and the assignments use this pointer, SaveTo the base's. Clearing only one would
    // leave half of the proxy working on an object that may be gone.
    m_object = nullptr;
    CASConstCaptureCustomPropertyProxy::Detach();
}

bool CASCaptureCustomPropertyProxy::LoadFrom(const CScriptDictionary& dictionary)
{
    return LoadValueFromDictionary(m_object, dictionary);
}

// The source needs only the const interface, so a read-only property can be assigned from. If
// either side is dead, nothing is written.
CASCaptureCustomPropertyProxy& CASCaptureCustomPropertyProxy::OpAssignProperty(
    const CASConstCaptureCustomPropertyProxy& other)
{
    const auto* source = ProxyConstInterfaceOf<IConstCaptureCustomProperty>(other.GetConstObject());
    auto* target = ProxyInterfaceOf<ICaptureCustomProperty>(m_object);
    if (!source || !target)
        RaiseDeadObjectAccess();
    else
        target->SetValue(source->GetValue());
    return *this;
}

CASCaptureCustomPropertyProxy& CASCaptureCustomPropertyProxy::OpAssignCurve(const CASConstCaptureCurveProxy& curve)
{
    auto* target = ProxyInterfaceOf<ICaptureCustomProperty>(m_object);
    const IConstCaptureCurve* source = curve.GetConstCurve();
    if (!target || !source) {
        RaiseDeadObjectAccess();
        return *this;
    }
    // The value lives only until this method returns, and SetValue gets it by reference, so the
    // property has to keep a copy of its own.
    std::unique_ptr<IDynamicPropertyValue> value(NewFunctionPropertyValue(source->GetValue()));
    // Both objects are alive here, hence a message other than dead access: the registry made no
    // value, or the function could not be stored and read back.
    if (!value)
        RaiseScriptException("No property value can hold a curve here");
    else
        target->SetValue(*value);
    return *this;
}

CASConstObjectsGroupProxy::CASConstObjectsGroupProxy(CASObjectsHolder* holder, Runtime::IDynamicObject* object,
                                                     IScriptObjectHandleSource* source)
    : CASProxyBase(holder), m_constObject(object), m_source(source)
{
    m_kind = ScriptObjectKind::ConstGroup;
    // Looked up once. If the source or its engine is missing now, the type stays null and GetKeys
    // answers null for the whole life of this proxy.
    if (asIScriptEngine* engine = m_source ? m_source->GetScriptEngine() : nullptr)
        m_stringArrayType = engine->GetTypeInfoByDecl("array<string>");
}

void CASConstObjectsGroupProxy::Detach()
{
    // The source and the array type stay set; a null object is enough to stop OpIndex and GetKeys.
    m_constObject = nullptr;
}

bool CASConstObjectsGroupProxy::SaveTo(CScriptDictionary& dictionary) const
{
    return SaveValueToDictionary(m_constObject, dictionary);
}

CScriptHandle CASConstObjectsGroupProxy::OpIndex(const std::string& alias) const
{
    const auto* group = ProxyConstInterfaceOf<DataModel::IConstObjectsGroup>(m_constObject);
    if (!group || alias.empty() || !m_source)
        return CScriptHandle();
    // Scripts get the engine's handle for the member, not the model object. An unknown alias
    // passes null on, which the source answers with an empty handle.
    return m_source->GetObjectHandle(group->GetObjects().GetObject(alias.c_str()));
}

// Works in two passes, because the script array is created at its final size: first the aliases
// are gathered, then copied in. A group that gives no iterator yields an empty array, not null.
CScriptArray* CASConstObjectsGroupProxy::GetKeys() const
{
    const auto* group = ProxyConstInterfaceOf<DataModel::IConstObjectsGroup>(m_constObject);
    if (!group || !m_stringArrayType)
        return nullptr;
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(group->GetObjects().CreateNamesIterator());
    // These are the group's own pointers, not copies, so the group must not change before the loop
    // below has copied the text.
    std::vector<const char*> aliases;
    if (names) {
        for (names->First(); !names->IsDone(); names->Next())
            aliases.push_back(names->GetValue());
    }
    CScriptArray* keys = CScriptArray::Create(m_stringArrayType, static_cast<asUINT>(aliases.size()));
    if (!keys)
        return nullptr;
    // Create has already constructed the string elements, so each is assigned in place; a null
    // alias becomes an empty string.
    for (asUINT index = 0; index < aliases.size(); ++index)
        *static_cast<std::string*>(keys->At(index)) = aliases[index] ? aliases[index] : "";
    return keys;
}

CASObjectsGroupProxy::CASObjectsGroupProxy(CASObjectsHolder* holder, Runtime::IDynamicObject* object,
                                           IScriptObjectHandleSource* source)
    : CASConstObjectsGroupProxy(holder, object, source), m_object(object)
{
    m_kind = ScriptObjectKind::Group;
}

void CASObjectsGroupProxy::Detach()
{
    m_object = nullptr;
    CASConstObjectsGroupProxy::Detach();
}

bool CASObjectsGroupProxy::LoadFrom(const CScriptDictionary& dictionary)
{
    return LoadValueFromDictionary(m_object, dictionary);
}

CASObjectsGroupProxy& CASObjectsGroupProxy::OpAssign(const CASConstObjectsGroupProxy& other)
{
    const Runtime::IDynamicObject* sourceObject = other.GetConstObject();
    const auto* source = sourceObject ? static_cast<const Serialization::IValueSerialize*>(
                                            sourceObject->GetInterface(Serialization::kIValueSerializeId))
                                      : nullptr;
    auto* target = m_object ? static_cast<Serialization::IValueDeSerialize*>(
                                  m_object->GetInterface(Serialization::kIValueDeSerializeId))
                            : nullptr;
    if (!source || !target) {
        RaiseDeadObjectAccess();
        return *this;
    }
    // The source is written out in full before the target is touched. A failed write therefore
    // leaves the target as it was, and a group assigned to itself reads from a finished copy.
    Serialization::CMemDataObject content;
    if (Serialization::WriteValueAttribute(content, "", *source))
        Serialization::ReadValueAttribute(content, "", *target);
    return *this;
}

// The id is looked up among all the model's objects, not in the group. Add("gain", "g") makes the
// object reachable as "g", and Add("gain", "") as "gain". Failures are reported by the result
// alone, without a script exception.
bool CASObjectsGroupProxy::Add(const std::string& id, const std::string& alias)
{
    auto* group = ProxyInterfaceOf<DataModel::IObjectsGroup>(m_object);
    if (!group || id.empty() || !m_source)
        return false;
    const Runtime::IConstDynamicObjectsDictionary* objects = m_source->GetModelObjects();
    Runtime::IDynamicObject* member = objects ? objects->GetObject(id.c_str()) : nullptr;
    if (!member)
        return false;
    return group->AddObject(alias.empty() ? id.c_str() : alias.c_str(), member);
}

// A detached proxy or an empty alias is ignored silently: the caller gets neither a result nor an
// exception.
void CASObjectsGroupProxy::Remove(const std::string& alias)
{
    auto* group = ProxyInterfaceOf<DataModel::IObjectsGroup>(m_object);
    if (group && !alias.empty())
        group->RemoveObject(alias.c_str());
}

} // namespace Corvel::AppEngine
