/*
 * Evaluates a curve or surface in display positions: the input axes turn positions into values,
 * the object is evaluated there, and the last axis turns the result back into a position. The
 * shared base listens to its axes for its whole life and to the value object only while connected.
 * It keeps plain pointers to the object and its descriptors, so these must stay alive until
 * another object or null is set.
 */
#include "datamodel/bindings/PlotViewers.h"

#include "math/Function.h"

namespace Corvel::DataModel::Controls {

template <class Object, int AxisCount>
TPlotViewerBase<Object, AxisCount>::TPlotViewerBase()
    : m_valueListener(this, &Core::IUpdate::Update), m_beginListener(this, &TPlotViewerBase::OnBeginCapture),
      m_endListener(this, &TPlotViewerBase::OnEndCapture), m_axisListener(this, &TPlotViewerBase::OnAxisChanged),
      m_zoomListener(this, &TPlotViewerBase::OnZoomChanged)
{
    for (CParamViewerConfig& axis : m_axes) {
        axis.GetChangedEventProvider().AddListener(&m_axisListener);
        // A zoom step fires zoom-changed first; the axis's general change then follows as
        // display-changed and changed.
        axis.GetZoomChangedEventProvider().AddListener(&m_zoomListener);
    }
}

template <class Object, int AxisCount>
TPlotViewerBase<Object, AxisCount>::~TPlotViewerBase()
{
    // The listeners are members declared after the axes and so destroyed before them; both
    // connections must be undone while they still exist.
    ConnectObject(nullptr, nullptr);
    for (CParamViewerConfig& axis : m_axes) {
        axis.GetChangedEventProvider().RemoveListener(&m_axisListener);
        axis.GetZoomChangedEventProvider().RemoveListener(&m_zoomListener);
    }
}

template <class Object, int AxisCount>
void TPlotViewerBase<Object, AxisCount>::ConnectObject(Object* object, const Objects::IConstParamInfo* const infos[AxisCount])
{
    // Removing before adding keeps each listener registered once when the same object is connected
    // again.
    if (m_object != nullptr) {
        m_object->GetValueChangedEventProvider().RemoveListener(&m_valueListener);
        m_object->GetBeginCaptureEventProvider().RemoveListener(&m_beginListener);
        m_object->GetEndCaptureEventProvider().RemoveListener(&m_endListener);
    }
    m_object = object;
    if (m_object == nullptr) {
        // Letting go fires no event, and the options of the axes (zoom, reverse, curve) stay for
        // the next object.
        for (CParamViewerConfig& axis : m_axes)
            axis.CParamViewerConfig::Disconnect();
        return;
    }
    m_object->GetValueChangedEventProvider().AddListener(&m_valueListener);
    m_object->GetBeginCaptureEventProvider().AddListener(&m_beginListener);
    m_object->GetEndCaptureEventProvider().AddListener(&m_endListener);
    // Each descriptor set here fires change events at once, so a listener called for axis 0 sees
    // the new object while later axes still have their previous descriptors.
    for (int i = 0; i < AxisCount; ++i)
        m_axes[i].SetParamInfo(infos[i]);
}

// The template bodies live in this file, so another object type or axis count needs its own
// instantiation here.
template class TPlotViewerBase<IConstCaptureCurve, 2>;
template class TPlotViewerBase<IConstCaptureSurface, 3>;

// ---- curve

CCurveViewer::CCurveViewer(IConstCaptureCurve* curve) { SetCurve(curve); }

CCurveViewer::~CCurveViewer() { SetCurve(nullptr); }

void CCurveViewer::SetCurve(IConstCaptureCurve* curve)
{
    if (curve == nullptr) {
        ConnectObject(nullptr, nullptr);
        return;
    }
    const Objects::IConstCurveInfo& info = curve->GetInfo();
    const Objects::IConstParamInfo* const infos[2] = {&info.GetXInfo(), &info.GetYInfo()};
    ConnectObject(curve, infos);
    NotifyChanged();
}

void CCurveViewer::SetVertical(bool vertical)
{
    if (vertical == m_vertical)
        return;
    m_vertical = vertical;
    NotifyDisplayChanged();
    NotifyChanged();
}

double CCurveViewer::GetYPosition(double x, bool clamp) const
{
    const IConstCaptureCurve* curve = GetObject();
    // Without a curve the y axis has no descriptor either, so this gives 0.
    if (curve == nullptr)
        return Axis(1).GetDefaultPosition(true);
    // With a discrete x axis, x is snapped first, so the curve is evaluated only at the values of
    // its positions.
    const double value = curve->GetValue().Evaluate(Axis(0).PositionToValue(x));
    return Axis(1).ValueToPosition(value, clamp);
}

void CCurveViewer::ResetPositionsCounts()
{
    Axis(0).ResetPositionsCount();
    Axis(1).ResetPositionsCount();
}

// ---- surface

CSurfaceViewer::CSurfaceViewer(IConstCaptureSurface* surface) { CSurfaceViewer::SetSurface(surface); }

// SetSurface is virtual; the qualified call states that this class's version runs during
// destruction.
CSurfaceViewer::~CSurfaceViewer() { CSurfaceViewer::SetSurface(nullptr); }

void CSurfaceViewer::SetSurface(IConstCaptureSurface* surface)
{
    if (surface == nullptr) {
        ConnectObject(nullptr, nullptr);
        return;
    }
    const Objects::IConstSurfaceInfo& info = surface->GetInfo();
    // The order matters: the accessors and GetPosition take index 0 as x, 1 as y and 2 as z.
    const Objects::IConstParamInfo* const infos[3] = {&info.GetXInfo(), &info.GetYInfo(), &info.GetZInfo()};
    ConnectObject(surface, infos);
}

double CSurfaceViewer::GetPosition(double x, double y, bool clamp) const
{
    const IConstCaptureSurface* surface = GetObject();
    if (surface == nullptr)
        return 0.0;
    const double value = surface->GetValue().Evaluate(Axis(0).PositionToValue(x), Axis(1).PositionToValue(y));
    return Axis(2).ValueToPosition(value, clamp);
}

void CSurfaceViewer::ResetPositionsCounts()
{
    for (int i = 0; i < 3; ++i)
        Axis(i).ResetPositionsCount();
}

} // namespace Corvel::DataModel::Controls
