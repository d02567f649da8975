// The searches and comparison of array<T> (ScriptArrayWork.h): numbers compared in place, objects
// by their opEquals (or opCmp), a chunk of elements at a time.

#include "scripting/types/ScriptArrayAddOn.h"
#include "scripting/types/ScriptArrayWork.h"
#include "scripting/limits/ScriptNativeWork.h"

#include <angelscript/scriptarray.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

namespace {

// The first index from start of [start, count) where equal(data[i]) holds, the work counted a
// chunk at a time; -1 when there is none or the work stopped.
template <typename T, typename Equal>
int FindNumber(const T* data, std::size_t start, std::size_t count, Equal equal, CNativeWork& work)
{
    const std::size_t step = kNativeWorkChunkBytes / sizeof(T);
    for (std::size_t at = start; at < count;) {
        const std::size_t end = std::min(count, at + step);
        const T* found = std::find_if(data + at, data + end, equal);
        if (found != data + end)
            return static_cast<int>(found - data);
        if (!work.Advance((end - at) * sizeof(T)))
            return -1;
        at = end;
    }
    return -1;
}

// As the add-on compares numbers: bools as truths, floats by value (a NaN equal to nothing), enums
// as ints. f is called with a number of the elements' type and their equality.
template <typename T>
struct SNumberEqual {
    bool operator()(T a, T b) const { return a == b; }
};
struct STruthEqual {
    bool operator()(std::uint8_t a, std::uint8_t b) const { return (a != 0) == (b != 0); }
};

template <typename F>
auto ForNumbersOf(const CScriptArray& array, F&& f)
{
    switch (array.GetElementTypeId()) {
    case asTYPEID_BOOL: return f(std::uint8_t{}, STruthEqual{});
    case asTYPEID_INT8:
    case asTYPEID_UINT8: return f(std::uint8_t{}, SNumberEqual<std::uint8_t>{});
    case asTYPEID_INT16:
    case asTYPEID_UINT16: return f(std::uint16_t{}, SNumberEqual<std::uint16_t>{});
    case asTYPEID_INT64:
    case asTYPEID_UINT64: return f(std::uint64_t{}, SNumberEqual<std::uint64_t>{});
    case asTYPEID_FLOAT: return f(float{}, SNumberEqual<float>{});
    case asTYPEID_DOUBLE: return f(double{}, SNumberEqual<double>{});
    default: return f(std::uint32_t{}, SNumberEqual<std::uint32_t>{}); // int, uint and enums
    }
}

int FindNumberIn(const CScriptArray& array, std::size_t start, const void* value, CNativeWork& work)
{
    const void* data = const_cast<CScriptArray&>(array).GetBuffer();
    return ForNumbersOf(array, [&](auto zero, auto equal) {
        using T = decltype(zero);
        const T wanted = *static_cast<const T*>(value);
        return FindNumber(static_cast<const T*>(data), start, array.GetSize(),
                          [&](T element) { return equal(element, wanted); }, work);
    });
}

// Whether the numbers of a and b (of one length) are equal, compared a chunk at a time; false as
// well when the work stopped.
bool NumbersEqual(const CScriptArray& a, const CScriptArray& b, CNativeWork& work)
{
    return ForNumbersOf(a, [&](auto zero, auto equal) {
        using T = decltype(zero);
        const auto* left = static_cast<const T*>(const_cast<CScriptArray&>(a).GetBuffer());
        const auto* right = static_cast<const T*>(const_cast<CScriptArray&>(b).GetBuffer());
        const std::size_t count = a.GetSize();
        for (std::size_t at = 0; at < count;) {
            const std::size_t end = std::min(count, at + kNativeWorkChunkBytes / sizeof(T));
            if (!std::equal(left + at, left + end, right + at, equal) || !work.Advance((end - at) * sizeof(T)))
                return false;
            at = end;
        }
        return true;
    });
}

// Two objects (addresses of handles with handles) compared as the add-on does: the same handle is
// equal, else the element type's opEquals or, without one, its opCmp decides; a null handle is
// equal to no other (the add-on's call on it failed as unequal).
struct SObjectEquality {
    // 1 equal, 0 not, -1 the call did not finish: the caller stops (the call's exception raised,
    // or the script aborted, when the context goes).
    int operator()(const void* a, const void* b) const
    {
        void* left = handles ? *static_cast<void* const*>(a) : const_cast<void*>(a);
        void* right = handles ? *static_cast<void* const*>(b) : const_cast<void*>(b);
        if (handles && left == right)
            return 1;
        asIScriptFunction* function = cache && cache->equals ? cache->equals : cache ? cache->compare : nullptr;
        if (!function || !left || !right)
            return 0;
        asIScriptContext* call = context.Get();
        if (call->Prepare(function) < 0 || call->SetObject(left) < 0 || call->SetArgObject(0, right) < 0)
            return 0;
        const int result = call->Execute();
        if (result != asEXECUTION_FINISHED)
            return context.Continues(result) ? 0 : -1;
        if (function == cache->equals)
            return call->GetReturnByte() != 0 ? 1 : 0;
        return static_cast<int>(call->GetReturnDWord()) == 0 ? 1 : 0;
    }

