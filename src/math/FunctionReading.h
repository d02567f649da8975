#pragma once

// Reading of sub-functions held by the composite function objects (internal to the module).

#include "core/objects/Ownership.h"
#include "serialization/TypeSerializers.h"

namespace Corvel::Math::Detail {

template <class T>
T* CloneOrNull(const T* function)
{
    return function ? function->Clone() : nullptr;
}

// Reads the typed entry name into work: the object work points to is updated in place when the
// stored type is its own, otherwise a new object is created (the previous one is not deleted);
// a stored null sets work to null.
template <class T>
bool ReadTyped(const Serialization::IReadDataStream& stream, const char* name, T*& work)
{
    Serialization::TRuntimeDeSerializer<T> reader(&work);
    return stream.ReadObject(name, reader);
}

// Reads the typed entry name into a holder. A borrowed object is never changed in place: an
// incremental entry without a type is read into a clone. A stored null, or a failed read from a
// full stream, gives the holder makeDefault() with defaultMode. Returns whether the entry was read.
template <class T, class MakeDefault>
bool ReadHolder(const Serialization::IReadDataStream& stream, const char* name, Core::TOwnershipWithClone<T>& holder,
                MakeDefault makeDefault, int defaultMode)
{
    const bool incremental = stream.IsIncremental();
    T* held = holder.Get();
    T* start = nullptr;
    bool startIsClone = false;
    if (holder.GetOwnership() == 1) {
        start = held;
    } else if (incremental && held) {
        Serialization::CTypeDeSerializerTester tester;
        if (stream.ReadObject(name, tester) && !tester.HasType()) {
            start = held->Clone();
            startIsClone = true;
        }
    }

    T* work = start;
    const bool ok = ReadTyped(stream, name, work);
    if (ok) {
        if (work)
            holder.Set(work, 1);
        else
            holder.Set(makeDefault(), defaultMode);
        if (startIsClone && work != start)
            delete start;
        return true;
    }

    // The reader deletes what it created and failed to fill; what is left is the start object.
    if (startIsClone)
        delete start;
    if (!incremental)
        holder.Set(makeDefault(), defaultMode);
    return false;
}

} // namespace Corvel::Math::Detail
