/*
 * Forwards the value event of a connected string and lets the control form write to it. The
 * viewer's pointer serves reading and the control's second pointer editing; Connect switches both
 * together and carries a running gesture across.
 */
#include "datamodel/bindings/StringControl.h"

#include <cstring>
#include <string>

namespace Corvel::DataModel::Controls {

CBaseStringViewer::CBaseStringViewer(IConstCaptureString* string) : m_valueListener(this, &CBaseStringViewer::OnValueChanged)
{
    SetString(string);
}

CBaseStringViewer::~CBaseStringViewer()
{
    if (m_string != nullptr)
        m_string->GetValueChangedEventProvider().RemoveListener(&m_valueListener);
}

void CBaseStringViewer::SetString(IConstCaptureString* string)
{
    // No copy of the old text: letting go of a string (a skin's release) must not allocate.
    IConstCaptureString* previous = m_string;
    if (previous != nullptr)
        previous->GetValueChangedEventProvider().RemoveListener(&m_valueListener);
    m_string = string;
    // Letting go fires no event, although GetValue gives null from here on.
    if (m_string == nullptr)
        return;
    // The previous string is still read here, so it must be alive when another one replaces it.
    const char* before = previous != nullptr ? previous->GetValue() : nullptr;
    m_string->GetValueChangedEventProvider().AddListener(&m_valueListener);
    const char* text = m_string->GetValue();
    // Null and empty text count as equal.
    if (std::strcmp(before != nullptr ? before : "", text != nullptr ? text : "") != 0)
        m_valueChanged.Notify();
}

CStringControl::CStringControl(ICaptureString* string) : CBaseStringViewer(string), m_edited(string) {}

CStringControl::~CStringControl() { m_edited = nullptr; }

void CStringControl::SetValue(const char* text)
{
    if (m_edited != nullptr)
        m_edited->SetValue(text);
}

void CStringControl::BeginCapture() { GetOwnGesture().Begin(m_edited); }

void CStringControl::EndCapture() { GetOwnGesture().End(m_edited); }

void CStringControl::Connect(ICaptureString* string)
{
    // Connecting the same string again must not interrupt a running gesture.
    if (string == m_edited)
        return;
    // A string left mid-gesture would stay captured for good.
    GetOwnGesture().Leave(m_edited);
    m_edited = string;
    // The new text is in place before the gesture goes on there.
    SetString(string);
    GetOwnGesture().Join(m_edited);
}

} // namespace Corvel::DataModel::Controls
