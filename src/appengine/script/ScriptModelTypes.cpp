/*
 * Sorts model objects into kinds and registers an AngelScript reference type for a kind, under its
 * default name or a generated class name. The public Register functions pair a kind with a Declare
 * function; RegisterKind switches the namespace, creates the registrar and runs it. The Declare
 * functions build on one another, from the counting and object cast up to the writable operations,
 * so a type repeats its bases' methods and gains casts to them. Kind numbers, the probe table, the
 * name table and the proxy sizes have to agree, and base types have to be registered before types
 * that name them.
 */
#include "appengine/script/ScriptModelTypes.h"

#include "appengine/script/ScriptModelTypesCalls.h"
#include "appengine/script/ScriptProxiesCollections.h"
#include "appengine/script/ScriptProxiesProperties.h"
#include "appengine/script/ScriptProxiesValues.h"
#include "core/events/Events.h"
#include "core/objects/DynamicObject.h"
#include "datamodel/objects/Collection.h"
#include "datamodel/objects/ObjectsGroup.h"

#include <atomic>
#include <cstring>
#include <string>

namespace Corvel::AppEngine {

using namespace AngelScript;
using namespace DataModel::Objects;
using ScriptCalls::CTypeRegistrar;

namespace {

// Relaxed order is enough, since the flag guards no other data. RegisterKind reads it anew for
// each type, so a change between two registrations would mix the conventions.
std::atomic<bool> g_genericCallsForced{false};

template <class Interface>
bool ObjectAnswersKind(Runtime::IDynamicObject& object)
{
    return object.GetInterface(Runtime::TGuidOf<Interface>::Get()) != nullptr;
}

} // namespace

void SetGenericScriptCallsForced(bool forced)
{
    g_genericCallsForced.store(forced, std::memory_order_relaxed);
}

bool UsesGenericScriptCalls()
{
    // The switch can only add the generic convention: with it off, a library built for maximum
    // portability still gets it, as native calls are not available there.
    if (g_genericCallsForced.load(std::memory_order_relaxed))
        return true;
    const char* options = asGetLibraryOptions();
    return options && std::strstr(options, "AS_MAX_PORTABILITY");
}

ScriptObjectKind GetScriptObjectKind(Runtime::IDynamicObject* object)
{
    if (!object)
        return ScriptObjectKind::Object;
    using Probe = bool (*)(Runtime::IDynamicObject&);
    // Position decides twice. An object answering both the writable and the read-only interface
    // gets the writable kind, as that probe stands first, and the position gives the kind's
    // number. A new kind needs the matching place here, in ScriptObjectKind and in kNames.
    static constexpr Probe kProbes[] = {
        ObjectAnswersKind<ICaptureParam>,          ObjectAnswersKind<IConstCaptureParam>,          ObjectAnswersKind<ICaptureString>,
        ObjectAnswersKind<IConstCaptureString>,    ObjectAnswersKind<ICaptureCurve>,               ObjectAnswersKind<IConstCaptureCurve>,
        ObjectAnswersKind<ICaptureSurface>,        ObjectAnswersKind<IConstCaptureSurface>,        ObjectAnswersKind<ICaptureCustomProperty>,
        ObjectAnswersKind<IConstCaptureCustomProperty>, ObjectAnswersKind<DataModel::IObjectsGroup>, ObjectAnswersKind<DataModel::IConstObjectsGroup>,
        ObjectAnswersKind<IConstAction>,           ObjectAnswersKind<DataModel::IConstCollection>, ObjectAnswersKind<Core::IEventProvider>,
    };
    for (std::size_t index = 0; index < std::size(kProbes); ++index) {
        // Kind 0 is the plain Object and has no probe, hence the one added: ICaptureParam at index
        // 0 gives 1, "Param", and IEventProvider at index 14 gives 15, "Event".
        if (kProbes[index](*object))
            return static_cast<ScriptObjectKind>(index + 1);
    }
    return ScriptObjectKind::Object;
}

const char* GetScriptObjectTypeName(int kind)
{
    static constexpr const char* kNames[] = {
        "Object",   "Param",         "ConstParam", "String",     "ConstString", "Curve",
        "ConstCurve", "Surface",     "ConstSurface", "Property", "ConstProperty", "Group",
        "ConstGroup", "Action",      "Collection", "Event",
    };
    if (kind < 0 || kind >= static_cast<int>(std::size(kNames)))
        return kNames[0];
    return kNames[kind];
}

namespace ScriptCalls {

namespace {

// A handle returned to a script carries a reference that the script releases later. The cast
// returns the same object, so without this AddRef that release would take a count someone else
// holds.
CASProxyBase* AddRefProxyHandle(CASProxyBase* self)
{
    self->AddRef();
    return self;
}

} // namespace

void DeclareCastTo(CTypeRegistrar& type, const char* declaration)
{
    type.ObjectLastFunction<&AddRefProxyHandle>(declaration);
}

// The type has to exist before behaviours or methods can be added to it, so the other Declare
// functions come through here first. With named false the cast is left out, as Zq::Object needs
// none to itself.
void DeclareObjectType(CTypeRegistrar& type, bool named)
{
    type.ReferenceType();
    type.Behaviour<&CASProxyBase::AddRef>(asBEHAVE_ADDREF, "void f()");
    type.Behaviour<&CASProxyBase::Release>(asBEHAVE_RELEASE, "void f()");
    if (named)
        DeclareCastTo(type, "Zq::Object@ opImplCast()");
}

bool RegisterKind(asIScriptEngine* engine, const char* nameSpace, const char* typeName, ScriptObjectKind kind,
                  const KindDeclaration& declare)
{
    if (!engine)
        return false;
    const char* current = engine->GetDefaultNamespace();
    // Copied, so that restoring it does not rely on the engine's pointer outliving the change of
    // namespace.
    const std::string saved = current ? current : "";
    engine->SetDefaultNamespace(nameSpace ? nameSpace : "");
    // A null typeName stands for the kind's default name, and named then tells the Declare
    // function to leave out the cast to that same type.
    const bool named = typeName != nullptr;
    CTypeRegistrar type(engine, named ? typeName : GetScriptObjectTypeName(static_cast<int>(kind)),
                        UsesGenericScriptCalls());
    declare(type, named);
    engine->SetDefaultNamespace(saved.c_str());
    return true;
}

} // namespace ScriptCalls

using ScriptCalls::DeclareCastTo;
using ScriptCalls::DeclareObjectType;

namespace {

double ParamValueOf(const CASConstCaptureParamProxy* self)
{
    return self->OpImplConv();
}

std::string StringTextOf(const CASConstCaptureStringProxy* self)
{
    return self->OpImplConv();
}

void DeclareObject(CTypeRegistrar& type, bool named)
{
    DeclareObjectType(type, named);
}

void DeclareConstParam(CTypeRegistrar& type, bool named)
{
    using P = CASConstCaptureParamProxy;
    DeclareObject(type, true);
    type.ObjectLastFunction<&ParamValueOf>("double opImplConv() const");
    type.Method<&P::OpAdd>("double opAdd(double) const");
    type.Method<&P::OpSub>("double opSub(double) const");
    type.Method<&P::OpMul>("double opMul(double) const");
    type.Method<&P::OpDiv>("double opDiv(double) const");
    if (named)
        DeclareCastTo(type, "Zq::ConstParam@ opImplCast()");
}

// Registered as "Gain", a type casts to Zq::Object, Zq::ConstParam and Zq::Param; the default
// "Param" casts to the first two. Each step passes true down to its base and tests named just for
// its own cast.
void DeclareParam(CTypeRegistrar& type, bool named)
{
    using P = CASCaptureParamProxy;
    DeclareConstParam(type, true);
    // Results are declared as Zq::Param under a generated class name too, so chained assignments
    // go on with the base type.
    type.Method<&P::OpAssign>("Zq::Param &opAssign(double)");
    // AngelScript has no implicit conversion from bool to double, so an on/off value needs its own
    // overload.
    type.Method<&P::OpAssignBool>("Zq::Param &opAssign(bool)");
    type.Method<&P::OpPostInc>("Zq::Param &opPostInc()");
    type.Method<&P::OpPostDec>("Zq::Param &opPostDec()");
    type.Method<&P::OpAddAssign>("Zq::Param &opAddAssign(double)");
    type.Method<&P::OpSubAssign>("Zq::Param &opSubAssign(double)");
    type.Method<&P::OpMulAssign>("Zq::Param &opMulAssign(double)");
    type.Method<&P::OpDivAssign>("Zq::Param &opDivAssign(double)");
    if (named)
        DeclareCastTo(type, "Zq::Param@ opImplCast()");
}

void DeclareConstString(CTypeRegistrar& type, bool named)
{
    using P = CASConstCaptureStringProxy;
    DeclareObject(type, true);
    type.ObjectLastFunction<&StringTextOf>("string opImplConv() const");
    // When this declares Zq::ConstString itself, the name already resolves, because DeclareObject
    // above created the type.
    type.Method<&P::OpAddProxy>("string opAdd(const Zq::ConstString &in) const");
    type.Method<&P::OpAddText>("string opAdd(const string &in) const");
    if (named)
        DeclareCastTo(type, "Zq::ConstString@ opImplCast()");
}

void DeclareString(CTypeRegistrar& type, bool named)
{
    using P = CASCaptureStringProxy;
    DeclareConstString(type, true);
    type.Method<&P::OpAssignText>("Zq::String &opAssign(const string&)");
    type.Method<&P::OpAssignProxy>("Zq::String &opAssign(const Zq::ConstString&)");
    type.Method<&P::OpAddAssignProxy>("Zq::String &opAddAssign(const Zq::ConstString&)");
    type.Method<&P::OpAddAssignText>("Zq::String &opAddAssign(const string&)");
    if (named)
        DeclareCastTo(type, "Zq::String@ opImplCast()");
}

void DeclareConstCurve(CTypeRegistrar& type, bool named)
{
    DeclareObject(type, true);
    type.Method<&CASConstCaptureCurveProxy::OpCall>("double opCall(double)const");
    if (named)
        DeclareCastTo(type, "Zq::ConstCurve@ opImplCast()");
}

void DeclareCurve(CTypeRegistrar& type, bool named)
{
    DeclareConstCurve(type, true);
    // The source is the read-only type, so a writable curve can stand there as well through the
    // cast it got from DeclareConstCurve.
    type.Method<&CASCaptureCurveProxy::OpAssign>("Zq::Curve &opAssign(const Zq::ConstCurve & )");
    if (named)
        DeclareCastTo(type, "Zq::Curve@ opImplCast()");
}

void DeclareConstSurface(CTypeRegistrar& type, bool named)
{
    DeclareObject(type, true);
    type.Method<&CASConstCaptureSurfaceProxy::OpCall>("double opCall(double,double)const");
    if (named)
        DeclareCastTo(type, "Zq::ConstSurface@ opImplCast()");
}

void DeclareSurface(CTypeRegistrar& type, bool named)
{
    DeclareConstSurface(type, true);
    type.Method<&CASCaptureSurfaceProxy::OpAssign>("Zq::Surface &opAssign(const Zq::ConstSurface & )");
    if (named)
        DeclareCastTo(type, "Zq::Surface@ opImplCast()");
}

void DeclareAction(CTypeRegistrar& type, bool named)
{
    DeclareObject(type, true);
    type.Method<&CASConstActionProxy::OpCall>("void opCall()");
    if (named)
        DeclareCastTo(type, "Zq::Action@ opImplCast()");
}

} // namespace

// The kind passed on only supplies the default name; what the type offers comes from the Declare
// function, so the two have to be changed together. The types below need this one registered
// first, since they declare a cast to Zq::Object.
bool RegisterObjectProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return ScriptCalls::RegisterKind(engine, nameSpace, typeName, ScriptObjectKind::Object, &DeclareObject);
}

