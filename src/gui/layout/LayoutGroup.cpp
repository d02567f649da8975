/*
 * Sizes groups of child cells and places them as a row, a column, a layer stack or reflowed lines.
 * The work runs in two passes: UpdateSize asks the children for their sizes and adds them up to a
 * natural size, then Place takes the group's final size, applies relative sizes and flex, and
 * hands each child its position. Place compares the final size with the stored natural size, so
 * the size pass has to come first. The passes also share the effective spacing, which flex may
 * widen in Place and the next size pass resets. Children sit in a list whose elements own the
 * options, and a change to those options asks for a new layout.
 */
#include "gui/layout/LayoutGroup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Corvel::GUI::Layout {

using Detail::AlignedOffset;
using Detail::AlignOf;
using Detail::AxisOf;
using Detail::IsPositionSet;
using Detail::PositionOf;
using Detail::RatioOf;

namespace {

// Margins come from skin attributes of any value: the sum is taken in 64 bits, then saturated.
std::int32_t InsideMargins(std::int32_t extent, std::int32_t margin)
{
    // The result can be negative: an extent of 10 with margins of 8 gives -6.
    return SaturateToInt(static_cast<std::int64_t>(extent) - 2 * static_cast<std::int64_t>(margin));
}

} // namespace

// ---- CBaseGroupLayoutCell

CBaseGroupLayoutCell::CBaseGroupLayoutCell(const C2DSize& presetSize, std::int32_t hMargin, std::int32_t vMargin)
    : m_hMargin(hMargin), m_vMargin(vMargin), m_presetSize(presetSize)
{
}

void CBaseGroupLayoutCell::SetAutoSize(bool autoSize)
{
    SetAutoWidth(autoSize);
    SetAutoHeight(autoSize);
}

// Sizes are returned in the group's units: a child 100 wide at scaling 1.5 counts as 150. Without
// update the child's current size is taken as it stands, which is how sizes just set by Place get
// into the natural size.
C2DSize CBaseGroupLayoutCell::GetCellSize(const CLayoutElement& element, bool update)
{
    ILayoutCell* child = element.child;
    if (update)
        child->UpdateSize();
    C2DSize size = child->GetSize();
    if (update) {
        // A ratio of 0 or more marks a relative axis. Its size is derived from the group's own
        // size in Place, so counting the current size here would feed the last layout back into
        // the natural size. A negative minimum counts as 0.
        const C2DSize minimum = child->GetMinSize();
        if (element.options->GetRelativeWidthValue() >= 0)
            size.width = std::max(minimum.width, 0);
        if (element.options->GetRelativeHeightValue() >= 0)
            size.height = std::max(minimum.height, 0);
    }
    const double scaling = child->GetScaling();
    return C2DSize(RoundToInt(size.width * scaling), RoundToInt(size.height * scaling));
}

void CBaseGroupLayoutCell::UpdateSize()
{
    if (!IsSizeDirty())
        return;
    // Needed even when both axes are preset, because flex and internal alignment work from the
    // difference between the final and the natural size.
    ComputeNaturalSize(true);
    SetSize(C2DSize(m_autoWidth ? m_naturalSize.width : m_presetSize.width,
                    m_autoHeight ? m_naturalSize.height : m_presetSize.height));
    SetSizeDirty(false);
}

void CBaseGroupLayoutCell::SetAutoWidth(bool autoWidth)
{
    StoreAndUpdate(m_autoWidth, autoWidth);
}

void CBaseGroupLayoutCell::SetAutoHeight(bool autoHeight)
{
    StoreAndUpdate(m_autoHeight, autoHeight);
}

void CBaseGroupLayoutCell::SetPresetSize(const C2DSize& size)
{
    StoreAndUpdate(m_presetSize, size);
}

// Stores both axes before asking for a layout, so changing the pair costs one update. In PlaceLine
// 1 centres the children, 2 moves them to the end, and other values leave them at the start.
void CBaseGroupLayoutCell::SetInternalAlign(std::int32_t hAlign, std::int32_t vAlign)
{
    if (hAlign == m_internalHAlign && vAlign == m_internalVAlign)
        return;
    m_internalHAlign = hAlign;
    m_internalVAlign = vAlign;
    UpdateLayout();
}

