/*
 * Carries a written value to the connected parameter through the time link, whose source is this
 * object and whose target is the parameter. SetValue stores the goal and notifies; in the other
 * direction, two listeners bring back the parameter's own changes and descriptor. The link's
 * target is the only record of the connected parameter, so Disconnect removes the listeners before
 * it disconnects the link.
 */
#include "datamodel/values/ParamAnimation.h"

namespace Corvel::DataModel::Objects {

CCaptureParamAnimation::CCaptureParamAnimation(System::ITimerProvider* timerProvider, ICaptureParam* param,
                                               const IMonotonicCounter* counter)
    : m_timeLink(timerProvider, nullptr, nullptr, counter),
      m_paramValueListener(this, &CCaptureParamAnimation::OnParamValueChanged),
      m_paramInfoListener(this, &CCaptureParamAnimation::OnParamInfoChanged)
{
    m_timeLink.SetEnabled(true);
    if (param)
        Connect(param);
}

CCaptureParamAnimation::~CCaptureParamAnimation()
{
    Disconnect();
}

void CCaptureParamAnimation::Connect(ICaptureParam* param)
{
    Disconnect();
    if (!param)
        return;
    m_info.CopyParamFrom(param->GetInfo());
    m_timeLink.ConnectTarget(param);
    // Takes the current value before the link gets its source, so that connecting does not send
    // the parameter toward an older goal.
    SetValue(param->GetValue());
    m_timeLink.Connect(this);
    param->GetValueChangedEventProvider().AddListener(m_paramValueListener);
    param->GetInfo().GetInfoChangedEventProvider().AddListener(m_paramInfoListener);
}

void CCaptureParamAnimation::Disconnect()
{
    if (ICaptureParam* param = m_timeLink.GetTarget()) {
        param->GetValueChangedEventProvider().RemoveListener(&m_paramValueListener);
        param->GetInfo().GetInfoChangedEventProvider().RemoveListener(&m_paramInfoListener);
    }
    m_timeLink.Disconnect();
}

void CCaptureParamAnimation::SetValue(double value)
{
    // Stays set during the notification, so a listener that writes the driven parameter does not
    // re-enter through OnParamValueChanged.
    m_settingValue = true;
    if (value < m_value || value > m_value) {
        m_value = value;
        m_valueChanged.Notify();
    }
    m_settingValue = false;
}

void CCaptureParamAnimation::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    // m_duration is kept while the link runs at 0, so 400 set while disabled takes effect on
    // enabling.
    m_timeLink.SetDuration(enabled ? m_duration : 0);
    m_enabledChanged.Notify();
}

void CCaptureParamAnimation::SetDuration(int milliseconds)
{
    m_duration = milliseconds;
    if (m_enabled)
        m_timeLink.SetDuration(milliseconds);
}

void CCaptureParamAnimation::OnParamValueChanged()
{
    ICaptureParam* param = m_timeLink.GetTarget();
    // The link's own steps are left out: with a goal of 10, an intermediate 4 would otherwise
    // become the new goal.
    if (param && !m_settingValue && !m_timeLink.IsInStep())
        SetValue(param->GetValue());
}

void CCaptureParamAnimation::OnParamInfoChanged()
{
    if (ICaptureParam* param = m_timeLink.GetTarget())
        m_info.CopyParamFrom(param->GetInfo());
}

} // namespace Corvel::DataModel::Objects