bool RegisterConstParamProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return ScriptCalls::RegisterKind(engine, nameSpace, typeName, ScriptObjectKind::ConstParam, &DeclareConstParam);
}

bool RegisterParamProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    // Needs Zq::ConstParam in place, which the declared cast names.
    return ScriptCalls::RegisterKind(engine, nameSpace, typeName, ScriptObjectKind::Param, &DeclareParam);
}

bool RegisterConstStringProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return ScriptCalls::RegisterKind(engine, nameSpace, typeName, ScriptObjectKind::ConstString, &DeclareConstString);
}

bool RegisterStringProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return ScriptCalls::RegisterKind(engine, nameSpace, typeName, ScriptObjectKind::String, &DeclareString);
}

bool RegisterConstCurveProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return ScriptCalls::RegisterKind(engine, nameSpace, typeName, ScriptObjectKind::ConstCurve, &DeclareConstCurve);
}

bool RegisterCurveProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return ScriptCalls::RegisterKind(engine, nameSpace, typeName, ScriptObjectKind::Curve, &DeclareCurve);
}

bool RegisterConstSurfaceProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return ScriptCalls::RegisterKind(engine, nameSpace, typeName, ScriptObjectKind::ConstSurface, &DeclareConstSurface);
}

bool RegisterSurfaceProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return ScriptCalls::RegisterKind(engine, nameSpace, typeName, ScriptObjectKind::Surface, &DeclareSurface);
}

