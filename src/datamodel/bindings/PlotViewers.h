#pragma once

// Plot bindings: a curve or surface value object seen through one viewer configuration per axis
// (x and y of a curve; x, y and z of a surface), each following the descriptor of its axis, so a
// plot maps screen positions and values as a knob does. Changes of the value and of the axes are
// merged into three events: changed (anything), display-changed (an axis or the orientation) and
// zoom-changed. GUI thread only; the value object is never owned.

#include "core/events/Capture.h"
#include "core/events/Command.h"
#include "core/events/Connect.h"
#include "datamodel/values/CaptureObjects.h"
#include "datamodel/bindings/ParamViewerConfig.h"

namespace Corvel::DataModel::Controls {

using Objects::IConstCaptureCurve;
using Objects::IConstCaptureSurface;

class ICurveViewer : public virtual Core::IConstCapture {
public:
    virtual void SetVertical(bool vertical) = 0;
    virtual bool IsVertical() const = 0;
    virtual const IParamViewerConfig& GetXConfig() const = 0;
    virtual IParamViewerConfig& GetXConfig() = 0;
    virtual const IParamViewerConfig& GetYConfig() const = 0;
    virtual IParamViewerConfig& GetYConfig() = 0;
    virtual IConstCaptureCurve* GetCurve() const = 0;
    // The y position of the curve at an x position; without a curve the y axis's default.
    virtual double GetYPosition(double x, bool clamp) const = 0;
    virtual void ResetPositionsCounts() = 0;
    virtual Core::IEventProvider& GetChangedEventProvider() = 0;
    virtual Core::IEventProvider& GetDisplayChangedEventProvider() = 0;
    virtual Core::IEventProvider& GetZoomChangedEventProvider() = 0;
};

class ISurfaceViewer : public virtual Core::IConstCapture {
public:
    virtual const IParamViewerConfig& GetXConfig() const = 0;
    virtual IParamViewerConfig& GetXConfig() = 0;
    virtual const IParamViewerConfig& GetYConfig() const = 0;
    virtual IParamViewerConfig& GetYConfig() = 0;
    virtual const IParamViewerConfig& GetZConfig() const = 0;
    virtual IParamViewerConfig& GetZConfig() = 0;
    // The z position of the surface at x and y positions; 0 without a surface.
    virtual double GetPosition(double x, double y, bool clamp) const = 0;
    virtual void ResetPositionsCounts() = 0;
    virtual Core::IEventProvider& GetChangedEventProvider() = 0;
    virtual Core::IEventProvider& GetDisplayChangedEventProvider() = 0;
    virtual Core::IEventProvider& GetZoomChangedEventProvider() = 0;
    virtual IConstCaptureSurface* GetSurface() const = 0;
};

// What both viewers share: the axes, the merged events and the listeners on the value object.
template <class Object, int AxisCount>
class TPlotViewerBase : public virtual Core::IConstCapture, public virtual Core::IUpdate {
public:
    TPlotViewerBase();
    ~TPlotViewerBase() override;
    TPlotViewerBase(const TPlotViewerBase&) = delete;
    TPlotViewerBase& operator=(const TPlotViewerBase&) = delete;

    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_beginCapture; }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_endCapture; }
    bool IsCapturing() const override { return m_object != nullptr && m_object->IsCapturing(); }
    void Update() override { m_changed.Notify(); }

protected:
    // Connects the object's events and each axis to its descriptor (null: the axes let go).
    void ConnectObject(Object* object, const Objects::IConstParamInfo* const infos[AxisCount]);
    Object* GetObject() const { return m_object; }
    CParamViewerConfig& Axis(int index) { return m_axes[index]; }
    const CParamViewerConfig& Axis(int index) const { return m_axes[index]; }
    void NotifyChanged() { m_changed.Notify(); }
    void NotifyDisplayChanged() { m_displayChanged.Notify(); }
    Core::IEventProvider& ChangedProvider() { return m_changed; }
    Core::IEventProvider& DisplayChangedProvider() { return m_displayChanged; }
    Core::IEventProvider& ZoomChangedProvider() { return m_zoomChanged; }

