/*
 * Turns presses on linear sliders into parameter positions and sets up the matching read-only
 * meter. The mouse target measures a point against the bar's track when it has graphics, and
 * against the widget's plain size otherwise, which suits the invisible slider. Size events keep
 * the pixel range of mouse and keyboard equal to the length in use. Changing the bar's margins or
 * orientation only redraws it, so set them before sizing the bar, or set the pixel range again.
 */
#include "skincontrols/knobs/LinearSliders.h"

#include <cmath>

namespace Corvel::DataModel::GUIWidgets {

CGUIImageParamLinearMeter::CGUIImageParamLinearMeter() : m_graphics(m_viewer, GetState())
{
    SetMouseSensitive(false);
    AttachGraphics();
}

CGUIImageParamLinearMeter::~CGUIImageParamLinearMeter()
{
    DetachGraphics();
}

CParamSliderMouseTarget::CParamSliderMouseTarget(GUI::IMouseTarget& next, GUI::ILightWidget& widget,
                                                 CPushableWidgetState* state, Controls::IParamControl& control,
                                                 CSkinParamLinearSliderGraphics* graphics)
    : CParamKnobMouseControl(next, widget, state, control), m_graphics(graphics)
{
}

double CParamSliderMouseTarget::PositionAt(const Core::C2DPoint& point) const
{
    if (m_graphics == nullptr) {
        const Core::C2DSize size = m_widget.GetSize();
        const int length = m_horizontal ? size.width : size.height;
        if (length <= 0)
            return 0.0;
        // Positions grow upwards while y grows downwards, so the vertical ratio is taken from 1: y
        // = 25 in a height of 100 gives 0.75.
        return m_horizontal ? static_cast<double>(point.x) / length : 1.0 - static_cast<double>(point.y) / length;
    }
    CMultiBitmapLinearDrawer& bar = m_graphics->GetBar();
    const int length = bar.GetTrackLength();
    if (length <= 0)
        return 0.0;
    const Core::C2DPoint origin = m_graphics->GetBarOrigin();
    if (bar.IsHorizontal())
        return static_cast<double>(point.x - bar.GetMarginBefore() - origin.x) / length;
    // The after margin lies at the top of a vertical bar. With origin 0, an after margin of 6 and
    // a track of 84, y = 48 gives 1 - 42 / 84 = 0.5.
    return 1.0 - static_cast<double>(point.y - bar.GetMarginAfter() - origin.y) / length;
}

void CParamSliderMouseTarget::OnLeftButtonDown(const GUI::IMouseEvent& event)
{
    const Core::C2DPoint point = event.GetPosition();
    bool onThumb = false;
    if (m_graphics != nullptr) {
        const Core::C2DPoint thumb = m_graphics->GetThumbOrigin();
        onThumb = m_graphics->GetThumb().HitTest(Core::C2DPoint(point.x - thumb.x, point.y - thumb.y));
    }
    // A press on the thumb drags it without a jump; a reset press only resets.
    if (!onThumb && !event.IsModifierKeyDown(m_resetModifier)) {
        m_control.BeginCapture();
        // The jump comes before the base handler, which therefore runs with the new position
        // already set.
        m_control.SetPosition(PositionAt(point));
    }
    CParamKnobMouseControl::OnLeftButtonDown(event);
}

CSkinLinearParamSlider::CSkinLinearParamSlider()
    : m_state(*this), m_graphics(m_binding, GetState()),
      m_mouse(CLightWidget::GetWidgetMouseTarget(), *this, &m_state, m_binding, &m_graphics),
      m_keyboard(CLightWidget::GetWidgetKeyboardTarget(), *this, m_binding),
      m_barSizeCommand(this, &CSkinLinearParamSlider::OnBarSizeChanged)
{
    AttachGraphics();
    SetAutoFocus(true);
    m_graphics.GetBar().GetSizeChangedEventProvider().AddListener(m_barSizeCommand);
}

CSkinLinearParamSlider::~CSkinLinearParamSlider()
{
    m_graphics.GetBar().GetSizeChangedEventProvider().RemoveListener(&m_barSizeCommand);
    DetachGraphics();
}

void CSkinLinearParamSlider::SetHorizontal(bool horizontal)
{
    // The bar and the mouse target keep separate orientation flags, so both have to change
    // together.
    m_graphics.GetBar().SetHorizontal(horizontal);
    m_mouse.SetHorizontal(horizontal);
}

void CSkinLinearParamSlider::SetPixelRange(int pixels)
{
    m_mouse.SetPixelRange(pixels);
    m_keyboard.SetPixelRange(pixels);
}

void CSkinLinearParamSlider::OnBarSizeChanged()
{
    // Margins do not count as travel: a bar 100 long with margins of 10 and 6 gives a range of 84.
    SetPixelRange(m_graphics.GetBar().GetTrackLength());
}

template <class TMouse>
TInvisibleParamControl<TMouse>::TInvisibleParamControl()
    : m_state(*this), m_mouse(CLightWidget::GetWidgetMouseTarget(), *this, &m_state, m_binding),
      m_keyboard(CLightWidget::GetWidgetKeyboardTarget(), *this, m_binding)
{
    AttachGraphics();
    SetAutoFocus(true);
}

template class TInvisibleParamControl<CParamKnobMouseControl>;
template class TInvisibleParamControl<CParamSliderMouseTarget>;

CGUIInvisibleParamLinearSlider::CGUIInvisibleParamLinearSlider()
    : m_sizeCommand(this, &CGUIInvisibleParamLinearSlider::OnSizeChanged)
{
    GetSizeChangedEventProvider().AddListener(m_sizeCommand);
}

CGUIInvisibleParamLinearSlider::~CGUIInvisibleParamLinearSlider()
{
    // The provider belongs to the base, which outlives the m_sizeCommand member, so the command
    // has to be taken out here.
    GetSizeChangedEventProvider().RemoveListener(&m_sizeCommand);
}

void CGUIInvisibleParamLinearSlider::OnSizeChanged()
{
    const Core::C2DSize size = GetSize();
    // There are no margins to subtract here, so the whole side counts, as in PositionAt without
    // graphics.
    SetPixelRange(GetMouseControl().IsHorizontal() ? size.width : size.height);
}

} // namespace Corvel::DataModel::GUIWidgets
