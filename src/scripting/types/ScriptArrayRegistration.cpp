#include "scripting/types/ScriptArrayRegistration.h"

#include "scripting/types/ScriptArrayAddOn.h"
#include "scripting/types/ScriptArrayWork.h"
#include "scripting/compile/ScriptCompileCeiling.h"
#include "scripting/limits/ScriptNativeWork.h"
#include "scripting/types/ScriptRegistrationTables.h"

#include <angelscript/scriptarray.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

namespace {

std::atomic<asALLOCFUNC_t> s_allocArrayMemory{nullptr};
std::atomic<asFREEFUNC_t> s_freeArrayMemory{nullptr};

// A sort's buffer, from the memory arrays take (within the script's budget): none raises "Out of
// memory" in the script.
class CSortBuffer {
public:
    explicit CSortBuffer(std::size_t bytes) : m_memory(s_allocArrayMemory.load()(bytes))
    {
        if (!m_memory)
            RaiseScriptException("Out of memory");
    }
    ~CSortBuffer()
    {
        if (m_memory)
            s_freeArrayMemory.load()(m_memory);
    }
    CSortBuffer(const CSortBuffer&) = delete;
    CSortBuffer& operator=(const CSortBuffer&) = delete;

    template <typename T>
    T* As() const
    {
        return static_cast<T*>(m_memory);
    }

private:
    void* m_memory;
};

// The engine's array types, as their template callback accepted them and until the library
// destroys them (the engine's user data): what ReleaseArrayCaches goes over. Kept in the engine's
// own allocations, so that it lies where the engine does and goes with it.
constexpr asPWORD kArrayTypesUserData = 0xC0DE5C1A;
struct SArrayTypes {
    asITypeInfo** types = nullptr;
    asUINT count = 0;
    asUINT room = 0;
    bool incomplete = false;
};

// Each listed type carries this user data: the library calls a type's cleanup only for user data
// that is set, and a type made for a build that fails, or for a module that is discarded, is
// destroyed without ever getting the add-on's cache. Through it every destroyed type leaves the list.
constexpr asPWORD kArrayTypeListedUserData = 0xC0DE5C1B;

SArrayTypes* ArrayTypesOf(asIScriptEngine* engine)
{
    return static_cast<SArrayTypes*>(engine->GetUserData(kArrayTypesUserData));
}

void DeleteArrayTypes(asIScriptEngine* engine)
{
    if (SArrayTypes* known = ArrayTypesOf(engine)) {
        engine->SetUserData(nullptr, kArrayTypesUserData);
        asFreeMem(known->types);
        known->~SArrayTypes();
        asFreeMem(known);
    }
}

void NoteArrayType(asITypeInfo* type)
{
    // The library calls this while it compiles: a stop of the compile never falls inside.
    CCompileCallbackScope ours;
    SArrayTypes* known = ArrayTypesOf(type->GetEngine());
    if (!known)
        return;
    // Setting user data allocates: a type that could not be marked would leave the list unseen.
    type->SetUserData(known, kArrayTypeListedUserData);
    if (type->GetUserData(kArrayTypeListedUserData) != known) {
        known->incomplete = true;
        return;
    }
    if (known->count == known->room) {
        const asUINT room = known->room == 0 ? 16 : known->room * 2;
        auto* types = static_cast<asITypeInfo**>(asAllocMem(sizeof(asITypeInfo*) * room));
        if (!types) {
            known->incomplete = true;
            return;
        }
        std::copy(known->types, known->types + known->count, types);
        asFreeMem(known->types);
        known->types = types;
        known->room = room;
    }
    known->types[known->count++] = type;
}

void ForgetArrayType(asITypeInfo* type)
{
    CCompileCallbackScope ours;
    if (SArrayTypes* known = ArrayTypesOf(type->GetEngine())) {
        for (asUINT i = known->count; i > 0; --i)
            if (known->types[i - 1] == type)
                known->types[i - 1] = known->types[--known->count];
    }
}

void FreeAddOnArrayCache(asITypeInfo* type)
{
    CCompileCallbackScope ours;
    void* cache = type->GetUserData(kAddOnArrayCacheUserData);
    if (cache)
        s_freeArrayMemory.load()(cache);
}

bool HasDefaultConstructor(asITypeInfo* type)
{
    for (asUINT n = 0; n < type->GetBehaviourCount(); ++n) {
        asEBehaviours behaviour = asBEHAVE_CONSTRUCT;
        const asIScriptFunction* function = type->GetBehaviourByIndex(n, &behaviour);
        if (behaviour == asBEHAVE_CONSTRUCT && function->GetParamCount() == 0)
            return true;
    }
    return false;
}

bool HasDefaultFactory(asITypeInfo* type)
{
    for (asUINT n = 0; n < type->GetFactoryCount(); ++n) {
        if (type->GetFactoryByIndex(n)->GetParamCount() == 0)
            return true;
    }
    return false;
}

// Elements must be made without arguments; an array needs the garbage collector only when its
// elements can lead back to it.
bool ArrayTemplateCallback(asITypeInfo* arrayType, bool& dontGarbageCollect)
{
    asIScriptEngine* engine = arrayType->GetEngine();
    const int typeId = arrayType->GetSubTypeId();
    if (typeId == asTYPEID_VOID)
        return false;
    if (!(typeId & asTYPEID_MASK_OBJECT)) {
        dontGarbageCollect = true;
        NoteArrayType(arrayType);
        return true;
    }
    asITypeInfo* subType = engine->GetTypeInfoById(typeId);
    const asQWORD flags = subType->GetFlags();
    if (typeId & asTYPEID_OBJHANDLE) {
        // A script class that is not final may be derived by one the collector must see.
        if (!(flags & asOBJ_GC) && (!(flags & asOBJ_SCRIPT_OBJECT) || (flags & asOBJ_NOINHERIT)))
            dontGarbageCollect = true;
        NoteArrayType(arrayType);
        return true;
    }
    if ((flags & asOBJ_VALUE) && !(flags & asOBJ_POD) && !HasDefaultConstructor(subType)) {
        engine->WriteMessage("array", 0, 0, asMSGTYPE_ERROR, "The subtype has no default constructor");
        return false;
    }
    if ((flags & asOBJ_REF) &&
        (engine->GetEngineProperty(asEP_DISALLOW_VALUE_ASSIGN_FOR_REF_TYPE) || !HasDefaultFactory(subType))) {
        engine->WriteMessage("array", 0, 0, asMSGTYPE_ERROR, "The subtype has no default factory");
        return false;
    }
    if (!(flags & asOBJ_GC))
        dontGarbageCollect = true;
    NoteArrayType(arrayType);
    return true;
}

// Numbers are sorted stably, as the add-on's insertion sort does: runs sorted by insertion, then
// merged pairwise through a buffer of half the elements, the time limit checked as they go.
constexpr std::size_t kSortRun = 32;

// Bools are compared as truths of their bytes.
template <typename T, bool kTruth>
struct SValueOrder {
    bool ascending;
    static auto Key(T value)
    {
        if constexpr (kTruth)
            return value != 0;
        else
            return value;
    }
    bool operator()(T a, T b) const { return ascending ? Key(a) < Key(b) : Key(b) < Key(a); }
    bool StorageGone() const { return false; }
};

template <typename T, typename Order>
void InsertionSort(T* first, T* last, Order before)
{
    for (T* next = first + 1; next < last; ++next) {
        const T value = *next;
        T* at = next;
        for (; at > first; --at) {
            const bool moves = before(value, at[-1]);
            if (before.StorageGone())
                return;
            if (!moves)
                break;
            *at = at[-1];
        }
        *at = value;
    }
}

// Merges [first, middle) and [middle, last), the shorter copied to buffer. Stopped by the limit,
// it puts what is left of the buffer back in the gap, so every element stays once (unless the
// array's storage is gone: a script's comparison changed the array).
template <typename T, typename Order>
void Merge(T* first, T* middle, T* last, T* buffer, Order before, CNativeWork& work)
{
    const bool inOrder = !before(*middle, middle[-1]);
    if (inOrder || before.StorageGone())
        return;
    constexpr std::size_t kStep = kNativeWorkChunkBytes / sizeof(T);
    if (middle - first <= last - middle) {
        T* const bufferEnd = std::copy(first, middle, buffer);
        T* from = buffer;
        T* out = first;
        for (T* right = middle; from != bufferEnd && right != last;) {
            T* const stepEnd = out + std::min<std::ptrdiff_t>(kStep, last - out);
            while (out != stepEnd && from != bufferEnd && right != last) {
                const bool takeRight = before(*right, *from);
                if (before.StorageGone())
                    return;
                *out++ = takeRight ? *right++ : *from++;
            }
            if (!work.Advance(kNativeWorkChunkBytes))
                break;
        }
        std::copy(from, bufferEnd, out);
    } else {
        T* from = std::copy(middle, last, buffer);
        T* out = last;
        for (T* left = middle; from != buffer && left != first;) {
            T* const stepEnd = out - std::min<std::ptrdiff_t>(kStep, out - first);
            while (out != stepEnd && from != buffer && left != first) {
                const bool takeLeft = before(from[-1], left[-1]);
                if (before.StorageGone())
                    return;
                *--out = takeLeft ? *--left : *--from;
            }
            if (!work.Advance(kNativeWorkChunkBytes))
                break;
        }
        std::copy_backward(buffer, from, out);
    }
}

template <typename T, typename Order>
void MergeSort(T* first, T* last, T* buffer, Order before, CNativeWork& work)
{
    const std::size_t count = static_cast<std::size_t>(last - first);
    for (std::size_t at = 0; at < count; at += kSortRun) {
        InsertionSort(first + at, first + std::min(count, at + kSortRun), before);
        if (!work.Advance(kSortRun * kSortRun * sizeof(T)) || before.StorageGone())
            return;
    }
    for (std::size_t width = kSortRun; width < count; width *= 2) {
        for (std::size_t at = 0; at + width < count; at += 2 * width) {
            Merge(first + at, first + at + width, first + std::min(count, at + 2 * width), buffer, before, work);
            if (work.Stopped() || before.StorageGone())
                return;
        }
    }
}

// A NaN is neither before nor after anything, so an insertion sort moves nothing across it: the
// stretches between NaNs are sorted each on its own.
template <typename T, bool kTruth>
void SortValues(T* first, T* last, T* buffer, bool ascending, CNativeWork& work)
{
    const SValueOrder<T, kTruth> before{ascending};
    if constexpr (std::is_floating_point_v<T>) {
        while (first != last && !work.Stopped()) {
            T* const nan = std::find_if(first, last, [](T value) { return std::isnan(value); });
            MergeSort(first, nan, buffer, before, work);
            first = nan == last ? last : nan + 1;
        }
    } else {
        MergeSort(first, last, buffer, before, work);
    }
}

template <typename T, bool kTruth = false>
void SortValuesOf(CScriptArray& array, asUINT startAt, asUINT count, bool ascending)
{
    const CSortBuffer buffer((count / 2 + 1) * sizeof(T));
    if (!buffer.As<T>())
        return;
    CNativeWork work;
    T* const data = static_cast<T*>(array.GetBuffer()) + startAt;
    SortValues<T, kTruth>(data, data + count, buffer.As<T>(), ascending, work);
}

void SortNumbers(CScriptArray& array, asUINT startAt, asUINT count, bool ascending)
{
    switch (array.GetElementTypeId()) {
    case asTYPEID_BOOL: return SortValuesOf<std::uint8_t, true>(array, startAt, count, ascending);
    case asTYPEID_INT8: return SortValuesOf<std::int8_t>(array, startAt, count, ascending);
    case asTYPEID_INT16: return SortValuesOf<std::int16_t>(array, startAt, count, ascending);
    case asTYPEID_INT64: return SortValuesOf<std::int64_t>(array, startAt, count, ascending);
    case asTYPEID_UINT8: return SortValuesOf<std::uint8_t>(array, startAt, count, ascending);
    case asTYPEID_UINT16: return SortValuesOf<std::uint16_t>(array, startAt, count, ascending);
    case asTYPEID_UINT32: return SortValuesOf<std::uint32_t>(array, startAt, count, ascending);
    case asTYPEID_UINT64: return SortValuesOf<std::uint64_t>(array, startAt, count, ascending);
    case asTYPEID_FLOAT: return SortValuesOf<float>(array, startAt, count, ascending);
    case asTYPEID_DOUBLE: return SortValuesOf<double>(array, startAt, count, ascending);
    default: return SortValuesOf<std::int32_t>(array, startAt, count, ascending); // int and enums
    }
}

// What a sort calling script code shares with its comparisons: the code may change the array.
struct SCallingSort {
    // After a call: once the array's storage or length changed, nothing more is compared.
    void NoteChanges()
    {
        if (array.GetBuffer() != storage || array.GetSize() != size)
            stopped = storageGone = true;
    }