private:
    void OnAxisChanged()
    {
        m_displayChanged.Notify();
        m_changed.Notify();
    }
    void OnZoomChanged() { m_zoomChanged.Notify(); }
    void OnBeginCapture() { m_beginCapture.Notify(); }
    void OnEndCapture() { m_endCapture.Notify(); }

    Object* m_object = nullptr;
    CParamViewerConfig m_axes[AxisCount];
    Core::CEventProvider m_changed;
    mutable Core::CEventProvider m_beginCapture;
    mutable Core::CEventProvider m_endCapture;
    Core::CEventProvider m_displayChanged;
    Core::CEventProvider m_zoomChanged;
    Core::TCommand<Core::IUpdate> m_valueListener;
    Core::TCommand<TPlotViewerBase> m_beginListener;
    Core::TCommand<TPlotViewerBase> m_endListener;
    Core::TCommand<TPlotViewerBase> m_axisListener;
    Core::TCommand<TPlotViewerBase> m_zoomListener;
};

class CCurveViewer : public TPlotViewerBase<IConstCaptureCurve, 2>,
                     public virtual ICurveViewer,
                     public virtual Core::TIConnect<IConstCaptureCurve>,
                     public virtual Core::IDisconnect {
public:
    explicit CCurveViewer(IConstCaptureCurve* curve = nullptr);
    ~CCurveViewer() override;

    // Connects the axes to the curve's descriptors, then notifies changed once more.
    void SetCurve(IConstCaptureCurve* curve);
    void Connect(IConstCaptureCurve* curve) override { SetCurve(curve); }
    void Disconnect() override { SetCurve(nullptr); }

    void SetVertical(bool vertical) override;
    bool IsVertical() const override { return m_vertical; }
    const IParamViewerConfig& GetXConfig() const override { return Axis(0); }
    IParamViewerConfig& GetXConfig() override { return Axis(0); }
    const IParamViewerConfig& GetYConfig() const override { return Axis(1); }
    IParamViewerConfig& GetYConfig() override { return Axis(1); }
    IConstCaptureCurve* GetCurve() const override { return GetObject(); }
    double GetYPosition(double x, bool clamp) const override;
    void ResetPositionsCounts() override;
    Core::IEventProvider& GetChangedEventProvider() override { return ChangedProvider(); }
    Core::IEventProvider& GetDisplayChangedEventProvider() override { return DisplayChangedProvider(); }
    Core::IEventProvider& GetZoomChangedEventProvider() override { return ZoomChangedProvider(); }

private:
    bool m_vertical = false;
};

class CSurfaceViewer : public TPlotViewerBase<IConstCaptureSurface, 3>,
                       public virtual ISurfaceViewer,
                       public virtual Core::TIConnect<IConstCaptureSurface>,
                       public virtual Core::IDisconnect {
public:
    explicit CSurfaceViewer(IConstCaptureSurface* surface = nullptr);
    ~CSurfaceViewer() override;

    virtual void SetSurface(IConstCaptureSurface* surface);
    void Connect(IConstCaptureSurface* surface) override { SetSurface(surface); }
    void Disconnect() override { SetSurface(nullptr); }

    const IParamViewerConfig& GetXConfig() const override { return Axis(0); }
    IParamViewerConfig& GetXConfig() override { return Axis(0); }
    const IParamViewerConfig& GetYConfig() const override { return Axis(1); }
    IParamViewerConfig& GetYConfig() override { return Axis(1); }
    const IParamViewerConfig& GetZConfig() const override { return Axis(2); }
    IParamViewerConfig& GetZConfig() override { return Axis(2); }
    double GetPosition(double x, double y, bool clamp) const override;
    void ResetPositionsCounts() override;
    Core::IEventProvider& GetChangedEventProvider() override { return ChangedProvider(); }
    Core::IEventProvider& GetDisplayChangedEventProvider() override { return DisplayChangedProvider(); }
    Core::IEventProvider& GetZoomChangedEventProvider() override { return ZoomChangedProvider(); }
    IConstCaptureSurface* GetSurface() const override { return GetObject(); }
};

} // namespace Corvel::DataModel::Controls
