#pragma once

// The script's dictionary (ScriptDictionaryRegistration.h registers it). Its values are the
// library add-on's value class, whose header stays out of this one so that no file sees the add-on's
// dictionary class beside ours. Its keys, the map's nodes and its buckets are script memory
// (ScriptMemory.h): on the audio thread they come from the script's real-time pool and are bounded
// by it, so that adding a key there calls no system allocator. A key made outside a real-time scope
// lives on the system heap and is counted against the host's budget (ChargeScriptHeapBytes) while
// it lives.

#include "scripting/types/ScriptGrowingMap.h"
#include "scripting/types/ScriptString.h"

#include <angelscript.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace AngelScript {
class CScriptArray;
class CScriptDictValue;
}

namespace Corvel::AngelScriptEngine {

// What every dictionary of an engine needs, found once when the types are registered: making one
// then reads no engine table (those take the engine's lock). The engine owns it, as its user data
// under this number.
struct SScriptDictionaryTypes {
    AngelScript::asITypeInfo* dictionaryType = nullptr;
    AngelScript::asITypeInfo* keysType = nullptr;
};
inline constexpr AngelScript::asPWORD kScriptDictionaryTypesUserData = 0xC0DE5D1C;

class CScriptDictionary {
public:
    using CValue = AngelScript::CScriptDictValue;

private:
    struct SKeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>()(key); }
    };
    struct SKeyEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
    };
    using CMap = TGrowingMap<std::unordered_map<CScriptString, CValue, SKeyHash, SKeyEqual,
                                                CScriptStringAllocator<std::pair<const CScriptString, CValue>>>>;

public:
    class CIterator {
    public:
        CIterator& operator++();
        // For range-for.
        CIterator& operator*() { return *this; }
        bool operator==(const CIterator& other) const;
        bool operator!=(const CIterator& other) const { return !(*this == other); }

        const CScriptString& GetKey() const;
        int GetTypeId() const;
        bool GetValue(AngelScript::asINT64& value) const;
        bool GetValue(double& value) const;
        bool GetValue(void* value, int typeId) const;
        const void* GetAddressOfValue() const;

    private:
        friend class CScriptDictionary;
        CIterator(AngelScript::asIScriptEngine* engine, CMap::const_iterator it) : m_engine(engine), m_it(it) {}

        AngelScript::asIScriptEngine* m_engine;
        CMap::const_iterator m_it;
    };

    // A dictionary made by native code, known to the engine's garbage collector as the script's
    // own are. Null (the script's exception raised) when there is no memory.
    static CScriptDictionary* Create(AngelScript::asIScriptEngine* engine);

    CScriptDictionary(const CScriptDictionary&) = delete;
    CScriptDictionary& operator=(const CScriptDictionary&) = delete;

    void AddRef() const;
    void Release() const;

    // The setters and the non-const index add a key the dictionary does not have yet; false or null
    // (the script's exception "Out of memory" raised) when the script's memory has no room for it,
    // or (the run stopping) when the run is to stop before the table of a growth is ready.
    bool Set(std::string_view key, void* value, int typeId);
    bool Set(std::string_view key, const AngelScript::asINT64& value);
    bool Set(std::string_view key, const double& value);
    // False when the key is missing or its value does not convert to the type.
    bool Get(std::string_view key, void* value, int typeId) const;
    bool Get(std::string_view key, AngelScript::asINT64& value) const;
    bool Get(std::string_view key, double& value) const;
    CValue* operator[](std::string_view key);
    // Null (the script's exception raised) when the key is missing.
    const CValue* operator[](std::string_view key) const;
    // Negative when the key is missing.
    int GetTypeId(std::string_view key) const;
    bool Exists(std::string_view key) const;
    bool IsEmpty() const;
    AngelScript::asUINT GetSize() const;
    bool Delete(std::string_view key);
    void DeleteAll();
    // A new array<string>; null (the script's exception raised) when there is no memory.
    AngelScript::CScriptArray* GetKeys() const;
    // This dictionary made a copy of other; false (the script's exception raised, this dictionary
    // unchanged) when there is no memory for it.
    bool Assign(const CScriptDictionary& other);

    CIterator begin() const;
    CIterator end() const;
    CIterator find(std::string_view key) const;

    // The script's factories: generic calls whose auxiliary is the engine's SScriptDictionaryTypes.
    static void ScriptFactory(AngelScript::asIScriptGeneric* generic);
    static void ScriptListFactory(AngelScript::asIScriptGeneric* generic);

    // The garbage collector's behaviours.
    int GetRefCount() const { return m_refCount.load(std::memory_order_relaxed); }
    void SetGCFlag() { m_gcFlag.store(true, std::memory_order_relaxed); }
    bool GetGCFlag() const { return m_gcFlag.load(std::memory_order_relaxed); }
    void EnumReferences(AngelScript::asIScriptEngine* collector);
    void ReleaseAllReferences(AngelScript::asIScriptEngine* engine);