    CComparisonContext& context;
    const SAddOnArrayCache* cache;
    bool handles;
};

// The first index from start whose object equals value's; -1 when none does or the search stopped.
int FindObjectIn(const CScriptArray& array, asUINT start, const void* value, CNativeWork& work)
{
    const SArrayElements elements(array);
    CComparisonContext context(elements.engine);
    if (!context.Get())
        return -1;
    const SObjectEquality equal{context, AddOnArrayCache(array.GetArrayObjectType()), elements.handles};
    // Looked at again each time: an opEquals may change the array.
    for (asUINT at = start; at < array.GetSize(); ++at) {
        const int result = equal(array.At(at), value);
        if (result != 0)
            return result > 0 ? static_cast<int>(at) : -1;
        if (!work.Advance(kNativeWorkElementBytes)) {
            context.Abort();
            return -1;
        }
    }
    return -1;
}

} // namespace

int FindInArrayFrom(asUINT startAt, void* value, const CScriptArray* array)
{
    const SArrayElements elements(*array);
    CNativeWork work;
    if (!elements.objects)
        return FindNumberIn(*array, startAt, value, work);
    const SAddOnArrayCache* cache = AddOnArrayCache(array->GetArrayObjectType());
    // The add-on raises its exception, naming the type, and searches nothing.
    if (!cache || (!cache->equals && !cache->compare))
        return array->Find(startAt, value);
    return FindObjectIn(*array, startAt, value, work);
}

int FindInArray(void* value, const CScriptArray* array)
{
    return FindInArrayFrom(0, value, array);
}

// Handles are compared by the objects they refer to, objects and numbers by their addresses.
int FindReferenceInArrayFrom(asUINT startAt, void* reference, const CScriptArray* array)
{
    const SArrayElements elements(*array);
    CNativeWork work;
    const void* data = const_cast<CScriptArray&>(*array).GetBuffer();
    const std::size_t count = array->GetSize();
    if (elements.handles || elements.objects) {
        const void* wanted = elements.handles ? *static_cast<void* const*>(reference) : reference;
        return FindNumber(static_cast<const void* const*>(data), startAt, count,
                          [wanted](const void* element) { return element == wanted; }, work);
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const auto* wanted = static_cast<const std::uint8_t*>(reference);
    if (wanted < bytes || wanted >= bytes + count * elements.bytes || (wanted - bytes) % elements.bytes != 0)
        return -1;
    const auto index = static_cast<std::size_t>(wanted - bytes) / elements.bytes;
    return index >= startAt ? static_cast<int>(index) : -1;
}

int FindReferenceInArray(void* reference, const CScriptArray* array)
{
    return FindReferenceInArrayFrom(0, reference, array);
}

bool ArraysEqual(const CScriptArray& other, const CScriptArray* array)
{
    if (other.GetArrayObjectType() != array->GetArrayObjectType() || other.GetSize() != array->GetSize())
        return false;
    const SArrayElements elements(*array);
    CNativeWork work;
    if (!elements.objects)
        return NumbersEqual(*array, other, work);
    CComparisonContext context(elements.engine);
    if (!context.Get())
        return false;
    const SObjectEquality equal{context, AddOnArrayCache(array->GetArrayObjectType()), elements.handles};
    for (asUINT at = 0; at < array->GetSize() && at < other.GetSize(); ++at) {
        if (equal(array->At(at), other.At(at)) <= 0)
            return false;
        if (!work.Advance(kNativeWorkElementBytes)) {
            context.Abort();
            return false;
        }
    }
    return array->GetSize() == other.GetSize();
}

} // namespace Corvel::AngelScriptEngine
