/*
 * Settles what the adapter evaluates and who deletes it: a null constant forces ownership of the
 * new zero, whatever owned says.
 */
#include "datamodel/values/ConstantParamAdapter.h"

#include "math/Constants.h"

namespace Corvel::DataModel::Objects {

CConstantToCaptureParamAdapter::CConstantToCaptureParamAdapter(Math::IConstant* constant, bool owned)
    : m_constant(constant ? constant : new Math::CConstant(0.0), constant ? (owned ? 1 : 0) : 1)
{
}

} // namespace Corvel::DataModel::Objects
