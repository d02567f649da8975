/*
 * Moves the plug-in's input parameters and strings to and from a data stream. Each method supplies
 * two small functions, one that finds an item's descriptor and one that transfers its value, and
 * the indexed helpers in the header do the counting, naming and metadata checks. A null collection
 * is passed on as count 0, so the functions are not called and the result is true.
 */
#include "audio/plugin/presets/InputSerializers.h"

#include "core/text/StringFunctions.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Corvel::Audio::Plugin {

namespace Detail {

// Prefix "p" with index 12 gives "p12". Assign replaces the old content, so the loops can reuse
// one string object for all their names.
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
    const IInputParams* params = m_params;
    // A null item gives a null descriptor, which makes the loop skip it, so the value function may
    // use the item unchecked.
    auto infoOf = [params](int i) {
        const DataModel::Objects::ICaptureParam* param = params->GetItem(i);
        return param ? &param->GetInfo() : nullptr;
    };
    return Detail::WriteIndexedItems(stream, params ? params->GetCount() : 0, "p", infoOf,
                                     [params, &stream](const char* name, int i) {
                                         return stream.WriteDouble(name, params->GetItem(i)->GetValue());
                                     });
}

bool CInputParamsSerializer::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    IInputParams* params = m_params;
    auto infoOf = [params](int i) {
        const DataModel::Objects::ICaptureParam* param = params->GetItem(i);
        return param ? &param->GetInfo() : nullptr;
    };
    return Detail::ReadIndexedItems(
        stream, params ? params->GetCount() : 0, "p", infoOf,
        [params, &stream](const char* name, int i, const DataModel::Objects::IConstParamInfo& info, bool incremental) {
            double value = 0.0;
            // With a range of 0 to 1, a stored 1.5 becomes 1. The limits are put in order first
            // because std::clamp requires the low one not to exceed the high one.
            if (stream.ReadDouble(name, value) && std::isfinite(value))
                // A stored value is untrusted: out of range it would reach the script as it is.
                params->GetItem(i)->SetValue(std::clamp(value, std::min(info.GetMin(), info.GetMax()),
                                                        std::max(info.GetMin(), info.GetMax())));
            else if (!incremental)
                params->GetItem(i)->SetValue(info.GetDefaultValue());
        });
}

bool CInputStringsSerializer::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    const CInputStringFactories* strings = m_strings;
    return Detail::WriteIndexedItems(
        stream, strings ? strings->GetCount() : 0, "s", [strings](int i) { return &strings->GetElement(i)->GetInfo(); },
        [strings, &stream](const char* name, int i) {
            // CreateValue hands over an array that must be freed here, and a null value is written
            // as an empty string.
            const std::unique_ptr<char[]> copy(strings->GetElement(i)->CreateValue());
            return stream.WriteString(name, copy ? copy.get() : "");
        });
}

bool CInputStringsDeSerializer::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    CInputStringFactories* strings = m_strings;
    return Detail::ReadIndexedItems(
        stream, strings ? strings->GetCount() : 0, "s", [strings](int i) { return &strings->GetElement(i)->GetInfo(); },
        [strings, &stream](const char* name, int i, const DataModel::Objects::IConstStringInfo& info, bool incremental) {
            // On success the buffer passes to the string object, so it must not be freed here.
            char* text = nullptr;
            if (stream.ReadString(name, text))
                strings->GetElement(i)->AdoptValue(text); // taken over
            else if (!incremental)
                strings->GetElement(i)->SetValue(info.GetDefaultValue());
        });
}

} // namespace Corvel::Audio::Plugin
