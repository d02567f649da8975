/*
 * Bounds the sample count of a history and supplies steps in which the curve and surface recorders
 * differ: taking over the source's descriptor, and going back to a zero default on disconnect.
 */
#include "datamodel/values/ValuesOverTime.h"

#include "math/Constants.h"

#include <cmath>

namespace Corvel::DataModel::Objects {

unsigned HistoryCapacity(double durationMs, double refreshTimeMs)
{
    // 10000 ms at 50 ms gives 200 samples, 120 ms gives 2; a positive duration over 0 gives
    // infinity, which the upper bound catches.
    const double count = std::trunc(durationMs / refreshTimeMs);
    // Negative, NaN and huge counts are bounded before the conversion.
    if (!(count > 0))
        return 0;
    if (count >= kMaxHistorySamples)
        return kMaxHistorySamples;
    return static_cast<unsigned>(count);
}

void CurveFromParamTraits::CopySourceInfo(CInfo& info, History& history, const IConstParamInfo& source)
{
    info.SetYInfo(source);
    history.SetDefaultValue(source.GetDefaultValue());
}

bool CurveFromParamTraits::ResetDefault(History& history)
{
    history.SetDefaultValue(0);
    return false;
}

void SurfaceFromCurveTraits::CopySourceInfo(CInfo& info, History& history, const IConstCurveInfo& source)
{
    history.SetDefaultFunction(Math::CConstantFunction(source.GetYInfo().GetDefaultValue()));
    // Time occupies the surface's X axis, so the curve's X becomes Y and its Y becomes Z.
    info.SetYInfo(source.GetXInfo());
    info.SetZInfo(source.GetYInfo());
}

bool SurfaceFromCurveTraits::ResetDefault(History& history)
{
    history.SetDefaultFunction(Math::CConstantFunction(0));
    return true;
}

template class TValueOverTime<CurveFromParamTraits>;
template class TValueOverTime<SurfaceFromCurveTraits>;

} // namespace Corvel::DataModel::Objects
