/*
 * Clamps a number to the descriptor's range before storing it.
 */
#include "datamodel/values/MTCaptureParam.h"

namespace Corvel::DataModel::Objects {

CMTCaptureParam::CMTCaptureParam(Core::ILock* lock) : TCaptureObject(lock) {}

void CMTCaptureParam::SetStoredValueUnlocked(double value)
{
    const IConstParamInfo& info = GetInfo();
    const double min = info.GetMin();
    const double max = info.GetMax();
    if (min > value)
        value = min;
    // Written as a negation so that NaN, which fails both comparisons, is stored as max.
    if (!(value < max))
        value = max;
    GetValueObject().SetValue(value);
}

} // namespace Corvel::DataModel::Objects