void CBaseGroupLayoutCell::SetInternalHAlign(std::int32_t align) { SetInternalAlign(align, m_internalVAlign); }
void CBaseGroupLayoutCell::SetInternalVAlign(std::int32_t align) { SetInternalAlign(m_internalHAlign, align); }

void CBaseGroupLayoutCell::SetHMargin(std::int32_t margin)
{
    StoreAndUpdate(m_hMargin, margin);
}

void CBaseGroupLayoutCell::SetVMargin(std::int32_t margin)
{
    StoreAndUpdate(m_vMargin, margin);
}

// Reads the child's size as the group sees it, without recomputing it. An element with no child
// counts as 0 by 0.
C2DSize CBaseGroupLayoutCell::GetScaledSize(const CLayoutElement& element)
{
    if (!element.child)
        return C2DSize(0, 0);
    const C2DSize size = element.child->GetSize();
    const double scaling = element.child->GetScaling();
    return C2DSize(RoundToInt(size.width * scaling), RoundToInt(size.height * scaling));
}

// Inverse of GetScaledSize, up to rounding: asking for 5 at scaling 2 gives the child 2.5 rounded
// to a whole number, which reads back as 4 or 6.
void CBaseGroupLayoutCell::SetScaledSize(const CLayoutElement& element, const C2DSize& size)
{
    const double scaling = element.child->GetScaling();
    // Written as a negation so that NaN is caught along with zero and negative scaling; the
    // division below needs a positive value.
    if (!(scaling > 0.0)) {
        element.child->SetSize(C2DSize(0, 0));
        return;
    }
    element.child->SetSize(C2DSize(RoundToInt(size.width / scaling), RoundToInt(size.height / scaling)));
}

// Adds the margins itself, so callers pass p relative to the content box. The cell's own offset is
// multiplied by the absolute scaling without this cell's share of it. With origin 100, absolute
// scaling 2, own scaling 2, offset 5, p.x 10 and margin 3 the result is 100 + 5 * 1 + 2 * 13 =
// 131.
C2DDoublePoint CBaseGroupLayoutCell::GetChildOrigin(const C2DPoint& p) const
{
    const double absolute = GetAbsoluteScaling();
    const double scaling = GetScaling();
    // A scaling of 0 would divide by zero, so the offset is then taken unscaled.
    const double offsetFactor = scaling == 0.0 ? 1.0 : absolute / scaling;
    const C2DDoublePoint& origin = GetOrigin();
    const C2DPoint offset = GetOffset();
    return C2DDoublePoint(origin.x + offset.x * offsetFactor + absolute * (static_cast<double>(p.x) + m_hMargin),
                          origin.y + offset.y * offsetFactor + absolute * (static_cast<double>(p.y) + m_vMargin));
}

void CBaseGroupLayoutCell::AttachElement(CLayoutElement& element)
{
    // The child receives a raw pointer to options owned by the element, so it has to be detached
    // before the element is destroyed.
    element.child->SetParent(this, element.options.get());
    UpdateLayout();
    element.options->GetChangedEventProvider().AddListener(m_optionsListener);
}

// Undoes AttachElement but leaves the element in its list and starts no layout; both are up to the
// caller. With deleteOwned false an owned child survives, without a parent, and the caller has to
// take care of it.
void CBaseGroupLayoutCell::DetachElement(CLayoutElement& element, bool deleteOwned)
{
    element.options->GetChangedEventProvider().RemoveListener(&m_optionsListener);
    if (element.owned && deleteOwned)
        delete element.child;
    else if (element.child)
        element.child->SetParent(nullptr, nullptr);
    // The child may have been deleted above, so the element must not keep its address.
    element.child = nullptr;
}

// ---- CGroupLayoutCell

CGroupLayoutCell::CGroupLayoutCell(std::int32_t width, std::int32_t height, std::int32_t hMargin,
                                   std::int32_t vMargin, std::int32_t spacing, ELayoutType type)
    : CBaseGroupLayoutCell(C2DSize(width, height), hMargin, vMargin),
      m_insertion(m_elements.end()),
      m_spacing(spacing),
      m_effectiveSpacing(spacing),
      m_type(type)
{
}

// Children hold pointers to options that go away with the list, so they are detached while the
// elements still exist. Owned children are deleted here.
CGroupLayoutCell::~CGroupLayoutCell()
{
    for (CLayoutElement& element : m_elements)
        DetachElement(element, true);
}

