/*
 * Implements the script dictionary and its value type on a hash map, and registers both with an
 * AngelScript engine. Additions go through Insert, which charges the memory budget for entries
 * made on the system heap, and removals end in FreeEntry, which frees the value and gives the
 * charge back. Beside the map, the dictionary keeps the addresses of values that may hold
 * collectable objects, so a collector pass normally visits those instead of the whole map. That
 * set must change together with the map: addresses are forgotten before their nodes leave it.
 * Registration fills one type record per engine, which the factories then receive as their
 * auxiliary pointer.
 */
#include "scripting/ScriptDictionary.h"

#include "core/memory/RealTimePool.h"
#include "scripting/ASEngine.h"

#include <angelscript/scriptarray.h>
#include <angelscript/scriptdictionary.h>

#include <new>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

// What every dictionary of an engine needs, found once when the types are registered: making one
// then reads no engine table (those take the engine's lock).
struct SScriptDictionaryTypes {
    // Null until the type is registered; Make refuses to build a dictionary while it is.
    asITypeInfo* dictionaryType = nullptr;
    // The array<string> type that GetKeys builds its result from; without it GetKeys raises an
    // exception and returns null.
    asITypeInfo* keysType = nullptr;
};

namespace {

// Names the engine's user data slot for the type record. Storing, reading and the cleanup callback
// must all use the same value, or the record is not found or not freed.
constexpr asPWORD kDictionaryTypesUserData = 0xC0DE5D1C;

// What one key costs the system heap when it is made outside a real-time scope: its hash node
// (value, link), its share of the buckets, the allocator's headers, and the key's own block past
// the string's inline room.
constexpr std::size_t kEntryBytes = 96;
constexpr std::size_t kInlineKeyLength = 15;

// Charge and release both compute the cost from the key length alone, so the two match as long as
// a stored key never changes. A key of 15 characters or fewer costs the flat 96 bytes.
std::size_t DictEntryCost(std::size_t keyLength)
{
    if (keyLength <= kInlineKeyLength)
        return kEntryBytes;
    // The terminator is added and the block rounded up to 16 bytes, plus 16 for its header. For 20
    // characters, 20 + 1 + 15 = 36 rounds down to 32, so the entry costs 96 + 32 + 16 = 144; for
    // 32 characters it costs 160.
    return kEntryBytes + ((keyLength + 1 + 15) & ~std::size_t{15}) + 16;
}

// The exception reaches a script only when a context is running on this thread. Native callers
// outside a script call see just the null or false result.
void DictRaiseOutOfMemory()
{
    if (asIScriptContext* context = asGetActiveContext())
        context->SetException("Out of memory");
}

// Serves both as the engine's cleanup callback and to drop an earlier record before a new one is
// stored. An empty slot yields null, which delete accepts. The slot itself is not cleared here.
void FreeDictionaryTypes(asIScriptEngine* engine)
{
    delete static_cast<SScriptDictionaryTypes*>(engine->GetUserData(kDictionaryTypesUserData));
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
    // The charges are given back in FreeEntry, which the map's own destructor would not call, so
    // the entries are released explicitly while the members still exist.
    DeleteAll();
}

// Shared by the script factories and by native creation. A missing type record and a failed
// allocation take the same path: an exception in the running script, if any, and null.
CScriptDictionary* CScriptDictionary::Make(asIScriptEngine* engine, const SScriptDictionaryTypes* types)
{
    void* memory = types && types->dictionaryType ? asAllocMem(sizeof(CScriptDictionary)) : nullptr;
    if (!memory) {
        DictRaiseOutOfMemory();
        return nullptr;
    }
    // Built in memory from asAllocMem, so it must end with an explicit destructor call and
    // asFreeMem, as Release does; a plain delete would not match.
    auto* dictionary = new (memory) CScriptDictionary(engine, *types);
    // The collector must know of each new dictionary, since one that holds itself through a value
    // can never reach a zero count by releases alone.
    engine->NotifyGarbageCollectorOfNewObject(dictionary, types->dictionaryType);
    return dictionary;
}

CScriptDictionary* CScriptDictionary::Create(asIScriptEngine* engine)
{
    if (!engine)
        return nullptr;
    // Native callers have no auxiliary pointer, so the record is read from the engine's user data.
    // It is the same record that the script factories are given.
    return Make(engine, static_cast<const SScriptDictionaryTypes*>(engine->GetUserData(kDictionaryTypesUserData)));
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
    // The argument is the address of the list buffer's pointer, hence the extra dereference. A
    // null dictionary skips the fill, and null is then what the script receives, with the
    // exception already raised.
    if (dictionary && !dictionary->FillFromList(*static_cast<const asBYTE**>(generic->GetAddressOfArg(0)))) {
        // The collector holds it still: it goes with the next collection.
        dictionary->Release();
        dictionary = nullptr;
    }
    *static_cast<CScriptDictionary**>(generic->GetAddressOfReturnLocation()) = dictionary;
}

// The list's buffer: the count of pairs, then for each, on a 4-byte boundary, the key (a string
// object), the value's type id and the value: a primitive or value object inline, a reference
// object or a handle as a pointer.
bool CScriptDictionary::FillFromList(const asBYTE* buffer)
{
    // Pairs have no fixed size, so the buffer can only be walked from front to back: each step
    // must advance by exactly what the pair occupies, or all later pairs are misread.
    asUINT count = *reinterpret_cast<const asUINT*>(buffer);
    buffer += sizeof(asUINT);
    while (count--) {
        // Small values can leave the next pair off its boundary. An address with remainder 1, as
        // after a one-byte value, moves on by 3.
        if (const auto misaligned = reinterpret_cast<asPWORD>(buffer) & 3)
            buffer += 4 - misaligned;
        const auto& key = *reinterpret_cast<const CScriptString*>(buffer);
        buffer += sizeof(CScriptString);
        const int typeId = *reinterpret_cast<const int*>(buffer);
        buffer += sizeof(int);
        auto* value = const_cast<asBYTE*>(buffer);

        bool set = true;
        // Numbers are widened before they are stored: integers to int64, float and double to
        // double. A uint8 of 200 is thus stored as the int64 200. Bool and enum values fall
        // outside this range and go through the typed Set below.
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
            // The switch fills only one of the two variables. Type ids from float upwards in this
            // range are the real ones, so this test picks the variable that was filled.
            set = typeId >= asTYPEID_FLOAT ? Set(key, real) : Set(key, integer);
        } else {
            // Only ids with object bits have a type to look up; bool, enums and the null literal,
            // whose id is 0, leave this null.
            asITypeInfo* type = (typeId & asTYPEID_MASK_OBJECT) ? m_engine->GetTypeInfoById(typeId) : nullptr;
            void* reference = value;
            // Reference objects sit in the buffer as a pointer, while Set expects the object's own
            // address, so one level is removed. A handle keeps it, because for handles Set expects
            // the address of the pointer.
            if (type && !(typeId & asTYPEID_OBJHANDLE) && (type->GetFlags() & asOBJ_REF))
                reference = *static_cast<void**>(reference);
            set = Set(key, reference, typeId);
            if (type)
                buffer += (type->GetFlags() & asOBJ_VALUE) ? type->GetSize() : sizeof(void*);
            else if (typeId == 0)
                buffer += sizeof(void*);
        }
        // Covers the primitives of both branches above, including bool and enums. Objects and the
        // null literal have already moved the buffer on.
        if (!(typeId & asTYPEID_MASK_OBJECT) && typeId != 0)
            buffer += m_engine->GetSizeOfPrimitiveType(typeId);
        // Insert has raised the exception by now. Pairs already stored stay in the dictionary and
        // are freed with it.
        if (!set)
            return false;
    }
    return true;
}

