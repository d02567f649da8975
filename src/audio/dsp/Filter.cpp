#include "audio/dsp/Filter.h"

#include <new>

namespace Corvel::Audio::DSP {

namespace {

// Made in place on first use and never destroyed: a host that ends with exit() while an instance
// lives runs the module's static destructors while the instance's threads still read these. Being
// no heap block, it leaves nothing behind when a host unloads the module.
template <class T, int Tag = 0>
T& LastingEmpty()
{
    alignas(T) static unsigned char storage[sizeof(T)];
    static T* const made = new (storage) T();
    return *made;
}

struct CEmptyDirtyFlags {
    TEmptyVector<Core::IDirty> kinds[4];
};

} // namespace

const Containers::IConstValueVector<double>& GetEmptyParamsValues()
{
    return LastingEmpty<TEmptyValueVector<double>>();
}

const Containers::IConstValueVector<double>& GetEmptyPrivateParamsValues()
{
    return LastingEmpty<TEmptyValueVector<double>, 1>();
}

const Containers::IConstValueVector<const char*>& GetEmptyStringsValues()
{
    return LastingEmpty<TEmptyValueVector<const char*>>();
}

const Containers::IConstValueVector<const Math::IFunction&>& GetEmptyCurvesValues()
{
    return LastingEmpty<TEmptyValueVector<const Math::IFunction&>>();
}

const Containers::IConstValueVector<const Math::IBinaryFunction&>& GetEmptySurfacesValues()
{
    return LastingEmpty<TEmptyValueVector<const Math::IBinaryFunction&>>();
}

const Containers::IConstValueVector<const DataModel::Objects::IDynamicPropertyValue&>&
GetEmptyCustomPropertiesValues()
{
    return LastingEmpty<TEmptyValueVector<const DataModel::Objects::IDynamicPropertyValue&>>();
}

IDirtyFlags& GetEmptyDirtyFlags(int kind)
{
    // Nothing can be written through an empty vector, so sharing them is safe.
    return LastingEmpty<CEmptyDirtyFlags>().kinds[kind >= 0 && kind < 4 ? kind : 0];
}

} // namespace Corvel::Audio::DSP