// Sizing and placement both walk the children through this method, so a flipped group hands out
// its rounded gaps in the same order in both passes. The visitor must not add or remove elements.
template <class F>
void CGroupLayoutCell::ForEachElement(F&& visit)
{
    if (m_flip) {
        for (auto it = m_elements.rbegin(); it != m_elements.rend(); ++it)
            visit(*it);
    } else {
        for (CLayoutElement& element : m_elements)
            visit(element);
    }
}

// Inserts before the insertion point, which then still stands behind the new element, so
// successive calls keep their order: with the insertion cell at B in A B C, adding X and then Y
// gives A B X Y C. The returned options belong to the element and are valid until it is removed.
ILayoutOptions* CGroupLayoutCell::AddCell(ILayoutCell* child, const CLayoutOptions& options, bool owned)
{
    if (!child)
        return nullptr;
    auto it = m_elements.emplace(m_insertion, child, options, owned);
    AttachElement(*it);
    return it->options.get();
}

// Removes the first element holding this child. The insertion point goes back to the end even when
// the child isn't found.
void CGroupLayoutCell::RemoveCell(ILayoutCell* child, bool deleteOwned)
{
    auto it = std::find_if(m_elements.begin(), m_elements.end(),
                           [child](const CLayoutElement& element) { return element.child == child; });
    if (it != m_elements.end()) {
        DetachElement(*it, deleteOwned);
        m_elements.erase(it);
        // Erasing invalidates an iterator to the removed element, so the insertion point is
        // renewed before the layout update can run.
        m_insertion = m_elements.end();
        UpdateLayout();
    }
    m_insertion = m_elements.end();
}

// Puts the insertion point just behind the given child. Null means the front of the list, and a
// child that isn't in the group means the end.
void CGroupLayoutCell::SetInsertionCell(ILayoutCell* child)
{
    if (child == GetInsertionCell())
        return;
    m_insertion = m_elements.begin();
    if (!child)
        return;
    auto it = std::find_if(m_elements.begin(), m_elements.end(),
                           [child](const CLayoutElement& element) { return element.child == child; });
    m_insertion = it == m_elements.end() ? it : std::next(it);
}

// The stored iterator points behind the insertion cell, hence the step back. Null stands for the
// front and for an empty group.
ILayoutCell* CGroupLayoutCell::GetInsertionCell() const
{
    if (m_elements.empty() || m_insertion == m_elements.begin())
        return nullptr;
    return std::prev(CLayoutElements::const_iterator(m_insertion))->child;
}

// Clear is passed on to owned and unowned children alike, before they are detached; owned ones are
// then deleted. One layout update follows once the list is empty.
void CGroupLayoutCell::Clear()
{
    for (CLayoutElement& element : m_elements) {
        element.child->Clear();
        DetachElement(element, true);
    }
    m_elements.clear();
    m_insertion = m_elements.end();
    UpdateLayout();
}

void CGroupLayoutCell::UpdateVisibility()
{
    for (CLayoutElement& element : m_elements)
        element.child->UpdateVisibility();
}

// Children always get false for now, so a request for an immediate layout is passed on once, by
// this cell, instead of by each child.
void CGroupLayoutCell::SetAutoLayout(bool enable, bool now)
{
    for (CLayoutElement& element : m_elements)
        element.child->SetAutoLayout(enable, false);
    CLayoutCell::SetAutoLayout(enable, now);
}

bool CGroupLayoutCell::EnableEvents(bool enable)
{
    for (CLayoutElement& element : m_elements)
        element.child->EnableEvents(enable);
    return CLayoutCell::EnableEvents(enable);
}

void CGroupLayoutCell::SetSpacing(std::int32_t spacing)
{
    StoreAndUpdate(m_spacing, spacing);
}

// NaN and infinity become 0, since this value goes into the flex total that Place divides by.
void CGroupLayoutCell::SetSpacingFlex(double flex)
{
    StoreAndUpdate(m_spacingFlex, std::isfinite(flex) ? flex : 0.0);
}

void CGroupLayoutCell::SetLayoutType(ELayoutType type)
{
    StoreAndUpdate(m_type, type);
}

void CGroupLayoutCell::SetReflow(bool reflow)
{
    StoreAndUpdate(m_reflow, reflow);
}

