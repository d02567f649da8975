#include "scripting/ScriptDictionary.h"

#include "scripting/ASEngine.h"
#include "scripting/ScriptString.h"

#include <angelscript/scriptdictionary.h>

#include <array>
#include <new>
#include <string>
#include <unordered_set>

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

// A dictionary that keeps apart the values the collector has to follow (handles and objects of
// collected types): its pass over the dictionary costs those values, not every key, so that a
// large dictionary of numbers and strings costs the collector nothing. A value reached through the
// index is looked at once the script has had the chance to assign it (a few indexings later, or
// at the collector's next pass); one changed by native code through the add-on's class is told
// with NoteScriptDictionaryKey.
class CTrackedDictionary final : public CScriptDictionary {
public:
    static CTrackedDictionary* Create(asIScriptEngine* engine)
    {
        void* memory = asAllocMem(sizeof(CTrackedDictionary));
        return memory ? new (memory) CTrackedDictionary(engine) : nullptr;
    }
    static CTrackedDictionary* Create(asBYTE* buffer)
    {
        void* memory = asAllocMem(sizeof(CTrackedDictionary));
        if (!memory)
            return nullptr;
        auto* dictionary = new (memory) CTrackedDictionary(buffer);
        dictionary->Rescan();
        return dictionary;
    }
    static CTrackedDictionary* Of(CScriptDictionary* dictionary) { return dynamic_cast<CTrackedDictionary*>(dictionary); }

    // After the value of key was set.
    void NoteKey(const std::string& key)
    {
        if (const CScriptDictValue* value = Find(key))
            Note(value);
    }
    // The value of key was handed to the script, which may assign it.
    void NoteIndexed(const CScriptDictValue* value)
    {
        for (const CScriptDictValue* pending : m_indexed) {
            if (pending == value)
                return;
        }
        if (const CScriptDictValue* oldest = m_indexed[m_nextIndexed])
            Note(oldest);
        m_indexed[m_nextIndexed] = value;
        m_nextIndexed = (m_nextIndexed + 1) % kIndexed;
    }
    // Before key goes.
    void ForgetKey(const std::string& key)
    {
        if (const CScriptDictValue* value = Find(key)) {
            for (const CScriptDictValue*& pending : m_indexed) {
                if (pending == value)
                    pending = nullptr;
            }
            if (!m_followed.empty())
                m_followed.erase(value);
        }
    }
    // After key was set to a number.
    void NoteNumberKey(const std::string& key)
    {
        if (!m_followed.empty())
            NoteKey(key);
    }
    void ForgetAll()
    {
        m_indexed.fill(nullptr);
        m_followed.clear();
        m_everyValue = false;
    }
    void Rescan()
    {
        ForgetAll();
        for (auto it = begin(); it != end(); it++)
            NoteKey(it.GetKey());
    }

    void Enumerate(asIScriptEngine* collector)
    {
        for (const CScriptDictValue*& pending : m_indexed) {
            if (pending)
                Note(pending);
            pending = nullptr;
        }
        if (m_everyValue) {
            EnumReferences(collector);
            return;
        }
        for (const CScriptDictValue* value : m_followed) {
            const int typeId = value->GetTypeId();
            // The address of a handle's pointer, of another object's object.
            const void* address = value->GetAddressOfValue();
            void* object = (typeId & asTYPEID_OBJHANDLE) ? *static_cast<void* const*>(address) : const_cast<void*>(address);
            if (!object)
                continue;
            asITypeInfo* type = collector->GetTypeInfoById(typeId);
            if ((typeId & asTYPEID_OBJHANDLE) || (type && (type->GetFlags() & asOBJ_REF)))
                collector->GCEnumCallback(object);
            else if (type)
                collector->ForwardGCEnumReferences(object, type);
        }
    }

private:
    static constexpr unsigned kIndexed = 4;

    explicit CTrackedDictionary(asIScriptEngine* scriptEngine) : CScriptDictionary(scriptEngine) {}
    explicit CTrackedDictionary(asBYTE* buffer) : CScriptDictionary(buffer) {}

    const CScriptDictValue* Find(const std::string& key) const
    {
        return Exists(key) ? (*this)[key] : nullptr;
    }

    void Note(const CScriptDictValue* value)
    {
        if (!FollowsType(value->GetTypeId())) {
            if (!m_followed.empty())
                m_followed.erase(value);
            return;
        }
        try {
            m_followed.insert(value);
        } catch (const std::bad_alloc&) {
            // No room to keep it apart: every value is followed.
            m_everyValue = true;
        }
    }

    // Whether values of the type may lead the collector anywhere; the last answers are kept, so
    // that the engine's type table (behind a lock) is seldom asked.
    bool FollowsType(int typeId)
    {
        if (!(typeId & asTYPEID_MASK_OBJECT))
            return false;
        if (typeId == m_followedType)
            return true;
        if (typeId == m_plainType)
            return false;
        asITypeInfo* type = engine->GetTypeInfoById(typeId);
        const bool follows = !type || (type->GetFlags() & asOBJ_GC) != 0;
        (follows ? m_followedType : m_plainType) = typeId;
        return follows;
    }

