/*
 * Keeps a display position in step with a parameter and lets the control form edit it. Value and
 * configuration events both lead to UpdatePosition, which converts the value and notifies when the
 * position differs. CParamControl never stores a position itself: it writes a value to the
 * parameter, and the position follows through the value listener. Fine mode works on the
 * configuration's positions count, scaling it up and back down.
 */
#include "datamodel/bindings/ParamViewer.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Corvel::DataModel::Controls {

CBaseParamViewer::CBaseParamViewer(IConstCaptureParam* param)
    : m_valueListener(this, &Core::IUpdate::Update), m_beginListener(&m_paramCapture, &Core::CCapture::BeginCapture),
      m_endListener(&m_paramCapture, &Core::CCapture::EndCapture),
      m_configListener(this, &CBaseParamViewer::UpdatePosition)
{
    GetChangedEventProvider().AddListener(&m_configListener);
    SetParam(param);
}

CBaseParamViewer::~CBaseParamViewer()
{
    SetParam(nullptr);
    GetChangedEventProvider().RemoveListener(&m_configListener);
}

void CBaseParamViewer::SetParam(IConstCaptureParam* param)
{
    if (m_param != nullptr) {
        m_param->GetValueChangedEventProvider().RemoveListener(&m_valueListener);
        m_param->GetBeginCaptureEventProvider().RemoveListener(&m_beginListener);
        m_param->GetEndCaptureEventProvider().RemoveListener(&m_endListener);
    }
    m_param = param;
    // m_param is already null here, so a configuration event raised by SetParamInfo finds nothing
    // to convert and the last position stays.
    if (m_param == nullptr) {
        SetParamInfo(nullptr);
        return;
    }
    m_param->GetValueChangedEventProvider().AddListener(&m_valueListener);
    m_param->GetBeginCaptureEventProvider().AddListener(&m_beginListener);
    m_param->GetEndCaptureEventProvider().AddListener(&m_endListener);
    SetParamInfo(&m_param->GetInfo());
    // Called directly so that the new value shows even if SetParamInfo raised no configuration
    // event.
    UpdatePosition();
}

void CBaseParamViewer::UpdatePosition()
{
    if (m_param == nullptr)
        return;
    const double position = ValueToPosition(m_param->GetValue(), true);
    if (position == m_position)
        return;
    m_position = position;
    m_positionChanged.Notify();
}

CParamControl::CParamControl(ICaptureParam* param) : CBaseParamViewer(param), m_edited(param) {}

CParamControl::~CParamControl() { m_edited = nullptr; }

void CParamControl::SetPosition(double position)
{
    // NaN names no position.
    if (!IsEnabled() || m_edited == nullptr || std::isnan(position))
        return;
    m_edited->SetValue(PositionToValue(std::clamp(position, 0.0, 1.0)));
}

void CParamControl::ResetToDefault()
{
    if (IsEnabled() && m_edited != nullptr)
        m_edited->SetValue(m_edited->GetInfo().GetDefaultValue());
}

void CParamControl::BeginCapture() { GetOwnGesture().Begin(m_edited); }

void CParamControl::EndCapture() { GetOwnGesture().End(m_edited); }

void CParamControl::SetFineMode(bool fine)
{
    if (fine == m_fineMode)
        return;
    m_fineMode = fine;
    if (m_fineFactor == 0)
        return;
    const int count = GetPositionsCount();
    if (count == -1)
        return;
    // The factor multiplies the steps between positions, not the positions: 11 positions at factor
    // 10 become 10 * 10 + 1 = 101, and leaving fine mode gives 100 / 10 + 1 = 11 again.
    if (fine) {
        // Counted in 64 bits: many positions times the factor stays within the int range.
        const long long wanted = std::min<long long>((static_cast<long long>(count) - 1) * m_fineFactor + 1, INT_MAX);
        SetPositionsCount(static_cast<int>(wanted));
        // A count that was not taken as asked means fine mode is refused: the old count returns
        // and the flag goes off.
        if (GetPositionsCount() != wanted) {
            SetPositionsCount(count);
            m_fineMode = false;
        }
    } else {
        ApplyPositionsCount((count - 1) / m_fineFactor + 1);
    }
}

void CParamControl::SetFineFactor(int factor)
{
    factor = std::max(factor, 1);
    if (factor == m_fineFactor)
        return;
    // The old factor must undo its own scaling before it is replaced: going from 10 to 4, 101
    // positions return to 11 and then become 41.
    if (m_fineMode) {
        SetFineMode(false);
        m_fineFactor = factor;
        SetFineMode(true);
    } else {
        m_fineFactor = factor;
    }
}

// The order keeps the capture mirror right: the old parameter's gesture ends while the listeners
// are still on it, and the new one's begins after SetParam has moved them. Reconnecting the same
// parameter leaves a gesture undisturbed.
void CParamControl::Connect(ICaptureParam* param)
{
    if (param == m_edited)
        return;
    // A parameter left mid-gesture would stay captured for good.
    GetOwnGesture().Leave(m_edited);
    m_edited = param;
    SetParam(param);
    GetOwnGesture().Join(m_edited);
}

void CParamControl::Disconnect() { Connect(nullptr); }

} // namespace Corvel::DataModel::Controls
