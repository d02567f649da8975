/*
 * Registers the script types dictionary and dictionaryValue by binding thin wrappers and native
 * methods to script declarations. RegisterBudgetedDictionary drives the work: it makes the
 * engine's type record, registers the value type, then the dictionary whose index operators return
 * that value type, and finally looks up the type of the key array. The wrappers take their object
 * as the last parameter, as asCALL_CDECL_OBJLAST demands. Those of dictionaryValue also need an
 * engine, which they get from the running script context. The type record sits in the engine's
 * user data and goes away through the engine's cleanup callback.
 */
#include "scripting/types/ScriptDictionaryRegistration.h"

#include "scripting/types/ScriptDictionary.h"
#include "scripting/memory/ScriptMemory.h"
#include "scripting/types/ScriptRegistrationTables.h"

#include <angelscript/scriptdictionary.h>

#include <cstddef>
#include <new>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

namespace {

// A script parameter declared ?&in arrives as two native arguments, the address of the value and
// its type id, so the two script arguments of set fill the first three parameters here.
void DictSet(const CScriptString& key, void* value, int typeId, CScriptDictionary* dictionary)
{
    dictionary->Set(key, value, typeId);
}

// The static type of value picks the Set overload: asINT64 here, double in DictSetDouble. Neither
// needs a type id.
void DictSetInt(const CScriptString& key, const asINT64& value, CScriptDictionary* dictionary)
{
    dictionary->Set(key, value);
}

void DictSetDouble(const CScriptString& key, const double& value, CScriptDictionary* dictionary)
{
    dictionary->Set(key, value);
}

bool DictGet(const CScriptString& key, void* value, int typeId, const CScriptDictionary* dictionary)
{
    return dictionary->Get(key, value, typeId);
}

bool DictGetInt(const CScriptString& key, asINT64& value, const CScriptDictionary* dictionary)
{
    return dictionary->Get(key, value);
}

bool DictGetDouble(const CScriptString& key, double& value, const CScriptDictionary* dictionary)
{
    return dictionary->Get(key, value);
}

bool DictExists(const CScriptString& key, const CScriptDictionary* dictionary)
{
    return dictionary->Exists(key);
}

bool DictDelete(const CScriptString& key, CScriptDictionary* dictionary)
{
    return dictionary->Delete(key);
}

// A script reference is a plain pointer on the native side, so the result of operator[] is
// returned as it is. The constness of the dictionary pointer decides which operator[] runs, here
// and in DictIndexConst.
CScriptDictionary::CValue* DictIndex(const CScriptString& key, CScriptDictionary* dictionary)
{
    return (*dictionary)[key];
}

const CScriptDictionary::CValue* DictIndexConst(const CScriptString& key, const CScriptDictionary* dictionary)
{
    return (*dictionary)[key];
}

CScriptDictionary& DictAssign(const CScriptDictionary& other, CScriptDictionary* dictionary)
{
    dictionary->Assign(other);
    return *dictionary;
}

// dictionaryValue: the add-on's value class, as the add-on's own functions use it.

using CDictValue = CScriptDictionary::CValue;

// Null when no script is running on this thread. The dictionaryValue wrappers then skip the step
// that needs an engine.
asIScriptEngine* DictActiveEngine()
{
    asIScriptContext* context = asGetActiveContext();
    return context ? context->GetEngine() : nullptr;
}

void DictValueConstruct(void* memory)
{
    // The engine provides the raw memory of a value type, so the object is only constructed in
    // place.
    new (memory) CDictValue();
}

void DictValueDestruct(CDictValue* value)
{
    if (asIScriptEngine* engine = DictActiveEngine())
        value->FreeValue(engine);
    // Called explicitly because the memory belongs to the engine; delete would free a block that
    // this code did not allocate. FreeValue has to come earlier, while the object is still alive.
    value->~CDictValue();
}

// The common path for assigning an arbitrary type, also used by the double and int64 forms.
// Without an active context the value stays as it was and is still returned, so that script
// assignments can be chained.
CDictValue& DictValueAssign(void* reference, int typeId, CDictValue* value)
{
    if (asIScriptEngine* engine = DictActiveEngine())
        value->Set(engine, reference, typeId);
    return *value;
}

CDictValue& DictValueAssignValue(const CDictValue& other, CDictValue* value)
{
    if (asIScriptEngine* engine = DictActiveEngine())
        value->Set(engine, const_cast<CDictValue&>(other));
    return *value;
}

CDictValue& DictValueAssignDouble(double number, CDictValue* value)
{
    // The address of the by-value parameter is good only during this call. Assigning 2.5 passes a
    // pointer to that double together with asTYPEID_DOUBLE.
    return DictValueAssign(&number, asTYPEID_DOUBLE, value);
}

CDictValue& DictValueAssignInt(asINT64 number, CDictValue* value)
{
    return DictValueAssign(&number, asTYPEID_INT64, value);
}

// Writes into storage of type typeId at reference. The result of Get is not passed on, as the
// script declarations bound to it return void.
void DictValueCast(void* reference, int typeId, CDictValue* value)
{
    if (asIScriptEngine* engine = DictActiveEngine())
        value->Get(engine, reference, typeId);
}

asINT64 DictValueToInt(CDictValue* value)
{
    // The starting zero is what the script receives when no context is active and the cast is
    // skipped.
    asINT64 number = 0;
    DictValueCast(&number, asTYPEID_INT64, value);
    return number;
}

double DictValueToDouble(CDictValue* value)
{
    double number = 0;
    DictValueCast(&number, asTYPEID_DOUBLE, value);
    return number;
}

bool DictRegisterValueType(asIScriptEngine* e)
{
    const char* v = "dictionaryValue";
    // asOBJ_ASHANDLE lets scripts treat the value like a handle, which is why opHndlAssign is
    // among the methods. asOBJ_GC obliges the type to supply the two reference behaviours below.
    // The type traits tell the engine how the C++ class is passed and returned.
    if (e->RegisterObjectType(v, sizeof(CDictValue), asOBJ_VALUE | asOBJ_ASHANDLE | asOBJ_GC | asGetTypeTraits<CDictValue>()) < 0)
        return false;
    constexpr asDWORD kObjLast = asCALL_CDECL_OBJLAST;
    // In the two collector behaviours the int&in is the library's way to declare the engine
    // pointer that the native method receives.
    const SScriptBehaviour behaviours[] = {
        {asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(DictValueConstruct), kObjLast},
        {asBEHAVE_DESTRUCT, "void f()", asFUNCTION(DictValueDestruct), kObjLast},
        {asBEHAVE_ENUMREFS, "void f(int&in)", asMETHOD(CDictValue, EnumReferences), asCALL_THISCALL},
        {asBEHAVE_RELEASEREFS, "void f(int&in)", asMETHOD(CDictValue, FreeValue), asCALL_THISCALL},
    };
    // One native function may serve two declarations: DictValueAssign handles both value and
    // handle assignment of any type, and DictValueCast both opCast and opConv.
    const SScriptMethod methods[] = {
        {"dictionaryValue &opAssign(const dictionaryValue &in)", asFUNCTION(DictValueAssignValue), kObjLast},
        {"dictionaryValue &opHndlAssign(const ?&in)", asFUNCTION(DictValueAssign), kObjLast},
        {"dictionaryValue &opHndlAssign(const dictionaryValue &in)", asFUNCTION(DictValueAssignValue), kObjLast},
        {"dictionaryValue &opAssign(const ?&in)", asFUNCTION(DictValueAssign), kObjLast},
        {"dictionaryValue &opAssign(double)", asFUNCTION(DictValueAssignDouble), kObjLast},
        {"dictionaryValue &opAssign(int64)", asFUNCTION(DictValueAssignInt), kObjLast},
        {"void opCast(?&out)", asFUNCTION(DictValueCast), kObjLast},
        {"void opConv(?&out)", asFUNCTION(DictValueCast), kObjLast},
        {"int64 opConv()", asFUNCTION(DictValueToInt), kObjLast},
        {"double opConv()", asFUNCTION(DictValueToDouble), kObjLast},
    };
    return RegisterScriptMembers(e, v, behaviours, methods, nullptr);
}

// Used in two places: as the engine's cleanup callback, and by DictMakeTypes before a new record
// replaces an earlier one.
void FreeDictionaryTypes(asIScriptEngine* engine)
{
    DeleteInScriptMemory(static_cast<SScriptDictionaryTypes*>(engine->GetUserData(kScriptDictionaryTypesUserData)));
}

// The engine owns types: it frees them with itself.
SScriptDictionaryTypes* DictMakeTypes(asIScriptEngine* engine)
{
    auto* types = NewInScriptMemory<SScriptDictionaryTypes>();
    if (!types) {
        // Said by the host's set-up, which fails on it.
        NoteScriptMemoryRefused();
        return nullptr;
    }
    // The earlier record must go before SetUserData overwrites the engine's pointer to it. Since
    // the new one is made first, a refused allocation leaves the earlier record in place.
    FreeDictionaryTypes(engine);
    engine->SetUserData(types, kScriptDictionaryTypesUserData);
    engine->SetEngineUserDataCleanupCallback(FreeDictionaryTypes, kScriptDictionaryTypesUserData);
    return types;
}

} // namespace