void CGroupLayoutCell::SetFlip(bool flip)
{
    StoreAndUpdate(m_flip, flip);
}

// ---- natural size

void CGroupLayoutCell::ComputeNaturalSize(bool update)
{
    // A full update starts again from the plain spacing. Without update the spacing widened by
    // ApplyFlex is kept, so the natural length includes the wider gaps.
    if (update)
        m_effectiveSpacing = m_spacing;
    if (m_type == kLayoutLayerStack)
        ComputeStackNaturalSize(update);
    else if (m_reflow)
        ComputeReflowNaturalSize(update, m_type == kLayoutRow ? 0 : 1);
    else
        ComputeLineNaturalSize(update, m_type == kLayoutRow ? 0 : 1);
}

// Axis m runs along the line and c across it. A row with margins 10, spacing 5 and children of 30
// and 40 gives 10 + 30 + 5 + 40 + 10 = 95. Hidden children add neither size nor gap; with none
// displayed the length is the two margins and the cross size is 0.
void CGroupLayoutCell::ComputeLineNaturalSize(bool update, int m)
{
    const int c = 1 - m;
    const std::int32_t margins[2] = {GetHMargin(), GetVMargin()};
    std::int64_t length = margins[m];
    std::int64_t cross = 0;
    std::int64_t lastStep = 0;
    double a = 0.0;
    ForEachElement([&](CLayoutElement& element) {
        if (!element.child->GetDisplay())
            return;
        const C2DSize size = GetCellSize(element, update);
        const CLayoutOptions& options = *element.options;
        // A set position replaces the running length: a child of 20 at position 50 brings it to 70
        // whatever came before, and later children go on from there.
        if (IsPositionSet(options, m))
            length = static_cast<std::int64_t>(PositionOf(options, m)) + AxisOf(size, m);
        else
            length += AxisOf(size, m);
        // Carries the rounding error into the next gap. A spacing of 3.4 gives gaps of 3, 4 and 3,
        // in total 10 for an exact 10.2, where rounding each gap by itself would give 9.
        a += m_effectiveSpacing;
        lastStep = RoundToInt(a);
        a -= static_cast<double>(lastStep);
        length += lastStep;
        // A set position counts from the outer edge, so only the far margin is added: position 20,
        // margin 5 and size 30 need 55. Without a position both margins count, giving 40.
        const std::int64_t crossSize =
            IsPositionSet(options, c)
                ? static_cast<std::int64_t>(PositionOf(options, c)) + margins[c] + AxisOf(size, c)
                : static_cast<std::int64_t>(AxisOf(size, c)) + 2 * static_cast<std::int64_t>(margins[c]);
        cross = std::max(cross, crossSize);
    });
    // The loop adds a gap after each displayed child, so the last one is taken back here.
    length = length - lastStep + margins[m];
    C2DSize natural;
    AxisOf(natural, m) = SaturateToInt(length);
    AxisOf(natural, c) = SaturateToInt(cross);
    SetNaturalSize(natural);
}

// Length a reflowed line may fill. A preset size is used if the axis is neither automatic nor
// fixed, then a maximum of 0 or more, and otherwise the current size. Margins larger than that
// make the result negative.
std::int32_t CGroupLayoutCell::GetReflowAvailable(int m) const
{
    const bool automatic = m == 0 ? IsAutoWidth() : IsAutoHeight();
    const bool fixed = m == 0 ? IsWidthFixed() : IsHeightFixed();
    std::int32_t available;
    if (!automatic && !fixed)
        available = AxisOf(GetPresetSize(), m);
    else if (AxisOf(GetMaxSize(), m) >= 0)
        available = AxisOf(GetMaxSize(), m);
    else
        available = AxisOf(GetSize(), m);
    const std::int32_t margin = m == 0 ? GetHMargin() : GetVMargin();
    return SaturateToInt(static_cast<std::int64_t>(available) - 2 * static_cast<std::int64_t>(margin));
}

