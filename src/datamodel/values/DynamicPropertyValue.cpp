/*
 * Recognises the empty value by its class GUID. IsEqual asks the other value for that interface,
 * so neither a cast nor a comparison of contents is needed.
 */
#include "datamodel/values/DynamicPropertyValue.h"

#include <cstring>

namespace Corvel::DataModel::Objects {

namespace {

// The null test must come first, since strcmp is undefined on a null pointer; a null id simply
// matches nothing.
bool IsEmptyValueId(const char* interfaceId)
{
    return interfaceId && std::strcmp(interfaceId, Guids::kCEmptyDynamicPropertyValue) == 0;
}

} // namespace

bool CEmptyDynamicPropertyValue::IsEqual(const IDynamicPropertyValue& other) const
{
    return other.GetInterface(Guids::kCEmptyDynamicPropertyValue) != nullptr;
}

const void* CEmptyDynamicPropertyValue::GetInterface(const char* interfaceId) const
{
    return IsEmptyValueId(interfaceId) ? this : nullptr;
}

void* CEmptyDynamicPropertyValue::GetInterface(const char* interfaceId)
{
    return IsEmptyValueId(interfaceId) ? this : nullptr;
}

} // namespace Corvel::DataModel::Objects

CORVEL_REGISTER_CLASS(Corvel::DataModel::Objects::CEmptyDynamicPropertyValue,
                      Corvel::DataModel::Objects::IDynamicPropertyValue);
