#include "scripting/types/ScriptArrayWork.h"

#include "scripting/types/ScriptArrayAddOn.h"
#include "scripting/limits/ScriptNativeWork.h"

#include <angelscript/scriptarray.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

namespace {

// The add-on's array raises the script's exception (a length past its bound, no memory, an element
// that failed to be made) and still returns the array. A factory that raised returns nothing: a
// script that catches the exception runs on with the engine's object register as the call left
// it, and the engine asserts (ends the host) on an object it finds there when it next prepares.
// (An array whose storage was refused has none: only the add-on's own release knows that.)
CScriptArray* UnlessRaised(CScriptArray* array)
{
    if (array && ScriptExceptionRaised()) {
        array->Release();
        return nullptr;
    }
    return array;
}

// The add-on's storage (as in AngelScript 2.35): its capacity and length, then the elements.
struct SAddOnArrayBuffer {
    asDWORD maxElements;
    asDWORD numElements;
    asBYTE data[1];
};
constexpr std::size_t kAddOnArrayHeaderBytes = sizeof(SAddOnArrayBuffer) - 1;

// The add-on leaves an array whose storage it was refused (out of memory) with none: its accessors
// of the length read through the missing storage, and only the storage's address can be asked,
// which is then the offset of the elements in a storage at null.
bool HasStorage(CScriptArray& array)
{
    return reinterpret_cast<std::uintptr_t>(array.GetBuffer()) != offsetof(SAddOnArrayBuffer, data);
}

asUINT Capacity(CScriptArray& array)
{
    const auto* data = static_cast<const asBYTE*>(array.GetBuffer());
    return reinterpret_cast<const SAddOnArrayBuffer*>(data - offsetof(SAddOnArrayBuffer, data))->maxElements;
}

// The add-on moves an array to larger storage in one go: the copy of its elements, and on the
// audio thread's pool the first touch of the new storage's pages (a fault a page: tens of
// milliseconds for tens of megabytes). Those pages get their memory first, a page at a time, the
// copy is counted after: false when the work stopped, before the move (the array as it was) or
// after it, or the storage was refused.
bool ReserveInSteps(CScriptArray& array, asUINT capacity, CNativeWork& work)
{
    if (capacity <= Capacity(array))
        return true;
    const SArrayElements elements(array);
    if (!TouchScriptMemoryAhead(kAddOnArrayHeaderBytes + std::size_t{capacity} * elements.bytes, work))
        return false;
    array.Reserve(capacity);
    return !ScriptExceptionRaised() && work.Advance(std::size_t{array.GetSize()} * elements.bytes);
}

// Copies of value into elements [from, to) of array: false when one raised or the work stopped. A
// copy of an object may be a container's, whose own work its assignment counts: the work is asked
// after each, so that none is made after the run had to stop.
bool CopyValueInto(CScriptArray& array, asUINT from, asUINT to, const void* value, const SArrayElements& elements,
                   CNativeWork& work)
{
    for (asUINT n = from; value && n < to; ++n) {
        array.SetValue(n, const_cast<void*>(value));
        if (ScriptExceptionRaised() || (elements.objects && !work.Advance(elements.Cost())))
            return false;
    }
    return true;
}

// Each element takes a copy of value (if any): false when one raised or the work stopped.
bool FillArray(CScriptArray& array, const void* value, CNativeWork& work)
{
    // The add-on's own constructor went on to fill an array whose storage it could not make (and
    // crashed there); each element takes the value as the add-on's did.
    return CopyValueInto(array, 0, array.GetSize(), value, SArrayElements(array), work);
}

// Elements appended up to length a chunk at a time, the storage reserved first (the add-on sizes
// it exactly as well), each made by default or, with value, a copy of it: false when an element or
// the memory raised or the work stopped, the array then as long as it got.
bool GrowArray(CScriptArray& array, asUINT length, const void* value, CNativeWork& work)
{
    asUINT size = array.GetSize();
    if (length <= size)
        return true;
    if (!ReserveInSteps(array, length, work))
        return false;
    const SArrayElements elements(array);
    while (size < length) {
        const asUINT next = size + std::min(elements.Step(), length - size);
        array.Resize(next);
        if (ScriptExceptionRaised() || array.GetSize() != next)
            return false;
        if (!CopyValueInto(array, size, next, value, elements, work))
            return false;
        // Copies of objects were counted one by one.
        if (!(value && elements.objects) && !work.Advance(std::size_t{next - size} * elements.Cost()))
            return false;
        size = next;
    }
    return true;
}

// The object elements [first, end) released from the last, each nulled before it goes (the add-on
// skips null elements), then taken out of the array in one move: false when the work stopped first
// (the array then without those released) or an element's destructor changed the array (the
// nulls left where they are, as elements the engine had no memory for).
bool ReleaseElements(CScriptArray& array, asUINT first, asUINT end, CNativeWork& work)
{
    const SArrayElements elements(array);
    if (!elements.objects) {
        const std::size_t moved = std::size_t{array.GetSize() - end} * elements.bytes;
        array.RemoveRange(first, end - first);
        return work.Advance(moved);
    }
    auto* const data = static_cast<void**>(array.GetBuffer());
    const asUINT size = array.GetSize();
    asUINT at = end;
    bool stopped = false;
    while (at > first && !stopped) {
        void* const element = data[--at];
        data[at] = nullptr;
        if (element)
            elements.engine->ReleaseScriptObject(element, elements.type);
        if (array.GetBuffer() != data || array.GetSize() != size)
            return false;
        stopped = !work.Advance(elements.Cost());
    }
    array.RemoveRange(at, end - at);
    return work.Advance(std::size_t{size - end} * elements.bytes) && !stopped;
}

// count elements of source from from copied over those of target from at, a chunk at a time: the
// elements copied, fewer when one raised or the work stopped.
asUINT CopyElements(const CScriptArray& source, asUINT from, CScriptArray& target, asUINT at, asUINT count,
                    CNativeWork& work)
{
    const SArrayElements elements(target);
    for (asUINT done = 0; done < count;) {
        const asUINT n = std::min(elements.Step(), count - done);
        if (!elements.objects) {
            const auto* in = static_cast<const asBYTE*>(const_cast<CScriptArray&>(source).GetBuffer());
            std::memmove(static_cast<asBYTE*>(target.GetBuffer()) + std::size_t{at + done} * elements.bytes,
                         in + std::size_t{from + done} * elements.bytes, std::size_t{n} * elements.bytes);
        }
        for (asUINT i = done; elements.objects && i < done + n; ++i) {
            // An element's opAssign may change either array: both are looked at again each time.
            if (from + i >= source.GetSize() || at + i >= target.GetSize())
                return i;
            target.SetValue(at + i, const_cast<void*>(source.At(from + i)));
            if (ScriptExceptionRaised())
                return i;
            // Each may be a container's copy (see CopyValueInto).
            if (!work.Advance(elements.Cost()))
                return i + 1;
        }
        done += n;
        if (!elements.objects && !work.Advance(std::size_t{n} * elements.Cost()))
            return done;
    }
    return count;
}

// Sets array's length to length: false when it stopped or raised on the way.
bool SetLength(CScriptArray& array, asUINT length, CNativeWork& work)
{
    const asUINT size = array.GetSize();
    if (length < size)
        return ReleaseElements(array, length, size, work);
    return GrowArray(array, length, nullptr, work);
}

template <typename T>
void ReverseElements(T* data, std::size_t count, CNativeWork& work)
{
    const std::size_t step = std::max<std::size_t>(1, kNativeWorkChunkBytes / sizeof(T) / 2);
    for (std::size_t low = 0, high = count; high - low >= 2;) {
        const std::size_t n = std::min(step, (high - low) / 2);
        std::swap_ranges(data + low, data + low + n, std::reverse_iterator<T*>(data + high));
        low += n;
        high -= n;
        if (!work.Advance(2 * n * sizeof(T)))
            return;
    }
}

} // namespace