// Breaks the children into lines and adds up the lines across. With 100 available, spacing 10 and
// three children of 40, the second ends at 90 and stays, while the third would reach 140 and
// starts a new line. Lines are separated by the cross margin: heights 20 and 30 with margin 4 give
// 20 + 4 + 30 + 2 * 4 = 62.
void CGroupLayoutCell::ComputeReflowNaturalSize(bool update, int m)
{
    const int c = 1 - m;
    const std::int32_t margins[2] = {GetHMargin(), GetVMargin()};
    const std::int64_t available = GetReflowAvailable(m);
    std::int64_t naturalMain = 0;
    std::int64_t naturalCross = 0;
    std::int64_t x = 0;
    std::int64_t lineCross = 0;
    int cellsInLine = 0;
    std::int64_t step = 0;
    double a = 0.0;
    ForEachElement([&](CLayoutElement& element) {
        if (!element.child->GetDisplay())
            return;
        const C2DSize size = GetCellSize(element, update);
        const CLayoutOptions& options = *element.options;
        // The first displayed child comes through here too, with nothing yet to add. A child
        // longer than the available length is still accepted, at the start of a line.
        if (cellsInLine == 0 || x + AxisOf(size, m) > available) {
            naturalMain = std::max(naturalMain, x);
            naturalCross += lineCross + (cellsInLine > 0 ? margins[c] : 0);
            lineCross = 0;
            cellsInLine = 0;
            x = 0;
        }
        x = (IsPositionSet(options, m) ? PositionOf(options, m) : x) + AxisOf(size, m);
        // The rounding remainder is carried across line breaks, as PlaceReflowed does, so both
        // walks step through the same gaps.
        a += m_effectiveSpacing;
        step = RoundToInt(a);
        a -= static_cast<double>(step);
        x += step;
        lineCross = std::max(lineCross, IsPositionSet(options, c)
                                            ? static_cast<std::int64_t>(PositionOf(options, c)) + margins[c] +
                                                  AxisOf(size, c)
                                            : static_cast<std::int64_t>(AxisOf(size, c)));
        ++cellsInLine;
    });
    if (cellsInLine > 0)
        x -= step;
    C2DSize natural;
    AxisOf(natural, m) = SaturateToInt(std::max(naturalMain, x) + 2 * static_cast<std::int64_t>(margins[m]));
    AxisOf(natural, c) = SaturateToInt(naturalCross + lineCross + 2 * static_cast<std::int64_t>(margins[c]));
    SetNaturalSize(natural);
}

// Layers overlap, so the largest need on each axis decides and the spacing plays no part.
void CGroupLayoutCell::ComputeStackNaturalSize(bool update)
{
    const std::int32_t margins[2] = {GetHMargin(), GetVMargin()};
    std::int64_t extent[2] = {0, 0};
    ForEachElement([&](CLayoutElement& element) {
        if (!element.child->GetDisplay())
            return;
        const C2DSize size = GetCellSize(element, update);
        for (int axis = 0; axis < 2; ++axis) {
            const std::int64_t e = IsPositionSet(*element.options, axis)
                                       ? static_cast<std::int64_t>(PositionOf(*element.options, axis)) +
                                             margins[axis] + AxisOf(size, axis)
                                       : static_cast<std::int64_t>(AxisOf(size, axis)) + 2 * static_cast<std::int64_t>(margins[axis]);
            extent[axis] = std::max(extent[axis], e);
        }
    });
    SetNaturalSize(C2DSize(SaturateToInt(extent[0]), SaturateToInt(extent[1])));
}

// ---- placement

void CGroupLayoutCell::PlaceHiddenChildren()
{
    // Hidden groups still pass the call down; a child group that isn't displayed does the same for
    // its own children.
    for (CLayoutElement& element : m_elements)
        element.child->Place(C2DDoublePoint(0.0, 0.0), C2DPoint(0, 0));
}

