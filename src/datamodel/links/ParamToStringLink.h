#pragma once

// Writes a parameter's value, rendered as text, into a string model object, and renders it again
// whenever the value, the parameter's descriptor or the text format changes.

#include "datamodel/links/CaptureLinks.h"
#include "datamodel/descriptors/ParamDataToText.h"

namespace Corvel::DataModel::Objects {

class CCaptureParamToStringLink : public TBaseCaptureObjectLink<IConstCaptureParam, ICaptureString> {
public:
    // Disabled like every link; the text converter's first notification already writes a target
    // given here.
    explicit CCaptureParamToStringLink(IConstCaptureParam* source = nullptr, ICaptureString* target = nullptr);
    ~CCaptureParamToStringLink() override;

    // The creator configures the format through it; each change rewrites the string.
    CParamDataToText& GetConverter() { return m_converter; }

    void Update() override;

protected:
    void OnSourceDisconnecting() override;
    void OnSourceConnected() override;

private:
    void UpdateConverterInfo();
    void OnFormatChanged();

    CParamDataToText m_converter;
    Core::TCommand<CCaptureParamToStringLink> m_formatListener;
    Core::TCommand<CCaptureParamToStringLink> m_sourceInfoListener;
};

} // namespace Corvel::DataModel::Objects
