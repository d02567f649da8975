#pragma once

// Links keep a target capture object in step with a source: a change of the source's value writes
// the target, a gesture begun or ended on the source is begun or ended on the target. A link never
// owns what it connects; it acts only while connected, enabled and not paused.

#include "core/events/Connect.h"
#include "core/events/Enable.h"
#include "core/objects/Ownership.h"
#include "datamodel/values/CaptureObjects.h"

namespace Corvel::DataModel {

class IDisconnectAndPause : public virtual Core::IDisconnect {
public:
    // While paused, changes and captures of the source are ignored; resuming brings the target up
    // to date.
    virtual void SetPaused(bool paused) = 0;
};

// Stores the paused flag; resuming an enabled object disables and enables it again through its
// IEnable (two enabled-changed notifications), which brings its targets up to date.
inline void SetPausedByReenabling(Core::IEnable& enable, bool& pausedFlag, bool paused)
{
    if (paused == pausedFlag)
        return;
    pausedFlag = paused;
    if (!paused && enable.IsEnabled()) {
        enable.SetEnabled(false);
        enable.SetEnabled(true);
    }
}

class IReverse {
public:
    virtual void SetReverse(bool reverse) = 0;
    virtual bool IsReversed() const = 0;
    virtual Core::IEventProvider& GetReverseChangedEventProvider() const = 0;
    virtual ~IReverse() = default;
};

// ISource: a TIConstCaptureObject; ITarget: a TICaptureObject, possibly of another kind. Loops of
// links end because values notify only on change and providers do not re-enter a running
// listener.
template <class ISource, class ITarget>
class TBaseCaptureObjectLink : public virtual Core::IEnable, public virtual IDisconnectAndPause {
public:
    // Connects both but stays disabled: nothing is written.
    explicit TBaseCaptureObjectLink(ISource* source = nullptr, ITarget* target = nullptr)
        : m_valueChangedListener(this, &TBaseCaptureObjectLink::OnSourceValueChanged),
          m_beginCaptureListener(this, &TBaseCaptureObjectLink::OnSourceBeginCapture),
          m_endCaptureListener(this, &TBaseCaptureObjectLink::OnSourceEndCapture)
    {
        Connect(source);
        m_target = target;
    }
    TBaseCaptureObjectLink(const TBaseCaptureObjectLink&) = delete;
    TBaseCaptureObjectLink& operator=(const TBaseCaptureObjectLink&) = delete;
    ~TBaseCaptureObjectLink() override
    {
        m_target = nullptr;
        DetachSource();
    }

    void Connect(ISource* source)
    {
        const bool enabled = m_enabled;
        SetEnabled(false);
        DetachSource();
        OnSourceDisconnecting();
        m_source = source;
        if (m_source) {
            m_source->GetValueChangedEventProvider().AddListener(m_valueChangedListener);
            m_source->GetBeginCaptureEventProvider().AddListener(m_beginCaptureListener);
            m_source->GetEndCaptureEventProvider().AddListener(m_endCaptureListener);
        }
        OnSourceConnected();
        SetEnabled(enabled);
    }

    // Writes the new target from the source unless only modifications trigger; a capture begun on
    // the old target is not ended.
    void ConnectTarget(ITarget* target)
    {
        OnTargetDisconnecting();
        m_target = target;
        OnTargetConnected();
        if (!m_triggerOnModificationOnly && m_target)
            OnSourceValueChanged();
    }

    ISource* GetSource() const { return m_source; }
    ITarget* GetTarget() const { return m_target; }

    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider& GetEnabledChangedEventProvider() const override { return m_enabledChanged; }
    void SetEnabled(bool enabled) override
    {
        if (enabled == m_enabled)
            return;
        if (!m_source)
            m_enabled = enabled;
        else if (enabled)
            RunEnable();
        else
            RunDisable();
        m_enabledChanged.Notify();
    }

    void SetPaused(bool paused) override
    {
        if (paused == m_paused)
            return;
        m_paused = paused;
        if (!paused && m_enabled && m_source) {
            RunDisable();
            RunEnable();
        }
    }
    bool IsPaused() const { return m_paused; }

    // Keeps the flags; the link does nothing until connected again.
    void Disconnect() override
    {
        OnTargetDisconnecting();
        m_target = nullptr;
        OnTargetConnected();
        Connect(nullptr);
    }

    // Settings written by the creator before connecting; a change runs nothing.
    void SetTriggerOnModificationOnly(bool only) { m_triggerOnModificationOnly = only; }
    bool IsTriggerOnModificationOnly() const { return m_triggerOnModificationOnly; }
    void SetCaptureForwarding(bool forward) { m_captureForwarding = forward; }
    bool IsCaptureForwarding() const { return m_captureForwarding; }

    virtual void Update() = 0;

protected:
    bool IsTargetCaptureBegun() const { return m_targetCaptureBegun; }
    void SetTargetCaptureBegun(bool begun) { m_targetCaptureBegun = begun; }

