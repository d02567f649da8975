/*
 * Ties controls to data model objects that can be exchanged at run time. Each link keeps a raw
 * pointer to its object, listens to it, and passes its events on through providers of its own, so
 * a control registers once and stays registered across reconnections. The connected object has to
 * outlive the connection, because disconnecting and destruction both call into it. A capture
 * gesture belongs to the link and moves from the old object to the new one. The parameter text
 * link is built on a parameter link and formats again whenever that link reports a display or
 * position change.
 */
#include "gui/ControlLinks.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Corvel::DataModel::GUIWidgets {

using Objects::IConstParamInfo;
using Objects::IParamPositionMapper;
using Objects::IParamValueToText;

// ---- string

CStringLink::CStringLink(ICaptureString* string) : m_relay(this, &CStringLink::OnStringChanged) { Connect(string); }

// Listeners of the link may be gone already: the link lets go of the string without notifying.
CStringLink::~CStringLink()
{
    if (m_string != nullptr)
        m_string->GetValueChangedEventProvider().RemoveListener(&m_relay);
}

void CStringLink::SetValue(const char* text)
{
    if (m_string != nullptr)
        m_string->SetValue(text);
}

void CStringLink::Connect(ICaptureString* string)
{
    // Connecting the same string again is silent: the relay is not registered twice and no change
    // is notified.
    if (string == m_string)
        return;
    if (m_string != nullptr) {
        // A gesture on the old string ends with the connection.
        if (m_capture.IsCapturing())
            m_string->EndCapture();
        m_string->GetValueChangedEventProvider().RemoveListener(&m_relay);
    }
    m_string = string;
    if (m_string != nullptr) {
        m_string->GetValueChangedEventProvider().AddListener(&m_relay);
        // A gesture still running on the link is opened on the new string too, so the later
        // EndCapture has a matching begin there.
        if (m_capture.IsCapturing())
            m_string->BeginCapture();
    }
    m_changed.Notify();
}

void CStringLink::BeginCapture()
{
    // Begins do not nest: a second one is dropped, so a single EndCapture closes the gesture.
    if (m_capture.IsCapturing())
        return;
    if (m_string != nullptr)
        m_string->BeginCapture();
    m_capture.BeginCapture();
}

void CStringLink::EndCapture()
{
    // An end without a begin stops here and never reaches the string.
    if (!m_capture.IsCapturing())
        return;
    if (m_string != nullptr)
        m_string->EndCapture();
    m_capture.EndCapture();
}

// ---- parameter

CParamLink::CParamLink(ICaptureParam* param) : m_valueListener(this, &CParamLink::UpdatePosition) { Connect(param); }

CParamLink::~CParamLink()
{
    if (m_param != nullptr)
        m_param->GetValueChangedEventProvider().RemoveListener(&m_valueListener);
}

void CParamLink::Connect(ICaptureParam* param)
{
    if (param == m_param)
        return;
    if (m_param != nullptr) {
        if (m_capture.IsCapturing())
            m_param->EndCapture();
        m_param->GetValueChangedEventProvider().RemoveListener(&m_valueListener);
    }
    m_param = param;
    if (m_param != nullptr) {
        m_param->GetValueChangedEventProvider().AddListener(&m_valueListener);
        if (m_capture.IsCapturing())
            m_param->BeginCapture();
    }
    // Notified at every change of parameter, because UpdatePosition stays silent when the new
    // parameter happens to sit at the old position. With both at 0.5, this event alone tells
    // listeners to refresh.
    m_displayChanged.Notify();
    UpdatePosition();
}

void CParamLink::SetPosition(double x)
{
    // NaN has to be stopped here, as std::clamp would let it through. Disabling blocks only this
    // setter; changes made to the parameter elsewhere still move the position.
    if (m_param == nullptr || !m_enabled || std::isnan(x))
        return;
    // m_position is not written here; it follows when the parameter's change event runs
    // UpdatePosition.
    m_param->SetValue(PositionToValue(std::clamp(x, 0.0, 1.0)));
}

void CParamLink::SetPositionsCount(int count)
{
    // 0 becomes 1 and anything below -1 becomes -1, so -5 is stored as continuous while 5 stays 5.
    count = count == 0 ? 1 : std::max(count, -1);
    if (count == m_positionsCount)
        return;
    m_positionsCount = count;
    m_displayChanged.Notify();
    // The value stays as it is, but its position is snapped anew: a value at 0.3 moves to 0.5 when
    // the count becomes 3.
    UpdatePosition();
}

double CParamLink::Snap(double position) const
{
    if (m_positionsCount < 1)
        return position;
    // A single position has nowhere else to be.
    if (m_positionsCount == 1)
        return 0.0;
    const double steps = m_positionsCount - 1;
    // Adding one half and truncating rounds to the nearest step, which holds because both callers
    // clamp the position to be non-negative first. With 5 positions there are 4 steps: 0.3 gives
    // 1.7, then 1, then 0.25, while 0.4 gives 2.1, then 2, then 0.5.
    return std::trunc(steps * position + 0.5) / steps;
}

double CParamLink::PositionToValue(double position) const
{
    if (m_param == nullptr)
        return 0.0;
    const IParamPositionMapper* mapper = m_param->GetInfo().GetPositionMapper();
    const double snapped = Snap(std::clamp(position, 0.0, 1.0));
    // Snapping comes before the mapper, so steps are evenly spaced in position, not necessarily in
    // value. Without a mapper the position itself is the value.
    return mapper != nullptr ? mapper->PositionToValue(snapped) : snapped;
}

