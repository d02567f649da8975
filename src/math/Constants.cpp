/*
 * Stores and restores the single number of a constant and registers the three constant classes.
 */
#include "math/Constants.h"

namespace Corvel::Math::Detail {

bool WriteConstantValue(Serialization::IWriteDataStream& stream, double value)
{
    return stream.WriteDouble("value", value);
}

bool ReadConstantValue(const Serialization::IReadDataStream& stream, double& value)
{
    if (stream.ReadDouble("value", value))
        return true;
    // An incremental stream leaves unchanged values out.
    if (stream.IsIncremental())
        return true;
    // Only a full read gets here: a missing value becomes 0 and the failure is reported, instead
    // of the old number being kept.
    value = 0.0;
    return false;
}

} // namespace Corvel::Math::Detail

CORVEL_REGISTER_CLASS(Corvel::Math::CConstantFunction, Corvel::Math::IFunction);
CORVEL_REGISTER_CLASS(Corvel::Math::CConstantBinaryFunction, Corvel::Math::IBinaryFunction);
CORVEL_REGISTER_CLASS(Corvel::Math::CConstant, Corvel::Math::IConstant);
