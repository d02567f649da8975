#pragma once

// A principal-component analysis as the value of a custom property: the analysed rows with their
// decomposition and the plane map built on them. Only the rows are stored; reading computes the
// rest again, so a restored analysis is usable at once.

#include "core/objects/ClassIds.h"
#include "core/objects/ObjectRegistry.h"
#include "datamodel/values/DynamicPropertyValue.h"
#include "math/PCA.h"

#include <memory>

namespace Corvel::AppEngine::ModelActions {

class CPCADataPropertyValue : public virtual DataModel::Objects::IDynamicPropertyValue {
public:
    CPCADataPropertyValue();
    CPCADataPropertyValue(const CPCADataPropertyValue& other);
    CPCADataPropertyValue& operator=(const CPCADataPropertyValue&) = delete;

    IDynamicPropertyValue* Clone() const override { return new CPCADataPropertyValue(*this); }
    // The same rows, value for value; the decomposition takes no part.
    bool IsEqual(const IDynamicPropertyValue& other) const override;
    // Answers only its class GUID.
    const void* GetInterface(const char* interfaceId) const override;
    void* GetInterface(const char* interfaceId) override;
    const char* GetTypeID() const override { return Guids::kCPCADataPropertyValue; }

    // "variables_count", "values_count" and the rows variable by variable as "binary_data".
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    // Sizes that are negative, too large for the model, or that do not match the stored block
    // leave the value as it was (false). Never throws.
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

    Math::CPCAModel& GetModel() { return *m_model; }
    const Math::CPCAModel& GetModel() const { return *m_model; }
    const Math::CPCAMap& GetMap() const { return *m_map; }
    // Computes the decomposition and the map from the rows; a map that cannot be built stays empty.
    void Compute();

private:
    std::unique_ptr<Math::CPCAModel> m_model;
    std::unique_ptr<Math::CPCAMap> m_map;
};

} // namespace Corvel::AppEngine::ModelActions

CORVEL_DECLARE_GUID(Corvel::Guids::kCPCADataPropertyValue, Corvel::AppEngine::ModelActions::CPCADataPropertyValue);