private:
    static constexpr unsigned kIndexed = 4;

    CScriptDictionary(AngelScript::asIScriptEngine* engine, const SScriptDictionaryTypes& types);
    ~CScriptDictionary();

    static CScriptDictionary* Make(AngelScript::asIScriptEngine* engine, const SScriptDictionaryTypes* types);
    // A dictionary the collector does not know, holding entries on their way in or out (Assign,
    // DeleteAll) until it is released as the script's are; null without memory (nothing raised).
    static CScriptDictionary* MakeHolder(AngelScript::asIScriptEngine* engine, const SScriptDictionaryTypes& types);
    // False (the exception raised) when there is no memory for the pairs.
    bool FillFromList(AngelScript::asBYTE* buffer);
    bool SetFromList(const CScriptString& key, int typeId, AngelScript::asITypeInfo* type, bool inlineObject,
                     AngelScript::asBYTE* value);

    template <class TNumber>
    bool SetNumber(std::string_view key, const TNumber& value);
    // The value of key, made empty when it is new; null without room (the exception raised) or
    // when the run stopped before a growth (nothing changed).
    CValue* Insert(CMap& map, std::string_view key);
    // Frees the values of map and gives back what its keys were counted.
    void FreeEntries(CMap& map);
    // Every entry freed at once.
    void FreeAll();
    void FreeEntry(const CScriptString& key, CValue& value);
    // The last reference going: the entries freed a chunk at a time. False when the work stopped
    // and the dictionary was kept for the script's release with the rest.
    bool ReleaseEntries();
    // Exchanges the entries with other's, with what the collector is shown of them.
    void SwapEntries(CScriptDictionary& other);

    // The collector is shown only the values that may lead it to objects (handles and objects of
    // collected types), kept apart here, so that a large dictionary of numbers and strings costs a
    // collection nothing. A value the index handed to the script is looked at once the script had
    // the chance to assign it: a few indexings later, or at the collector's next pass.
    void Note(const CValue* value);
    void NoteIndexed(const CValue* value);
    void Forget(const CValue* value);
    void ForgetAll();
    bool FollowsType(int typeId);
    void EnumValue(AngelScript::asIScriptEngine* collector, const CValue& value);

    using CFollowed = std::unordered_set<const CValue*, std::hash<const CValue*>, std::equal_to<const CValue*>,
                                         CScriptStringAllocator<const CValue*>>;

    AngelScript::asIScriptEngine* m_engine;
    const SScriptDictionaryTypes& m_types;
    mutable std::atomic<int> m_refCount{1};
    mutable std::atomic<bool> m_gcFlag{false};
    CMap m_map;
    CFollowed m_followed;
    std::array<const CValue*, kIndexed> m_indexed{};
    unsigned m_nextIndexed = 0;
    // No room was left to keep the followed values apart: the collector is shown every one.
    bool m_everyValue = false;
    // The last type found to be followed and not, so that the engine's type table (behind a lock)
    // is seldom asked.
    int m_followedType = 0;
    int m_plainType = 0;
};

} // namespace Corvel::AngelScriptEngine
