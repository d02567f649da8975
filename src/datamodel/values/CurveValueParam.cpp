/*
 * Computes y = curve(x) afresh on each read and keeps no result. The setters move the listeners
 * from the old source to the new one; the constructor and Disconnect both go through them, so
 * attaching and detaching stay paired.
 */
#include "datamodel/values/CurveValueParam.h"

namespace Corvel::DataModel::Objects {

namespace {
enum ECurveValueRole { kRoleX = 0, kRoleCurve = 1 };
}

CCaptureCurveValueParam::CCaptureCurveValueParam(const IConstCaptureCurve* curve, const IConstCaptureParam* xParam)
    : m_curveInfoListener(this, &CCaptureCurveValueParam::OnCurveInfoChanged)
{
    SetCurve(curve);
    SetXParam(xParam);
}

CCaptureCurveValueParam::~CCaptureCurveValueParam()
{
    // The listeners are members of this object, so the sources must drop them before it goes.
    Disconnect();
}

void CCaptureCurveValueParam::SetCurve(const IConstCaptureCurve* curve)
{
    if (m_curve) {
        DetachSource(kRoleCurve, m_curve);
        m_curve->GetInfo().GetInfoChangedEventProvider().RemoveListener(&m_curveInfoListener);
    }
    m_curve = curve;
    // Without a curve, m_info keeps the last Y descriptor copied, and GetValue returns that
    // descriptor's default.
    if (!m_curve)
        return;
    m_info.CopyFrom(m_curve->GetInfo().GetYInfo());
    AttachSource(kRoleCurve, m_curve);
    m_curve->GetInfo().GetInfoChangedEventProvider().AddListener(m_curveInfoListener);
}

void CCaptureCurveValueParam::SetXParam(const IConstCaptureParam* xParam)
{
    // Detaching comes before the pointer changes, and also ends a capture the old source still
    // held.
    DetachSource(kRoleX, m_xParam);
    m_xParam = xParam;
    AttachSource(kRoleX, m_xParam);
}

double CCaptureCurveValueParam::GetValue() const
{
    if (!m_curve || !m_xParam)
        return m_info.GetDefaultValue();
    return m_curve->GetValue().Evaluate(m_xParam->GetValue());
}

void CCaptureCurveValueParam::Disconnect()
{
    SetCurve(nullptr);
    SetXParam(nullptr);
}

void CCaptureCurveValueParam::OnCurveInfoChanged()
{
    if (m_curve)
        m_info.CopyFrom(m_curve->GetInfo().GetYInfo());
}

} // namespace Corvel::DataModel::Objects
