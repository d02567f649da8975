/*
 * Passes value and capture events of each of two parameters on to the other. A value event reaches
 * Propagate, which converts the value with MapValue, writes the opposite parameter and stores both
 * current values as the base for the next difference step. The written parameter answers with
 * events of its own, and two guards keep these from circling: m_depth for values and m_mirroring
 * for captures. Listeners are attached and detached in SetEnabled alone, so replacing a parameter
 * and destruction both go through it. Where either side could lead, as on enabling or after a
 * curve change, the first parameter's value is pushed.
 */
#include "datamodel/links/ParamConnection.h"

#include "math/Function.h"
#include "math/ResponseCurves.h"

#include <algorithm>

namespace Corvel::DataModel::Objects {

CCaptureParamConnection::CCaptureParamConnection(ICaptureParam* first, ICaptureParam* second)
    : m_first(first), m_second(second),
      m_changed1(this, &CCaptureParamConnection::OnValueChanged1), m_begin1(this, &CCaptureParamConnection::OnBeginCapture1),
      m_end1(this, &CCaptureParamConnection::OnEndCapture1), m_changed2(this, &CCaptureParamConnection::OnValueChanged2),
      m_begin2(this, &CCaptureParamConnection::OnBeginCapture2), m_end2(this, &CCaptureParamConnection::OnEndCapture2)
{
    // MapValue dereferences both curve pointers without a test, so a curve pair has to be in place
    // before the connection can be enabled.
    Math::IFunction* function = nullptr;
    Math::IFunction* inverse = nullptr;
    GetResponseCurveFunctions(kResponseCurveLinear, function, inverse);
    m_function = function;
    m_inverse = inverse;
}

CCaptureParamConnection::~CCaptureParamConnection()
{
    // Detaches the listeners, which are members of this object, and ends a mirrored capture. Both
    // parameters must therefore still exist when an enabled connection is destroyed.
    SetEnabled(false);
}

void CCaptureParamConnection::SetParam1(ICaptureParam* param)
{
    const bool enabled = m_enabled;
    // Disabling has to come before the pointer changes: it removes the listeners from the old
    // parameter and ends captures on the old pair. If the connection was enabled, listeners of the
    // enabled state are notified twice, once for each switch.
    SetEnabled(false);
    m_first = param;
    SetEnabled(enabled);
}

void CCaptureParamConnection::SetParam2(ICaptureParam* param)
{
    const bool enabled = m_enabled;
    SetEnabled(false);
    m_second = param;
    SetEnabled(enabled);
}

void CCaptureParamConnection::AddListeners(ICaptureParam& param, Core::ICommand& changed, Core::ICommand& begin,
                                           Core::ICommand& end)
{
    param.GetValueChangedEventProvider().AddListener(changed);
    param.GetBeginCaptureEventProvider().AddListener(begin);
    param.GetEndCaptureEventProvider().AddListener(end);
}

void CCaptureParamConnection::RemoveListeners(ICaptureParam& param, Core::ICommand& changed, Core::ICommand& begin,
                                              Core::ICommand& end)
{
    param.GetValueChangedEventProvider().RemoveListener(&changed);
    param.GetBeginCaptureEventProvider().RemoveListener(&begin);
    param.GetEndCaptureEventProvider().RemoveListener(&end);
}

void CCaptureParamConnection::SetEnabled(bool enabled)
{
    const bool was = m_enabled;
    // With a parameter missing only the flag changes. An enabled connection can thus wait for its
    // second parameter, and the SetParam call that completes the pair attaches the listeners.
    if (m_first && m_second) {
        if (!enabled) {
            if (m_listening) {
                RemoveListeners(*m_second, m_changed2, m_begin2, m_end2);
                RemoveListeners(*m_first, m_changed1, m_begin1, m_end1);
                m_listening = false;
            }
            // The flags tell which side a capture started on, so just the mirrored capture on the
            // opposite side is ended here.
            if (m_firstCapturing)
                OnEndCapture1();
            if (m_secondCapturing)
                OnEndCapture2();
        } else if (!was) {
            // A capture already in progress is mirrored before the second parameter gets its
            // listeners. By then both may be capturing, so the second counts as the origin only if
            // the first is not capturing.
            if (m_first->IsCapturing())
                OnBeginCapture1();
            AddListeners(*m_first, m_changed1, m_begin1, m_end1);
            if (!m_first->IsCapturing() && m_second->IsCapturing())
                OnBeginCapture2();
            AddListeners(*m_second, m_changed2, m_begin2, m_end2);
            m_listening = true;
            m_enabled = true;
            // Taken before the first push: in difference mode the old and new values are then
            // equal, and enabling leaves the second parameter where it is, apart from clamping it
            // to its range.
            m_lastFirst = m_first->GetValue();
            m_lastSecond = m_second->GetValue();
            OnValueChanged1();
        }
    }
    m_enabled = enabled;
    if (was != enabled)
        m_enabledChanged.Notify();
}

void CCaptureParamConnection::SetPaused(bool paused)
{
    SetPausedByReenabling(*this, m_paused, paused);
}

void CCaptureParamConnection::Disconnect()
{
    // The enabled flag survives this, so setting two parameters later connects them at once.
    SetParam1(nullptr);
    SetParam2(nullptr);
}

void CCaptureParamConnection::SetResponseCurve(int responseCurve)
{
    Math::IFunction* function = nullptr;
    Math::IFunction* inverse = nullptr;
    GetResponseCurveFunctions(responseCurve, function, inverse);
    m_function = function;
    m_inverse = inverse;
    if (m_enabled)
        OnValueChanged1();
}

void CCaptureParamConnection::SetNormalized(bool normalized)
{
    if (normalized == m_normalized)
        return;
    m_normalized = normalized;
    if (m_enabled)
        OnValueChanged1();
}

void CCaptureParamConnection::SetReverse(bool reverse)
{
    if (reverse == m_reverse)
        return;
    m_reverse = reverse;
    if (m_enabled)
        OnValueChanged1();
    m_reverseChanged.Notify();
}

void CCaptureParamConnection::SetDiffMode(bool diff)
{
    if (diff == m_diffMode)
        return;
    m_diffMode = diff;
    // Leaving difference mode drops the offset between the two and sets the second from the first.
    // Entering it writes nothing, and the present offset becomes the one to keep.
    if (m_enabled && !diff)
        OnValueChanged1();
}

// The mirrored begin or end comes back from the other parameter as its own event; that echo is
// not a gesture of the other parameter, and taking it for one would end the user's own capture
// when the connection is disabled.
void CCaptureParamConnection::Mirror(bool& capturing, bool begin, ICaptureParam* other)
{
    if (m_mirroring)
        return;
    // Recorded even if there is no opposite parameter to mirror to.
    capturing = begin;
    if (!other)
        return;
    m_mirroring = true;
    if (begin)
        other->BeginCapture();
    else
        other->EndCapture();
    m_mirroring = false;
}

void CCaptureParamConnection::OnBeginCapture1()
{
    Mirror(m_firstCapturing, true, m_second);
}

void CCaptureParamConnection::OnEndCapture1()
{
    Mirror(m_firstCapturing, false, m_second);
}

void CCaptureParamConnection::OnBeginCapture2()
{
    Mirror(m_secondCapturing, true, m_first);
}

void CCaptureParamConnection::OnEndCapture2()
{
    Mirror(m_secondCapturing, false, m_first);
}

void CCaptureParamConnection::OnValueChanged1()
{
    Propagate(m_first, m_second, m_lastFirst);
}

void CCaptureParamConnection::OnValueChanged2()
{
    Propagate(m_second, m_first, m_lastSecond);
}

// From the second parameter to the first the curve's inverse applies, so that a value written
// back under the constraint goes through the curve once, not twice.
double CCaptureParamConnection::MapValue(const ICaptureParam& from, const ICaptureParam& to, double x) const
{
    // The direction is recognised by address: only a value coming from m_first takes the forward
    // curve.
    const Math::IFunction& g = (&from == m_first) ? *m_function : *m_inverse;
    const IConstParamInfo& fromInfo = from.GetInfo();
    const IConstParamInfo& toInfo = to.GetInfo();
    const double tmin = toInfo.GetMin();
    const double tmax = toInfo.GetMax();
    if (m_normalized) {
        const double fmin = fromInfo.GetMin();
        const double fmax = fromInfo.GetMax();
        // Position of x in the source range, 0 to 1. With source 0 to 10 and target 0 to 200, x =
        // 2.5 gives n = 0.25; a curve returning its input leads to 50, or to 150 when reversed. An
        // empty source range skips the division by zero.
        const double n = fmax == fmin ? x - fmin : (x - fmin) / (fmax - fmin);
        double y = g.Evaluate(n);
        if (m_reverse)
            y = 1 - y;
        return tmin + (tmax - tmin) * y;
    }
    double y = g.Evaluate(x);
    if (m_reverse)
        y = tmax - y + tmin;
    return y;
}

// The argument last is a copy of the source's previous value, so nested calls that update
// m_lastFirst and m_lastSecond do not disturb it. It matters in difference mode only.
void CCaptureParamConnection::Propagate(ICaptureParam* from, ICaptureParam* to, double last)
{
    if (m_paused)
        return;
    ++m_depth;
    // Writing the target can bring its change event back here at depth 2. That nested call is
    // dropped unless the constraint is on outside difference mode, where it carries the stored
    // value back to the source.
    const bool dropNested = !(m_constraint && !m_diffMode) && m_depth >= 2;
    if (!dropNested && from && to) {
        if (m_diffMode) {
            const IConstParamInfo& info = to->GetInfo();
            const double a = MapValue(*from, *to, last);
            const double b = MapValue(*from, *to, from->GetValue());
            // Moves the target by the change of the mapped value. With a curve returning its input
            // and no normalizing, a source going from 2 to 5 moves a target at 10 to 13, which a
            // maximum of 12 then limits to 12.
            double t = to->GetValue() + b - a;
            t = std::min(t, info.GetMax());
            t = std::max(t, info.GetMin());
            to->SetValue(t);
        } else {
            const double y = MapValue(*from, *to, from->GetValue());
            to->SetValue(y);
            // If the target stores 2 when given 2.4, the 2 is mapped back into the source. The
            // depth test lets only the outermost call start this, which bounds the recursion.
            if (to->GetValue() != y && m_constraint && m_depth < 2)
                Propagate(to, from, 0);
        }
        if (m_first && m_second) {
            m_lastFirst = m_first->GetValue();
            m_lastSecond = m_second->GetValue();
        }
    }
    --m_depth;
}

} // namespace Corvel::DataModel::Objects