bool RegisterActionProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return ScriptCalls::RegisterKind(engine, nameSpace, typeName, ScriptObjectKind::Action, &DeclareAction);
}

// Member handles are laid out from this offset, so a case naming too small a proxy would put them
// over its own fields. Using sizeof keeps the offset right when a proxy gains a field.
std::size_t GetProxySize(int kind)
{
    switch (static_cast<ScriptObjectKind>(kind)) {
    case ScriptObjectKind::Param:
        return sizeof(CASCaptureParamProxy);
    case ScriptObjectKind::ConstParam:
        return sizeof(CASConstCaptureParamProxy);
    case ScriptObjectKind::String:
        return sizeof(CASCaptureStringProxy);
    case ScriptObjectKind::ConstString:
        return sizeof(CASConstCaptureStringProxy);
    case ScriptObjectKind::Curve:
        return sizeof(CASCaptureCurveProxy);
    case ScriptObjectKind::ConstCurve:
        return sizeof(CASConstCaptureCurveProxy);
    case ScriptObjectKind::Surface:
        return sizeof(CASCaptureSurfaceProxy);
    case ScriptObjectKind::ConstSurface:
        return sizeof(CASConstCaptureSurfaceProxy);
    case ScriptObjectKind::Property:
        return sizeof(CASCaptureCustomPropertyProxy);
    case ScriptObjectKind::ConstProperty:
        return sizeof(CASConstCaptureCustomPropertyProxy);
    case ScriptObjectKind::Group:
        return sizeof(CASObjectsGroupProxy);
    case ScriptObjectKind::ConstGroup:
        return sizeof(CASConstObjectsGroupProxy);
    case ScriptObjectKind::Action:
        return sizeof(CASConstActionProxy);
    case ScriptObjectKind::Collection:
        return sizeof(CASCollectionProxy);
    case ScriptObjectKind::Event:
        return sizeof(CASEventProviderProxy);
    // Object and numbers outside the kinds get the base proxy, in line with the "Object" that
    // GetScriptObjectTypeName gives them.
    default:
        return sizeof(CASProxyBase);
    }
}

} // namespace Corvel::AppEngine
