#pragma once

// A parameter shown as text: a string value whose text is the parameter's value formatted by a
// template that may name the parameter's descriptor ("{text_value} {unit}" by default), with the
// parameter's capture events. The control form reads typed text back into the parameter. GUI
// thread only.

#include "core/events/Capture.h"
#include "core/events/Command.h"
#include "core/events/Connect.h"
#include "datamodel/values/CaptureObjects.h"
#include "datamodel/descriptors/ParamDataToText.h"

namespace Corvel::DataModel::Controls {

using Objects::IConstCaptureParam;
using Objects::ICaptureParam;

class IParamTextViewer : public virtual Core::TIConstCaptureValue<const char*>, public virtual Core::IDisconnect {
public:
    // Null when unconnected.
    virtual IConstCaptureParam* GetParam() const = 0;
};

class IParamTextControl : public virtual IParamTextViewer, public virtual Core::TICaptureValue<const char*> {
public:
    using IParamTextViewer::GetParam;
    // The edited parameter; null when unconnected.
    virtual ICaptureParam* GetParam() = 0;
};

class CBaseParamTextViewer : public virtual IParamTextViewer, public virtual Core::IUpdate {
public:
    // An integer, boolean or trigger parameter given here formats "{value}" with "%.0f".
    explicit CBaseParamTextViewer(IConstCaptureParam* param = nullptr);
    ~CBaseParamTextViewer() override;
    CBaseParamTextViewer(const CBaseParamTextViewer&) = delete;
    CBaseParamTextViewer& operator=(const CBaseParamTextViewer&) = delete;

    virtual void SetParam(IConstCaptureParam* param);
    // Formats the parameter's value again; notifies when the text changes.
    void UpdateText();

    // Never null; empty while unconnected.
    const char* GetValue() const override { return m_text.GetString(); }
    Core::IEventProvider& GetValueChangedEventProvider() const override { return m_textChanged; }
    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_beginCapture; }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_endCapture; }
    bool IsCapturing() const override { return m_param != nullptr && m_param->IsCapturing(); }
    IConstCaptureParam* GetParam() const override { return m_param; }
    void Disconnect() override { SetParam(nullptr); }
    void Update() override { UpdateText(); }

    // The formatter: its options may be set (format, template...); it follows the descriptor.
    Objects::CParamDataToText& GetConverter() { return m_converter; }
    const Objects::CParamDataToText& GetConverter() const { return m_converter; }

protected:
    // Stores a text without formatting it; no event.
    void StoreText(const char* text) { m_text.Assign(text != nullptr ? text : ""); }
    void NotifyTextChanged() { m_textChanged.Notify(); }

private:
    void OnBeginCapture() { m_beginCapture.Notify(); }
    void OnEndCapture() { m_endCapture.Notify(); }
    void OnInfoChanged();

    Objects::CParamDataToText m_converter;
    Core::CCharString m_text;
    IConstCaptureParam* m_param = nullptr;
    mutable Core::CEventProvider m_textChanged;
    mutable Core::CEventProvider m_beginCapture;
    mutable Core::CEventProvider m_endCapture;
    Core::TCommand<CBaseParamTextViewer> m_updateListener;
    Core::TCommand<CBaseParamTextViewer> m_beginListener;
    Core::TCommand<CBaseParamTextViewer> m_endListener;
    Core::TCommand<CBaseParamTextViewer> m_infoListener;
};

class CParamTextViewer : public CBaseParamTextViewer, public virtual Core::TIConnect<IConstCaptureParam> {
public:
    explicit CParamTextViewer(IConstCaptureParam* param = nullptr) : CBaseParamTextViewer(param) {}
    void Connect(IConstCaptureParam* param) override { SetParam(param); }
};

// Typed text is read into a value (the descriptor's own converter first, then the generic parse
// by type), limited to the parameter's range and set; the text then shows the parameter's value
// formatted again. Capture gestures go to the parameter itself.
class CParamTextControl : public CBaseParamTextViewer,
                          public virtual IParamTextControl,
                          public virtual Core::TIConnect<ICaptureParam> {
public:
    explicit CParamTextControl(ICaptureParam* param = nullptr);
    ~CParamTextControl() override;

    void SetValue(const char* text) override;
    void BeginCapture() override;
    void EndCapture() override;
    using CBaseParamTextViewer::GetParam;
    ICaptureParam* GetParam() override { return m_edited; }
    void Connect(ICaptureParam* param) override;
    void Disconnect() override;

private:
    ICaptureParam* m_edited = nullptr;
};

} // namespace Corvel::DataModel::Controls
