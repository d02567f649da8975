/*
 * Tracks whether a capture is in progress and notifies listeners when it starts and ends; the text
 * value delegates its capture calls to such a state and can be set without one.
 */
#include "core/events/Capture.h"

namespace Corvel::Core {

void CCapture::BeginCapture()
{
    if (m_capturing)
        return;
    // Set before notifying, so a listener calling BeginCapture again returns at once instead of
    // recursing.
    m_capturing = true;
    m_begin.Notify();
}

void CCapture::EndCapture()
{
    if (!m_capturing)
        return;
    m_capturing = false;
    m_end.Notify();
}

} // namespace Corvel::Core

namespace Corvel::DataModel {

CCaptureText::CCaptureText(const char* text) : m_text(text ? text : "") {}

// The test compares addresses, not contents: equal text from another buffer is assigned again, and
// null is stored as an empty text.
void CCaptureText::SetValue(const char* text)
{
    // Our own text handed back changes nothing but still notifies.
    if (text != m_text.GetString())
        m_text.Assign(text ? text : "", true);
    m_valueChanged.Notify();
}

Core::IEventProvider& CCaptureText::GetBeginCaptureEventProvider() const
{
    return m_capture.GetBeginCaptureEventProvider();
}

Core::IEventProvider& CCaptureText::GetEndCaptureEventProvider() const
{
    return m_capture.GetEndCaptureEventProvider();
}

bool CCaptureText::IsCapturing() const
{
    return m_capture.IsCapturing();
}

void CCaptureText::BeginCapture()
{
    m_capture.BeginCapture();
}

void CCaptureText::EndCapture()
{
    m_capture.EndCapture();
}

} // namespace Corvel::DataModel
