#include "scripting/types/ScriptDictionary.h"

#include "core/memory/RealTimePool.h"
#include "scripting/engine/ASEngine.h"
#include "scripting/types/ScriptArrayWork.h"
#include "scripting/limits/ScriptNativeWork.h"

#include <angelscript/scriptarray.h>
#include <angelscript/scriptdictionary.h>

#include <new>
#include <utility>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

namespace {

// What one key costs the system heap when it is made outside a real-time scope: its hash node
// (value, link), its share of the buckets, the allocator's headers, and the key's own block past
// the string's inline room.
constexpr std::size_t kEntryBytes = 96;
constexpr std::size_t kInlineKeyLength = 15;

std::size_t DictEntryCost(std::size_t keyLength)
{
    if (keyLength <= kInlineKeyLength)
        return kEntryBytes;
    return kEntryBytes + ((keyLength + 1 + 15) & ~std::size_t{15}) + 16;
}

// Gives the pages of the table a growth is about to make their memory, a store a page, the work
// counted as it goes so that the run may stop between pages. The block is the pool's: given back
// with nothing made in between, it is the one the table's request of the same size gets next, and
// its pages stay with the pool. False when the run stopped; nothing of the map has changed then,
// and the pages touched so far are the next attempt's head start. Without room for the block the
// growth fails as it would have.
bool TouchGrowthTable(std::size_t bytes)
{
    CNativeWork work;
    return TouchScriptPoolPages(bytes, alignof(void*), EScriptSystemHeap::kOperatorNew, work);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Making and releasing

CScriptDictionary::CScriptDictionary(asIScriptEngine* engine, const SScriptDictionaryTypes& types)
    : m_engine(engine), m_types(types)
{
}

CScriptDictionary::~CScriptDictionary()
{
    FreeAll();
}

CScriptDictionary* CScriptDictionary::Make(asIScriptEngine* engine, const SScriptDictionaryTypes* types)
{
    CScriptDictionary* dictionary = types ? MakeHolder(engine, *types) : nullptr;
    if (!dictionary) {
        RaiseScriptException("Out of memory");
        return nullptr;
    }
    engine->NotifyGarbageCollectorOfNewObject(dictionary, types->dictionaryType);
    return dictionary;
}

CScriptDictionary* CScriptDictionary::MakeHolder(asIScriptEngine* engine, const SScriptDictionaryTypes& types)
{
    void* memory = types.dictionaryType ? asAllocMem(sizeof(CScriptDictionary)) : nullptr;
    return memory ? new (memory) CScriptDictionary(engine, types) : nullptr;
}

CScriptDictionary* CScriptDictionary::Create(asIScriptEngine* engine)
{
    if (!engine)
        return nullptr;
    return Make(engine, static_cast<const SScriptDictionaryTypes*>(engine->GetUserData(kScriptDictionaryTypesUserData)));
}

void CScriptDictionary::ScriptFactory(asIScriptGeneric* generic)
{
    *static_cast<CScriptDictionary**>(generic->GetAddressOfReturnLocation()) =
        Make(generic->GetEngine(), static_cast<const SScriptDictionaryTypes*>(generic->GetAuxiliary()));
}

void CScriptDictionary::ScriptListFactory(asIScriptGeneric* generic)
{
    CScriptDictionary* dictionary =
        Make(generic->GetEngine(), static_cast<const SScriptDictionaryTypes*>(generic->GetAuxiliary()));
    if (dictionary && !dictionary->FillFromList(*static_cast<asBYTE**>(generic->GetAddressOfArg(0)))) {
        // The collector holds it still: it goes with the next collection.
        dictionary->Release();
        dictionary = nullptr;
    }
    *static_cast<CScriptDictionary**>(generic->GetAddressOfReturnLocation()) = dictionary;
}

// The list's buffer: the count of pairs, then for each, on a 4-byte boundary, the key (a string
// object), the value's type id and the value: a primitive or value object inline, a reference
// object or a handle as a pointer, null as a null pointer under type id 0.
// The engine, when it destroys the buffer after this call, steps over a null by no bytes, and so
// would destroy what follows at the wrong place: each null is left to it as an int64 zero, which
// has a pointer's room and needs no destruction. Every pair is walked for that, also after a pair
// that found no room.
bool CScriptDictionary::FillFromList(asBYTE* buffer)
{
    asUINT count = *reinterpret_cast<const asUINT*>(buffer);
    buffer += sizeof(asUINT);
    bool filled = true;
    while (count--) {
        if (const auto misaligned = reinterpret_cast<asPWORD>(buffer) & 3)
            buffer += 4 - misaligned;
        const auto& key = *reinterpret_cast<const CScriptString*>(buffer);
        buffer += sizeof(CScriptString);
        int& typeId = *reinterpret_cast<int*>(buffer);
        buffer += sizeof(int);
        asBYTE* value = buffer;
        asITypeInfo* type = (typeId & asTYPEID_MASK_OBJECT) ? m_engine->GetTypeInfoById(typeId) : nullptr;
        const bool inlineObject = type && !(typeId & asTYPEID_OBJHANDLE) && (type->GetFlags() & asOBJ_VALUE);
        if (filled)
            filled = SetFromList(key, typeId, type, inlineObject, value);
        if (inlineObject) {
            buffer += type->GetSize();
        } else if ((typeId & asTYPEID_MASK_OBJECT) || typeId == 0) {
            static_assert(sizeof(void*) == sizeof(asINT64), "a null's room is an int64's");
            if (typeId == 0)
                typeId = asTYPEID_INT64;
            buffer += sizeof(void*); // a pointer, a handle, or null
        } else {
            buffer += m_engine->GetSizeOfPrimitiveType(typeId);
        }
    }
    return filled;
}

bool CScriptDictionary::SetFromList(const CScriptString& key, int typeId, asITypeInfo* type, bool inlineObject,
                                    asBYTE* value)
{
    if (typeId >= asTYPEID_INT8 && typeId <= asTYPEID_DOUBLE) {
        asINT64 integer = 0;
        double real = 0;
        switch (typeId) {
        case asTYPEID_INT8: integer = *reinterpret_cast<const asINT8*>(value); break;
        case asTYPEID_INT16: integer = *reinterpret_cast<const asINT16*>(value); break;
        case asTYPEID_INT32: integer = *reinterpret_cast<const int*>(value); break;
        case asTYPEID_UINT8: integer = *reinterpret_cast<const asBYTE*>(value); break;
        case asTYPEID_UINT16: integer = *reinterpret_cast<const asWORD*>(value); break;
        case asTYPEID_UINT32: integer = *reinterpret_cast<const asDWORD*>(value); break;
        case asTYPEID_INT64:
        case asTYPEID_UINT64: integer = *reinterpret_cast<const asINT64*>(value); break;
        case asTYPEID_FLOAT: real = *reinterpret_cast<const float*>(value); break;
        default: real = *reinterpret_cast<const double*>(value); break;
        }
        return typeId >= asTYPEID_FLOAT ? Set(key, real) : Set(key, integer);
    }
    // A reference object comes as a pointer to it.
    void* reference = value;
    if (type && !inlineObject && !(typeId & asTYPEID_OBJHANDLE))
        reference = *static_cast<void**>(reference);
    return Set(key, reference, typeId);
}

void CScriptDictionary::AddRef() const
{
    m_gcFlag.store(false, std::memory_order_relaxed);
    m_refCount.fetch_add(1, std::memory_order_relaxed);
}

void CScriptDictionary::Release() const
{
    m_gcFlag.store(false, std::memory_order_relaxed);
    // The last reference: a large dictionary's entries go first, a chunk at a time.
    auto* self = const_cast<CScriptDictionary*>(this);
    if (m_refCount.load(std::memory_order_acquire) == 1 && m_map.size() > kNativeWorkKeptElements &&
        !self->ReleaseEntries())
        return;
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        self->~CScriptDictionary();
        asFreeMem(self);
    }
}

// ---------------------------------------------------------------------------------------------
// Keys and values

CScriptDictionary::CIterator& CScriptDictionary::CIterator::operator++()
{
    ++m_it;
    return *this;
}

bool CScriptDictionary::CIterator::operator==(const CIterator& other) const
{
    return m_it == other.m_it;
}

const CScriptString& CScriptDictionary::CIterator::GetKey() const
{
    return m_it->first;
}

int CScriptDictionary::CIterator::GetTypeId() const
{
    return m_it->second.GetTypeId();
}

bool CScriptDictionary::CIterator::GetValue(asINT64& value) const
{
    return m_it->second.Get(m_engine, value);
}

bool CScriptDictionary::CIterator::GetValue(double& value) const
{
    return m_it->second.Get(m_engine, value);
}

bool CScriptDictionary::CIterator::GetValue(void* value, int typeId) const
{
    return m_it->second.Get(m_engine, value, typeId);
}

const void* CScriptDictionary::CIterator::GetAddressOfValue() const
{
    return m_it->second.GetAddressOfValue();
}

CScriptDictionary::CIterator CScriptDictionary::begin() const
{
    return CIterator(m_engine, m_map.begin());
}

CScriptDictionary::CIterator CScriptDictionary::end() const
{
    return CIterator(m_engine, m_map.end());
}

CScriptDictionary::CIterator CScriptDictionary::find(std::string_view key) const
{
    return CIterator(m_engine, m_map.find(key));
}

bool CScriptDictionary::Exists(std::string_view key) const
{
    return m_map.find(key) != m_map.end();
}

bool CScriptDictionary::IsEmpty() const
{
    return m_map.empty();
}

asUINT CScriptDictionary::GetSize() const
{
    return static_cast<asUINT>(m_map.size());
}

CScriptDictionary::CValue* CScriptDictionary::Insert(CMap& map, std::string_view key)
{
    if (const auto found = map.find(key); found != map.end())
        return &found->second;
    // Outside a real-time scope the node and the key come from the system heap, which no pool
    // bounds: they are counted while they live.
    const bool onSystemHeap = CRealTimeMemoryScope::Current() == nullptr;
    if (onSystemHeap && !ChargeScriptHeapBytes(DictEntryCost(key.size()))) {
        RaiseScriptException("Out of memory");
        return nullptr;
    }
    // A small map past its load links every entry anew; a large one makes an empty table.
    const auto growth = map.Growth();
    const std::size_t grown = growth == CMap::EGrowth::kRelinksAll  ? map.size() * kNativeWorkElementBytes
                              : growth == CMap::EGrowth::kGoesAside ? map.size() * 2 * sizeof(void*)
                                                                    : 0;
    try {
        CScriptString made(key.data(), key.size());
        // On the script's pool (the audio thread's) the new table's pages get their memory first,
        // where the run can stop.
        if (!onSystemHeap && !TouchGrowthTable(map.GrowthTableBytes()))
            return nullptr;
        CValue* value = &map.try_emplace(std::move(made)).first->second;
        // Counted in the run's share, so that a loop adding keys reads the clock as one large call
        // would: between two of the line callback's readings (some sixty thousand compiled loop
        // steps) such a loop adds keys for up to a tenth of a second.
        CNativeWork work;
        work.Advance(kNativeWorkElementBytes + key.size() + grown);
        return value;
    } catch (const std::bad_alloc&) {
        if (onSystemHeap)
            ReleaseScriptHeapBytes(DictEntryCost(key.size()));
        RaiseScriptException("Out of memory");
        return nullptr;
    }
}

void CScriptDictionary::FreeEntry(const CScriptString& key, CValue& value)
{
    value.FreeValue(m_engine);
    if (!Core::CRealTimePool::Owning(&value))
        ReleaseScriptHeapBytes(DictEntryCost(key.size()));
}

void CScriptDictionary::FreeEntries(CMap& map)
{
    for (auto& [key, value] : map)
        FreeEntry(key, value);
    map.clear();
}

bool CScriptDictionary::ReleaseEntries()
{
    CNativeWork work;
    while (!m_map.empty()) {
        auto node = m_map.extract(m_map.begin());
        Forget(&node.mapped());
        FreeEntry(node.key(), node.mapped());
        if (!work.Advance(kNativeWorkElementBytes))
            return m_map.size() <= kNativeWorkKeptElements || !work.KeepForRelease(this, m_types.dictionaryType);
    }
    return true;
}

void CScriptDictionary::SwapEntries(CScriptDictionary& other)
{
    std::swap(m_map, other.m_map);
    std::swap(m_followed, other.m_followed);
    std::swap(m_indexed, other.m_indexed);
    std::swap(m_nextIndexed, other.m_nextIndexed);
    std::swap(m_everyValue, other.m_everyValue);
}

bool CScriptDictionary::Set(std::string_view key, void* value, int typeId)
{
    CValue* stored = Insert(m_map, key);
    if (!stored)
        return false;
    stored->Set(m_engine, value, typeId);
    Note(stored);
    return true;
}

// A number over a followed value stops it being followed; a dictionary that follows none has
// nothing to look at.
template <class TNumber>
bool CScriptDictionary::SetNumber(std::string_view key, const TNumber& value)
{
    CValue* stored = Insert(m_map, key);
    if (!stored)
        return false;
    stored->Set(m_engine, value);
    if (!m_followed.empty())
        Note(stored);
    return true;
}

bool CScriptDictionary::Set(std::string_view key, const asINT64& value)
{
    return SetNumber(key, value);
}

bool CScriptDictionary::Set(std::string_view key, const double& value)
{
    return SetNumber(key, value);
}

bool CScriptDictionary::Get(std::string_view key, void* value, int typeId) const
{
    const auto found = m_map.find(key);
    return found != m_map.end() && found->second.Get(m_engine, value, typeId);
}

bool CScriptDictionary::Get(std::string_view key, asINT64& value) const
{
    const auto found = m_map.find(key);
    return found != m_map.end() && found->second.Get(m_engine, value);
}

bool CScriptDictionary::Get(std::string_view key, double& value) const
{
    const auto found = m_map.find(key);
    return found != m_map.end() && found->second.Get(m_engine, value);
}

CScriptDictionary::CValue* CScriptDictionary::operator[](std::string_view key)
{
    CValue* value = Insert(m_map, key);
    if (value)
        NoteIndexed(value);
    return value;
}

const CScriptDictionary::CValue* CScriptDictionary::operator[](std::string_view key) const
{
    const auto found = m_map.find(key);
    if (found != m_map.end())
        return &found->second;
    RaiseScriptException("Invalid access to non-existing value");
    return nullptr;
}

int CScriptDictionary::GetTypeId(std::string_view key) const
{
    const auto found = m_map.find(key);
    return found != m_map.end() ? found->second.GetTypeId() : -1;
}

bool CScriptDictionary::Delete(std::string_view key)
{
    const auto found = m_map.find(key);
    if (found == m_map.end())
        return false;
    Forget(&found->second);
    // Out of the map before its value goes: a destructor the value runs may use the dictionary.
    auto node = m_map.extract(found);
    FreeEntry(node.key(), node.mapped());
    return true;
}

// A large dictionary's entries leave it at once and go a chunk at a time, held by a dictionary of
// their own (kept for the script's release when the work stops).
void CScriptDictionary::DeleteAll()
{
    if (m_map.size() > kNativeWorkKeptElements) {
        if (CScriptDictionary* gone = MakeHolder(m_engine, m_types)) {
            SwapEntries(*gone);
            gone->Release();
            return;
        }
    }
    FreeAll();
}

void CScriptDictionary::FreeAll()
{
    ForgetAll();
    // Out of the map before the values go: a destructor a value runs may use the dictionary.
    CMap gone = std::move(m_map);
    m_map.clear();
    FreeEntries(gone);
}

CScriptArray* CScriptDictionary::GetKeys() const
{
    if (!m_types.keysType) {
        RaiseScriptException("Out of memory");
        return nullptr;
    }
    // Null when refused by the budget (the exception raised) or stopped.
    CScriptArray* keys = MakeArrayOfLength(m_types.keysType, GetSize());
    if (!keys)
        return nullptr;
    CNativeWork work;
    try {
        asUINT index = 0;
        for (const auto& entry : m_map) {
            *static_cast<CScriptString*>(keys->At(index++)) = entry.first;
            if (!work.Advance(kNativeWorkElementBytes + entry.first.size())) {
                ReleaseScriptArray(keys);
                return nullptr;
            }
        }
    } catch (const std::bad_alloc&) {
        ReleaseScriptArray(keys);
        RaiseScriptException("Out of memory");
        return nullptr;
    }
    return keys;
}

// Copied into a dictionary of its own first, a chunk at a time, so that a copy that runs out of
// memory or is stopped leaves this one as it was; the entries this one had leave with it.
bool CScriptDictionary::Assign(const CScriptDictionary& other)
{
    if (&other == this)
        return true;
    CScriptDictionary* copy = MakeHolder(m_engine, m_types);
    if (!copy) {
        RaiseScriptException("Out of memory");
        return false;
    }
    try {
        // Linked once: a map that grows links all it has anew at each step, in one go.
        copy->m_map.reserve(other.m_map.size());
    } catch (const std::bad_alloc&) {
        copy->Release();
        RaiseScriptException("Out of memory");
        return false;
    }
    CNativeWork work(ENativeWork::kMakingObjects);
    for (const auto& [key, value] : other.m_map) {
        CValue* stored = copy->Insert(copy->m_map, key);
        if (stored) {
            stored->Set(m_engine, const_cast<CValue&>(value));
            copy->Note(stored);
        }
        if (!stored || !work.Advance(kNativeWorkElementBytes)) {
            copy->Release();
            return false;
        }
    }
    SwapEntries(*copy);
    copy->Release();
    return true;
}

// ---------------------------------------------------------------------------------------------
// The garbage collector

void CScriptDictionary::Note(const CValue* value)
{
    if (!FollowsType(value->GetTypeId())) {
        if (!m_followed.empty())
            m_followed.erase(value);
        return;
    }
    try {
        m_followed.insert(value);
    } catch (const std::bad_alloc&) {
        m_everyValue = true;
    }
}

void CScriptDictionary::NoteIndexed(const CValue* value)
{
    for (const CValue* pending : m_indexed) {
        if (pending == value)
            return;
    }
    if (const CValue* oldest = m_indexed[m_nextIndexed])
        Note(oldest);
    m_indexed[m_nextIndexed] = value;
    m_nextIndexed = (m_nextIndexed + 1) % kIndexed;
}

void CScriptDictionary::Forget(const CValue* value)
{
    for (const CValue*& pending : m_indexed) {
        if (pending == value)
            pending = nullptr;
    }
    if (!m_followed.empty())
        m_followed.erase(value);
}

void CScriptDictionary::ForgetAll()
{
    m_indexed.fill(nullptr);
    m_followed.clear();
    m_everyValue = false;
}

bool CScriptDictionary::FollowsType(int typeId)
{
    if (!(typeId & asTYPEID_MASK_OBJECT))
        return false;
    if (typeId == m_followedType)
        return true;
    if (typeId == m_plainType)
        return false;
    asITypeInfo* type = m_engine->GetTypeInfoById(typeId);
    const bool follows = !type || (type->GetFlags() & asOBJ_GC) != 0;
    (follows ? m_followedType : m_plainType) = typeId;
    return follows;
}

void CScriptDictionary::EnumValue(asIScriptEngine* collector, const CValue& value)
{
    const int typeId = value.GetTypeId();
    // The address of a handle's pointer, of another object's object.
    const void* address = value.GetAddressOfValue();
    void* object = (typeId & asTYPEID_OBJHANDLE) ? *static_cast<void* const*>(address) : const_cast<void*>(address);
    if (!object)
        return;
    asITypeInfo* type = collector->GetTypeInfoById(typeId);
    if ((typeId & asTYPEID_OBJHANDLE) || (type && (type->GetFlags() & asOBJ_REF)))
        collector->GCEnumCallback(object);
    else if (type)
        collector->ForwardGCEnumReferences(object, type);
}

void CScriptDictionary::EnumReferences(asIScriptEngine* collector)
{
    for (const CValue*& pending : m_indexed) {
        if (pending)
            Note(pending);
        pending = nullptr;
    }
    if (m_everyValue) {
        for (const auto& entry : m_map) {
            if (FollowsType(entry.second.GetTypeId()))
                EnumValue(collector, entry.second);
        }
        return;
    }
    for (const CValue* value : m_followed)
        EnumValue(collector, *value);
}

void CScriptDictionary::ReleaseAllReferences(asIScriptEngine*)
{
    DeleteAll();
}

} // namespace Corvel::AngelScriptEngine
