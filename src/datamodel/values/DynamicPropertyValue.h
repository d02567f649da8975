#pragma once

// Custom property values: values of any registered class, saved with their class GUID so that the
// object registry can create them again when they are read back.

#include "core/objects/ClassIds.h"
#include "core/objects/DynamicObject.h"
#include "serialization/DataStreams.h"

namespace Corvel::DataModel::Objects {

class IDynamicPropertyValue : public virtual Runtime::IDynamicObject,
                              public virtual Serialization::ITypeSerializable {
public:
    virtual IDynamicPropertyValue* Clone() const = 0;
    virtual bool IsEqual(const IDynamicPropertyValue& other) const = 0;
};

// The value that holds nothing: the default of a new custom-property descriptor.
class CEmptyDynamicPropertyValue : public virtual IDynamicPropertyValue {
public:
    CEmptyDynamicPropertyValue() = default;

    IDynamicPropertyValue* Clone() const override { return new CEmptyDynamicPropertyValue(); }
    // True only for another empty value.
    bool IsEqual(const IDynamicPropertyValue& other) const override;

    // Answers only its class GUID.
    const void* GetInterface(const char* interfaceId) const override;
    void* GetInterface(const char* interfaceId) override;

    const char* GetTypeID() const override { return Guids::kCEmptyDynamicPropertyValue; }
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(const Serialization::IReadDataStream&) override { return true; }
};

} // namespace Corvel::DataModel::Objects

CORVEL_DECLARE_GUID(Corvel::Guids::kIDynamicPropertyValue, Corvel::DataModel::Objects::IDynamicPropertyValue);
CORVEL_DECLARE_GUID(Corvel::Guids::kCEmptyDynamicPropertyValue, Corvel::DataModel::Objects::CEmptyDynamicPropertyValue);
