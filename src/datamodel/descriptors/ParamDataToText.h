#pragma once

// A value-to-text converter whose content may refer to the parameter it shows: "{value}" the
// formatted number, "{text_value}" the parameter's own text of the value, "{unit}", "{name}",
// "{comment}", "{min}", "{max}", "{default}" ("{{" gives "{"; anything else stays as it stands).

#include "datamodel/descriptors/ParamInfo.h"

namespace Corvel::DataModel::Objects {

class CParamDataToText : public CParamValueToText {
public:
    // The descriptor copy starts as a default real parameter (range 0 to 0, no unit).
    CParamDataToText(const char* format, bool valueSuffix, const char* content);
    // Copies the formatting options, not the descriptor copy.
    CParamDataToText(const CParamDataToText& other);

    // Copies the descriptor, then notifies the format-changed event.
    void SetParamInfo(const IConstParamInfo& info);
    const IConstParamInfo& GetParamInfo() const { return m_info; }

    // The descriptor's own converter first, then the generic parse by the descriptor's type.
    bool TextToValue(const char* text, double* value) const override;
    IParamValueToText* Clone() const override { return new CParamDataToText(*this); }

protected:
    void AppendPlaceholder(const char* placeholder, int length, double value, Core::CCharString& out) const override;

private:
    CParamInfo m_info;
};

} // namespace Corvel::DataModel::Objects
