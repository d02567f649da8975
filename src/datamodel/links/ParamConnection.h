#pragma once

// Two parameters tied in both directions: a change of either writes the other through a response
// curve (from the second to the first through the curve's inverse), and a capture begun on either
// is mirrored on the other. With the constraint on, a value the written parameter cannot take is
// written back, so that the two stay consistent.

#include "datamodel/links/CaptureLinks.h"

namespace Corvel::DataModel::Objects {

class CCaptureParamConnection : public virtual Core::IEnable, public virtual IReverse, public virtual IDisconnectAndPause {
public:
    // Stores both without connecting; the connection starts disabled.
    explicit CCaptureParamConnection(ICaptureParam* first = nullptr, ICaptureParam* second = nullptr);
    CCaptureParamConnection(const CCaptureParamConnection&) = delete;
    CCaptureParamConnection& operator=(const CCaptureParamConnection&) = delete;
    ~CCaptureParamConnection() override;

    void SetParam1(ICaptureParam* param);
    void SetParam2(ICaptureParam* param);

    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider& GetEnabledChangedEventProvider() const override { return m_enabledChanged; }
    void SetEnabled(bool enabled) override;
    void SetPaused(bool paused) override;
    void Disconnect() override;

    void SetResponseCurve(int responseCurve);
    void SetNormalized(bool normalized);
    void SetReverse(bool reverse) override;
    bool IsReversed() const override { return m_reverse; }
    Core::IEventProvider& GetReverseChangedEventProvider() const override { return m_reverseChanged; }
    void SetDiffMode(bool diff);
    bool IsDiffMode() const { return m_diffMode; }
    void SetConstraint(bool constraint) { m_constraint = constraint; }

protected:
    virtual void OnBeginCapture1();
    virtual void OnValueChanged1();
    virtual void OnEndCapture1();
    virtual void OnBeginCapture2();
    virtual void OnValueChanged2();
    virtual void OnEndCapture2();

private:
    double MapValue(const ICaptureParam& from, const ICaptureParam& to, double x) const;
    void Propagate(ICaptureParam* from, ICaptureParam* to, double last);
    void Mirror(bool& capturing, bool begin, ICaptureParam* other);
    void AddListeners(ICaptureParam& param, Core::ICommand& changed, Core::ICommand& begin, Core::ICommand& end);
    void RemoveListeners(ICaptureParam& param, Core::ICommand& changed, Core::ICommand& begin, Core::ICommand& end);

    ICaptureParam* m_first;
    ICaptureParam* m_second;
    Core::TCommand<CCaptureParamConnection> m_changed1;
    Core::TCommand<CCaptureParamConnection> m_begin1;
    Core::TCommand<CCaptureParamConnection> m_end1;
    Core::TCommand<CCaptureParamConnection> m_changed2;
    Core::TCommand<CCaptureParamConnection> m_begin2;
    Core::TCommand<CCaptureParamConnection> m_end2;
    bool m_listening = false;
    bool m_enabled = false;
    const Math::IFunction* m_function = nullptr;
    const Math::IFunction* m_inverse = nullptr;
    bool m_reverse = false;
    mutable Core::CEventProvider m_reverseChanged;
    bool m_normalized = false;
    bool m_constraint = false;
    int m_depth = 0;
    bool m_diffMode = false;
    double m_lastFirst = 0;
    double m_lastSecond = 0;
    mutable Core::CEventProvider m_enabledChanged;
    bool m_paused = false;
    bool m_firstCapturing = false;
    bool m_secondCapturing = false;
    bool m_mirroring = false;
};

} // namespace Corvel::DataModel::Objects