    CComparisonContext& context;
    asIScriptFunction* function;
    CScriptArray& array;
    void* storage;
    asUINT size;
    bool stopped = false;
    bool storageGone = false;
};

// Objects and handles are kept as pointers and sorted by std::sort through the element's opCmp,
// as the add-on does (so equal elements end in the same order), null handles first (last, sorting
// descending) and equal to each other: the add-on's order runs off the array's end on two nulls.
// Past the time limit, or once an opCmp call is aborted or raises, every comparison answers false
// at once, which lets std::sort end in its own few steps with every element still there.
struct SObjectOrder {
    struct SState : SCallingSort {
        bool ascending;
        CNativeWork work;
    };

    bool operator()(void* a, void* b) const
    {
        if (state->stopped)
            return false;
        if (!state->ascending)
            std::swap(a, b);
        if (!a || !b)
            return !a && b;
        bool before = false;
        asIScriptContext* call = state->context.Get();
        if (call->Prepare(state->function) >= 0 && call->SetObject(a) >= 0 && call->SetArgObject(0, b) >= 0) {
            const int result = call->Execute();
            if (result == asEXECUTION_FINISHED)
                before = static_cast<int>(call->GetReturnDWord()) < 0;
            else if (!state->context.Continues(result))
                state->stopped = true;
        }
        if (!state->work.Advance(kNativeWorkElementBytes)) {
            state->context.Abort();
            state->stopped = true;
        }
        state->NoteChanges();
        return before;
    }

