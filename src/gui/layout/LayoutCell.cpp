/*
 * Keeps the size, position and dirty flags of one layout box and decides how far a change to it
 * spreads. UpdateLayout measures the cell again, InvalidateSize takes the stored size as given,
 * and InvalidateLayout only places the content; the first two go on to the parent when its
 * arrangement may be affected. UpdateSize and Place come from derived classes. With auto layout
 * off, these three methods mark the cell dirty and do no layout work.
 */
#include "gui/layout/LayoutCell.h"

#include "gui/layout/LayoutGroup.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Corvel::GUI::Layout {

namespace {

constexpr double kMinScaling = 1.0 / 64.0;
constexpr double kMaxScaling = 64.0;

// Converting a double outside the int32 range is undefined, so both ends are cut first. NaN would
// slip through both comparisons and is caught before them.
std::int32_t ClampDoubleToInt(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    if (value <= lo)
        return std::numeric_limits<std::int32_t>::min();
    if (value >= hi)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

// A negative limit is off. With value 50, maximum 30 and minimum 40 the result goes to 30 and then
// to 40.
std::int32_t ApplyLimits(std::int32_t value, std::int32_t maximum, std::int32_t minimum)
{
    if (maximum >= 0)
        value = std::min(value, maximum);
    if (minimum >= 0)
        value = std::max(value, minimum); // the minimum wins over a smaller maximum
    return value;
}

} // namespace

std::int32_t RoundToInt(double value)
{
    // 2.5 becomes 3 and -2.5 becomes -3. NaN fails the test, stays NaN through ceil and ends as 0.
    return ClampDoubleToInt(value >= 0 ? std::floor(value + 0.5) : std::ceil(value - 0.5));
}

std::int32_t TruncateToInt(double value)
{
    return ClampDoubleToInt(std::trunc(value));
}

std::int32_t SaturateToInt(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
}

// ---- CLayoutOptions

CLayoutOptions::CLayoutOptions(const CLayoutOptions& other)
    : ILayoutOptions(),
      m_hAlign(other.m_hAlign),
      m_vAlign(other.m_vAlign),
      m_hPosition(other.m_hPosition),
      m_vPosition(other.m_vPosition),
      m_hPositionSet(other.m_hPositionSet),
      m_vPositionSet(other.m_vPositionSet),
      m_relativeWidth(other.m_relativeWidth),
      m_relativeHeight(other.m_relativeHeight),
      m_flex(other.m_flex)
{
}

void CLayoutOptions::SetVAlign(EVAlign align)
{
    if (align == m_vAlign)
        return;
    m_vAlign = align;
    m_changed.Notify();
}

void CLayoutOptions::SetHAlign(EHAlign align)
{
    if (align == m_hAlign)
        return;
    m_hAlign = align;
    m_changed.Notify();
}

void CLayoutOptions::SetHPosition(int position)
{
    // The flag makes an explicit 0 count although 0 is already stored: the first SetHPosition(0)
    // still sets it and notifies.
    if (m_hPositionSet && position == m_hPosition)
        return;
    m_hPosition = position;
    m_hPositionSet = true;
    m_changed.Notify();
}

void CLayoutOptions::SetVPosition(int position)
{
    if (m_vPositionSet && position == m_vPosition)
        return;
    m_vPosition = position;
    m_vPositionSet = true;
    m_changed.Notify();
}

void CLayoutOptions::SetRatio(double& stored, float value)
{
    // NaN would never compare equal and would poison every size computed from it.
    const double widened = std::isnan(value) ? -1.0 : static_cast<double>(value);
    if (widened == stored)
        return;
    stored = widened;
    m_changed.Notify();
}

void CLayoutOptions::SetRelativeWidth(float ratio) { SetRatio(m_relativeWidth, ratio); }
void CLayoutOptions::SetRelativeHeight(float ratio) { SetRatio(m_relativeHeight, ratio); }

void CLayoutOptions::SetFlex(float flex)
{
    // Infinity and NaN become 0, which UpdateLayout reads as no flex.
    const double widened = std::isfinite(flex) ? static_cast<double>(flex) : 0.0;
    if (widened == m_flex)
        return;
    m_flex = widened;
    m_changed.Notify();
}

// ---- CLayoutCell

void CLayoutCell::SetSize(const C2DSize& size)
{
    C2DSize result(m_widthFixed ? m_size.width : size.width, m_heightFixed ? m_size.height : size.height);
    result.width = ApplyLimits(result.width, m_maxSize.width, m_minSize.width);
    result.height = ApplyLimits(result.height, m_maxSize.height, m_minSize.height);
    if (result == m_size)
        return;
    m_size = result;
    m_sizeDirty = true;
    m_sizeChanged.Notify();
}

void CLayoutCell::Relayout() { Layout(m_origin); }

void CLayoutCell::Layout(const C2DDoublePoint& origin)
{
    UpdateSize();
    Place(origin, C2DPoint(0, 0));
}

ILayoutCell* CLayoutCell::GetParent() const { return m_parent; }

void CLayoutCell::SetParent(IGroupLayoutCell* parent, ILayoutOptions* options)
{
    m_parent = parent;
    m_options = options;
}

void CLayoutCell::RemoveFromParent()
{
    if (!m_parent)
        return;
    IGroupLayoutCell* parent = m_parent;
    // The parent owns the options, so the pointer goes before RemoveCell can free them.
    m_options = nullptr;
    parent->RemoveCell(this, false);
    m_parent = nullptr;
}

void CLayoutCell::SetDisplay(bool display)
{
    if (display == m_display)
        return;
    m_display = display;
    // Makes UpdateLayout go to the parent even if the cell is now hidden or kept its size.
    m_displayChanged = true;
    UpdateLayout();
}

bool CLayoutCell::IsDisplayed() const { return m_display && (!m_parent || m_parent->IsDisplayed()); }

void CLayoutCell::SetScaling(double scaling)
{
    if (!std::isfinite(scaling) || scaling <= 0.0)
        return;
    // Clamped before the comparison: after 100 is stored as 64, a call with 80 changes nothing.
    scaling = std::clamp(scaling, kMinScaling, kMaxScaling);
    if (scaling == m_scaling)
        return;
    m_scaling = scaling;
    m_scalingChanged = true;
    UpdateLayout();
}

double CLayoutCell::GetAbsoluteScaling() const
{
    // The bounds hold per cell, not for the product: 64 inside 64 gives 4096.
    return m_parent ? m_scaling * m_parent->GetAbsoluteScaling() : m_scaling;
}

void CLayoutCell::SetAutoLayout(bool enable, bool now)
{
    m_autoLayout = enable;
    if (!enable || !now)
        return;
    // Catches up on what was put off. UpdateLayout also leads to placing, so the lighter case is
    // checked second. With now false the flags wait for a later call.
    if (m_sizeDirty)
        UpdateLayout();
    else if (m_layoutDirty)
        InvalidateLayout();
}

void CLayoutCell::UpdateLayout()
{
    m_sizeDirty = true;
    if (!m_autoLayout)
        return;
    // Events stay off so listeners hear of the final size, not the measured one that may be put
    // back below.
    const bool eventsWereEnabled = EnableEvents(false);
    const C2DSize remembered = m_size;
    UpdateSize();
    // Without limits, a remembered 300 by 20, a measured 120 by 25 and a relative width end as 300
    // by 25. Otherwise the measured width would look like a change and send the parent through
    // another layout.
    if (m_options && m_options->GetFlex() == 0.0f) {
        // The parent, not the content, decides a relative width or height.
        C2DSize size = m_size;
        const bool relativeWidth = m_options->GetRelativeWidth() >= 0.0f;
        const bool relativeHeight = m_options->GetRelativeHeight() >= 0.0f;
        if (relativeWidth)
            size.width = remembered.width;
        if (relativeHeight)
            size.height = remembered.height;
        SetSize(size);
        // The parent sets both sides, so a new scaling cannot change the outer size and needs no
        // parent layout.
        if (relativeWidth && relativeHeight)
            m_scalingChanged = false;
    }
    // A hidden cell reaches the parent only through a display change. A shown one with the same
    // size and scaling just places its own content, which ends the climb here.
    if (m_parent && ((m_display && (m_size != remembered || m_scalingChanged)) || m_displayChanged))
        m_parent->UpdateLayout();
    else
        Place(m_origin, m_position);
    m_displayChanged = false;
    m_scalingChanged = false;
    if (eventsWereEnabled)
        EnableEvents(true);
}

bool CLayoutCell::EnableEvents(bool enable)
{
    if (enable == m_eventsEnabled)
        return m_eventsEnabled;
    const bool previous = m_eventsEnabled;
    m_eventsEnabled = enable;
    m_sizeChanged.EnableNotifications(enable);
    m_positionChanged.EnableNotifications(enable);
    if (!enable) {
        // The state at switch-off is compared at switch-on: a width going 10, 20, 10 in between is
        // not reported.
        m_savedPosition = m_position;
        m_savedSize = m_size;
    } else {
        if (m_size != m_savedSize)
            m_sizeChanged.Notify();
        if (m_position != m_savedPosition)
            m_positionChanged.Notify();
    }
    return previous;
}

void CLayoutCell::StoreFixedSize(const C2DSize& size)
{
    if (size == m_size)
        return;
    m_size = size;
    InvalidateSize();
}

void CLayoutCell::SetFixedSize(const C2DSize& size)
{
    // Flags first: StoreFixedSize can lay out the parent at once, and a SetSize from there must
    // find the size fixed.
    m_widthFixed = true;
    m_heightFixed = true;
    StoreFixedSize(size);
}

void CLayoutCell::SetFixedHeight(const C2DSize& size)
{
    m_heightFixed = true;
    StoreFixedSize(C2DSize(m_size.width, size.height));
}

void CLayoutCell::SetFixedWidth(const C2DSize& size)
{
    m_widthFixed = true;
    StoreFixedSize(C2DSize(size.width, m_size.height));
}

void CLayoutCell::SetMaxSize(const C2DSize& size)
{
    StoreAndUpdate(m_maxSize, size);
}

void CLayoutCell::SetMinSize(const C2DSize& size)
{
    StoreAndUpdate(m_minSize, size);
}

void CLayoutCell::SetOffset(const C2DPoint& offset)
{
    if (offset == m_offset)
        return;
    m_offset = offset;
    // An offset does not alter the size, so the parent is not asked.
    InvalidateLayout();
}

void CLayoutCell::InvalidateSize()
{
    m_sizeDirty = true;
    m_sizeChanged.Notify();
    if (!m_autoLayout)
        return;
    if (m_parent)
        m_parent->UpdateLayout();
    else
        Place(m_origin, m_position);
}

void CLayoutCell::InvalidateLayout()
{
    m_layoutDirty = true;
    if (m_autoLayout)
        Place(m_origin, m_position);
}

void CLayoutCell::StorePosition(const C2DPoint& position, bool clearLayoutDirty)
{
    // Before the comparison, because placing at an unchanged position also counts as placed.
    if (clearLayoutDirty)
        m_layoutDirty = false;
    if (position == m_position)
        return;
    m_position = position;
    m_positionChanged.Notify();
}

} // namespace Corvel::GUI::Layout
