/*
 * Supplies the numeric part of the timed link: PrepareTransition captures both ends, and
 * StepTransition interpolates between them for each timer step.
 */
#include "datamodel/links/TimeLink.h"

namespace Corvel::DataModel::Objects {

CCaptureParamTimeLink::CCaptureParamTimeLink(System::ITimerProvider* timerProvider, IConstCaptureParam* source,
                                             ICaptureParam* target, const IMonotonicCounter* counter)
    : TCaptureObjectTimeLink(timerProvider, source, target, counter)
{
}

bool CCaptureParamTimeLink::PrepareTransition()
{
    const IConstCaptureParam* source = GetSource();
    const ICaptureParam* target = GetTarget();
    if (!source || !target)
        return false;
    m_startValue = target->GetValue();
    m_endValue = source->GetValue();
    // Equal values need no transition, so false keeps the timer steps idle.
    return m_startValue != m_endValue;
}

bool CCaptureParamTimeLink::StepTransition(double t)
{
    ICaptureParam* target = GetTarget();
    if (!target)
        return true;
    // Already at the end value: reports that no movement is left. Otherwise, going from 10 to 20,
    // t = 0.25 writes 12.5.
    if (target->GetValue() == m_endValue)
        return false;
    // start + (end - start) * 1 may miss end by a rounding step: the last step writes end itself.
    target->SetValue(t >= 1 ? m_endValue : m_startValue + (m_endValue - m_startValue) * t);
    return target->GetValue() != m_endValue;
}

} // namespace Corvel::DataModel::Objects
