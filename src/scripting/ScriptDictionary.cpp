#include "scripting/ScriptDictionary.h"

#include "scripting/ASEngine.h"
#include "scripting/ScriptString.h"

#include <angelscript/scriptdictionary.h>

#include <new>
#include <string>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

namespace {

// The add-on's own registration, kept out of scripts' sight: its object type cache is what its
// class needs to make dictionaries.
constexpr const char* kAddOnNamespace = "CorvelDictionaryAddOn";
constexpr asDWORD kAddOnAccessMask = 0x40000000;
// The add-on's cache of types, under its user data number; checked before it is used.
constexpr asPWORD kAddOnCacheUserData = 1003;
struct SAddOnCache {
    asITypeInfo* dictionaryType;
    asITypeInfo* arrayType;
};

// What one key costs the system heap: its hash node (value, cached hash, link), its share of the
// buckets, the allocator's headers, and the key's own block past the string's inline room.
constexpr std::size_t kEntryBytes = 96;
constexpr std::size_t kInlineKeyLength = 15;

std::size_t DictEntryCost(std::size_t keyLength)
{
    if (keyLength <= kInlineKeyLength)
        return kEntryBytes;
    return kEntryBytes + ((keyLength + 1 + 15) & ~std::size_t{15}) + 16;
}

std::size_t DictTotalCost(const CScriptDictionary& dictionary)
{
    std::size_t total = 0;
    for (auto it = dictionary.begin(); it != dictionary.end(); it++)
        total += DictEntryCost(it.GetKey().size());
    return total;
}

// A script string has std::string's layout (ScriptString.h); the add-on's keys are std::strings.
const std::string& DictKey(const CScriptString& key)
{
    return *reinterpret_cast<const std::string*>(&key);
}

void DictRaiseOutOfMemory()
{
    if (asIScriptContext* context = asGetActiveContext())
        context->SetException("Out of memory");
}

// Counts a key the dictionary does not have yet; false (the script's exception raised) when the
// budget has no room for it.
bool DictChargeNewKey(const CScriptDictionary& dictionary, const CScriptString& key)
{
    if (dictionary.Exists(DictKey(key)) || ChargeScriptHeapBytes(DictEntryCost(key.size())))
        return true;
    DictRaiseOutOfMemory();
    return false;
}

void DictSet(const CScriptString& key, void* value, int typeId, CScriptDictionary* dictionary)
{
    if (DictChargeNewKey(*dictionary, key))
        dictionary->Set(DictKey(key), value, typeId);
}

void DictSetInt(const CScriptString& key, const asINT64& value, CScriptDictionary* dictionary)
{
    if (DictChargeNewKey(*dictionary, key))
        dictionary->Set(DictKey(key), value);
}

void DictSetDouble(const CScriptString& key, const double& value, CScriptDictionary* dictionary)
{
    if (DictChargeNewKey(*dictionary, key))
        dictionary->Set(DictKey(key), value);
}

CScriptDictValue* DictIndex(const CScriptString& key, CScriptDictionary* dictionary)
{
    return DictChargeNewKey(*dictionary, key) ? (*dictionary)[DictKey(key)] : nullptr;
}

bool DictDelete(const CScriptString& key, CScriptDictionary* dictionary)
{
    const bool deleted = dictionary->Delete(DictKey(key));
    if (deleted)
        ReleaseScriptHeapBytes(DictEntryCost(key.size()));
    return deleted;
}

void DictDeleteAll(CScriptDictionary* dictionary)
{
    ReleaseScriptHeapBytes(DictTotalCost(*dictionary));
    dictionary->DeleteAll();
}

CScriptDictionary& DictAssign(const CScriptDictionary& other, CScriptDictionary* dictionary)
{
    if (&other == dictionary)
        return *dictionary;
    const std::size_t before = DictTotalCost(*dictionary);
    const std::size_t after = DictTotalCost(other);
    if (after > before && !ChargeScriptHeapBytes(after - before)) {
        DictRaiseOutOfMemory();
        return *dictionary;
    }
    *dictionary = other;
    if (before > after)
        ReleaseScriptHeapBytes(before - after);
    return *dictionary;
}

void DictFactory(asIScriptGeneric* generic)
{
    *static_cast<CScriptDictionary**>(generic->GetAddressOfReturnLocation()) =
        CScriptDictionary::Create(generic->GetEngine());
}

void DictListFactory(asIScriptGeneric* generic)
{
    auto* buffer = *static_cast<asBYTE**>(generic->GetAddressOfArg(0));
    CScriptDictionary* dictionary = CScriptDictionary::Create(buffer);
    if (dictionary && !ChargeScriptHeapBytes(DictTotalCost(*dictionary))) {
        // Emptied first: its last release gives back what it holds, here nothing.
        dictionary->DeleteAll();
        dictionary->Release();
        dictionary = nullptr;
        DictRaiseOutOfMemory();
    }
    *static_cast<CScriptDictionary**>(generic->GetAddressOfReturnLocation()) = dictionary;
}

// The last reference (the garbage collector's) takes the keys with it.
void DictRelease(CScriptDictionary* dictionary)
{
    if (dictionary->GetRefCount() == 1)
        ReleaseScriptHeapBytes(DictTotalCost(*dictionary));
    dictionary->Release();
}

void DictReleaseAllReferences(asIScriptEngine* engine, CScriptDictionary* dictionary)
{
    const std::size_t before = DictTotalCost(*dictionary);
    dictionary->ReleaseAllReferences(engine);
    const std::size_t after = DictTotalCost(*dictionary);
    if (before > after)
        ReleaseScriptHeapBytes(before - after);
}

// dictionaryValue: the add-on's value class, as the add-on's own functions use it.

asIScriptEngine* DictActiveEngine()
{
    asIScriptContext* context = asGetActiveContext();
    return context ? context->GetEngine() : nullptr;
}

void DictValueConstruct(void* memory)
{
    new (memory) CScriptDictValue();
}

void DictValueDestruct(CScriptDictValue* value)
{
    if (asIScriptEngine* engine = DictActiveEngine())
        value->FreeValue(engine);
    value->~CScriptDictValue();
}

CScriptDictValue& DictValueAssign(void* reference, int typeId, CScriptDictValue* value)
{
    if (asIScriptEngine* engine = DictActiveEngine())
        value->Set(engine, reference, typeId);
    return *value;
}

CScriptDictValue& DictValueAssignValue(const CScriptDictValue& other, CScriptDictValue* value)
{
    if (asIScriptEngine* engine = DictActiveEngine())
        value->Set(engine, const_cast<CScriptDictValue&>(other));
    return *value;
}

CScriptDictValue& DictValueAssignDouble(double number, CScriptDictValue* value)
{
    return DictValueAssign(&number, asTYPEID_DOUBLE, value);
}

CScriptDictValue& DictValueAssignInt(asINT64 number, CScriptDictValue* value)
{
    return DictValueAssign(&number, asTYPEID_INT64, value);
}

void DictValueCast(void* reference, int typeId, CScriptDictValue* value)
{
    if (asIScriptEngine* engine = DictActiveEngine())
        value->Get(engine, reference, typeId);
}

asINT64 DictValueToInt(CScriptDictValue* value)
{
    asINT64 number = 0;
    DictValueCast(&number, asTYPEID_INT64, value);
    return number;
}

double DictValueToDouble(CScriptDictValue* value)
{
    double number = 0;
    DictValueCast(&number, asTYPEID_DOUBLE, value);
    return number;
}

bool DictRegisterValueType(asIScriptEngine* e)
{
    const char* v = "dictionaryValue";
    bool ok = e->RegisterObjectType(v, sizeof(CScriptDictValue),
                                    asOBJ_VALUE | asOBJ_ASHANDLE | asOBJ_GC | asGetTypeTraits<CScriptDictValue>()) >= 0;
    ok = ok && e->RegisterObjectBehaviour(v, asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(DictValueConstruct),
                                          asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectBehaviour(v, asBEHAVE_DESTRUCT, "void f()", asFUNCTION(DictValueDestruct),
                                          asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectBehaviour(v, asBEHAVE_ENUMREFS, "void f(int&in)",
                                          asMETHOD(CScriptDictValue, EnumReferences), asCALL_THISCALL) >= 0;
    ok = ok && e->RegisterObjectBehaviour(v, asBEHAVE_RELEASEREFS, "void f(int&in)",
                                          asMETHOD(CScriptDictValue, FreeValue), asCALL_THISCALL) >= 0;
    const auto assignValue = asFUNCTION(DictValueAssignValue);
    const auto assign = asFUNCTION(DictValueAssign);
    ok = ok && e->RegisterObjectMethod(v, "dictionaryValue &opAssign(const dictionaryValue &in)", assignValue,
                                       asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(v, "dictionaryValue &opHndlAssign(const ?&in)", assign, asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(v, "dictionaryValue &opHndlAssign(const dictionaryValue &in)", assignValue,
                                       asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(v, "dictionaryValue &opAssign(const ?&in)", assign, asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(v, "dictionaryValue &opAssign(double)", asFUNCTION(DictValueAssignDouble),
                                       asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(v, "dictionaryValue &opAssign(int64)", asFUNCTION(DictValueAssignInt),
                                       asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(v, "void opCast(?&out)", asFUNCTION(DictValueCast), asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(v, "void opConv(?&out)", asFUNCTION(DictValueCast), asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(v, "int64 opConv()", asFUNCTION(DictValueToInt), asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(v, "double opConv()", asFUNCTION(DictValueToDouble), asCALL_CDECL_OBJLAST) >= 0;
    return ok;
}

bool DictRegisterDictionaryType(asIScriptEngine* e)
{
    const char* d = "dictionary";
    bool ok = e->RegisterObjectType(d, sizeof(CScriptDictionary), asOBJ_REF | asOBJ_GC) >= 0;
    ok = ok && e->RegisterObjectBehaviour(d, asBEHAVE_FACTORY, "dictionary@ f()",
                                          asFUNCTION(DictFactory), asCALL_GENERIC) >= 0;
    ok = ok && e->RegisterObjectBehaviour(d, asBEHAVE_LIST_FACTORY, "dictionary @f(int &in) {repeat {string, ?}}",
                                          asFUNCTION(DictListFactory), asCALL_GENERIC) >= 0;
    ok = ok && e->RegisterObjectBehaviour(d, asBEHAVE_ADDREF, "void f()", asMETHOD(CScriptDictionary, AddRef),
                                          asCALL_THISCALL) >= 0;
    ok = ok && e->RegisterObjectBehaviour(d, asBEHAVE_RELEASE, "void f()", asFUNCTION(DictRelease),
                                          asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "dictionary &opAssign(const dictionary &in)", asFUNCTION(DictAssign),
                                       asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "void set(const string &in, const ?&in)", asFUNCTION(DictSet),
                                       asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "void set(const string &in, const int64&in)", asFUNCTION(DictSetInt),
                                       asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "void set(const string &in, const double&in)", asFUNCTION(DictSetDouble),
                                       asCALL_CDECL_OBJLAST) >= 0;
    using Key_t = const std::string&;
    ok = ok && e->RegisterObjectMethod(d, "bool get(const string &in, ?&out) const",
                                       asMETHODPR(CScriptDictionary, Get, (Key_t, void*, int) const, bool),
                                       asCALL_THISCALL) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "bool get(const string &in, int64&out) const",
                                       asMETHODPR(CScriptDictionary, Get, (Key_t, asINT64&) const, bool),
                                       asCALL_THISCALL) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "bool get(const string &in, double&out) const",
                                       asMETHODPR(CScriptDictionary, Get, (Key_t, double&) const, bool),
                                       asCALL_THISCALL) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "bool exists(const string &in) const", asMETHOD(CScriptDictionary, Exists),
                                       asCALL_THISCALL) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "bool isEmpty() const", asMETHOD(CScriptDictionary, IsEmpty),
                                       asCALL_THISCALL) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "uint getSize() const", asMETHOD(CScriptDictionary, GetSize),
                                       asCALL_THISCALL) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "bool delete(const string &in)", asFUNCTION(DictDelete), asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "void deleteAll()", asFUNCTION(DictDeleteAll), asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "array<string> @getKeys() const", asMETHOD(CScriptDictionary, GetKeys),
                                       asCALL_THISCALL) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "dictionaryValue &opIndex(const string &in)", asFUNCTION(DictIndex),
                                       asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(
                   d, "const dictionaryValue &opIndex(const string &in) const",
                   asMETHODPR(CScriptDictionary, operator[], (Key_t) const, const CScriptDictValue*), asCALL_THISCALL) >= 0;
    ok = ok && e->RegisterObjectBehaviour(d, asBEHAVE_GETREFCOUNT, "int f()", asMETHOD(CScriptDictionary, GetRefCount),
                                          asCALL_THISCALL) >= 0;
    ok = ok && e->RegisterObjectBehaviour(d, asBEHAVE_SETGCFLAG, "void f()", asMETHOD(CScriptDictionary, SetGCFlag),
                                          asCALL_THISCALL) >= 0;
    ok = ok && e->RegisterObjectBehaviour(d, asBEHAVE_GETGCFLAG, "bool f()", asMETHOD(CScriptDictionary, GetGCFlag),
                                          asCALL_THISCALL) >= 0;
    ok = ok && e->RegisterObjectBehaviour(d, asBEHAVE_ENUMREFS, "void f(int&in)",
                                          asMETHOD(CScriptDictionary, EnumReferences), asCALL_THISCALL) >= 0;
    ok = ok && e->RegisterObjectBehaviour(d, asBEHAVE_RELEASEREFS, "void f(int&in)", asFUNCTION(DictReleaseAllReferences),
                                          asCALL_CDECL_OBJLAST) >= 0;
    return ok;
}

// The add-on's class makes every dictionary known to the garbage collector under the type in its
// cache; pointed at ours, the collector releases them through our behaviours, which give their keys
// back to the budget.
bool DictRegisterAddOnUnseen(asIScriptEngine* engine)
{
    const asDWORD mask = engine->SetDefaultAccessMask(kAddOnAccessMask);
    const std::string previous = engine->GetDefaultNamespace();
    bool ok = engine->SetDefaultNamespace(kAddOnNamespace) >= 0;
    if (ok)
        AngelScript::RegisterScriptDictionary(engine);
    asITypeInfo* addOnType = ok ? engine->GetTypeInfoByName("dictionary") : nullptr;
    engine->SetDefaultNamespace(previous.c_str());
    engine->SetDefaultAccessMask(mask);
    auto* cache = static_cast<SAddOnCache*>(engine->GetUserData(kAddOnCacheUserData));
    // The cache is the add-on's: used only when it holds what the add-on puts there.
    if (!addOnType || !cache || cache->dictionaryType != addOnType ||
        cache->arrayType != engine->GetTypeInfoByDecl("array<string>"))
        return false;
    asITypeInfo* ours = engine->GetTypeInfoByName("dictionary");
    if (!ours || ours == addOnType)
        return false;
    cache->dictionaryType = ours;
    return true;
}

} // namespace

bool ChargeScriptDictionaryKey(std::size_t keyLength) noexcept
{
    return ChargeScriptHeapBytes(DictEntryCost(keyLength));
}

bool RegisterBudgetedDictionary(asIScriptEngine* engine)
{
    return DictRegisterValueType(engine) && DictRegisterDictionaryType(engine) && DictRegisterAddOnUnseen(engine);
}

} // namespace Corvel::AngelScriptEngine