    SState* state;
};

// A script's opCmp may change the array, or let go of its elements: then a copy is sorted, each
// element held by it meanwhile, and put back only if the array still holds what was copied.
class CHeldCopy {
public:
    CHeldCopy(CScriptArray& array, void** data, asUINT count)
        : m_buffer(std::size_t{2} * count * sizeof(void*)),
          m_engine(array.GetArrayObjectType()->GetEngine()),
          m_type(m_engine->GetTypeInfoById(array.GetElementTypeId())),
          m_data(data),
          m_count(count)
    {
        if (!m_buffer.As<void*>())
            return;
        std::copy(data, data + count, Sorted());
        std::copy(data, data + count, Original());
        for (void* element : *this)
            m_engine->AddRefScriptObject(element, m_type);
    }
    ~CHeldCopy()
    {
        for (void* element : *this)
            m_engine->ReleaseScriptObject(element, m_type);
    }
    CHeldCopy(const CHeldCopy&) = delete;
    CHeldCopy& operator=(const CHeldCopy&) = delete;

    void** Sorted() const { return m_buffer.As<void*>(); }
    void** begin() const { return Original(); }
    void** end() const { return Original() + (Sorted() ? m_count : 0); }
    // Puts the sorted copy in place: false when the array no longer holds what was copied.
    bool PutBack() const
    {
        if (!std::equal(m_data, m_data + m_count, Original()))
            return false;
        std::copy(Sorted(), Sorted() + m_count, m_data);
        return true;
    }

private:
    void** Original() const { return Sorted() ? Sorted() + m_count : nullptr; }

