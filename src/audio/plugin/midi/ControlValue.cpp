/*
 * Converts between control and parameter values by interpolating between the mapped positions of
 * the setting's minimum and maximum. Both directions read the same setting and mapper, so they
 * undo each other inside the range as far as curve and inverse do. A missing mapper or curve means
 * identity.
 */
#include "audio/plugin/midi/ControlValue.h"

#include "datamodel/descriptors/ParamInfo.h"
#include "math/Function.h"
#include "math/ResponseCurves.h"

#include <cmath>

namespace Corvel::Audio::Plugin {

namespace {

double Clamp01(double x)
{
    // Written as a negated test because each comparison with NaN is false.
    if (!(x > 0.0)) // NaN too
        return 0.0;
    return x < 1.0 ? x : 1.0;
}

double ToPosition(const DataModel::Objects::IParamPositionMapper* mapper, double value)
{
    return mapper ? mapper->ValueToPosition(value) : value;
}

} // namespace

double ControlValueToParamValue(const DataModel::Objects::IConstParamInfo& info, const IMIDICCSetting& setting,
                                double controlValue)
{
    Math::IFunction* curve = nullptr;
    Math::IFunction* inverse = nullptr;
    DataModel::GetResponseCurveFunctions(setting.GetCurve(), curve, inverse);
    const DataModel::Objects::IParamPositionMapper* mapper = info.GetPositionMapper();
    const double pmin = ToPosition(mapper, setting.GetMin());
    const double pmax = ToPosition(mapper, setting.GetMax());
    const double x = Clamp01(controlValue);
    // Without mapper or curve, a range of 20 to 100 turns 0.25 into 20 + 0.25 * 80 = 40. A minimum
    // above the maximum reverses the direction.
    const double position = pmin + (curve ? curve->Evaluate(x) : x) * (pmax - pmin);
    return mapper ? mapper->PositionToValue(position) : position;
}

double ParamValueToControlValue(const DataModel::Objects::IConstParamInfo& info, const IMIDICCSetting& setting,
                                double paramValue)
{
    Math::IFunction* curve = nullptr;
    Math::IFunction* inverse = nullptr;
    DataModel::GetResponseCurveFunctions(setting.GetCurve(), curve, inverse);
    const DataModel::Objects::IParamPositionMapper* mapper = info.GetPositionMapper();
    const double pmin = ToPosition(mapper, setting.GetMin());
    const double pmax = ToPosition(mapper, setting.GetMax());
    double e = ToPosition(mapper, paramValue) - pmin;
    // Avoids a division by zero; a negative span divides correctly for reversed ranges.
    if (pmax != pmin)
        e /= pmax - pmin;
    const double x = Clamp01(e);
    return inverse ? inverse->Evaluate(x) : x;
}

} // namespace Corvel::Audio::Plugin
