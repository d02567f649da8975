/*
 * Maps a source parameter's value to a target value and writes it, either absolutely or as a
 * relative move. MapValue does the arithmetic and changes nothing; Update reads the source, writes
 * the target and then remembers the source value, on which the next relative move and the test for
 * an unchanged source depend. Setters that re-apply the link call Update directly, while events
 * pass through OnSourceValueChanged and so respect the enabled and paused flags.
 */
#include "datamodel/links/CaptureLinks.h"

#include "math/ResponseCurves.h"
#include "math/UnaryFunctions.h"

#include <algorithm>

namespace Corvel::DataModel::Objects {

CCaptureParamLink::CCaptureParamLink(IConstCaptureParam* source, ICaptureParam* target)
    : TCaptureObjectLink(source, target),
      m_function(Math::GetIdentityFunction(), 0),
      m_targetInfoListener(this, &CCaptureParamLink::OnTargetInfoChanged)
{
}

CCaptureParamLink::~CCaptureParamLink()
{
    // The base's destructor no longer reaches this class's hooks.
    OnTargetDisconnecting();
}

void CCaptureParamLink::SetFunction(const Math::IFunction* function, bool owned)
{
    // Null selects the identity function, which the link must not delete, so the ownership flag is
    // cleared with it.
    if (!function) {
        function = Math::GetIdentityFunction();
        owned = false;
    }
    m_function.Set(function, owned ? 1 : 0);
    if (!IsTriggerOnModificationOnly())
        Update();
}

void CCaptureParamLink::SetResponseCurve(int responseCurve)
{
    Math::IFunction* function = nullptr;
    Math::IFunction* inverse = nullptr;
    GetResponseCurveFunctions(responseCurve, function, inverse);
    SetFunction(function, false);
}

void CCaptureParamLink::SetNormalized(bool normalized)
{
    if (normalized == m_normalized)
        return;
    m_normalized = normalized;
    if (!IsTriggerOnModificationOnly())
        Update();
}

void CCaptureParamLink::SetDiffMode(bool diff)
{
    if (diff == m_diffMode)
        return;
    m_diffMode = diff;
    // Switching diff mode on writes nothing, because relative moves start from the target's
    // present value.
    if (!diff && !IsTriggerOnModificationOnly())
        Update();
}

void CCaptureParamLink::SetReverse(bool reverse)
{
    if (reverse == m_reverse)
        return;
    m_reverse = reverse;
    if (!IsTriggerOnModificationOnly())
        Update();
    m_reverseChanged.Notify();
}

double CCaptureParamLink::MapValue(double value) const
{
    const IConstCaptureParam* source = GetSource();
    const ICaptureParam* target = GetTarget();
    if (!source || !target)
        return value;
    const IConstParamInfo& targetInfo = target->GetInfo();
    const double tmin = targetInfo.GetMin();
    const double tmax = targetInfo.GetMax();
    if (m_normalized) {
        const IConstParamInfo& sourceInfo = source->GetInfo();
        const double smin = sourceInfo.GetMin();
        const double smax = sourceInfo.GetMax();
        // A range of zero width would divide by zero, so the plain offset is used. With source
        // range 0 to 10, target range 100 to 200 and the identity, 2.5 gives n = 0.25 and the
        // result 125, or 175 when reversed.
        const double n = smax == smin ? value - smin : (value - smin) / (smax - smin);
        double y = m_function->Evaluate(n);
        if (m_reverse)
            y = 1 - y;
        return tmin + (tmax - tmin) * y;
    }
    double y = m_function->Evaluate(value);
    // Mirrors within the target range: in 100 to 200, 120 becomes 180.
    if (m_reverse)
        y = tmax - y + tmin;
    return y;
}

void CCaptureParamLink::Update()
{
    IConstCaptureParam* source = GetSource();
    if (!source)
        return;
    const double value = source->GetValue();
    ICaptureParam* target = GetTarget();
    const bool unchanged = IsTriggerOnModificationOnly() && value == m_lastSourceValue;
    if (!unchanged && target) {
        // Adds only the mapped change. With the identity and no normalisation, a source going from
        // 2 to 5 moves a target at 40 to 43, or to 42 if that is its maximum.
        if (m_diffMode) {
            const IConstParamInfo& info = target->GetInfo();
            const double before = MapValue(m_lastSourceValue);
            const double after = MapValue(value);
            double moved = target->GetValue() + after - before;
            moved = std::min(moved, info.GetMax());
            moved = std::max(moved, info.GetMin());
            target->SetValue(moved);
        } else {
            target->SetValue(MapValue(value));
        }
    }
    // Stored even when nothing was written, so the next relative move counts from here.
    m_lastSourceValue = value;
}

void CCaptureParamLink::OnEnabled()
{
    // Runs before the first write after enabling, so diff mode does not add changes the source
    // made while the link was disabled.
    if (const IConstCaptureParam* source = GetSource())
        m_lastSourceValue = source->GetValue();
}

void CCaptureParamLink::OnTargetDisconnecting()
{
    if (ICaptureParam* target = GetTarget())
        target->GetInfo().GetInfoChangedEventProvider().RemoveListener(&m_targetInfoListener);
}

void CCaptureParamLink::OnTargetConnected()
{
    if (ICaptureParam* target = GetTarget())
        target->GetInfo().GetInfoChangedEventProvider().AddListener(m_targetInfoListener);
}

void CCaptureParamLink::OnTargetInfoChanged()
{
    if (!IsTriggerOnModificationOnly())
        OnSourceValueChanged();
}

} // namespace Corvel::DataModel::Objects
