/*
 * Keeps an analysis as its rows plus two things derived from them, the decomposition inside the
 * model and the map built on that model, and moves the rows to and from a data stream. The map is
 * constructed on the model object, so the model is created first and computed first. Copying and
 * reading both change the rows and therefore end in Compute, which brings the derived parts back
 * into step. Code that changes the rows through GetModel has to call Compute itself.
 */
#include "appengine/actions/PCADataPropertyValue.h"

#include <cstring>
#include <exception>
#include <limits>

namespace Corvel::AppEngine::ModelActions {

namespace {

bool IsPCAValueId(const char* id)
{
    return id && std::strcmp(id, Guids::kCPCADataPropertyValue) == 0;
}

} // namespace

CPCADataPropertyValue::CPCADataPropertyValue()
    : m_model(std::make_unique<Math::CPCAModel>()), m_map(std::make_unique<Math::CPCAMap>(*m_model))
{
}

// The other value's map is not copied, because it is tied to the other value's model. A new map is
// made on the copied model and filled by Compute.
CPCADataPropertyValue::CPCADataPropertyValue(const CPCADataPropertyValue& other)
    : m_model(std::make_unique<Math::CPCAModel>(*other.m_model)), m_map(std::make_unique<Math::CPCAMap>(*m_model))
{
    Compute();
}

void CPCADataPropertyValue::Compute()
{
    m_model->Compute();
    // The triangulation of degenerate maps may throw: the value then has no map.
    try {
        m_map->Compute();
    } catch (const std::exception&) {
        // The map that threw may hold part of a result, so a fresh one on the same model replaces
        // it.
        m_map = std::make_unique<Math::CPCAMap>(*m_model);
    }
}

bool CPCADataPropertyValue::IsEqual(const IDynamicPropertyValue& other) const
{
    const auto* value = static_cast<const CPCADataPropertyValue*>(other.GetInterface(Guids::kCPCADataPropertyValue));
    // The variable count is compared as well, since the flat list alone cannot tell 2 rows of 3
    // values from 3 rows of 2.
    return value && value->m_model->GetVariablesCount() == m_model->GetVariablesCount() &&
           value->m_model->GetObservations() == m_model->GetObservations();
}

const void* CPCADataPropertyValue::GetInterface(const char* interfaceId) const
{
    return IsPCAValueId(interfaceId) ? this : nullptr;
}

void* CPCADataPropertyValue::GetInterface(const char* interfaceId)
{
    return IsPCAValueId(interfaceId) ? this : nullptr;
}

bool CPCADataPropertyValue::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    const std::int64_t variables = m_model->GetVariablesCount();
    const std::int64_t rows = m_model->GetObservationsCount();
    const std::vector<double>& values = m_model->GetObservations();
    // Stored variable by variable: item i of variable j is value i + j * rows.
    std::vector<double> columns(values.size());
    // With 2 rows of 3 variables, 1 2 3 4 5 6 becomes 1 4 2 5 3 6: the 4 is read at 1 * 3 + 0 = 3
    // and lands at 1 + 0 * 2 = 1.
    for (std::int64_t i = 0; i < rows; ++i) {
        for (std::int64_t j = 0; j < variables; ++j)
            columns[static_cast<std::size_t>(i + j * rows)] = values[static_cast<std::size_t>(i * variables + j)];
    }
    bool result = stream.WriteInt64("variables_count", variables);
    // The write stands before the && so that an earlier failure does not skip it.
    result = stream.WriteInt64("values_count", rows) && result;
    const std::uint64_t size = columns.size() * sizeof(double);
    return stream.WriteData("binary_data", columns.data(), size) && result;
}

bool CPCADataPropertyValue::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    std::int64_t variables = m_model->GetVariablesCount();
    std::int64_t rows = m_model->GetObservationsCount();
    const bool readVariables = stream.ReadInt64("variables_count", variables);
    const bool readRows = stream.ReadInt64("values_count", rows);
    // A stream with neither count leaves the value unchanged and still succeeds. If just one is
    // present, the other keeps the model's current count.
    if (!readVariables && !readRows)
        return true;
    if (variables == 0 || rows == 0) {
        if (variables < 0 || rows < 0)
            return false;
        m_model->Clear();
        m_model->SetVariablesCount(0);
        Compute();
        return true;
    }
    // Checked before any multiplication: stored sizes are untrusted.
    if (!Math::CPCAModel::AreDimensionsAcceptable(rows, variables))
        return false;
    const std::uint64_t expected = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(variables) * sizeof(double);
    std::uint64_t size = 0;
    // The call without a buffer only asks for the size, so nothing is allocated until the block is
    // known to match the counts.
    if (!stream.ReadDataToBuffer("binary_data", nullptr, size) || size != expected)
        return false;
    std::vector<double> columns(static_cast<std::size_t>(rows * variables));
    if (!stream.ReadDataToBuffer("binary_data", columns.data(), size) || size != expected)
        return false;
    std::vector<double> values(columns.size());
    for (std::int64_t i = 0; i < rows; ++i) {
        for (std::int64_t j = 0; j < variables; ++j)
            values[static_cast<std::size_t>(i * variables + j)] = columns[static_cast<std::size_t>(i + j * rows)];
    }
    if (!m_model->SetObservations(rows, variables, values))
        return false;
    Compute();
    return true;
}

} // namespace Corvel::AppEngine::ModelActions

CORVEL_REGISTER_CLASS(Corvel::AppEngine::ModelActions::CPCADataPropertyValue, Corvel::DataModel::Objects::IDynamicPropertyValue);