CScriptArray* MakeArray(asITypeInfo* type)
{
    return UnlessRaised(CScriptArray::Create(type));
}

CScriptArray* MakeArrayOfLength(asITypeInfo* type, asUINT length)
{
    return MakeArrayOfValue(type, length, nullptr);
}

// An array of a chunk's elements at the most is made in one go, with its storage (the add-on makes
// them so); a longer one grows a chunk at a time.
CScriptArray* MakeArrayOfValue(asITypeInfo* type, asUINT length, void* value)
{
    const bool small = length <= SArrayElements(type).Step();
    CScriptArray* array = small ? UnlessRaised(CScriptArray::Create(type, length)) : MakeArray(type);
    CNativeWork work(ENativeWork::kMakingObjects);
    if (array && (small ? !FillArray(*array, value, work) : !GrowArray(*array, length, value, work))) {
        ReleaseScriptArray(array);
        return nullptr;
    }
    return array;
}

// The list the engine hands a list factory: the count, then from the fourth byte the elements,
// numbers and value objects inline, handles and reference objects as pointers. The add-on's own
// constructor wrote into storage it could not make (and crashed there); here the elements are made
// first, then take the list's values (its handles and objects taken over, nulls left for the engine).
CScriptArray* MakeArrayFromList(asITypeInfo* type, void* list)
{
    const asUINT length = *static_cast<const asUINT*>(list);
    asBYTE* const items = static_cast<asBYTE*>(list) + sizeof(asUINT);
    CScriptArray* array = MakeArrayOfLength(type, length);
    if (!array)
        return nullptr;
    const SArrayElements elements(*array);
    if (!elements.objects) {
        std::memcpy(array->GetBuffer(), items, std::size_t{length} * elements.bytes);
        return array;
    }
    auto* const data = static_cast<void**>(array->GetBuffer());
    const bool pointers = elements.handles || (elements.type->GetFlags() & asOBJ_REF);
    for (asUINT n = 0; n < length; ++n) {
        if (!pointers) {
            elements.engine->AssignScriptObject(data[n], items + std::size_t{n} * elements.type->GetSize(),
                                                elements.type);
            continue;
        }
        void* const made = data[n];
        std::memcpy(&data[n], items + std::size_t{n} * sizeof(void*), sizeof(void*));
        std::memset(items + std::size_t{n} * sizeof(void*), 0, sizeof(void*));
        if (made)
            elements.engine->ReleaseScriptObject(made, elements.type);
    }
    return UnlessRaised(array);
}

