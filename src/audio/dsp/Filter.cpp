#include "audio/dsp/Filter.h"

namespace Corvel::Audio::DSP {

const Containers::IConstValueVector<double>& GetEmptyParamsValues()
{
    static const TEmptyValueVector<double> empty;
    return empty;
}

const Containers::IConstValueVector<double>& GetEmptyPrivateParamsValues()
{
    static const TEmptyValueVector<double> empty;
    return empty;
}

const Containers::IConstValueVector<const char*>& GetEmptyStringsValues()
{
    static const TEmptyValueVector<const char*> empty;
    return empty;
}

const Containers::IConstValueVector<const Math::IFunction&>& GetEmptyCurvesValues()
{
    static const TEmptyValueVector<const Math::IFunction&> empty;
    return empty;
}

const Containers::IConstValueVector<const Math::IBinaryFunction&>& GetEmptySurfacesValues()
{
    static const TEmptyValueVector<const Math::IBinaryFunction&> empty;
    return empty;
}

const Containers::IConstValueVector<const DataModel::Objects::IDynamicPropertyValue&>&
GetEmptyCustomPropertiesValues()
{
    static const TEmptyValueVector<const DataModel::Objects::IDynamicPropertyValue&> empty;
    return empty;
}

IDirtyFlags& GetEmptyDirtyFlags(int kind)
{
    // Nothing can be written through an empty vector, so sharing them is safe.
    static TEmptyVector<Core::IDirty> empty[4];
    return empty[kind >= 0 && kind < 4 ? kind : 0];
}

} // namespace Corvel::Audio::DSP
