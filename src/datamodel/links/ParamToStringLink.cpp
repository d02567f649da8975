/*
 * Keeps a text converter supplied with the source's descriptor and uses it to render the source's
 * value into the target string. Value, descriptor and format changes all end in Update, the latter
 * two by way of the converter's format notification.
 */
#include "datamodel/links/ParamToStringLink.h"

namespace Corvel::DataModel::Objects {

CCaptureParamToStringLink::CCaptureParamToStringLink(IConstCaptureParam* source, ICaptureString* target)
    : TBaseCaptureObjectLink(source, target), m_converter("%.1f", false, "{text_value} {unit}"),
      m_formatListener(this, &CCaptureParamToStringLink::OnFormatChanged),
      m_sourceInfoListener(this, &CCaptureParamToStringLink::UpdateConverterInfo)
{
    m_converter.GetFormatChangedEventProvider().AddListener(m_formatListener);
    // Called directly because a base class constructor cannot reach this class's override; a
    // source passed in would otherwise go without its descriptor listener.
    OnSourceConnected();
}

CCaptureParamToStringLink::~CCaptureParamToStringLink()
{
    m_converter.GetFormatChangedEventProvider().RemoveListener(&m_formatListener);
    if (IConstCaptureParam* source = GetSource())
        source->GetInfo().GetInfoChangedEventProvider().RemoveListener(&m_sourceInfoListener);
}

void CCaptureParamToStringLink::UpdateConverterInfo()
{
    if (IConstCaptureParam* source = GetSource())
        m_converter.SetParamInfo(source->GetInfo());
    else
        m_converter.SetParamInfo(CParamInfo());
}

void CCaptureParamToStringLink::OnFormatChanged()
{
    if (!IsTriggerOnModificationOnly())
        Update();
}

void CCaptureParamToStringLink::OnSourceDisconnecting()
{
    if (IConstCaptureParam* source = GetSource())
        source->GetInfo().GetInfoChangedEventProvider().RemoveListener(&m_sourceInfoListener);
    UpdateConverterInfo();
}

void CCaptureParamToStringLink::OnSourceConnected()
{
    if (IConstCaptureParam* source = GetSource())
        source->GetInfo().GetInfoChangedEventProvider().AddListener(m_sourceInfoListener);
    UpdateConverterInfo();
}

void CCaptureParamToStringLink::Update()
{
    IConstCaptureParam* source = GetSource();
    ICaptureString* target = GetTarget();
    if (!source || !target)
        return;
    // The converter hands over an array that this method must free. If it leaves the pointer null,
    // the target gets an empty string, and delete[] accepts the null.
    char* text = nullptr;
    m_converter.ValueToText(source->GetValue(), &text);
    target->SetValue(text ? text : "");
    delete[] text;
}

} // namespace Corvel::DataModel::Objects
