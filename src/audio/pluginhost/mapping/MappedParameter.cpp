/*
 * Makes a control repeat the gestures made on a plug-in parameter. The base class delivers begin,
 * change and end; a begin sets m_following, an end clears it, and value changes pass only while it
 * is set. Disconnect closes a followed gesture that is still open, and the destructor goes through
 * it too.
 */
#include "audio/pluginhost/mapping/MappedParameter.h"

namespace Corvel::Audio::PluginHost {

double ControlValueAtParameterPosition(const DataModel::Objects::IConstCaptureParam& parameter,
                                       const DataModel::Objects::IConstCaptureParam& control)
{
    // With linear mappers, 5 in a range of 0 to 10 is position 0.5, which becomes -30 on a control
    // of -60 to 0.
    const double position = parameter.GetInfo().GetPositionMapper()->ValueToPosition(parameter.GetValue());
    return control.GetInfo().GetPositionMapper()->PositionToValue(position);
}

CMappedParameter::CMappedParameter(System::IThreadInvoker* invoker, DataModel::Objects::ICaptureParam* parameter,
                                   DataModel::Objects::ICaptureParam* control)
    : CParameterListener(invoker, parameter), m_control(control)
{
    // The begin event of a gesture already under way has passed, so its effect is made up for
    // here.
    if (parameter && parameter->IsCapturing()) {
        m_following = true;
        if (m_control)
            m_control->BeginCapture();
    }
}

CMappedParameter::~CMappedParameter() { CMappedParameter::Disconnect(); }

void CMappedParameter::Disconnect()
{
    CParameterListener::Disconnect();
    // Only the gesture this listener began: one the user makes on the control itself goes on.
    if (m_following && m_control && m_control->IsCapturing())
        OnEndCapture();
    m_control = nullptr;
    m_following = false;
}

void CMappedParameter::OnBeginCapture()
{
    m_following = true;
    if (m_control)
        m_control->BeginCapture();
}

void CMappedParameter::OnValueChanged()
{
    DataModel::Objects::ICaptureParam* parameter = GetParameter();
    if (!parameter || !m_control || !m_following)
        return;
    m_control->SetValue(ControlValueAtParameterPosition(*parameter, *m_control));
}

void CMappedParameter::OnEndCapture()
{
    if (m_control)
        m_control->EndCapture();
    m_following = false;
}

} // namespace Corvel::Audio::PluginHost