bool RegisterBudgetedDictionary(asIScriptEngine* e)
{
    SScriptDictionaryTypes* types = DictMakeTypes(e);
    // dictionaryValue has to exist before the opIndex declarations below, which name it.
    if (!types || !DictRegisterValueType(e))
        return false;
    using CDict = CScriptDictionary;
    const char* d = "dictionary";
    // The size is 0 because the engine does not allocate instances of a reference type; they come
    // from the factories.
    if (e->RegisterObjectType(d, 0, asOBJ_REF | asOBJ_GC) < 0)
        return false;
    // Set before the factories are registered, since they receive this record. A null result is
    // caught before the members are registered.
    types->dictionaryType = e->GetTypeInfoByName(d);
    constexpr asDWORD kObjLast = asCALL_CDECL_OBJLAST;
    constexpr asDWORD kThis = asCALL_THISCALL;
    // The factories' auxiliary is the engine's types.
    const SScriptBehaviour behaviours[] = {
        {asBEHAVE_FACTORY, "dictionary@ f()", asFUNCTION(CDict::ScriptFactory), asCALL_GENERIC},
        {asBEHAVE_LIST_FACTORY, "dictionary @f(int &in) {repeat {string, ?}}", asFUNCTION(CDict::ScriptListFactory),
         asCALL_GENERIC},
        {asBEHAVE_ADDREF, "void f()", asMETHOD(CDict, AddRef), kThis},
        {asBEHAVE_RELEASE, "void f()", asMETHOD(CDict, Release), kThis},
        {asBEHAVE_GETREFCOUNT, "int f()", asMETHOD(CDict, GetRefCount), kThis},
        {asBEHAVE_SETGCFLAG, "void f()", asMETHOD(CDict, SetGCFlag), kThis},
        {asBEHAVE_GETGCFLAG, "bool f()", asMETHOD(CDict, GetGCFlag), kThis},
        {asBEHAVE_ENUMREFS, "void f(int&in)", asMETHOD(CDict, EnumReferences), kThis},
        {asBEHAVE_RELEASEREFS, "void f(int&in)", asMETHOD(CDict, ReleaseAllReferences), kThis},
    };
    // getKeys returns a plain @, so the reference it hands out passes to the script, which
    // releases it.
    const SScriptMethod methods[] = {
        {"dictionary &opAssign(const dictionary &in)", asFUNCTION(DictAssign), kObjLast},
        {"void set(const string &in, const ?&in)", asFUNCTION(DictSet), kObjLast},
        {"void set(const string &in, const int64&in)", asFUNCTION(DictSetInt), kObjLast},
        {"void set(const string &in, const double&in)", asFUNCTION(DictSetDouble), kObjLast},
        {"bool get(const string &in, ?&out) const", asFUNCTION(DictGet), kObjLast},
        {"bool get(const string &in, int64&out) const", asFUNCTION(DictGetInt), kObjLast},
        {"bool get(const string &in, double&out) const", asFUNCTION(DictGetDouble), kObjLast},
        {"bool exists(const string &in) const", asFUNCTION(DictExists), kObjLast},
        {"bool isEmpty() const", asMETHOD(CDict, IsEmpty), kThis},
        {"uint getSize() const", asMETHOD(CDict, GetSize), kThis},
        {"bool delete(const string &in)", asFUNCTION(DictDelete), kObjLast},
        {"void deleteAll()", asMETHOD(CDict, DeleteAll), kThis},
        {"array<string> @getKeys() const", asMETHOD(CDict, GetKeys), kThis},
        {"dictionaryValue &opIndex(const string &in)", asFUNCTION(DictIndex), kObjLast},
        {"const dictionaryValue &opIndex(const string &in) const", asFUNCTION(DictIndexConst), kObjLast},
    };
    if (!types->dictionaryType || !RegisterScriptMembers(e, d, behaviours, methods, types))
        return false;
    // An instance of the array template over string, so both must already be registered. A null
    // result makes the whole registration fail.
    types->keysType = e->GetTypeInfoByDecl("array<string>");
    return types->keysType != nullptr;
}

} // namespace Corvel::AngelScriptEngine
