#pragma once

// A parameter that stands in front of another one: what is written to it becomes the goal, and
// the parameter behind moves there smoothly through an embedded time link. Its descriptor is a
// copy of the driven parameter's; a change of the driven parameter made by anyone else becomes
// its value without animating. Disabled, it passes values through at once.

#include "datamodel/values/DerivedValueParams.h"
#include "datamodel/links/TimeLink.h"

namespace Corvel::DataModel::Objects {

class CCaptureParamAnimation : public virtual TICaptureObjectWrapper<double, IConstParamInfo>,
                               public virtual Core::TIConnect<ICaptureParam>,
                               public virtual Core::IEnable,
                               public virtual IDisconnectAndPause,
                               public virtual System::IRefreshTime {
public:
    // The timer provider is not owned; counter null: the system's.
    explicit CCaptureParamAnimation(System::ITimerProvider* timerProvider, ICaptureParam* param = nullptr,
                                    const IMonotonicCounter* counter = nullptr);
    ~CCaptureParamAnimation() override;

    void Connect(ICaptureParam* param) override;
    void Disconnect() override;
    ICaptureParam* GetParam() const { return m_timeLink.GetTarget(); }

    double GetValue() const override { return m_value; }
    // Not clamped here: the driven parameter clamps what reaches it. A NaN goal is ignored.
    void SetValue(double value) override;
    const IConstParamInfo& GetInfo() const override { return m_info; }
    const IConstParamInfo& GetInfo() override { return m_info; }
    // The descriptor's write side, for the code that sets the animator up.
    CParamInfo& GetWritableInfo() { return m_info; }
    Core::IEventProvider& GetValueChangedEventProvider() const override { return m_valueChanged; }
    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_capture.GetBeginCaptureEventProvider(); }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_capture.GetEndCaptureEventProvider(); }
    bool IsCapturing() const override { return m_capture.IsCapturing(); }
    void BeginCapture() override { m_capture.BeginCapture(); }
    void EndCapture() override { m_capture.EndCapture(); }

    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider& GetEnabledChangedEventProvider() const override { return m_enabledChanged; }
    void SetEnabled(bool enabled) override;
    void SetDuration(int milliseconds);
    int GetDuration() const { return m_duration; }
    void SetPaused(bool paused) override { m_timeLink.SetPaused(paused); }
    void SetRefreshTime(int milliseconds) override { m_timeLink.SetRefreshTime(milliseconds); }
    int GetRefreshTime() const override { return m_timeLink.GetRefreshTime(); }

    const CCaptureParamTimeLink& GetTimeLink() const { return m_timeLink; }

private:
    void OnParamValueChanged();
    void OnParamInfoChanged();

    CParamInfo m_info;
    double m_value = 0;
    Core::CCapture m_capture;
    bool m_enabled = true;
    int m_duration = 250;
    mutable Core::CEventProvider m_valueChanged;
    mutable Core::CEventProvider m_enabledChanged;
    CCaptureParamTimeLink m_timeLink;
    Core::TCommand<CCaptureParamAnimation> m_paramValueListener;
    Core::TCommand<CCaptureParamAnimation> m_paramInfoListener;
    bool m_settingValue = false;
};

} // namespace Corvel::DataModel::Objects
