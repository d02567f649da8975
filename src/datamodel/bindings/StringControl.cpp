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
    std::string old;
    if (m_string != nullptr) {
        m_string->GetValueChangedEventProvider().RemoveListener(&m_valueListener);
        if (const char* text = m_string->GetValue())
            old = text;
    }
    m_string = string;
    if (m_string == nullptr)
        return;
    m_string->GetValueChangedEventProvider().AddListener(&m_valueListener);
    const char* text = m_string->GetValue();
    if (old != (text != nullptr ? text : ""))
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
    if (string == m_edited)
        return;
    // A string left mid-gesture would stay captured for good.
    GetOwnGesture().Leave(m_edited);
    m_edited = string;
    SetString(string);
    GetOwnGesture().Join(m_edited);
}

} // namespace Corvel::DataModel::Controls
