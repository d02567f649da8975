/*
 * Shows a parameter's position as one frame of a film strip, taken from one of two strips
 * depending on whether the widget is enabled. The state object reduces the widget's state to
 * active or inactive. The graphics listens to it and to the viewer, and a single Update pulls both
 * values into the film strip. Repaint requests travel the other way, from the strip through the
 * relay to the graphics' own Invalidate.
 */
#include "skincontrols/knobs/ImageParamMeter.h"

#include "skincontrols/knobs/ImageParamKnob.h"

#include <algorithm>

namespace Corvel::DataModel::GUIWidgets {

CInactiveWidgetState::CInactiveWidgetState(GUI::ILightWidget& widget)
    : Core::TValue<InactiveWidget::EStateValue>(InactiveWidget::kActive), m_widget(widget),
      m_updateCommand(this, &CInactiveWidgetState::Update)
{
    m_widget.GetState().GetValueChangedEventProvider().AddListener(m_updateCommand);
    // The listener reports only later changes, so the initial kActive is corrected here for a
    // widget that starts out disabled.
    Update();
}

CInactiveWidgetState::~CInactiveWidgetState()
{
    m_widget.GetState().GetValueChangedEventProvider().RemoveListener(&m_updateCommand);
}

void CInactiveWidgetState::Update()
{
    SetValue(m_widget.IsEnabled() ? InactiveWidget::kActive : InactiveWidget::kInactive);
}

CGUIImageParamMeterGraphics::CGUIImageParamMeterGraphics(Controls::IParamViewer& viewer,
                                                         const Core::TIConstValue<InactiveWidget::EStateValue>& state)
    : m_viewer(viewer), m_state(state), m_updateCommand(this, &CGUIImageParamMeterGraphics::Update),
      m_invalidateRelay(this, &CGUIImageParamMeterGraphics::OnFilmStripInvalidated)
{
    m_filmStrip.GetCatalog().SetCount(2 * m_framesCount);
    m_filmStrip.SetFrameCount(m_framesCount);
    m_viewer.GetPositionChangedEventProvider().AddListener(m_updateCommand);
    m_state.GetValueChangedEventProvider().AddListener(m_updateCommand);
    m_filmStrip.GetInvalidateEventProvider().AddListener(m_invalidateRelay);
    Update();
}

CGUIImageParamMeterGraphics::~CGUIImageParamMeterGraphics()
{
    m_viewer.GetPositionChangedEventProvider().RemoveListener(&m_updateCommand);
    m_state.GetValueChangedEventProvider().RemoveListener(&m_updateCommand);
    m_filmStrip.GetInvalidateEventProvider().RemoveListener(&m_invalidateRelay);
}

void CGUIImageParamMeterGraphics::SetImagesCount(int count)
{
    count = std::max(count, 1);
    // Only the first two places are used; the catalogue keeps its historical size.
    m_filmStrip.GetCatalog().SetCount(2 * count);
    // A position event raised during this call would run Update while m_framesCount still holds
    // the old count; the Update at the end settles the frame with the new one.
    m_viewer.SetPositionsCount(count);
    m_filmStrip.SetFrameCount(count);
    m_framesCount = count;
    Update();
}

void CGUIImageParamMeterGraphics::SetStripOrientation(int orientation)
{
    m_filmStrip.SetVertical(orientation != 0);
    m_filmStrip.Invalidate();
}

void CGUIImageParamMeterGraphics::SetImage(int index, const Graphics::ISharedBitmap& image,
                                           const Graphics::ISharedBitmap* mask)
{
    // Update selects only images 0 and 1, so index 2 is refused even though the default catalogue
    // has 2 * 2 = 4 places.
    if (index < 0 || index > InactiveWidget::kActive)
        return;
    m_filmStrip.GetCatalog().SetImage(index, image, mask);
    m_filmStrip.Invalidate();
}

void CGUIImageParamMeterGraphics::SetAlphaImage(int index, const Graphics::ISharedBitmap& image,
                                                const Graphics::ISharedBitmap* mask, int opacity)
{
    if (index < 0 || index > InactiveWidget::kActive)
        return;
    m_filmStrip.GetCatalog().SetAlphaImage(index, image, mask, opacity);
    m_filmStrip.Invalidate();
}

void CGUIImageParamMeterGraphics::FitSizeToImages()
{
    m_filmStrip.FitSizeToImages();
    // Calls the base directly: the size comes from the strip, so the override would only hand it
    // back.
    C2DGraphicsBase::SetSize(m_filmStrip.GetSize());
}

void CGUIImageParamMeterGraphics::SetSize(const Core::C2DSize& size)
{
    C2DGraphicsBase::SetSize(size);
    m_filmStrip.SetSize(size);
}

void CGUIImageParamMeterGraphics::Update()
{
    m_frame = GetFrameForPosition(m_viewer.GetPosition(), m_framesCount);
    m_filmStrip.SetFrameIndex(m_frame);
    // The film strip redraws a new look only when its picture differs.
    m_filmStrip.SetImageIndex(m_state.GetValue());
}

// The graphics keeps references to the viewer and the state, which are declared before it and so
// are built first and destroyed last.
CGUIImageParamMeter::CGUIImageParamMeter() : m_inactiveState(*this), m_graphics(m_viewer, m_inactiveState)
{
    AttachGraphics();
    SetMouseSensitive(false);
}

CGUIImageParamMeter::~CGUIImageParamMeter()
{
    DetachGraphics();
}

} // namespace Corvel::DataModel::GUIWidgets