void ReleaseScriptArray(CScriptArray* array)
{
    // Only the last reference frees elements; the others are a plain release on the script's hot path.
    // An array made without storage (the garbage collector may hold the last reference) has none.
    if (array->GetRefCount() != 1 || !HasStorage(*array)) {
        array->Release();
        return;
    }
    const asUINT size = array->GetSize();
    if ((array->GetElementTypeId() & asTYPEID_MASK_OBJECT) &&
        size > kNativeWorkKeptElements) {
        CNativeWork work;
        if (!ReleaseElements(*array, 0, size, work) && array->GetSize() > kNativeWorkKeptElements &&
            work.KeepForRelease(array, array->GetArrayObjectType()))
            return;
    }
    array->Release();
}

void ResizeArray(asUINT length, CScriptArray* array)
{
    CNativeWork work(ENativeWork::kMakingObjects);
    SetLength(*array, length, work);
}

void ReserveArray(asUINT length, CScriptArray* array)
{
    CNativeWork work(ENativeWork::kMakingObjects);
    ReserveInSteps(*array, length, work);
}

// The add-on resizes the array first (making the new elements by default or releasing those past
// the other's length), then copies every element; so here, a chunk at a time.
CScriptArray& AssignArray(const CScriptArray& other, CScriptArray* array)
{
    if (&other == array || other.GetArrayObjectType() != array->GetArrayObjectType())
        return *array;
    CNativeWork work(ENativeWork::kMakingObjects);
    const asUINT length = other.GetSize();
    if (SetLength(*array, length, work))
        CopyElements(other, 0, *array, 0, length, work);
    return *array;
}

namespace {

// The storage a large array grows to for one more element: length rounded up to four significant
// bits (an eighth more at the most), so that a run of insertions moves the storage once for each
// eighth it grows by; the add-on sizes it exactly, and moved it at each.
asUINT GrownCapacity(asUINT length)
{
    const int shift = std::max(static_cast<int>(std::bit_width(length)) - 4, 0);
    const std::uint64_t unit = std::uint64_t{1} << shift;
    const std::uint64_t rounded = (std::uint64_t{length} + unit - 1) / unit * unit;
    return static_cast<asUINT>(std::min<std::uint64_t>(rounded, std::numeric_limits<asUINT>::max()));
}

} // namespace

