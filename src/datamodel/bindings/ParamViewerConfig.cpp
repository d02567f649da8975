/*
 * Maps a parameter value to a position in the visible window of one axis, and back. The forward
 * path scales the value to 0 to 1 (logarithmic, through the parameter's mapper, or linear), then
 * applies the inverse curve, reverse, snapping and zoom. The way back undoes these steps in the
 * opposite order, so a change to one path must be mirrored in the other. Range factors and zoom
 * shift are cached and refreshed before the change event goes out.
 */
#include "datamodel/bindings/ParamViewerConfig.h"

#include "math/Function.h"
#include "math/ResponseCurves.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace Corvel::DataModel::Controls {

namespace {

// A count held by a double as an int: NaN gives fallback, the rest is limited to the int range
// before the conversion.
int ViewerCountOf(double count, int fallback)
{
    if (std::isnan(count))
        return fallback;
    return static_cast<int>(std::clamp(std::trunc(count), static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// Rounds onto one of k evenly spaced positions (k = 1: the single position 0).
double SnapToViewerPositions(double position, int k)
{
    // Adding 0.5 before truncating picks the nearest position: with k = 5, 0.3 gives trunc(1.2 +
    // 0.5) = 1 and so 0.25.
    if (k > 1)
        return std::trunc((k - 1) * position + 0.5) / (k - 1);
    return 0.0;
}

} // namespace

CParamViewerConfig::CParamViewerConfig(const IConstParamInfo* info)
    : m_infoListener(this, &CParamViewerConfig::UpdateFromParamInfo)
{
    Math::IFunction* curve = nullptr;
    Math::IFunction* inverse = nullptr;
    GetResponseCurveFunctions(kResponseCurveLinear, curve, inverse);
    m_curve = curve;
    m_inverseCurve = inverse;
    // This reaches the virtual ApplyPositionsCount, which during construction resolves to this
    // class's version, not to an override.
    SetParamInfo(info);
}

CParamViewerConfig::~CParamViewerConfig() { DetachInfo(); }

void CParamViewerConfig::Disconnect() { DetachInfo(); }

void CParamViewerConfig::DetachInfo()
{
    if (m_info != nullptr)
        m_info->GetInfoChangedEventProvider().RemoveListener(&m_infoListener);
    // The cached range and positions count stay, so ValueToPosition goes on with the last range
    // while PositionToValue gives 0.
    m_info = nullptr;
}

void CParamViewerConfig::SetParamInfo(const IConstParamInfo* info)
{
    // Detaching first keeps the listener registered once, even when the same descriptor is set
    // again.
    DetachInfo();
    m_info = info;
    if (m_info == nullptr)
        return;
    m_info->GetInfoChangedEventProvider().AddListener(&m_infoListener);
    UpdateFromParamInfo();
    m_infoChanged.Notify();
}

void CParamViewerConfig::UpdateFromParamInfo()
{
    const int old = m_positionsCount;
    const int natural = GetParamPositionsCount();
    // A discrete descriptor resets the count to its natural one. A continuous one (-1) leaves a
    // stored count alone, so 5 steps set on a real parameter survive an update.
    ApplyPositionsCount(old == -1 || natural != -1 ? natural : old);
    if (m_info != nullptr) {
        m_min = m_info->GetMin();
        m_max = m_info->GetMax();
    }
    const double range = m_max - m_min;
    // An empty range gets the factor 0 instead of a division by zero, so the linear mapping puts
    // finite values at 0.
    m_inverseRange = range != 0.0 && std::isfinite(range) ? 1.0 / range : 0.0;
    m_inverseLogRange = 0.0;
    // A factor of 0 marks the log mapping as unusable, so with a minimum of 0 the ratio of an
    // earlier range may stay: it is not read.
    if (m_min != 0.0) {
        m_rangeRatio = m_max / m_min;
        if (m_min > 0.0 && m_max > 0.0 && m_rangeRatio != 1.0 && std::isfinite(m_rangeRatio))
            m_inverseLogRange = 1.0 / std::log(m_rangeRatio);
    }
    m_changed.Notify();
}

int CParamViewerConfig::GetParamPositionsCount() const
{
    if (m_info == nullptr)
        return -1;
    switch (m_info->GetType()) {
    case kParamTypeBoolean:
    case kParamTypeTrigger:
        return 2;
    case kParamTypeInteger:
        // Both ends count: 0 to 127 gives 128 positions. A NaN range counts as continuous.
        return ViewerCountOf(m_info->GetMax() - m_info->GetMin() + 1.0, -1);
    default:
        return -1;
    }
}

void CParamViewerConfig::ApplyPositionsCount(int count)
{
    // For types other than real, a count that is negative or above the natural one falls back to
    // it: 200 on an integer from 0 to 127 is stored as 128.
    if (m_info != nullptr && m_info->GetType() != kParamTypeReal) {
        const int natural = GetParamPositionsCount();
        if (count > natural || count < 0)
            count = natural;
    }
    if (count == m_positionsCount)
        return;
    m_positionsCount = count == 0 ? 1 : std::max(count, -1);
}

void CParamViewerConfig::SetReverse(bool reversed)
{
    if (reversed == m_reversed)
        return;
    m_reversed = reversed;
    m_reverseChanged.Notify();
    m_changed.Notify();
}

void CParamViewerConfig::SetResponseCurveFunctions(const Math::IFunction* curve, const Math::IFunction* inverse)
{
    m_curve = curve;
    m_inverseCurve = inverse;
    m_changed.Notify();
}

void CParamViewerConfig::SetResponseCurve(int type)
{
    Math::IFunction* curve = nullptr;
    Math::IFunction* inverse = nullptr;
    GetResponseCurveFunctions(type, curve, inverse);
    SetResponseCurveFunctions(curve, inverse);
}

void CParamViewerConfig::SetLogScale(bool logScale)
{
    if (logScale == m_logScale)
        return;
    m_logScale = logScale;
    m_changed.Notify();
}

void CParamViewerConfig::SetUseParameterCurve(bool use)
{
    if (use == m_useParameterCurve)
        return;
    m_useParameterCurve = use;
    m_changed.Notify();
}

void CParamViewerConfig::SetZoom(double zoom)
{
    // Below 1 (and NaN) shows the whole range; an infinite zoom would show nothing.
    zoom = zoom >= 1.0 && std::isfinite(zoom) ? zoom : 1.0;
    if (zoom == m_zoom)
        return;
    m_zoom = zoom;
    m_inverseZoom = 1.0 / m_zoom;
    // With zoom 4 and offset 0.5 the shift is 1.5, so the window runs from 0.375 (0.375 * 4 - 1.5
    // = 0) to 0.625 (1).
    m_zoomShift = (m_zoom - 1.0) * m_offset;
    m_zoomChanged.Notify();
    m_changed.Notify();
}

void CParamViewerConfig::SetOffset(double offset)
{
    // NaN and infinities are refused because they would spoil the shift; a finite offset outside 0
    // to 1 is stored as given.
    if (offset == m_offset || !std::isfinite(offset))
        return;
    m_offset = offset;
    m_zoomShift = (m_zoom - 1.0) * m_offset;
    m_offsetChanged.Notify();
    m_changed.Notify();
}

void CParamViewerConfig::EnablePositionsZoom(bool enable)
{
    if (enable == m_positionsZoomEnabled)
        return;
    m_positionsZoomEnabled = enable;
    m_changed.Notify();
}

void CParamViewerConfig::SetPositionsZoomBaseFactor(int factor)
{
    if (factor == m_positionsZoomBaseFactor)
        return;
    m_positionsZoomBaseFactor = factor;
    m_changed.Notify();
}

void CParamViewerConfig::SetMaxPositionsZoom(int maxZoom)
{
    if (maxZoom == m_maxPositionsZoom)
        return;
    m_maxPositionsZoom = maxZoom;
    m_changed.Notify();
}

void CParamViewerConfig::SetPositionsCount(int count)
{
    const int old = m_positionsCount;
    ApplyPositionsCount(count);
    if (m_positionsCount != old)
        m_changed.Notify();
}

double CParamViewerConfig::GetPositionsZoom() const
{
    if (!m_positionsZoomEnabled || m_zoom < 1.0)
        return 1.0;
    // A base above 1 gives the largest power of it within the zoom: base 2 at zoom 5 gives 4.
    // Otherwise the zoom is cut to a whole number, 5.7 to 5. The bound need not be a power of the
    // base.
    double zoom = m_positionsZoomBaseFactor > 1.0
                      ? std::pow(m_positionsZoomBaseFactor, std::floor(std::log(m_zoom) / std::log(m_positionsZoomBaseFactor)))
                      : std::floor(m_zoom);
    if (m_maxPositionsZoom != -1.0 && zoom > m_maxPositionsZoom)
        zoom = m_maxPositionsZoom;
    return std::max(zoom, 1.0);
}

int CParamViewerConfig::GetZoomedPositionsCount() const
{
    // Zooming divides the n - 1 intervals, so the original positions stay on the finer grid: 5
    // positions at a positions zoom of 2 become 4 * 2 + 1 = 9.
    const int n = m_positionsCount;
    if (n <= 0)
        return n;
    // Counted in doubles: a large zoom of many positions stays within the int range.
    return ViewerCountOf((n - 1) * std::trunc(GetPositionsZoom()) + 1.0, n);
}

double CParamViewerConfig::GetVisiblePositionsCount() const
{
    const int n = m_positionsCount;
    if (n < 1)
        return n;
    // Intervals inside the window plus one: 11 positions at zoom 2, without positions zoom, give
    // 10 / 2 + 1 = 6. The result may be fractional.
    return GetPositionsZoom() * (n - 1) * m_inverseZoom + 1.0;
}

double CParamViewerConfig::GetDefaultPosition(bool clamp) const
{
    return m_info != nullptr ? ValueToPosition(m_info->GetDefaultValue(), clamp) : 0.0;
}

double CParamViewerConfig::GetMinPosition(bool clamp) const
{
    if (m_info == nullptr)
        return 0.0;
    return ValueToPosition(m_reversed ? m_info->GetMax() : m_info->GetMin(), clamp);
}

double CParamViewerConfig::GetMaxPosition(bool clamp) const
{
    if (m_info == nullptr)
        return 0.0;
    return ValueToPosition(m_reversed ? m_info->GetMin() : m_info->GetMax(), clamp);
}

double CParamViewerConfig::ValueToNormalized(double value) const
{
    // The log scale goes before the parameter's mapper, and NormalizedToValue must choose in the
    // same order or the round trip breaks. On 20 to 20000, 200 gives ln 10 / ln 1000 = 1/3.
    if (UsesLogScale()) {
        const double ratio = value / m_min;
        // A value at or below 0 lies below any positive range.
        return ratio > 0.0 ? std::log(ratio) * m_inverseLogRange : -std::numeric_limits<double>::infinity();
    }
    if (m_info != nullptr && m_useParameterCurve)
        return m_info->GetPositionMapper()->ValueToPosition(value);
    return (value - m_min) * m_inverseRange;
}

double CParamViewerConfig::NormalizedToValue(double normalized) const
{
    if (UsesLogScale())
        return m_min * std::pow(m_rangeRatio, normalized);
    if (m_info != nullptr && m_useParameterCurve)
        return m_info->GetPositionMapper()->PositionToValue(normalized);
    return m_min + (m_max - m_min) * normalized;
}

double CParamViewerConfig::ValueToPosition(double value, bool clamp) const
{
    double position = ValueToNormalized(value);
    if (m_inverseCurve != nullptr)
        position = m_inverseCurve->Evaluate(position);
    if (m_reversed)
        position = 1.0 - position;
    // Snapping comes before the zoom because the positions are spread over the whole range, not
    // over the window.
    if (m_positionsCount != -1)
        position = SnapToViewerPositions(position, GetZoomedPositionsCount());
    position = position * m_zoom - m_zoomShift;
    // A value that names no position (NaN) shows at the start.
    if (std::isnan(position))
        return 0.0;
    if (clamp)
        position = std::max(std::min(position, 1.0), 0.0);
    return position;
}

double CParamViewerConfig::PositionToValue(double position) const
{
    if (m_info == nullptr)
        return 0.0;
    // Undoes the zoom: at zoom 4 and offset 0.5, position 0 gives (0 + 1.5) / 4 = 0.375. The
    // position is not clamped, so input outside the window is carried on as it is.
    double q = (position + m_zoomShift) * m_inverseZoom;
    const int k = GetZoomedPositionsCount();
    if (k >= 1)
        q = SnapToViewerPositions(q, k);
    if (m_reversed)
        q = 1.0 - q;
    if (m_curve != nullptr)
        q = m_curve->Evaluate(q);
    const double value = NormalizedToValue(q);
    switch (m_info->GetType()) {
    case kParamTypeBoolean:
    case kParamTypeTrigger:
        return value - m_min > (m_max - m_min) * 0.5 ? m_max : m_min;
    case kParamTypeReal:
        return value;
    default:
        // Halves away from zero; rounded in doubles, so that no value overflows an integer. Adding
        // 0 turns -0 (a value just below 0) into 0, which reads "0", not "-0".
        return (value > 0.0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5)) + 0.0;
    }
}

} // namespace Corvel::DataModel::Controls