    CSortBuffer m_buffer;
    asIScriptEngine* m_engine;
    asITypeInfo* m_type;
    void** m_data;
    asUINT m_count;
};

void SortObjects(CScriptArray& array, asIScriptFunction* compare, asUINT startAt, asUINT count, bool ascending)
{
    void* const storage = array.GetBuffer();
    const asUINT size = array.GetSize();
    void** const data = static_cast<void**>(storage) + startAt;
    std::optional<CHeldCopy> copy;
    void** sorted = data;
    if (compare->GetFuncType() != asFUNC_SYSTEM) {
        copy.emplace(array, data, count);
        if (!copy->Sorted())
            return;
        sorted = copy->Sorted();
    }
    bool storageGone = false;
    {
        CComparisonContext context(array.GetArrayObjectType()->GetEngine());
        if (!context.Get())
            return;
        SObjectOrder::SState state{{context, compare, array, storage, size}, ascending, {}};
        std::sort(sorted, sorted + count, SObjectOrder{&state});
        storageGone = state.storageGone;
    }
    if (storageGone || (copy && !copy->PutBack()))
        RaiseScriptException("Array changed while sorting");
}

// A script's comparison, less(a, b), called with the elements' addresses (for objects kept by
// value, the objects'). The sort is stable, as the add-on's insertion sort is, and stops when a
// call does not finish or the array changes under it; a call's exception reaches the script (the
// add-on let it pass silently).
template <typename T>
struct SCallbackOrder {
    struct SState : SCallingSort {
        bool objectsByValue;
    };