void CScriptDictionary::AddRef() const
{
    // The collector sets this flag and later checks whether it survived. Clearing it on every
    // count change tells the collector that the object was in use meanwhile, so it is not taken
    // for garbage.
    m_gcFlag = false;
    asAtomicInc(m_refCount);
}

void CScriptDictionary::Release() const
{
    m_gcFlag = false;
    // Only the caller that brings the count to zero may destroy the object. The destructor empties
    // the dictionary first, then the raw memory goes back to the allocator Make took it from.
    if (asAtomicDec(m_refCount) == 0) {
        auto* self = const_cast<CScriptDictionary*>(this);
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
    // The iterator carries the engine because reading a value, with its conversions, needs it; a
    // value does not store one.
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
    // A missing key gives an iterator equal to end(), which must be checked before the key or
    // value is read.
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

// Finds the key's value or adds an empty one; null means out of memory or budget, with the
// exception raised. It works on any map, so Assign can build its copy with the same accounting. It
// does not touch the collector's set: callers do that once the value is written.
CScriptDictionary::CValue* CScriptDictionary::Insert(CMap& map, std::string_view key)
{
    // An existing key is returned before any charge, so overwriting a value costs no further
    // budget.
    if (const auto found = map.find(key); found != map.end())
        return &found->second;
    // Outside a real-time scope the node and the key come from the system heap, which no pool
    // bounds: they are counted while they live.
    const bool onSystemHeap = CRealTimeMemoryScope::Current() == nullptr;
    // Charged before the node is made, so a refusal leaves the map unchanged and there is nothing
    // to undo.
    if (onSystemHeap && !ChargeScriptHeapBytes(DictEntryCost(key.size()))) {
        DictRaiseOutOfMemory();
        return nullptr;
    }
    try {
        // The returned address is kept in m_followed and m_indexed, so it must stay valid while
        // other keys come and go. This relies on the map keeping each entry in a node of its own.
        return &map.try_emplace(CScriptString(key.data(), key.size())).first->second;
    } catch (const std::bad_alloc&) {
        // The entry was never made, so no later FreeEntry would return its charge; it is returned
        // here, under the same condition it was taken.
        if (onSystemHeap)
            ReleaseScriptHeapBytes(DictEntryCost(key.size()));
        DictRaiseOutOfMemory();
        return nullptr;
    }
}

void CScriptDictionary::FreeEntry(const CScriptString& key, CValue& value)
{
    value.FreeValue(m_engine);
    // The value lives inside its node, so its address shows where the node came from. The current
    // scope would not do: an entry made outside a real-time scope may be freed inside one, and the
    // other way round.
    if (!Core::CRealTimePool::Owning(&value))
        ReleaseScriptHeapBytes(DictEntryCost(key.size()));
}

void CScriptDictionary::FreeEntries(CMap& map)
{
    // Each value must be freed and its charge returned before clear() drops the nodes, since both
    // steps read the node.
    for (auto& [key, value] : map)
        FreeEntry(key, value);
    map.clear();
}

bool CScriptDictionary::Set(std::string_view key, void* value, int typeId)
{
    CValue* stored = Insert(m_map, key);
    if (!stored)
        return false;
    stored->Set(m_engine, value, typeId);
    // Needed on every typed write: the new value may hold a collectable object, or replace one
    // that did.
    Note(stored);
    return true;
}

bool CScriptDictionary::Set(std::string_view key, const asINT64& value)
{
    CValue* stored = Insert(m_map, key);
    if (!stored)
        return false;
    stored->Set(m_engine, value);
    // A number is never followed, so this only removes the address left over from an earlier
    // object under the same key. With an empty set there is nothing to remove and the call is
    // saved.
    if (!m_followed.empty())
        Note(stored);
    return true;
}

bool CScriptDictionary::Set(std::string_view key, const double& value)
{
    CValue* stored = Insert(m_map, key);
    if (!stored)
        return false;
    stored->Set(m_engine, value);
    if (!m_followed.empty())
        Note(stored);
    return true;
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

// Adds the key when it is missing, so merely reading through a non-const index makes the
// dictionary grow. The script may write to the returned value later without the dictionary being
// told, so the address is remembered for a later look at its type.
CScriptDictionary::CValue* CScriptDictionary::operator[](std::string_view key)
{
    CValue* value = Insert(m_map, key);
    if (value)
        NoteIndexed(value);
    return value;
}

// A const dictionary cannot add the key, so a missing one raises an exception instead and yields
// null.
const CScriptDictionary::CValue* CScriptDictionary::operator[](std::string_view key) const
{
    const auto found = m_map.find(key);
    if (found != m_map.end())
        return &found->second;
    if (asIScriptContext* context = asGetActiveContext())
        context->SetException("Invalid access to non-existing value");
    return nullptr;
}

int CScriptDictionary::GetTypeId(std::string_view key) const
{
    const auto found = m_map.find(key);
    // A missing key gives -1.
    return found != m_map.end() ? found->second.GetTypeId() : -1;
}

bool CScriptDictionary::Delete(std::string_view key)
{
    const auto found = m_map.find(key);
    if (found == m_map.end())
        return false;
    // Must come before the node is freed, or the collector's next pass would read a dead address.
    Forget(&found->second);
    // Out of the map before its value goes: a destructor the value runs may use the dictionary.
    auto node = m_map.extract(found);
    FreeEntry(node.key(), node.mapped());
    return true;
}

void CScriptDictionary::DeleteAll()
{
    ForgetAll();
    // The entries are moved out before any value is freed, so a destructor that calls back into
    // this dictionary finds it empty rather than half cleared. The clear() that follows is there
    // because a moved-from map has no guaranteed content.
    CMap gone = std::move(m_map);
    m_map.clear();
    FreeEntries(gone);
}

CScriptArray* CScriptDictionary::GetKeys() const
{
    // The array is created at full size, so the loop below only assigns elements. Keys come in the
    // map's own order, which is not sorted.
    CScriptArray* keys = m_types.keysType ? CScriptArray::Create(m_types.keysType, GetSize()) : nullptr;
    if (!keys) {
        DictRaiseOutOfMemory();
        return nullptr;
    }
    if (keys->GetSize() != GetSize()) {
        // Refused by the budget: the array raised the exception.
        keys->Release();
        return nullptr;
    }
    try {
        asUINT index = 0;
        for (const auto& entry : m_map)
            *static_cast<CScriptString*>(keys->At(index++)) = entry.first;
    } catch (const std::bad_alloc&) {
        // Copying a long key may need memory of its own. The partly filled array is released and
        // the exception turned into a script one, so it does not unwind through the engine.
        keys->Release();
        DictRaiseOutOfMemory();
        return nullptr;
    }
    return keys;
}

bool CScriptDictionary::Assign(const CScriptDictionary& other)
{
    // Self-assignment would otherwise copy every entry only to free the originals.
    if (&other == this)
        return true;
    // Copied aside first, so that a copy that runs out of memory leaves this one as it was.
    CMap copy;
    // Old and new entries are charged at the same time until the end. Replacing ten short keys by
    // ten others on the system heap needs room for another 10 * 96 = 960 bytes, although the total
    // afterwards is unchanged.
    for (const auto& [key, value] : other.m_map) {
        CValue* stored = Insert(copy, key);
        if (!stored) {
            // Frees the values copied so far and returns their charges.
            FreeEntries(copy);
            return false;
        }
        stored->Set(m_engine, const_cast<CValue&>(value));
    }
    // The remembered addresses belong to the old nodes, which leave with the swap; Rescan then
    // collects those of the new ones.
    ForgetAll();
    std::swap(m_map, copy);
    Rescan();
    // The old entries go last: a destructor they run sees the new content, with the collector's
    // set already matching it.
    FreeEntries(copy);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The garbage collector

void CScriptDictionary::Note(const CValue* value)
{
    // Called after a value is written, and judges it by the type it holds now. A value that no
    // longer needs following is taken out, as when an object is overwritten by a string.
    if (!FollowsType(value->GetTypeId())) {
        if (!m_followed.empty())
            m_followed.erase(value);
        return;
    }
    try {
        m_followed.insert(value);
    } catch (const std::bad_alloc&) {
        // With no memory to remember the address, the dictionary falls back to showing the
        // collector its whole map. This lasts until ForgetAll, so no reference is missed in
        // between.
        m_everyValue = true;
    }
}

// Keeps the values last handed out by index in a small ring, since their type may change after the
// return. Noting them at once would only record the type from before the script's write.
void CScriptDictionary::NoteIndexed(const CValue* value)
{
    // A value indexed repeatedly, as in a loop over one key, takes only one slot and does not push
    // out the others.
    for (const CValue* pending : m_indexed) {
        if (pending == value)
            return;
    }
    // The slot about to be reused may still hold an undecided value, which is judged now instead
    // of being lost. A slot emptied by Forget or by a collector pass holds null.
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

void CScriptDictionary::Rescan()
{
    // Also resets m_everyValue, so a dictionary that once ran out of memory gets another chance to
    // keep an exact set.
    ForgetAll();
    for (const auto& entry : m_map)
        Note(&entry.second);
}

// Tells whether the collector must see values of this type. The last id with each answer is
// remembered, so a thousand values of one class ask the engine once.
bool CScriptDictionary::FollowsType(int typeId)
{
    if (!(typeId & asTYPEID_MASK_OBJECT))
        return false;
    if (typeId == m_followedType)
        return true;
    if (typeId == m_plainType)
        return false;
    asITypeInfo* type = m_engine->GetTypeInfoById(typeId);
    // An id the engine does not know counts as followed: an extra visit costs time, while a missed
    // reference would mislead the collector.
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
    // Objects with a count of their own are reported to the collector directly. A value object has
    // none, so the call is passed on to report what it holds inside.
    if ((typeId & asTYPEID_OBJHANDLE) || (type && (type->GetFlags() & asOBJ_REF)))
        collector->GCEnumCallback(object);
    else if (type)
        collector->ForwardGCEnumReferences(object, type);
}

void CScriptDictionary::EnumReferences(asIScriptEngine* collector)
{
    // Settles the indexed values first, as the script may have stored objects in them since. This
    // must precede the test of m_everyValue, which Note can set when memory runs out.
    for (const CValue*& pending : m_indexed) {
        if (pending)
            Note(pending);
        pending = nullptr;
    }
    if (m_everyValue) {
        for (const auto& entry : m_map) {
            // The full walk filters by type itself, because the set is incomplete in this mode.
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
    // The collector calls this on dictionaries it found to be garbage. Emptying them breaks the
    // cycle, and the remaining releases then free the objects.
    DeleteAll();
}

// ---------------------------------------------------------------------------------------------
// The script's functions

namespace {

void DictSet(const CScriptString& key, void* value, int typeId, CScriptDictionary* dictionary)
{
    // The result can be dropped: a failed Set has already raised the script's exception.
    dictionary->Set(key, value, typeId);
}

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
    // Returned even when the copy failed; the target then keeps its old content and the exception
    // stops the script.
    return *dictionary;
}

// dictionaryValue: the add-on's value class, as the add-on's own functions use it.

using CDictValue = CScriptDictionary::CValue;

// The registered value functions are handed no engine, so it is taken from the running context.
// Outside a script call this is null, and assignments and reads do nothing.
asIScriptEngine* DictActiveEngine()
{
    asIScriptContext* context = asGetActiveContext();
    return context ? context->GetEngine() : nullptr;
}

void DictValueConstruct(void* memory)
{
    new (memory) CDictValue();
}

void DictValueDestruct(CDictValue* value)
{
    if (asIScriptEngine* engine = DictActiveEngine())
        value->FreeValue(engine);
    value->~CDictValue();
}

// The "?" parameter arrives as an address and a type id. This writes straight into the value and
// cannot notify the dictionary that owns it, which is why NoteIndexed keeps indexed values for
// later.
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
    return DictValueAssign(&number, asTYPEID_DOUBLE, value);
}

CDictValue& DictValueAssignInt(asINT64 number, CDictValue* value)
{
    return DictValueAssign(&number, asTYPEID_INT64, value);
}

void DictValueCast(void* reference, int typeId, CDictValue* value)
{
    if (asIScriptEngine* engine = DictActiveEngine())
        value->Get(engine, reference, typeId);
}

asINT64 DictValueToInt(CDictValue* value)
{
    // Starts at zero so that the result is defined when there is no running context to read the
    // value with.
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

// Each step runs only if all before it succeeded, so the first failure ends the registration and
// is what the caller sees.
bool DictRegisterValueType(asIScriptEngine* e)
{
    const char* v = "dictionaryValue";
    // asOBJ_ASHANDLE lets scripts use the value like a handle, through opHndlAssign and opCast.
    // asOBJ_GC on a value type calls for the two collector behaviours registered below.
    bool ok = e->RegisterObjectType(v, sizeof(CDictValue),
                                    asOBJ_VALUE | asOBJ_ASHANDLE | asOBJ_GC | asGetTypeTraits<CDictValue>()) >= 0;
    ok = ok && e->RegisterObjectBehaviour(v, asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(DictValueConstruct),
                                          asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectBehaviour(v, asBEHAVE_DESTRUCT, "void f()", asFUNCTION(DictValueDestruct),
                                          asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectBehaviour(v, asBEHAVE_ENUMREFS, "void f(int&in)",
                                          asMETHOD(CDictValue, EnumReferences), asCALL_THISCALL) >= 0;
    ok = ok && e->RegisterObjectBehaviour(v, asBEHAVE_RELEASEREFS, "void f(int&in)",
                                          asMETHOD(CDictValue, FreeValue), asCALL_THISCALL) >= 0;
    // Plain and handle assignment share these functions, so both forms store a value in the same
    // way.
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

// The engine owns types: it frees them with itself.
SScriptDictionaryTypes* DictMakeTypes(asIScriptEngine* engine)
{
    // Allocated before the earlier record is dropped, so a failure leaves the engine's slot as it
    // was.
    auto* types = new (std::nothrow) SScriptDictionaryTypes();
    if (!types)
        return nullptr;
    FreeDictionaryTypes(engine);
    engine->SetUserData(types, kDictionaryTypesUserData);
    engine->SetEngineUserDataCleanupCallback(FreeDictionaryTypes, kDictionaryTypesUserData);
    return types;
}

} // namespace

bool RegisterBudgetedDictionary(asIScriptEngine* e)
{
    SScriptDictionaryTypes* types = DictMakeTypes(e);
    // The value type comes first because the dictionary's opIndex declarations name it.
    if (!types || !DictRegisterValueType(e))
        return false;
    using CDict = CScriptDictionary;
    const char* d = "dictionary";
    bool ok = e->RegisterObjectType(d, 0, asOBJ_REF | asOBJ_GC) >= 0;
    // Looked up as soon as the type exists. The factories hold the record's address and read its
    // fields at each call, so filling it in during registration is enough.
    types->dictionaryType = ok ? e->GetTypeInfoByName(d) : nullptr;
    ok = ok && e->RegisterObjectBehaviour(d, asBEHAVE_FACTORY, "dictionary@ f()", asFUNCTION(CDict::ScriptFactory),
                                          asCALL_GENERIC, types) >= 0;
    // This pattern fixes the buffer layout that FillFromList walks; the "?" is what puts a type id
    // before each value. Change the two together.
    ok = ok && e->RegisterObjectBehaviour(d, asBEHAVE_LIST_FACTORY, "dictionary @f(int &in) {repeat {string, ?}}",
                                          asFUNCTION(CDict::ScriptListFactory), asCALL_GENERIC, types) >= 0;
    ok = ok && e->RegisterObjectBehaviour(d, asBEHAVE_ADDREF, "void f()", asMETHOD(CDict, AddRef), asCALL_THISCALL) >= 0;
    ok = ok && e->RegisterObjectBehaviour(d, asBEHAVE_RELEASE, "void f()", asMETHOD(CDict, Release), asCALL_THISCALL) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "dictionary &opAssign(const dictionary &in)", asFUNCTION(DictAssign),
                                       asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "void set(const string &in, const ?&in)", asFUNCTION(DictSet),
                                       asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "void set(const string &in, const int64&in)", asFUNCTION(DictSetInt),
                                       asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "void set(const string &in, const double&in)", asFUNCTION(DictSetDouble),
                                       asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "bool get(const string &in, ?&out) const", asFUNCTION(DictGet),
                                       asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "bool get(const string &in, int64&out) const", asFUNCTION(DictGetInt),
                                       asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "bool get(const string &in, double&out) const", asFUNCTION(DictGetDouble),
                                       asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "bool exists(const string &in) const", asFUNCTION(DictExists),
                                       asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "bool isEmpty() const", asMETHOD(CDict, IsEmpty), asCALL_THISCALL) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "uint getSize() const", asMETHOD(CDict, GetSize), asCALL_THISCALL) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "bool delete(const string &in)", asFUNCTION(DictDelete), asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "void deleteAll()", asMETHOD(CDict, DeleteAll), asCALL_THISCALL) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "array<string> @getKeys() const", asMETHOD(CDict, GetKeys), asCALL_THISCALL) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "dictionaryValue &opIndex(const string &in)", asFUNCTION(DictIndex),
                                       asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && e->RegisterObjectMethod(d, "const dictionaryValue &opIndex(const string &in) const",
                                       asFUNCTION(DictIndexConst), asCALL_CDECL_OBJLAST) >= 0;
    // The collector needs these five behaviours of a type registered with asOBJ_GC: it compares
    // the count with the references it finds, and uses the flag to notice objects touched in the
    // meantime.
    ok = ok && e->RegisterObjectBehaviour(d, asBEHAVE_GETREFCOUNT, "int f()", asMETHOD(CDict, GetRefCount),
                                          asCALL_THISCALL) >= 0;
    ok = ok && e->RegisterObjectBehaviour(d, asBEHAVE_SETGCFLAG, "void f()", asMETHOD(CDict, SetGCFlag),
                                          asCALL_THISCALL) >= 0;
    ok = ok && e->RegisterObjectBehaviour(d, asBEHAVE_GETGCFLAG, "bool f()", asMETHOD(CDict, GetGCFlag),
                                          asCALL_THISCALL) >= 0;
    ok = ok && e->RegisterObjectBehaviour(d, asBEHAVE_ENUMREFS, "void f(int&in)", asMETHOD(CDict, EnumReferences),
                                          asCALL_THISCALL) >= 0;
    ok = ok && e->RegisterObjectBehaviour(d, asBEHAVE_RELEASEREFS, "void f(int&in)",
                                          asMETHOD(CDict, ReleaseAllReferences), asCALL_THISCALL) >= 0;
    // The lookup gives null when array<string> cannot be resolved, and registration then fails as
    // a whole, since GetKeys could not work.
    types->keysType = ok ? e->GetTypeInfoByDecl("array<string>") : nullptr;
    return ok && types->keysType;
}

} // namespace Corvel::AngelScriptEngine
