/*
 * Draws a parameter as one frame of a film strip, with a separate strip for each look. Changes of
 * position and of state both lead to Update, which picks frame and strip together. The frame count
 * is shared with the binding as its number of positions, and the drawer's invalidations are
 * relayed as the graphics' own.
 */
#include "skincontrols/knobs/ImageParamKnob.h"

#include <algorithm>
#include <cmath>

namespace Corvel::DataModel::GUIWidgets {

int GetFrameForPosition(double position, int count)
{
    // Infinities end here too, so positive infinity shows frame 0 and not the last one.
    if (count <= 1 || !std::isfinite(position))
        return 0;
    // Within 0..count-1 before it becomes an integer.
    const double frame = std::trunc(std::clamp(position, 0.0, 1.0) * (count - 1) + 0.5);
    // With 5 frames, position 0.6 gives 0.6 * 4 + 0.5 = 2.9 and so frame 2, while 0.625 gives
    // exactly 3.
    return static_cast<int>(std::min(frame, static_cast<double>(count - 1)));
}

CParamKnobGraphics::CParamKnobGraphics(Controls::IParamViewer& viewer,
                                       const Core::TIConstValue<PushableWidget::EStateValue>& state)
    : m_viewer(viewer), m_state(state), m_updateCommand(this, &CParamKnobGraphics::Update),
      m_invalidateRelay(this, &CParamKnobGraphics::OnDrawerInvalidated)
{
    m_drawer.GetCatalog().SetCount(PushableWidget::kStateCount);
    m_drawer.SetFrameCount(1);
    m_drawer.SetVertical(true);
    m_drawer.GetInvalidateEventProvider().AddListener(m_invalidateRelay);
    m_viewer.GetPositionChangedEventProvider().AddListener(m_updateCommand);
    m_state.GetValueChangedEventProvider().AddListener(m_updateCommand);
    Update();
}

CParamKnobGraphics::~CParamKnobGraphics()
{
    m_state.GetValueChangedEventProvider().RemoveListener(&m_updateCommand);
    m_viewer.GetPositionChangedEventProvider().RemoveListener(&m_updateCommand);
    m_drawer.GetInvalidateEventProvider().RemoveListener(&m_invalidateRelay);
}

void CParamKnobGraphics::SetImagesCount(int count)
{
    count = std::max(count, 1);
    m_drawer.GetCatalog().SetCount(PushableWidget::kStateCount);
    m_viewer.SetPositionsCount(count);
    m_imagesCount = count;
    m_drawer.SetFrameCount(count);
    // Comes last, when the binding, m_imagesCount and the drawer all hold the new count.
    Update();
}

void CParamKnobGraphics::SetImage(int index, const Graphics::ISharedBitmap& image, const Graphics::ISharedBitmap* mask)
{
    m_drawer.GetCatalog().SetImage(index, image, mask);
    m_drawer.Invalidate();
}

void CParamKnobGraphics::SetAlphaImage(int index, const Graphics::ISharedBitmap& image,
                                       const Graphics::ISharedBitmap* mask, int opacity)
{
    m_drawer.GetCatalog().SetAlphaImage(index, image, mask, opacity);
    m_drawer.Invalidate();
}

void CParamKnobGraphics::SetVerticalStrip(bool vertical)
{
    m_drawer.SetVertical(vertical);
    m_drawer.Invalidate();
}

void CParamKnobGraphics::UpdateSize()
{
    m_drawer.FitSizeToImages();
    // Calls the base directly, as the drawer already has this size and the override would only set
    // it there again.
    C2DGraphicsBase::SetSize(m_drawer.GetSize());
}

void CParamKnobGraphics::SetSize(const Core::C2DSize& size)
{
    m_drawer.SetSize(size);
    C2DGraphicsBase::SetSize(size);
}

void CParamKnobGraphics::Update()
{
    m_frame = GetFrameForPosition(m_viewer.GetPosition(), m_imagesCount);
    m_drawer.SetFrameIndex(m_frame);
    m_drawer.SetImageIndex(m_state.GetValue());
}

// The binding and the state belong to the base class, so they exist before the graphics that
// listen to them and outlive it.
CGUIImageParamKnob::CGUIImageParamKnob()
    : m_graphics(m_binding, m_state)
{
    AttachGraphics();
    // Starts with two frames: positions below 0.5 show frame 0, the others frame 1.
    m_graphics.SetImagesCount(2);
}

CGUIImageParamKnob::~CGUIImageParamKnob()
{
    // Must happen in the destructor's body, while m_graphics still exists.
    DetachGraphics();
}

} // namespace Corvel::DataModel::GUIWidgets