    bool operator()(const T& a, const T& b) const
    {
        if (state->stopped)
            return false;
        asIScriptContext* call = state->context.Get();
        bool before = false;
        if (call->Prepare(state->function) >= 0 && call->SetArgAddress(0, Address(a)) >= 0 &&
            call->SetArgAddress(1, Address(b)) >= 0) {
            const int result = call->Execute();
            if (result == asEXECUTION_FINISHED)
                before = call->GetReturnByte() != 0;
            else
                state->stopped = true;
            state->context.Continues(result);
        }
        state->NoteChanges();
        return before;
    }
    bool StorageGone() const { return state->storageGone; }
    void* Address(const T& element) const
    {
        if constexpr (std::is_same_v<T, void*>) {
            if (state->objectsByValue)
                return element;
        }
        return const_cast<T*>(&element);
    }

    SState* state;
};

template <typename T>
void SortByCallbackOf(CScriptArray& array, asIScriptFunction* less, asUINT startAt, asUINT count, bool objectsByValue)
{
    const CSortBuffer buffer((count / 2 + 1) * sizeof(T));
    if (!buffer.As<T>())
        return;
    bool storageGone = false;
    {
        // The script's exception is raised once its state is back, not in the pushed one.
        CComparisonContext context(array.GetArrayObjectType()->GetEngine());
        if (!context.Get())
            return;
        typename SCallbackOrder<T>::SState state{{context, less, array, array.GetBuffer(), array.GetSize()},
                                                 objectsByValue};
        CNativeWork work;
        T* const data = static_cast<T*>(array.GetBuffer()) + startAt;
        // The comparison may let go of the script's last reference to the array.
        array.AddRef();
        MergeSort(data, data + count, buffer.As<T>(), SCallbackOrder<T>{&state}, work);
        array.Release();
        if (work.Stopped())
            context.Abort();
        storageGone = state.storageGone;
    }
    if (storageGone)
        RaiseScriptException("Array changed while sorting");
}

void SortByCallback(CScriptArray* array, asIScriptFunction* less, asUINT startAt, asUINT count)
{
    if (count < 2 || !less)
        return;
    const asUINT size = array->GetSize();
    if (startAt >= size) {
        RaiseScriptException("Index out of bounds");
        return;
    }
    count = std::min(count, size - startAt);
    const int typeId = array->GetElementTypeId();
    if (typeId & asTYPEID_MASK_OBJECT)
        return SortByCallbackOf<void*>(*array, less, startAt, count, !(typeId & asTYPEID_OBJHANDLE));
    switch (array->GetArrayObjectType()->GetEngine()->GetSizeOfPrimitiveType(typeId)) {
    case 1: return SortByCallbackOf<std::uint8_t>(*array, less, startAt, count, false);
    case 2: return SortByCallbackOf<std::uint16_t>(*array, less, startAt, count, false);
    case 8: return SortByCallbackOf<std::uint64_t>(*array, less, startAt, count, false);
    default: return SortByCallbackOf<std::uint32_t>(*array, less, startAt, count, false);
    }
}

void Sort(CScriptArray& array, asUINT startAt, asUINT count, bool ascending)
{
    const bool objects = array.GetElementTypeId() & ~asTYPEID_MASK_SEQNBR;
    asIScriptFunction* compare = nullptr;
    if (objects) {
        const SAddOnArrayCache* cache = AddOnArrayCache(array.GetArrayObjectType());
        compare = cache ? cache->compare : nullptr;
        // The add-on's sort raises its exception naming the element type, and sorts nothing.
        if (!compare)
            return array.Sort(startAt, count, ascending);
    }
    if (count < 2)
        return;
    const asUINT size = array.GetSize();
    if (startAt >= size || count > size - startAt) {
        RaiseScriptException("Index out of bounds");
        return;
    }
    if (objects)
        SortObjects(array, compare, startAt, count, ascending);
    else
        SortNumbers(array, startAt, count, ascending);
}

void SortAscending(CScriptArray* array)
{
    Sort(*array, 0, array->GetSize(), true);
}

void SortDescending(CScriptArray* array)
{
    Sort(*array, 0, array->GetSize(), false);
}

void SortRangeAscending(asUINT startAt, asUINT count, CScriptArray* array)
{
    Sort(*array, startAt, count, true);
}

void SortRangeDescending(asUINT startAt, asUINT count, CScriptArray* array)
{
    Sort(*array, startAt, count, false);
}

} // namespace

