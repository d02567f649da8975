#pragma once

// The display configuration of one parameter axis: maps a parameter value to a display position
// (0 to 1 over the visible range) and back, following the parameter's descriptor and the options
// a skin sets (reverse, log scale, response curve, discrete positions, zoom and offset). The base
// of every parameter binding and the axis of curve and surface plots. GUI thread only.

#include "core/events/Command.h"
#include "core/events/Connect.h"
#include "core/events/Events.h"
#include "datamodel/descriptors/ParamInfo.h"

namespace Corvel::Math {
class IFunction;
}

namespace Corvel::DataModel::Controls {

using Objects::IConstParamInfo;

class IReverse {
public:
    virtual void SetReverse(bool reversed) = 0;
    virtual bool IsReversed() const = 0;
    virtual Core::IEventProvider& GetReverseChangedEventProvider() = 0;
    virtual ~IReverse() = default;
};

class IParamViewerConfig : public virtual IReverse {
public:
    virtual const IConstParamInfo* GetParamInfo() const = 0;
    // Neither function is owned; both must outlive the configuration.
    virtual void SetResponseCurveFunctions(const Math::IFunction* curve, const Math::IFunction* inverse) = 0;
    // The shared pair of a response curve code (6 is the identity).
    virtual void SetResponseCurve(int type) = 0;
    virtual void SetLogScale(bool logScale) = 0;
    virtual bool IsLogScale() const = 0;
    virtual void SetUseParameterCurve(bool use) = 0;
    // At least 1.
    virtual void SetZoom(double zoom) = 0;
    virtual double GetZoom() const = 0;
    // Where the visible window sits in the zoomed range: 0 start, 1 end.
    virtual void SetOffset(double offset) = 0;
    virtual double GetOffset() const = 0;
    virtual void EnablePositionsZoom(bool enable) = 0;
    virtual bool IsPositionsZoomEnabled() const = 0;
    virtual void SetPositionsZoomBaseFactor(int factor) = 0;
    // -1: no bound.
    virtual void SetMaxPositionsZoom(int maxZoom) = 0;
    // -1 continuous; 0 is stored as 1; a discrete parameter keeps at most its natural count.
    virtual void SetPositionsCount(int count) = 0;
    virtual int GetPositionsCount() const = 0;
    virtual int GetZoomedPositionsCount() const = 0;
    virtual double GetVisiblePositionsCount() const = 0;
    virtual void ResetPositionsCount() = 0;
    virtual double GetDefaultPosition(bool clamp) const = 0;
    virtual double GetMinPosition(bool clamp) const = 0;
    virtual double GetMaxPosition(bool clamp) const = 0;
    virtual double ValueToPosition(double value, bool clamp) const = 0;
    virtual double PositionToValue(double position) const = 0;
    // After every change of the configuration, including the descriptor's.
    virtual Core::IEventProvider& GetChangedEventProvider() = 0;
    virtual Core::IEventProvider& GetZoomChangedEventProvider() = 0;
    virtual Core::IEventProvider& GetOffsetChangedEventProvider() = 0;
    virtual Core::IEventProvider& GetParamInfoChangedEventProvider() = 0;
};

class CParamViewerConfig : public virtual IParamViewerConfig, public virtual Core::IDisconnect {
public:
    // The descriptor is not owned (null allowed).
    explicit CParamViewerConfig(const IConstParamInfo* info = nullptr);
    ~CParamViewerConfig() override;
    CParamViewerConfig(const CParamViewerConfig&) = delete;
    CParamViewerConfig& operator=(const CParamViewerConfig&) = delete;

    // Connects a descriptor (null forgets it without recomputing anything).
    void SetParamInfo(const IConstParamInfo* info);
    // Copies the range and the natural positions count of the descriptor; notifies the change.
    void UpdateFromParamInfo();
    // Stores a positions count within what the parameter allows, without an event.
    virtual void ApplyPositionsCount(int count);
    // The count the parameter's type gives: -1 continuous.
    int GetParamPositionsCount() const;
    double GetPositionsZoom() const;

    // Forgets the descriptor, without recomputing and without an event.
    void Disconnect() override;

    void SetReverse(bool reversed) override;
    bool IsReversed() const override { return m_reversed; }
    Core::IEventProvider& GetReverseChangedEventProvider() override { return m_reverseChanged; }

    const IConstParamInfo* GetParamInfo() const override { return m_info; }
    void SetResponseCurveFunctions(const Math::IFunction* curve, const Math::IFunction* inverse) override;
    void SetResponseCurve(int type) override;
    void SetLogScale(bool logScale) override;
    bool IsLogScale() const override { return m_logScale; }
    void SetUseParameterCurve(bool use) override;
    void SetZoom(double zoom) override;
    double GetZoom() const override { return m_zoom; }
    void SetOffset(double offset) override;
    double GetOffset() const override { return m_offset; }
    void EnablePositionsZoom(bool enable) override;
    bool IsPositionsZoomEnabled() const override { return m_positionsZoomEnabled; }
    void SetPositionsZoomBaseFactor(int factor) override;
    void SetMaxPositionsZoom(int maxZoom) override;
    void SetPositionsCount(int count) override;
    int GetPositionsCount() const override { return m_positionsCount; }
    int GetZoomedPositionsCount() const override;
    double GetVisiblePositionsCount() const override;
    void ResetPositionsCount() override { SetPositionsCount(GetParamPositionsCount()); }
    double GetDefaultPosition(bool clamp) const override;
    double GetMinPosition(bool clamp) const override;
    double GetMaxPosition(bool clamp) const override;
    double ValueToPosition(double value, bool clamp) const override;
    double PositionToValue(double position) const override;
    Core::IEventProvider& GetChangedEventProvider() override { return m_changed; }
    Core::IEventProvider& GetZoomChangedEventProvider() override { return m_zoomChanged; }
    Core::IEventProvider& GetOffsetChangedEventProvider() override { return m_offsetChanged; }
    Core::IEventProvider& GetParamInfoChangedEventProvider() override { return m_infoChanged; }

protected:
    void NotifyChanged() { m_changed.Notify(); }

private:
    // Bindings give Disconnect a wider meaning; this one only lets go of the descriptor.
    void DetachInfo();
    // The log mapping holds only for a range of positive values; any other range maps linearly.
    bool UsesLogScale() const { return m_logScale && m_inverseLogRange != 0.0; }
    double ValueToNormalized(double value) const;
    double NormalizedToValue(double normalized) const;

    int m_positionsCount = -1;
    bool m_reversed = false;
    bool m_logScale = false;
    const IConstParamInfo* m_info = nullptr;
    Core::CEventProvider m_reverseChanged;
    Core::CEventProvider m_zoomChanged;
    Core::CEventProvider m_offsetChanged;
    Core::CEventProvider m_changed;
    Core::CEventProvider m_infoChanged;
    const Math::IFunction* m_curve = nullptr;
    const Math::IFunction* m_inverseCurve = nullptr;
    double m_zoom = 1.0;
    double m_offset = 0.0;
    double m_positionsZoomBaseFactor = 1.0;
    double m_maxPositionsZoom = -1.0;
    double m_min = 0.0;
    double m_max = 0.0;
    double m_inverseRange = 0.0;
    double m_inverseLogRange = 0.0;
    double m_rangeRatio = 1.0;
    double m_zoomShift = 0.0;
    double m_inverseZoom = 1.0;
    Core::TCommand<CParamViewerConfig> m_infoListener;
    bool m_positionsZoomEnabled = false;
    bool m_useParameterCurve = true;
};

} // namespace Corvel::DataModel::Controls