// Grows or shrinks children by their flex and returns whether a child's size changed. totalFlex
// must not be 0, as it is the divisor; Place checks this.
bool CGroupLayoutCell::ApplyFlex(double totalFlex)
{
    const C2DSize size = GetSize();
    const C2DSize natural = GetNaturalSize();
    bool changed = false;
    if (m_type == kLayoutLayerStack) {
        const std::int32_t content[2] = {InsideMargins(size.width, GetHMargin()), InsideMargins(size.height, GetVMargin())};
        ForEachElement([&](CLayoutElement& element) {
            const double flex = element.options->GetFlexValue();
            if (!element.child->GetDisplay() || flex == 0.0)
                return;
            // In a stack the total is the largest flex, and each layer closes that fraction of the
            // gap between its size and the content box, on both axes. With flexes 1 and 2, content
            // 200 and sizes of 100, the layers become 150 and 200.
            const double r = flex / totalFlex;
            const C2DSize scaled = GetScaledSize(element);
            C2DSize grown = scaled;
            for (int axis = 0; axis < 2; ++axis)
                AxisOf(grown, axis) = SaturateToInt(
                    static_cast<std::int64_t>(AxisOf(scaled, axis)) +
                    RoundToInt((static_cast<double>(content[axis]) - AxisOf(scaled, axis)) * r));
            if (grown != scaled) {
                SetScaledSize(element, grown);
                changed = true;
            }
        });
        if (changed)
            ComputeNaturalSize(false);
        return changed;
    }
    const int m = m_type == kLayoutRow ? 0 : 1;
    if (AxisOf(size, m) == AxisOf(natural, m))
        return false;
    // Length per unit of flex, negative when the group is smaller than its natural size, so that
    // flexible children shrink. With 100 to spare, child flexes 1 and 2 and spacing flex 1, a unit
    // is 25: the children gain 25 and 50, and the gaps share the other 25.
    const double unit = (static_cast<double>(AxisOf(size, m)) - AxisOf(natural, m)) / totalFlex;
    double a = 0.0;
    int n = 0;
    ForEachElement([&](CLayoutElement& element) {
        if (!element.child->GetDisplay())
            return;
        // Children without flex are counted too, because the gaps next to them take part in the
        // spacing flex.
        ++n;
        const double flex = element.options->GetFlexValue();
        if (flex == 0.0)
            return;
        // The remainder moves on to the next flexible child: 10 shared by three equal children
        // gives 3, 4 and 3.
        a += unit * flex;
        const std::int32_t step = RoundToInt(a);
        a -= static_cast<double>(step);
        const C2DSize scaled = GetScaledSize(element);
        C2DSize grown = scaled;
        AxisOf(grown, m) = SaturateToInt(static_cast<std::int64_t>(AxisOf(scaled, m)) + step);
        if (grown != scaled) {
            SetScaledSize(element, grown);
            changed = true;
        }
    });
    // A single child has no gap to widen, and the test keeps the divisor above 0. Recomputing the
    // natural size afterwards stops PlaceLine from treating the length already handed out as
    // spare.
    if (n - 1 > 0 && m_spacingFlex != 0.0) {
        // From the spacing, not the current effective spacing, so that placing twice gives the same gaps.
        m_effectiveSpacing = m_spacing + (m_spacingFlex * unit + a) / (n - 1);
        ComputeNaturalSize(false);
    } else if (changed) {
        ComputeNaturalSize(false);
    }
    return changed;
}

// Relative sizes come first, flex shares what they leave, and positions follow from the resulting
// sizes. The children's events are off during all of this and are restored at the end.
void CGroupLayoutCell::Place(const C2DDoublePoint& origin, const C2DPoint& position)
{
    if (!IsDisplayed()) {
        PlaceHiddenChildren();
        return;
    }
    StoreOrigin(origin);
    StorePosition(position, true);
    std::vector<char> eventsWereEnabled;
    eventsWereEnabled.reserve(m_elements.size());
    // The former states are kept in list order, not flipped order; the loop at the end reads them
    // back the same way.
    for (CLayoutElement& element : m_elements)
        eventsWereEnabled.push_back(element.child->EnableEvents(false) ? 1 : 0);

    // Relative sizes and the total flex.
    const C2DSize size = GetSize();
    const std::int32_t content[2] = {InsideMargins(size.width, GetHMargin()), InsideMargins(size.height, GetVMargin())};
    double totalFlex = m_spacingFlex;
    bool resized = false;
    ForEachElement([&](CLayoutElement& element) {
        if (!element.child->GetDisplay())
            return;
        const double flex = element.options->GetFlexValue();
        // Along a line flexes compete for the spare length and are summed; stacked layers don't
        // compete, so the largest one sets the scale.
        totalFlex = m_type == kLayoutLayerStack ? std::max(totalFlex, flex) : totalFlex + flex;
        const C2DSize scaled = GetScaledSize(element);
        C2DSize wanted = scaled;
        for (int axis = 0; axis < 2; ++axis) {
            const double ratio = RatioOf(*element.options, axis);
            // Ratios apply to the content box and are cut off, not rounded: a width of 200 with
            // margins of 10 and ratio 0.5 gives 90, and three thirds of 100 give 33 each, never
            // more than the box holds.
            if (ratio >= 0)
                AxisOf(wanted, axis) = TruncateToInt(content[axis] * ratio);
        }
        if (wanted != scaled) {
            SetScaledSize(element, wanted);
            resized = true;
        }
    });
    // The size pass counted relative axes by their minimum only. Without this refresh flex would
    // share out length that the relative children have just taken.
    if (resized)
        ComputeNaturalSize(false);
    // A reflowed group leaves flex to the temporary line groups, which share out the spare length
    // of each line separately.
    if (totalFlex != 0.0 && !m_reflow)
        ApplyFlex(totalFlex);

    if (m_type == kLayoutLayerStack)
        PlaceStack();
    else if (m_reflow)
        PlaceReflowed(m_type == kLayoutRow ? 0 : 1);
    else
        PlaceLine(m_type == kLayoutRow ? 0 : 1);

    auto enabled = eventsWereEnabled.begin();
    for (CLayoutElement& element : m_elements)
        if (*enabled++)
            element.child->EnableEvents(true);
}

