/*
 * Stores a plug-in's input parameters and input strings in a data stream and reads them back. Each
 * item has an entry named by a prefix and its index, such as "p0" or "s0", next to a "count"
 * entry. The metadata helpers, given the persistency policy, decide for each item whether its
 * value is handled at all. Entries are matched by index, so reordering the inputs changes which
 * stored value each one receives.
 */
#include "audio/plugin/InputSerializers.h"

#include "core/StringFunctions.h"

#include <cmath>

namespace Corvel::Audio::Plugin {

namespace Detail {

// Assign replaces what the name held, so callers can reuse one buffer in a loop: "p" and 12 give
// "p12".
void MakeIndexedName(const char* prefix, int index, Core::CCharString& name)
{
    Core::CCharString number;
    Core::IntToString(index, number);
    name.Assign(prefix);
    name.Append(number);
}

} // namespace Detail

bool CInputParamsSerializer::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    const int count = m_params ? m_params->GetCount() : 0;
    if (count < 1)
        return true;
    bool ok = stream.WriteInt("count", count);
    const DataModel::IDataModelPersistencyPolicy& policy = DataModel::GetDataModelPersistencyPolicy();
    Core::CCharString name;
    for (int i = 0; i < count; ++i) {
        const DataModel::Objects::ICaptureParam* param = static_cast<const IInputParams*>(m_params)->GetItem(i);
        if (!param)
            continue;
        Detail::MakeIndexedName("p", i, name);
        // A refused item is left out without counting as an error, and the later ones keep their
        // index: if p1 is refused, p0 and p2 are still written.
        if (!Serialization::WriteMetadata(stream, name.GetString(), &param->GetInfo(), &policy))
            continue;
        // The write stands before "&& ok" so that it still runs after an earlier failure; one bad
        // entry does not stop the rest.
        ok = stream.WriteDouble(name.GetString(), param->GetValue()) && ok;
    }
    return ok;
}

bool CInputParamsSerializer::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    const int count = m_params ? m_params->GetCount() : 0;
    if (count <= 0)
        return true;
    const bool incremental = stream.IsIncremental();
    int storedCount = 0;
    // Only the presence of "count" matters. The loop runs over the current parameters, so with 3
    // stored and 5 present, p3 and p4 count as missing entries.
    const bool found = stream.ReadInt("count", storedCount);
    const DataModel::IDataModelPersistencyPolicy& policy = DataModel::GetDataModelPersistencyPolicy();
    Core::CCharString name;
    for (int i = 0; i < count; ++i) {
        DataModel::Objects::ICaptureParam* param = m_params->GetItem(i);
        if (!param)
            continue;
        const DataModel::Objects::IConstParamInfo& info = param->GetInfo();
        Detail::MakeIndexedName("p", i, name);
        // A refused parameter keeps its current value, even when the stream is a full one.
        if (!Serialization::ReadMetadata(stream, name.GetString(), &info, &policy))
            continue;
        double value = 0.0;
        // NaN and infinity are treated like a missing entry: a full stream resets the parameter to
        // its default, an incremental one leaves it alone.
        if (stream.ReadDouble(name.GetString(), value) && std::isfinite(value))
            param->SetValue(value);
        else if (!incremental)
            param->SetValue(info.GetDefaultValue());
    }
    return found || incremental;
}

bool CInputStringsSerializer::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    const int count = m_strings ? m_strings->GetCount() : 0;
    if (count < 1)
        return true;
    bool ok = stream.WriteInt("count", count);
    const DataModel::IDataModelPersistencyPolicy& policy = DataModel::GetDataModelPersistencyPolicy();
    Core::CCharString name;
    for (int i = 0; i < count; ++i) {
        const auto* string = m_strings->GetElement(i);
        Detail::MakeIndexedName("s", i, name);
        if (!Serialization::WriteMetadata(stream, name.GetString(), &string->GetInfo(), &policy))
            continue;
        // CreateValue returns an array that this loop must free. A null value is stored as an
        // empty string, so the two read back alike.
        char* copy = string->CreateValue();
        ok = stream.WriteString(name.GetString(), copy ? copy : "") && ok;
        delete[] copy;
    }
    return ok;
}

bool CInputStringsDeSerializer::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    const int count = m_strings ? m_strings->GetCount() : 0;
    if (count <= 0)
        return true;
    const bool incremental = stream.IsIncremental();
    int storedCount = 0;
    const bool found = stream.ReadInt("count", storedCount);
    const DataModel::IDataModelPersistencyPolicy& policy = DataModel::GetDataModelPersistencyPolicy();
    Core::CCharString name;
    for (int i = 0; i < count; ++i) {
        // Elements are used without a null test, unlike the parameters above, so the list must
        // hold an object at every index below its count.
        auto* string = m_strings->GetElement(i);
        const DataModel::Objects::IConstStringInfo& info = string->GetInfo();
        Detail::MakeIndexedName("s", i, name);
        if (!Serialization::ReadMetadata(stream, name.GetString(), &info, &policy))
            continue;
        char* text = nullptr;
        // On success the string object takes the buffer, so it must not be freed here. An absent
        // entry resets the string to its default only in a full stream.
        if (stream.ReadString(name.GetString(), text))
            string->AdoptValue(text); // taken over
        else if (!incremental)
            string->SetValue(info.GetDefaultValue());
    }
    return found || incremental;
}

} // namespace Corvel::Audio::Plugin
