/*
 * Keeps a formatted text in step with a parameter. Value, descriptor and format events end in
 * UpdateText, which stores the new text and notifies when it differs from the last one. Typed text
 * goes the other way: SetValue parses it, limits it and writes it to the parameter, whose value is
 * then formatted again. The control holds the parameter twice, as the viewer's const pointer and
 * as m_edited, so its Connect and Disconnect change both.
 */
#include "datamodel/bindings/ParamTextViewer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace Corvel::DataModel::Controls {

namespace {

bool FormatsWholeNumbers(EParamType type)
{
    return type == kParamTypeBoolean || type == kParamTypeInteger || type == kParamTypeTrigger;
}

} // namespace

CBaseParamTextViewer::CBaseParamTextViewer(IConstCaptureParam* param)
    : m_converter("%.1f", false, "{text_value} {unit}"), m_updateListener(this, &CBaseParamTextViewer::UpdateText),
      m_beginListener(this, &CBaseParamTextViewer::OnBeginCapture),
      m_endListener(this, &CBaseParamTextViewer::OnEndCapture), m_infoListener(this, &CBaseParamTextViewer::OnInfoChanged)
{
    CBaseParamTextViewer::SetParam(param);
    // Decided only at construction: a parameter connected later is shown in whatever format is set
    // by then.
    if (param != nullptr && FormatsWholeNumbers(param->GetInfo().GetType()))
        m_converter.SetFormat("%.0f");
    // The text formatted while connecting used the format before.
    UpdateText();
    m_converter.GetFormatChangedEventProvider().AddListener(&m_updateListener);
}

CBaseParamTextViewer::~CBaseParamTextViewer()
{
    CBaseParamTextViewer::SetParam(nullptr);
    m_converter.GetFormatChangedEventProvider().RemoveListener(&m_updateListener);
}

void CBaseParamTextViewer::SetParam(IConstCaptureParam* param)
{
    if (m_param != nullptr) {
        m_param->GetValueChangedEventProvider().RemoveListener(&m_updateListener);
        m_param->GetBeginCaptureEventProvider().RemoveListener(&m_beginListener);
        m_param->GetEndCaptureEventProvider().RemoveListener(&m_endListener);
        m_param->GetInfo().GetInfoChangedEventProvider().RemoveListener(&m_infoListener);
    }
    m_param = param;
    if (m_param == nullptr)
        return;
    m_param->GetValueChangedEventProvider().AddListener(&m_updateListener);
    m_param->GetBeginCaptureEventProvider().AddListener(&m_beginListener);
    m_param->GetEndCaptureEventProvider().AddListener(&m_endListener);
    m_param->GetInfo().GetInfoChangedEventProvider().AddListener(&m_infoListener);
    // The descriptor goes in first because UpdateText formats the value through it.
    m_converter.SetParamInfo(m_param->GetInfo());
    UpdateText();
}

void CBaseParamTextViewer::OnInfoChanged()
{
    if (m_param == nullptr)
        return;
    m_converter.SetParamInfo(m_param->GetInfo());
    UpdateText();
}

void CBaseParamTextViewer::UpdateText()
{
    if (m_param == nullptr)
        return;
    char* formatted = nullptr;
    m_converter.ValueToText(m_param->GetValue(), &formatted);
    // The array from the converter is released here, on the early return as well.
    const std::unique_ptr<char[]> owned(formatted);
    const char* text = formatted != nullptr ? formatted : "";
    // Different values can share one text: with "%.1f", 0.51 and 0.54 both read 0.5, so moving
    // between them raises no event.
    if (std::strcmp(text, m_text.GetString()) == 0)
        return;
    m_text.Assign(text);
    m_textChanged.Notify();
}

CParamTextControl::CParamTextControl(ICaptureParam* param) : CBaseParamTextViewer(param), m_edited(param) {}

CParamTextControl::~CParamTextControl() { m_edited = nullptr; }

void CParamTextControl::SetValue(const char* text)
{
    // Stored first so that UpdateText below compares against what was typed: after an unreadable
    // "abc" the parameter is unchanged, yet the texts differ and listeners are told to show the
    // formatted value again. Without a parameter the typed text stays.
    StoreText(text);
    double value = 0.0;
    // "nan" and "inf" read as numbers but name no value of a range.
    const bool read = text != nullptr && GetConverter().TextToValue(text, &value) && std::isfinite(value);
    if (read && m_edited != nullptr) {
        const Objects::IConstParamInfo& info = m_edited->GetInfo();
        // In a range of 0 to 1 a typed 3 sets 1. Unlike std::clamp, this nesting stays defined if
        // the minimum exceeds the maximum.
        m_edited->SetValue(std::min(std::max(value, info.GetMin()), info.GetMax()));
    }
    NotifyTextChanged();
    UpdateText();
}

void CParamTextControl::BeginCapture()
{
    if (m_edited != nullptr)
        m_edited->BeginCapture();
}

void CParamTextControl::EndCapture()
{
    if (m_edited != nullptr)
        m_edited->EndCapture();
}

void CParamTextControl::Connect(ICaptureParam* param)
{
    // Set before SetParam, whose text event may lead a listener to ask for the edited parameter.
    m_edited = param;
    SetParam(param);
}

void CParamTextControl::Disconnect()
{
    m_edited = nullptr;
    SetParam(nullptr);
}

} // namespace Corvel::DataModel::Controls