void CGroupLayoutCell::PlaceLine(int m)
{
    const int c = 1 - m;
    const std::int32_t margins[2] = {GetHMargin(), GetVMargin()};
    const std::int32_t internalAlign[2] = {GetInternalHAlign(), GetInternalVAlign()};
    const C2DSize size = GetSize();
    const C2DSize natural = GetNaturalSize();
    std::int64_t x = 0;
    // Both sizes include the margins, so the difference is pure spare length. With 100 to spare,
    // alignment 1 starts the children at 50 and alignment 2 at 100; a negative spare moves the
    // start before the content box.
    if (AxisOf(size, m) != AxisOf(natural, m)) {
        const std::int64_t spare = static_cast<std::int64_t>(AxisOf(size, m)) - AxisOf(natural, m);
        if (internalAlign[m] == 1)
            x += spare / 2;
        else if (internalAlign[m] == 2)
            x += spare;
    }
    double a = 0.0;
    ForEachElement([&](CLayoutElement& element) {
        if (!element.child->GetDisplay()) {
            element.child->Place(C2DDoublePoint(0.0, 0.0), C2DPoint(0, 0));
            return;
        }
        const CLayoutOptions& options = *element.options;
        const C2DSize scaled = GetScaledSize(element);
        // Positions count from the group's outer edge, while GetChildOrigin adds the margin again:
        // position 30 with margin 10 becomes 20 here. Later children follow on from this one.
        if (IsPositionSet(options, m))
            x = static_cast<std::int64_t>(PositionOf(options, m)) - margins[m];
        C2DPoint p;
        AxisOf(p, m) = SaturateToInt(x);
        AxisOf(p, c) = IsPositionSet(options, c)
                           ? SaturateToInt(static_cast<std::int64_t>(PositionOf(options, c)) - margins[c])
                           : AlignedOffset(AlignOf(options, c), AxisOf(size, c), AxisOf(scaled, c), margins[c]);
        element.child->Place(GetChildOrigin(p), p);
        // Same carry as in ComputeLineNaturalSize, so the gaps placed match the gaps measured.
        a += m_effectiveSpacing;
        const std::int32_t step = RoundToInt(a);
        a -= static_cast<double>(step);
        x += static_cast<std::int64_t>(AxisOf(scaled, m)) + step;
    });
}

void CGroupLayoutCell::PlaceStack()
{
    const std::int32_t margins[2] = {GetHMargin(), GetVMargin()};
    const C2DSize size = GetSize();
    ForEachElement([&](CLayoutElement& element) {
        const CLayoutOptions& options = *element.options;
        const C2DSize scaled = GetScaledSize(element);
        C2DPoint p;
        // Each axis is settled from the child's own options and size, so no layer affects the
        // position of another. Centring a child of 40 in 100 with margin 10 gives 60 / 2 - 10 =
        // 20, which is 30 from the edge once the margin is added.
        for (int axis = 0; axis < 2; ++axis)
            AxisOf(p, axis) =
                IsPositionSet(options, axis)
                    ? SaturateToInt(static_cast<std::int64_t>(PositionOf(options, axis)) - margins[axis])
                    : AlignedOffset(AlignOf(options, axis), AxisOf(size, axis), AxisOf(scaled, axis), margins[axis]);
        element.child->Place(GetChildOrigin(p), p);
    });
}