double CParamLink::ValueToPosition(double value) const
{
    if (m_param == nullptr)
        return 0.0;
    const IParamPositionMapper* mapper = m_param->GetInfo().GetPositionMapper();
    const double position = mapper != nullptr ? mapper->ValueToPosition(value) : value;
    // A NaN kept as the position would compare unequal to itself, and UpdatePosition would then
    // notify on every call.
    if (std::isnan(position))
        return 0.0;
    return Snap(std::clamp(position, 0.0, 1.0));
}

std::string CParamLink::FormatValue(double value) const
{
    if (m_param == nullptr)
        return {};
    const IParamValueToText* toText = m_param->GetInfo().GetValueToText();
    // The converter hands back an array that is freed here after copying. The pointer starts as
    // null, so a converter that writes nothing yields an empty string.
    char* text = nullptr;
    if (toText != nullptr)
        toText->ValueToText(value, &text);
    else
        ParamValueToText(value, &text, m_param->GetInfo().GetType());
    const std::unique_ptr<char[]> owned(text);
    return text != nullptr ? std::string(text) : std::string();
}

void CParamLink::UpdatePosition()
{
    const double position = m_param != nullptr ? ValueToPosition(m_param->GetValue()) : 0.0;
    // Compares snapped positions: with 5 positions, a value going from position 0.26 to 0.3 stays
    // at 0.25 and notifies nobody.
    if (position == m_position)
        return;
    m_position = position;
    m_positionChanged.Notify();
}

void CParamLink::BeginCapture()
{
    if (m_capture.IsCapturing())
        return;
    if (m_param != nullptr)
        m_param->BeginCapture();
    m_capture.BeginCapture();
}

void CParamLink::EndCapture()
{
    if (!m_capture.IsCapturing())
        return;
    if (m_param != nullptr)
        m_param->EndCapture();
    m_capture.EndCapture();
}

// ---- parameter text

CParamTextLink::CParamTextLink(ICaptureParam* param) : m_link(param), m_valueListener(this, &CParamTextLink::Reformat)
{
    // Both events are needed: the display event covers a new parameter at an equal position, the
    // position event covers a changed value. This inner link never gets a positions count, so
    // stepping hides no change from the text.
    m_link.GetDisplayChangedEventProvider().AddListener(&m_valueListener);
    m_link.GetPositionChangedEventProvider().AddListener(&m_valueListener);
    // The inner link connected in its own constructor, before these listeners existed, so the
    // first text is formatted by hand.
    Reformat();
}

CParamTextLink::~CParamTextLink()
{
    // The listener is declared after m_link and is destroyed before it, so it must be unregistered
    // while both still exist.
    m_link.GetDisplayChangedEventProvider().RemoveListener(&m_valueListener);
    m_link.GetPositionChangedEventProvider().RemoveListener(&m_valueListener);
}

// The typed text is stored and notified even when it cannot be read, then Reformat puts the
// parameter's own text back. With "5.0" shown and "abc" typed, listeners hear of "abc" and then of
// "5.0". A null text counts as empty and sets no value.
void CParamTextLink::SetValue(const char* text)
{
    m_text = text != nullptr ? text : "";
    ICaptureParam* param = m_link.GetParam();
    double value = 0.0;
    if (param != nullptr && text != nullptr) {
        // std::clamp needs ordered bounds, so the descriptor's limits are sorted first: with
        // minimum 10 and maximum 0, a typed 12 becomes 10.
        const IConstParamInfo& info = param->GetInfo();
        const IParamValueToText* toText = info.GetValueToText();
        const bool read = toText != nullptr ? toText->TextToValue(text, &value) : ParamTextToValue(text, &value, info.GetType());
        // A text that reads as NaN names no value.
        if (read && !std::isnan(value))
            param->SetValue(std::clamp(value, std::min(info.GetMin(), info.GetMax()), std::max(info.GetMin(), info.GetMax())));
    }
    m_changed.Notify();
    Reformat();
}

void CParamTextLink::Reformat()
{
    ICaptureParam* param = m_link.GetParam();
    std::string text = param != nullptr ? m_link.FormatValue(param->GetValue()) : std::string();
    // Several events may arrive for one change; only the one that alters the text is passed on.
    if (text == m_text)
        return;
    m_text = std::move(text);
    m_changed.Notify();
}

// ---- action

CActionLink::CActionLink(IConstAction* action)
    : m_enabledRelay(this, &CActionLink::OnEnabledChanged), m_infoRelay(this, &CActionLink::OnInfoChanged)
{
    Connect(action);
}

CActionLink::~CActionLink()
{
    if (m_action != nullptr) {
        // Two registrations exist, one on the action and one on its descriptor, and both have to
        // be undone.
        m_action->GetEnabledChangedEventProvider().RemoveListener(&m_enabledRelay);
        m_action->GetInfo().GetInfoChangedEventProvider().RemoveListener(&m_infoRelay);
    }
}

void CActionLink::Connect(IConstAction* action)
{
    if (action == m_action)
        return;
    if (m_action != nullptr) {
        m_action->GetEnabledChangedEventProvider().RemoveListener(&m_enabledRelay);
        m_action->GetInfo().GetInfoChangedEventProvider().RemoveListener(&m_infoRelay);
    }
    m_action = action;
    if (m_action != nullptr) {
        m_action->GetEnabledChangedEventProvider().AddListener(&m_enabledRelay);
        m_action->GetInfo().GetInfoChangedEventProvider().AddListener(&m_infoRelay);
    }
    // Sent without comparing old and new state, and only after m_action is replaced, so a listener
    // that calls IsEnabled gets the new action's answer.
    m_enabledChanged.Notify();
    m_infoChanged.Notify();
}

} // namespace Corvel::DataModel::GUIWidgets
