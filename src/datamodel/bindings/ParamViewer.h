#pragma once

// Parameter bindings: a widget sees a parameter as a display position from 0 to 1 (through the
// viewer configuration it is), with the parameter's capture state mirrored; the editable form
// turns positions chosen by the user back into values and brackets the user's gestures. GUI thread
// only; the parameter is never owned.

#include "core/events/Capture.h"
#include "core/events/Enable.h"
#include "datamodel/values/CaptureObjects.h"
#include "datamodel/bindings/ControlGesture.h"
#include "datamodel/bindings/ParamViewerConfig.h"

namespace Corvel::DataModel::Controls {

using Objects::IConstCaptureParam;
using Objects::ICaptureParam;

class IParamViewer : public virtual Core::IConstCapture, public virtual IParamViewerConfig {
public:
    // Null when unconnected.
    virtual IConstCaptureParam* GetParam() const = 0;
    // Always within 0..1.
    virtual double GetPosition() const = 0;
    // The parameter's own capture state (whoever began the gesture).
    virtual const Core::IConstCapture& GetParamCapture() const = 0;
    virtual Core::IEventProvider& GetPositionChangedEventProvider() = 0;
};

class IParamControl : public virtual IParamViewer, public virtual Core::ICapture, public virtual Core::IEnable {
public:
    using IParamViewer::GetParam;
    using IParamViewer::GetParamCapture;
    // Sets the parameter to the value of a position (limited to 0..1).
    virtual void SetPosition(double position) = 0;
    virtual void ResetToDefault() = 0;
    virtual Core::ICapture& GetParamCapture() = 0;
    // Multiplies the positions count by the fine factor; refused (left off) when the parameter
    // has fewer natural positions than that.
    virtual void SetFineMode(bool fine) = 0;
    virtual bool IsFineMode() const = 0;
    // At least 1.
    virtual void SetFineFactor(int factor) = 0;
    virtual int GetFineFactor() const = 0;
    virtual ICaptureParam* GetParam() = 0;
    // How many steps a page key moves.
    virtual double GetPageStepFactor() const = 0;
};

class CBaseParamViewer : public CParamViewerConfig,
                         public virtual IParamViewer,
                         public virtual Core::IUpdate,
                         public virtual Core::IDisconnect {
public:
    explicit CBaseParamViewer(IConstCaptureParam* param = nullptr);
    ~CBaseParamViewer() override;

    // Connects (null: the position keeps its last value, the descriptor is let go).
    void SetParam(IConstCaptureParam* param);
    // Recomputes the position from the value; notifies when it changes.
    virtual void UpdatePosition();

    IConstCaptureParam* GetParam() const override { return m_param; }
    double GetPosition() const override { return m_position; }
    const Core::IConstCapture& GetParamCapture() const override { return m_paramCapture; }
    Core::IEventProvider& GetPositionChangedEventProvider() override { return m_positionChanged; }

    // The binding's own gesture: only the editable form begins one.
    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_ownGesture.GetBeginEventProvider(); }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_ownGesture.GetEndEventProvider(); }
    bool IsCapturing() const override { return m_ownGesture.IsCapturing(); }

    void Update() override { UpdatePosition(); }
    void Disconnect() override { SetParam(nullptr); }

protected:
    CControlGesture& GetOwnGesture() { return m_ownGesture; }
    Core::CCapture& GetParamCaptureMirror() { return m_paramCapture; }

private:
    double m_position = 0.0;
    CControlGesture m_ownGesture;
    Core::CCapture m_paramCapture;
    IConstCaptureParam* m_param = nullptr;
    Core::CEventProvider m_positionChanged;
    Core::TCommand<Core::IUpdate> m_valueListener;
    Core::TCommand<Core::CCapture> m_beginListener;
    Core::TCommand<Core::CCapture> m_endListener;
    Core::TCommand<CBaseParamViewer> m_configListener;
};

// For read-only widgets (meters).
class CParamViewer : public CBaseParamViewer, public virtual Core::TIConnect<IConstCaptureParam> {
public:
    explicit CParamViewer(IConstCaptureParam* param = nullptr) : CBaseParamViewer(param) {}
    void Connect(IConstCaptureParam* param) override { SetParam(param); }
};

class CParamControl : public CBaseParamViewer,
                      public virtual IParamControl,
                      public virtual Core::TIConnect<ICaptureParam> {
public:
    explicit CParamControl(ICaptureParam* param = nullptr);
    ~CParamControl() override;

    void SetPosition(double position) override;
    void ResetToDefault() override;
    using CBaseParamViewer::GetParamCapture;
    Core::ICapture& GetParamCapture() override { return GetParamCaptureMirror(); }
    void SetFineMode(bool fine) override;
    bool IsFineMode() const override { return m_fineMode; }
    void SetFineFactor(int factor) override;
    int GetFineFactor() const override { return m_fineFactor; }
    using CBaseParamViewer::GetParam;
    ICaptureParam* GetParam() override { return m_edited; }
    double GetPageStepFactor() const override { return m_pageStepFactor; }

    // Own event first on begin, last on end, around the parameter's own gesture.
    void BeginCapture() override;
    void EndCapture() override;

    bool IsEnabled() const override { return m_enabled.IsEnabled(); }
    Core::IEventProvider& GetEnabledChangedEventProvider() const override { return m_enabled.GetEnabledChangedEventProvider(); }
    void SetEnabled(bool enabled) override { m_enabled.SetEnabled(enabled); }

    // A gesture in progress ends on the old parameter and goes on on the new one.
    void Connect(ICaptureParam* param) override;
    void Disconnect() override;

private:
    Core::CEnable m_enabled;
    ICaptureParam* m_edited = nullptr;
    double m_pageStepFactor = 5.0;
    int m_fineFactor = 10;
    bool m_fineMode = false;
};

} // namespace Corvel::DataModel::Controls