// Lines are laid out by temporary groups (a container across the lines, one group per line, one
// placeholder per child), so that flex, relative sizes and alignment work inside each line exactly
// as in a plain row or column; the result is copied to the children.
void CGroupLayoutCell::PlaceReflowed(int m)
{
    const int c = 1 - m;
    const C2DSize size = GetSize();
    const std::int32_t margins[2] = {GetHMargin(), GetVMargin()};
    const ELayoutType lineType = m == 0 ? kLayoutRow : kLayoutColumn;
    const ELayoutType containerType = m == 0 ? kLayoutColumn : kLayoutRow;
    // The cross margin serves as the spacing between lines, matching ComputeReflowNaturalSize.
    CGroupLayoutCell container(size.width, size.height, margins[0], margins[1], margins[c], containerType);
    container.SetSize(size);
    container.SetAutoSize(false);
    container.SetInternalAlign(GetInternalHAlign(), GetInternalVAlign());
    const std::int64_t available = static_cast<std::int64_t>(AxisOf(size, m)) - 2 * static_cast<std::int64_t>(margins[m]);

    // Borrowed pointers: the element stays in this group's list, and the container owns the lines,
    // which own their placeholders, so they last until this method returns.
    struct CPlaced {
        CLayoutElement* element;
        CGroupLayoutCell* placeholder;
        CGroupLayoutCell* line;
    };
    std::vector<CPlaced> placed;
    CGroupLayoutCell* line = nullptr;
    std::int64_t x = 0;
    double a = 0.0;
    ForEachElement([&](CLayoutElement& element) {
        if (!element.child->GetDisplay()) {
            element.child->Place(C2DDoublePoint(0.0, 0.0), C2DPoint(0, 0));
            return;
        }
        const C2DSize scaled = GetScaledSize(element);
        // The first displayed child always opens a line, so line is never null below.
        if (!line || x + AxisOf(scaled, m) > available) {
            C2DSize preset(0, 0);
            AxisOf(preset, m) = SaturateToInt(available);
            // The line is held to the available length but stays automatic across, so its
            // thickness follows its children. It takes the plain spacing because it applies the
            // spacing flex itself.
            line = new CGroupLayoutCell(preset.width, preset.height, 0, 0, m_spacing, lineType);
            line->SetSpacingFlex(m_spacingFlex);
            if (m == 0)
                line->SetAutoWidth(false);
            else
                line->SetAutoHeight(false);
            line->SetInternalAlign(GetInternalHAlign(), GetInternalVAlign());
            container.AddCell(line, CLayoutOptions(), true);
            x = 0;
        }
        const CLayoutOptions& options = *element.options;
        x = (IsPositionSet(options, m) ? PositionOf(options, m) : x) + AxisOf(scaled, m);
        a += m_effectiveSpacing;
        const std::int32_t step = RoundToInt(a);
        a -= static_cast<double>(step);
        x += step;
        // Stands in for the child at its scaled size. Automatic sizing is off because an empty
        // group's natural size would be 0.
        auto* placeholder = new CGroupLayoutCell(scaled.width, scaled.height, 0, 0, 0, kLayoutRow);
        placeholder->SetAutoSize(false);
        line->AddCell(placeholder, options, true);
        placed.push_back({&element, placeholder, line});
    });
    // Lines and placeholders have no usable positions until this has run.
    container.Relayout();
    for (const CPlaced& entry : placed) {
        const C2DPoint linePosition = entry.line->GetPosition();
        const C2DPoint cellPosition = entry.placeholder->GetPosition();
        // Lines have no margins of their own, so the two positions simply add up: a line at (0,
        // 34) with a cell at (50, 0) puts the child at (50, 34) in the content box.
        const C2DPoint p(SaturateToInt(static_cast<std::int64_t>(linePosition.x) + cellPosition.x),
                         SaturateToInt(static_cast<std::int64_t>(linePosition.y) + cellPosition.y));
        // Flex or a relative size may have changed the placeholder. The size is copied before
        // Place, because a child that is itself a group lays out its contents from its current
        // size.
        SetScaledSize(*entry.element, entry.placeholder->GetSize());
        entry.element->child->Place(GetChildOrigin(p), p);
    }
}

} // namespace Corvel::GUI::Layout
