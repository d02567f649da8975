#pragma once

// The least of the data model's control bindings that the kit's bound controls need: a text
// value over a connected string object, and a parameter seen as a position from 0 to 1 (through
// its descriptor's position mapper, optionally in steps) and as formatted text. Each may be made
// unconnected and connected later. GUI thread only.

#include "core/Capture.h"
#include "core/Command.h"
#include "core/Connect.h"
#include "core/Enable.h"
#include "datamodel/Action.h"
#include "datamodel/CaptureObjects.h"

#include <string>

namespace Corvel::DataModel::GUIWidgets {

using Objects::IConstAction;
using Objects::ICaptureParam;
using Objects::ICaptureString;

class CStringLink : public virtual Core::TICaptureValue<const char*>, public virtual Core::TIConnect<ICaptureString> {
public:
    explicit CStringLink(ICaptureString* string = nullptr);
    ~CStringLink() override;
    CStringLink(const CStringLink&) = delete;
    CStringLink& operator=(const CStringLink&) = delete;

    // Null without a string.
    const char* GetValue() const override { return m_string != nullptr ? m_string->GetValue() : nullptr; }
    void SetValue(const char* text) override;
    Core::IEventProvider& GetValueChangedEventProvider() const override { return m_changed; }
    void Connect(ICaptureString* string) override;

    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_capture.GetBeginCaptureEventProvider(); }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_capture.GetEndCaptureEventProvider(); }
    bool IsCapturing() const override { return m_capture.IsCapturing(); }
    void BeginCapture() override;
    void EndCapture() override;

private:
    void OnStringChanged() { m_changed.Notify(); }

    ICaptureString* m_string = nullptr;
    mutable Core::CEventProvider m_changed;
    Core::TCommand<CStringLink> m_relay;
    Core::CCapture m_capture;
};

class CParamLink : public virtual Core::ICapture, public virtual Core::TIConnect<ICaptureParam> {
public:
    explicit CParamLink(ICaptureParam* param = nullptr);
    ~CParamLink() override;
    CParamLink(const CParamLink&) = delete;
    CParamLink& operator=(const CParamLink&) = delete;

    void Connect(ICaptureParam* param) override;
    ICaptureParam* GetParam() const { return m_param; }

    // The value's position in [0, 1], on the nearest step when there are steps; 0 unconnected.
    double GetPosition() const { return m_position; }
    Core::IEventProvider& GetPositionChangedEventProvider() { return m_positionChanged; }
    // Sets the value of position x, limited to [0, 1]; nothing unconnected, disabled, or for NaN.
    void SetPosition(double x);
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }

    // Steps of the position: -1 continuous; 0 is stored as 1.
    void SetPositionsCount(int count);
    int GetPositionsCount() const { return m_positionsCount; }
    Core::IEventProvider& GetDisplayChangedEventProvider() { return m_displayChanged; }
    double PositionToValue(double position) const;
    double ValueToPosition(double value) const;
    // The value as the descriptor formats it; "" unconnected.
    std::string FormatValue(double value) const;

    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_capture.GetBeginCaptureEventProvider(); }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_capture.GetEndCaptureEventProvider(); }
    bool IsCapturing() const override { return m_capture.IsCapturing(); }
    void BeginCapture() override;
    void EndCapture() override;

private:
    void UpdatePosition();
    double Snap(double position) const;

    ICaptureParam* m_param = nullptr;
    double m_position = 0.0;
    int m_positionsCount = -1;
    bool m_enabled = true;
    Core::CEventProvider m_positionChanged;
    Core::CEventProvider m_displayChanged;
    Core::TCommand<CParamLink> m_valueListener;
    Core::CCapture m_capture;
};

// A parameter seen and edited as text: the text is the value as the descriptor formats it; a set
// text is read back into a value, limited to the range and set, then the text is formatted again.
class CParamTextLink : public virtual Core::TICaptureValue<const char*>, public virtual Core::TIConnect<ICaptureParam> {
public:
    explicit CParamTextLink(ICaptureParam* param = nullptr);
    ~CParamTextLink() override;
    CParamTextLink(const CParamTextLink&) = delete;
    CParamTextLink& operator=(const CParamTextLink&) = delete;

    const char* GetValue() const override { return m_text.c_str(); }
    void SetValue(const char* text) override;
    Core::IEventProvider& GetValueChangedEventProvider() const override { return m_changed; }
    void Connect(ICaptureParam* param) override { m_link.Connect(param); }

    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_link.GetBeginCaptureEventProvider(); }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_link.GetEndCaptureEventProvider(); }
    bool IsCapturing() const override { return m_link.IsCapturing(); }
    void BeginCapture() override { m_link.BeginCapture(); }
    void EndCapture() override { m_link.EndCapture(); }

private:
    void Reformat();

    CParamLink m_link;
    std::string m_text;
    mutable Core::CEventProvider m_changed;
    Core::TCommand<CParamTextLink> m_valueListener;
};

// An action seen by a button: enabled while connected to an enabled action; its info-changed
// event is notified when the action's descriptor changes and at every connection.
class CActionLink : public virtual Core::IConstEnable, public virtual Core::TIConnect<IConstAction> {
public:
    explicit CActionLink(IConstAction* action = nullptr);
    ~CActionLink() override;
    CActionLink(const CActionLink&) = delete;
    CActionLink& operator=(const CActionLink&) = delete;

    void Connect(IConstAction* action) override;
    IConstAction* GetAction() const { return m_action; }
    bool IsEnabled() const override { return m_action != nullptr && m_action->IsEnabled(); }
    Core::IEventProvider& GetEnabledChangedEventProvider() const override { return m_enabledChanged; }
    Core::IEventProvider& GetInfoChangedEventProvider() { return m_infoChanged; }

private:
    void OnEnabledChanged() { m_enabledChanged.Notify(); }
    void OnInfoChanged() { m_infoChanged.Notify(); }

    IConstAction* m_action = nullptr;
    mutable Core::CEventProvider m_enabledChanged;
    Core::CEventProvider m_infoChanged;
    Core::TCommand<CActionLink> m_enabledRelay;
    Core::TCommand<CActionLink> m_infoRelay;
};

} // namespace Corvel::DataModel::GUIWidgets