    virtual void OnEnabled() {}
    virtual void OnDisabled() {}
    virtual void OnSourceDisconnecting() {}
    virtual void OnSourceConnected() {}
    virtual void OnTargetDisconnecting() {}
    virtual void OnTargetConnected() {}

    virtual void OnSourceBeginCapture()
    {
        if (m_paused || !m_enabled || !m_target)
            return;
        m_targetCaptureBegun = true;
        if (m_captureForwarding)
            m_target->BeginCapture();
    }
    virtual void OnSourceValueChanged()
    {
        if (!m_paused && m_enabled)
            Update();
    }
    virtual void OnSourceEndCapture()
    {
        if (m_paused || !m_enabled || !m_target)
            return;
        m_targetCaptureBegun = false;
        if (m_captureForwarding)
            m_target->EndCapture();
    }

private:
    void DetachSource()
    {
        if (!m_source)
            return;
        m_source->GetValueChangedEventProvider().RemoveListener(&m_valueChangedListener);
        m_source->GetBeginCaptureEventProvider().RemoveListener(&m_beginCaptureListener);
        m_source->GetEndCaptureEventProvider().RemoveListener(&m_endCaptureListener);
    }
    void RunEnable()
    {
        m_enabled = true;
        if (m_source->IsCapturing())
            OnSourceBeginCapture();
        OnEnabled();
        if (!m_triggerOnModificationOnly)
            OnSourceValueChanged();
    }
    // Ends a capture that the link began, whatever capture forwarding says.
    void RunDisable()
    {
        m_enabled = false;
        if (m_targetCaptureBegun) {
            m_targetCaptureBegun = false;
            if (m_target)
                m_target->EndCapture();
        }
        OnDisabled();
    }

    ISource* m_source = nullptr;
    ITarget* m_target = nullptr;
    bool m_triggerOnModificationOnly = false;
    bool m_targetCaptureBegun = false;
    Core::TCommand<TBaseCaptureObjectLink> m_valueChangedListener;
    Core::TCommand<TBaseCaptureObjectLink> m_beginCaptureListener;
    Core::TCommand<TBaseCaptureObjectLink> m_endCaptureListener;
    bool m_enabled = false;
    bool m_paused = false;
    bool m_captureForwarding = true;
    mutable Core::CEventProvider m_enabledChanged;
};

// Source and target of the same kind; Update copies the value (the target applies its own rules).
template <class ISource, class ITarget>
class TCaptureObjectLink : public TBaseCaptureObjectLink<ISource, ITarget> {
public:
    explicit TCaptureObjectLink(ISource* source = nullptr, ITarget* target = nullptr)
        : TBaseCaptureObjectLink<ISource, ITarget>(source, target)
    {
    }

    void Update() override
    {
        ISource* source = this->GetSource();
        ITarget* target = this->GetTarget();
        if (source && target)
            target->SetValue(source->GetValue());
    }
};

} // namespace Corvel::DataModel

namespace Corvel::DataModel::Objects {

using CCaptureCurveLink = TCaptureObjectLink<IConstCaptureCurve, ICaptureCurve>;
using CCaptureSurfaceLink = TCaptureObjectLink<IConstCaptureSurface, ICaptureSurface>;
using CCaptureStringLink = TCaptureObjectLink<IConstCaptureString, ICaptureString>;
using CCaptureCustomPropertyLink = TCaptureObjectLink<IConstCaptureCustomProperty, ICaptureCustomProperty>;

// Maps the source through a response function, optionally through the normalised ranges of both
// parameters, reversed, or moving the target by the source's change ("diff" mode).
class CCaptureParamLink : public TCaptureObjectLink<IConstCaptureParam, ICaptureParam>, public virtual IReverse {
public:
    explicit CCaptureParamLink(IConstCaptureParam* source = nullptr, ICaptureParam* target = nullptr);
    ~CCaptureParamLink() override;

    // The settings re-apply the link at once (enabled or not) unless only modifications trigger.
    void SetFunction(const Math::IFunction* function, bool owned);
    void SetResponseCurve(int responseCurve);
    void SetNormalized(bool normalized);
    bool IsNormalized() const { return m_normalized; }
    void SetDiffMode(bool diff);
    bool IsDiffMode() const { return m_diffMode; }
    const Math::IFunction* GetFunction() const { return m_function.Get(); }

    void SetReverse(bool reverse) override;
    bool IsReversed() const override { return m_reverse; }
    Core::IEventProvider& GetReverseChangedEventProvider() const override { return m_reverseChanged; }

    void Update() override;
    double MapValue(double value) const;

protected:
    void OnEnabled() override;
    void OnTargetDisconnecting() override;
    void OnTargetConnected() override;

private:
    void OnTargetInfoChanged();

    Core::TOwnership<const Math::IFunction> m_function;
    bool m_reverse = false;
    mutable Core::CEventProvider m_reverseChanged;
    bool m_normalized = false;
    bool m_diffMode = false;
    double m_lastSourceValue = 0;
    Core::TCommand<CCaptureParamLink> m_targetInfoListener;
};

} // namespace Corvel::DataModel::Objects