// One element in: the elements after index move up a chunk at a time, from the last, behind a
// free place the new element takes. Stopped, the element goes where that place got to, after
// index: the array valid, one longer.
void InsertValueAt(asUINT index, void* value, CScriptArray* array)
{
    const asUINT size = array->GetSize();
    const SArrayElements elements(*array);
    const std::size_t bytes = elements.bytes;
    if (index > size || std::size_t{size} * bytes < kNativeWorkChunkBytes) {
        array->InsertAt(index, value);
        return;
    }
    // A value (or a handle) held by the array itself is read before its elements move.
    std::uint64_t own = 0;
    const auto* const start = static_cast<const asBYTE*>(array->GetBuffer());
    const auto* const at = static_cast<const asBYTE*>(value);
    if (at >= start && at < start + std::size_t{size} * bytes) {
        std::memcpy(&own, value, bytes);
        value = &own;
    }
    CNativeWork work;
    if (!ReserveInSteps(*array, GrownCapacity(size + 1), work))
        return;
    // The new element at the end, made by default, is the free place.
    array->Resize(size + 1);
    if (ScriptExceptionRaised() || array->GetSize() != size + 1)
        return;
    auto* const data = static_cast<asBYTE*>(array->GetBuffer());
    std::uint64_t made = 0;
    std::memcpy(&made, data + std::size_t{size} * bytes, bytes);
    const asUINT step = static_cast<asUINT>(kNativeWorkChunkBytes / bytes);
    asUINT free = size;
    while (free > index) {
        const asUINT n = std::min(step, free - index);
        free -= n;
        std::memmove(data + (std::size_t{free} + 1) * bytes, data + std::size_t{free} * bytes, std::size_t{n} * bytes);
        if (!work.Advance(std::size_t{n} * bytes))
            break;
    }
    std::memcpy(data + std::size_t{free} * bytes, &made, bytes);
    array->SetValue(free, value);
}

void InsertValueLast(void* value, CScriptArray* array)
{
    InsertValueAt(array->GetSize(), value, array);
}

// The copies of other's elements are appended a chunk at a time, then turned into place at index:
// stopped, the array holds those it got, at index. The array itself as other is copied as it was.
void InsertArrayAt(asUINT index, const CScriptArray& other, CScriptArray* array)
{
    const asUINT size = array->GetSize();
    if (index > size) {
        RaiseScriptException("Index out of bounds");
        return;
    }
    if (other.GetArrayObjectType() != array->GetArrayObjectType()) {
        RaiseScriptException("Mismatching array types");
        return;
    }
    const asUINT count = other.GetSize();
    if (count == 0)
        return;
    if (count > std::numeric_limits<asUINT>::max() - size) {
        RaiseScriptException("Too large array size");
        return;
    }
    CNativeWork work(ENativeWork::kMakingObjects);
    const SArrayElements elements(*array);
    if (!ReserveInSteps(*array, size + count, work))
        return;
    asUINT copied = 0;
    while (copied < count) {
        const asUINT n = std::min(elements.Step(), count - copied);
        const bool grown = GrowArray(*array, size + copied + n, nullptr, work);
        // An element's opAssign may have changed the array: then nothing more is done to it.
        if (array->GetSize() < size + copied)
            return;
        const asUINT made = std::min(array->GetSize() - (size + copied), n);
        const asUINT got = CopyElements(other, copied, *array, size + copied, made, work);
        copied += got;
        if (!grown || got < n)
            break;
    }
    // The elements a stop left made but not copied go (a chunk at the most); those copied turn into place.
    if (array->GetSize() > size + copied)
        array->Resize(size + copied);
    if (array->GetSize() != size + copied)
        return;
    auto* const data = static_cast<asBYTE*>(array->GetBuffer());
    std::rotate(data + std::size_t{index} * elements.bytes, data + std::size_t{size} * elements.bytes,
                data + std::size_t{size + copied} * elements.bytes);
    NativeWorkWithinLimit(std::size_t{size + copied - index} * elements.bytes);
}

void RemoveElementAt(asUINT index, CScriptArray* array)
{
    const std::size_t moved = index < array->GetSize() ? std::size_t{array->GetSize() - index} * SArrayElements(*array).bytes : 0;
    array->RemoveAt(index);
    NativeWorkWithinLimit(moved);
}

void RemoveElementRange(asUINT start, asUINT count, CScriptArray* array)
{
    const asUINT size = array->GetSize();
    if (count == 0)
        return;
    if (start > size) {
        RaiseScriptException("Index out of bounds");
        return;
    }
    CNativeWork work;
    ReleaseElements(*array, start, start + std::min(count, size - start), work);
}

void ReverseArray(CScriptArray* array)
{
    CNativeWork work;
    void* const data = array->GetBuffer();
    const std::size_t count = array->GetSize();
    switch (SArrayElements(*array).bytes) {
    case 1: return ReverseElements(static_cast<std::uint8_t*>(data), count, work);
    case 2: return ReverseElements(static_cast<std::uint16_t*>(data), count, work);
    case 4: return ReverseElements(static_cast<std::uint32_t*>(data), count, work);
    default: return ReverseElements(static_cast<std::uint64_t*>(data), count, work);
    }
}

} // namespace Corvel::AngelScriptEngine
