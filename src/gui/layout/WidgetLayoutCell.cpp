/*
 * Ties a layout cell to a widget so that sizes pass both ways. Placing the cell moves and resizes
 * the widget, while the widget's size-changed event, listened to once auto layout is enabled,
 * feeds the cell's preset size. A call to SetPresetSize ends that second path for the life of the
 * cell. Cell sizes are in unscaled units and widget sizes in pixels, with the absolute scaling
 * converting between them.
 */
#include "gui/layout/WidgetLayoutCell.h"

#include "gui/widgets/NativeWidget.h"

#include <algorithm>

namespace Corvel::GUI {

using Layout::RoundToInt;
using Layout::SaturateToInt;

CWidgetCellBase::CWidgetCellBase(IObject& widget, std::int32_t hMargin, std::int32_t vMargin, std::int32_t spacing,
                                 Layout::ELayoutType type)
    : Layout::CGroupLayoutCell(widget.GetSize().width, widget.GetSize().height, hMargin, vMargin, spacing, type),
      m_widget(widget),
      m_widgetShown(widget.IsShown())
{
    SetAutoSize(false);
}

// The widget must still exist here when a listener is set, because its event provider is reached
// to detach it.
CWidgetCellBase::~CWidgetCellBase()
{
    if (m_sizeListener)
        m_widget.GetSizeChangedEventProvider().RemoveListener(m_sizeListener, true);
}

C2DSize CWidgetCellBase::DivideByScaling(const C2DSize& pixels) const
{
    // The negated comparison also catches NaN, so a zero, negative or undefined scaling gives an
    // empty size instead of a bad division. With scaling 1.5, 300 pixels become 200 units.
    const double scaling = GetAbsoluteScaling();
    if (!(scaling > 0.0))
        return C2DSize(0, 0);
    return C2DSize(RoundToInt(pixels.width / scaling), RoundToInt(pixels.height / scaling));
}

void CWidgetCellBase::ShowWidget(bool show)
{
    // The wish is kept even while the cell is not displayed; UpdateVisibility and Place combine it
    // with the display state later.
    m_widgetShown = show;
    m_widget.Show(show && IsDisplayed());
}

void CWidgetCellBase::SetPresetSize(const C2DSize& size)
{
    // OnWidgetSizeChanged calls the base version directly, so that following the widget does not
    // set this flag.
    m_presetSizeSet = true;
    CBaseGroupLayoutCell::SetPresetSize(size);
}

void CWidgetCellBase::SetAutoLayout(bool enable, bool now)
{
    if (enable && !m_sizeListener) {
        m_sizeListener = new Core::TCommand<CWidgetCellBase>(this, &CWidgetCellBase::OnWidgetSizeChanged);
        m_widget.GetSizeChangedEventProvider().AddListener(m_sizeListener);
    } else if (!enable && m_sizeListener) {
        m_widget.GetSizeChangedEventProvider().RemoveListener(m_sizeListener, true);
    }
    CGroupLayoutCell::SetAutoLayout(enable, now);
}

void CWidgetCellBase::UpdateVisibility()
{
    m_widget.Show(IsDisplayed() && m_widgetShown);
    CGroupLayoutCell::UpdateVisibility();
}

void CWidgetCellBase::UpdateSize()
{
    if (!m_presetSizeSet)
        StorePresetSize(DivideByScaling(m_widget.GetSize()));
    if (!IsSizeDirty())
        return;
    CBaseGroupLayoutCell::UpdateSize();
    // Automatic axes add the widget's frame, so that content laid out in the client area fits.
    // Only after a recount: adding it to a size that already holds it would grow the cell.
    const C2DSize border = GetWidgetBorder();
    // The border is in pixels, so the size is taken to pixels, widened and divided back: 100 units
    // at scaling 1.5 with a border of 6 give 150 + 6 = 156 pixels, or 104 units.
    const double scaling = GetAbsoluteScaling();
    const C2DSize size = GetSize();
    C2DSize pixels(RoundToInt(size.width * scaling), RoundToInt(size.height * scaling));
    if (IsAutoWidth())
        pixels.width = SaturateToInt(static_cast<std::int64_t>(pixels.width) + border.width);
    if (IsAutoHeight())
        pixels.height = SaturateToInt(static_cast<std::int64_t>(pixels.height) + border.height);
    SetSize(DivideByScaling(pixels));
    SetSizeDirty(false);
}

void CWidgetCellBase::Place(const Core::C2DDoublePoint& origin, const C2DPoint& position)
{
    const bool displayed = IsDisplayed();
    m_widget.Show(displayed && m_widgetShown);
    if (!displayed) {
        PlaceHiddenChildren();
        return;
    }
    StorePosition(position, true);
    const double absolute = GetAbsoluteScaling();
    // Takes the cell's own scaling out of the absolute one, as the offset is not subject to it:
    // absolute 3 and own 1.5 give 2, so an offset of 10 moves the widget 20 pixels. An own scaling
    // of 0 would divide by zero and counts as 1.
    const double e = GetScaling() == 0.0 ? 1.0 : absolute / GetScaling();
    const C2DPoint offset = GetOffset();
    m_widget.SetPosition(C2DPoint(RoundToInt(origin.x + offset.x * e), RoundToInt(origin.y + offset.y * e)));
    const C2DSize size = GetSize();
    // A size event raised during SetSize then goes to StorePresetSize, not to SetPresetSize as for
    // a resize from outside.
    m_resizingWidget = true;
    m_widget.SetSize(C2DSize(RoundToInt(std::max(size.width, 0) * absolute),
                             RoundToInt(std::max(size.height, 0) * absolute)));
    m_resizingWidget = false;
    // Children are child windows (or child light widgets) of the widget: cancel the offset the
    // group adds, so that they are placed from the widget's own corner.
    // In double: an offset of the skin may be the most negative int, which has no negation.
    CGroupLayoutCell::Place(Core::C2DDoublePoint(-(offset.x * e), -(offset.y * e)), position);
    // The group was given the cancelling origin, so the real one is stored after that call.
    StoreOrigin(origin);
}

void CWidgetCellBase::OnWidgetSizeChanged()
{
    if (m_presetSizeSet)
        return;
    const C2DSize size = DivideByScaling(m_widget.GetSize());
    if (m_resizingWidget)
        StorePresetSize(size);
    else
        CBaseGroupLayoutCell::SetPresetSize(size);
}

C2DSize CWidgetLayoutCell::GetWidgetBorder() const
{
    const auto* system = dynamic_cast<const ISystemObject*>(&m_widget);
    if (!system)
        return C2DSize(0, 0);
    const C2DSize outer = m_widget.GetSize();
    const C2DRectangle client = system->GetClientRectangle();
    const auto frame = [](std::int64_t outerLength, std::int64_t clientStart, std::int64_t clientLength) {
        // The subtraction runs in 64 bits and is then clamped to int. An outer width of 200 with a
        // client area of 184 starting at 0 gives a frame of 16.
        return SaturateToInt(outerLength - clientStart - clientLength);
    };
    return C2DSize(frame(outer.width, client.origin.x, client.size.width),
                   frame(outer.height, client.origin.y, client.size.height));
}

CLightWidgetLayoutCell::CLightWidgetLayoutCell(ILightWidget& widget, std::int32_t hMargin, std::int32_t vMargin,
                                               std::int32_t spacing, Layout::ELayoutType type)
    : CWidgetCellBase(widget, hMargin, vMargin, spacing, type), m_widget(widget)
{
}

} // namespace Corvel::GUI