bool RegisterBoundedScriptArray(asIScriptEngine* engine, asALLOCFUNC_t allocArrayMemory, asFREEFUNC_t freeArrayMemory)
{
    s_allocArrayMemory.store(allocArrayMemory);
    s_freeArrayMemory.store(freeArrayMemory);
    engine->SetTypeInfoUserDataCleanupCallback(&FreeAddOnArrayCache, kAddOnArrayCacheUserData);
    engine->SetTypeInfoUserDataCleanupCallback(&ForgetArrayType, kArrayTypeListedUserData);
    void* memory = asAllocMem(sizeof(SArrayTypes));
    if (!memory)
        return false;
    auto* known = new (memory) SArrayTypes();
    engine->SetUserData(known, kArrayTypesUserData);
    engine->SetEngineUserDataCleanupCallback(&DeleteArrayTypes, kArrayTypesUserData);
    if (engine->RegisterObjectType("array<class T>", 0, asOBJ_REF | asOBJ_GC | asOBJ_TEMPLATE) < 0)
        return false;
    const SScriptBehaviour behaviours[] = {
        {asBEHAVE_TEMPLATE_CALLBACK, "bool f(int&in, bool&out)", asFUNCTION(ArrayTemplateCallback), asCALL_CDECL},
        {asBEHAVE_FACTORY, "array<T>@ f(int&in)", asFUNCTION(MakeArray), asCALL_CDECL},
        {asBEHAVE_FACTORY, "array<T>@ f(int&in, uint length) explicit", asFUNCTION(MakeArrayOfLength), asCALL_CDECL},
        {asBEHAVE_FACTORY, "array<T>@ f(int&in, uint length, const T &in value)", asFUNCTION(MakeArrayOfValue),
         asCALL_CDECL},
        {asBEHAVE_LIST_FACTORY, "array<T>@ f(int&in type, int&in list) {repeat T}", asFUNCTION(MakeArrayFromList),
         asCALL_CDECL},
        {asBEHAVE_ADDREF, "void f()", asMETHOD(CScriptArray, AddRef), asCALL_THISCALL},
        {asBEHAVE_RELEASE, "void f()", asFUNCTION(ReleaseScriptArray), asCALL_CDECL_OBJLAST},
        {asBEHAVE_GETREFCOUNT, "int f()", asMETHOD(CScriptArray, GetRefCount), asCALL_THISCALL},
        {asBEHAVE_SETGCFLAG, "void f()", asMETHOD(CScriptArray, SetFlag), asCALL_THISCALL},
        {asBEHAVE_GETGCFLAG, "bool f()", asMETHOD(CScriptArray, GetFlag), asCALL_THISCALL},
        {asBEHAVE_ENUMREFS, "void f(int&in)", asMETHOD(CScriptArray, EnumReferences), asCALL_THISCALL},
        {asBEHAVE_RELEASEREFS, "void f(int&in)", asMETHOD(CScriptArray, ReleaseAllHandles), asCALL_THISCALL},
    };
    constexpr asDWORD kObjLast = asCALL_CDECL_OBJLAST;
    const SScriptMethod methods[] = {
        {"T &opIndex(uint index)", asMETHODPR(CScriptArray, At, (asUINT), void*), asCALL_THISCALL},
        {"const T &opIndex(uint index) const", asMETHODPR(CScriptArray, At, (asUINT) const, const void*),
         asCALL_THISCALL},
        {"array<T> &opAssign(const array<T>&in)", asFUNCTION(AssignArray), kObjLast},
        {"void insertAt(uint index, const T&in value)", asFUNCTION(InsertValueAt), kObjLast},
        {"void insertAt(uint index, const array<T>& arr)", asFUNCTION(InsertArrayAt), kObjLast},
        {"void insertLast(const T&in value)", asFUNCTION(InsertValueLast), kObjLast},
        {"void removeAt(uint index)", asFUNCTION(RemoveElementAt), kObjLast},
        {"void removeLast()", asMETHOD(CScriptArray, RemoveLast), asCALL_THISCALL},
        {"void removeRange(uint start, uint count)", asFUNCTION(RemoveElementRange), kObjLast},
        {"uint length() const", asMETHOD(CScriptArray, GetSize), asCALL_THISCALL},
        {"void reserve(uint length)", asFUNCTION(ReserveArray), kObjLast},
        {"void resize(uint length)", asFUNCTION(ResizeArray), kObjLast},
        {"void sortAsc()", asFUNCTION(SortAscending), kObjLast},
        {"void sortAsc(uint startAt, uint count)", asFUNCTION(SortRangeAscending), kObjLast},
        {"void sortDesc()", asFUNCTION(SortDescending), kObjLast},
        {"void sortDesc(uint startAt, uint count)", asFUNCTION(SortRangeDescending), kObjLast},
        {"void reverse()", asFUNCTION(ReverseArray), kObjLast},
        {"int find(const T&in if_handle_then_const value) const", asFUNCTION(FindInArray), kObjLast},
        {"int find(uint startAt, const T&in if_handle_then_const value) const", asFUNCTION(FindInArrayFrom), kObjLast},
        {"int findByRef(const T&in if_handle_then_const value) const", asFUNCTION(FindReferenceInArray), kObjLast},
        {"int findByRef(uint startAt, const T&in if_handle_then_const value) const",
         asFUNCTION(FindReferenceInArrayFrom), kObjLast},
        {"bool opEquals(const array<T>&in) const", asFUNCTION(ArraysEqual), kObjLast},
        {"bool isEmpty() const", asMETHOD(CScriptArray, IsEmpty), asCALL_THISCALL},
    };
    if (!RegisterScriptMembers(engine, "array<T>", behaviours, methods))
        return false;
    if (engine->RegisterFuncdef("bool array<T>::less(const T&in if_handle_then_const a, const T&in "
                                "if_handle_then_const b)") < 0 ||
        engine->RegisterObjectMethod("array<T>", "void sort(const less &in, uint startAt = 0, uint count = uint(-1))",
                                     asFUNCTION(SortByCallback), asCALL_CDECL_OBJFIRST) < 0)
        return false;
    return engine->RegisterDefaultArrayType("array<T>") >= 0;
}

bool ReleaseArrayCaches(asIScriptEngine* engine)
{
    SArrayTypes* known = ArrayTypesOf(engine);
    if (!known || known->incomplete)
        return false;
    for (asUINT i = 0; i < known->count; ++i) {
        if (void* cache = known->types[i]->GetUserData(kAddOnArrayCacheUserData)) {
            known->types[i]->SetUserData(nullptr, kAddOnArrayCacheUserData);
            s_freeArrayMemory.load()(cache);
        }
    }
    return true;
}

} // namespace Corvel::AngelScriptEngine
