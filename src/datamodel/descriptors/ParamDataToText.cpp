/*
 * Writes a value as text by filling placeholders from a private copy of a parameter descriptor.
 * SetParamInfo must be called first for the parameter's own unit, range and texts to appear, and
 * again after the parameter changes, as the copy does not follow its source. Placeholders not
 * handled here go to the base class.
 */
#include "datamodel/descriptors/ParamDataToText.h"

#include <cstring>

namespace Corvel::DataModel::Objects {

CParamDataToText::CParamDataToText(const char* format, bool valueSuffix, const char* content)
    : CParamValueToText(format, valueSuffix, content)
{
}

// A clone starts with a default descriptor. Copying a descriptor whose converter is of this class
// therefore does not copy a further descriptor inside it.
CParamDataToText::CParamDataToText(const CParamDataToText& other) : CParamValueToText(other) {}

void CParamDataToText::SetParamInfo(const IConstParamInfo& info)
{
    m_info.CopyFrom(info);
    NotifyFormatChanged();
}

bool CParamDataToText::TextToValue(const char* text, double* value) const
{
    if (m_info.GetValueToText()->TextToValue(text, value))
        return true;
    return ParamTextToValue(text, value, m_info.GetType());
}

void CParamDataToText::AppendPlaceholder(const char* placeholder, int length, double value, Core::CCharString& out) const
{
    const auto is = [&](const char* name) {
        // The length is compared first, so memcmp reads no more than the given bytes; "{unit}"
        // matches at a length of 6.
        return std::strlen(name) == static_cast<std::size_t>(length) && std::memcmp(placeholder, name, static_cast<std::size_t>(length)) == 0;
    };
    if (is("{unit}")) {
        const char* unit = m_info.GetUnit();
        if (unit != nullptr && *unit != '\0')
            out.Append(unit);
        else if (out.GetLength() > 0 && out.GetString()[out.GetLength() - 1] == ' ')
            out.Truncate(out.GetLength() - 1); // "{text_value} {unit}" without a unit is the value alone
    } else if (is("{name}")) {
        out.Append(m_info.GetName());
    } else if (is("{comment}")) {
        out.Append(m_info.GetComment());
    } else if (is("{min}")) {
        AppendFormattedValue(m_info.GetMin(), out);
    } else if (is("{max}")) {
        AppendFormattedValue(m_info.GetMax(), out);
    } else if (is("{default}")) {
        AppendFormattedValue(m_info.GetDefaultValue(), out);
    } else if (is("{text_value}")) {
        // Starts as null so that a converter which produces nothing leaves the output unchanged
        // and the delete harmless. The array it returns is freed here.
        char* text = nullptr;
        m_info.GetValueToText()->ValueToText(value, &text);
        if (text)
            out.Append(text);
        delete[] text;
    } else {
        CParamValueToText::AppendPlaceholder(placeholder, length, value, out);
    }
}

} // namespace Corvel::DataModel::Objects