    using CFollowed = std::unordered_set<const CScriptDictValue*, std::hash<const CScriptDictValue*>,
                                         std::equal_to<const CScriptDictValue*>,
                                         CScriptStringAllocator<const CScriptDictValue*>>;
    CFollowed m_followed;
    std::array<const CScriptDictValue*, kIndexed> m_indexed{};
    unsigned m_nextIndexed = 0;
    bool m_everyValue = false;
    int m_followedType = 0;
    int m_plainType = 0;
};

CTrackedDictionary* Tracked(CScriptDictionary* dictionary)
{
    return CTrackedDictionary::Of(dictionary);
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
    if (!DictChargeNewKey(*dictionary, key))
        return;
    dictionary->Set(DictKey(key), value, typeId);
    if (CTrackedDictionary* tracked = Tracked(dictionary))
        tracked->NoteKey(DictKey(key));
}

void DictSetInt(const CScriptString& key, const asINT64& value, CScriptDictionary* dictionary)
{
    if (!DictChargeNewKey(*dictionary, key))
        return;
    dictionary->Set(DictKey(key), value);
    if (CTrackedDictionary* tracked = Tracked(dictionary))
        tracked->NoteNumberKey(DictKey(key));
}

void DictSetDouble(const CScriptString& key, const double& value, CScriptDictionary* dictionary)
{
    if (!DictChargeNewKey(*dictionary, key))
        return;
    dictionary->Set(DictKey(key), value);
    if (CTrackedDictionary* tracked = Tracked(dictionary))
        tracked->NoteNumberKey(DictKey(key));
}

CScriptDictValue* DictIndex(const CScriptString& key, CScriptDictionary* dictionary)
{
    if (!DictChargeNewKey(*dictionary, key))
        return nullptr;
    CScriptDictValue* value = (*dictionary)[DictKey(key)];
    if (CTrackedDictionary* tracked = Tracked(dictionary))
        tracked->NoteIndexed(value);
    return value;
}

bool DictDelete(const CScriptString& key, CScriptDictionary* dictionary)
{
    if (CTrackedDictionary* tracked = Tracked(dictionary))
        tracked->ForgetKey(DictKey(key));
    const bool deleted = dictionary->Delete(DictKey(key));
    if (deleted)
        ReleaseScriptHeapBytes(DictEntryCost(key.size()));
    return deleted;
}

void DictDeleteAll(CScriptDictionary* dictionary)
{
    ReleaseScriptHeapBytes(DictTotalCost(*dictionary));
    if (CTrackedDictionary* tracked = Tracked(dictionary))
        tracked->ForgetAll();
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
    if (CTrackedDictionary* tracked = Tracked(dictionary))
        tracked->ForgetAll();
    *dictionary = other;
    if (CTrackedDictionary* tracked = Tracked(dictionary))
        tracked->Rescan();
    if (before > after)
        ReleaseScriptHeapBytes(before - after);
    return *dictionary;
}

void DictFactory(asIScriptGeneric* generic)
{
    *static_cast<CScriptDictionary**>(generic->GetAddressOfReturnLocation()) =
        CTrackedDictionary::Create(generic->GetEngine());
}

void DictListFactory(asIScriptGeneric* generic)
{
    auto* buffer = *static_cast<asBYTE**>(generic->GetAddressOfArg(0));
    CScriptDictionary* dictionary = CTrackedDictionary::Create(buffer);
    if (dictionary && !ChargeScriptHeapBytes(DictTotalCost(*dictionary))) {
        // Emptied first: its last release gives back what it holds, here nothing.
        Tracked(dictionary)->ForgetAll();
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
    if (CTrackedDictionary* tracked = Tracked(dictionary))
        tracked->ForgetAll();
    dictionary->ReleaseAllReferences(engine);
    const std::size_t after = DictTotalCost(*dictionary);
    if (before > after)
        ReleaseScriptHeapBytes(before - after);
}

// The collector follows what a dictionary of ours keeps apart, every value of another.
void DictEnumReferences(asIScriptEngine* engine, CScriptDictionary* dictionary)
{
    if (CTrackedDictionary* tracked = Tracked(dictionary))
        tracked->Enumerate(engine);
    else
        dictionary->EnumReferences(engine);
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
                                          asFUNCTION(DictEnumReferences), asCALL_CDECL_OBJLAST) >= 0;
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

CScriptDictionary* CreateScriptDictionary(asIScriptEngine* engine)
{
    return CTrackedDictionary::Create(engine);
}

void NoteScriptDictionaryKey(CScriptDictionary& dictionary, const std::string& key)
{
    if (CTrackedDictionary* tracked = Tracked(&dictionary))
        tracked->NoteKey(key);
}

bool RegisterBudgetedDictionary(asIScriptEngine* engine)
{
    return DictRegisterValueType(engine) && DictRegisterDictionaryType(engine) && DictRegisterAddOnUnseen(engine);
}

} // namespace Corvel::AngelScriptEngine
