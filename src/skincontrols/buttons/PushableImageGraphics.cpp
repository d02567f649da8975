/*
 * Keeps one image per look and shows the one that the state value names. A change of state selects
 * another image in the drawer, and whatever area the drawer invalidates is passed on as the
 * graphics' own.
 */
#include "skincontrols/buttons/PushableImageGraphics.h"

namespace Corvel::DataModel::GUIWidgets {

CPushableImageWidgetGraphics::CPushableImageWidgetGraphics(const Core::TIConstValue<PushableWidget::EStateValue>& state)
    : m_state(state), m_stateListener(this, &CPushableImageWidgetGraphics::OnStateChanged),
      m_invalidateRelay(this, &CPushableImageWidgetGraphics::OnDrawerInvalidated)
{
    m_drawer.GetCatalog().SetCount(PushableWidget::kStateCount);
    m_drawer.GetInvalidateEventProvider().AddListener(m_invalidateRelay);
    m_state.GetValueChangedEventProvider().AddListener(m_stateListener);
    // Picks the first image by hand, since the listener hears only of later changes.
    OnStateChanged();
}

CPushableImageWidgetGraphics::~CPushableImageWidgetGraphics()
{
    // Both listeners are members of this object, while the state outlives it, so they must be
    // taken off before they are destroyed.
    m_drawer.GetInvalidateEventProvider().RemoveListener(&m_invalidateRelay);
    m_state.GetValueChangedEventProvider().RemoveListener(&m_stateListener);
}

void CPushableImageWidgetGraphics::SetImage(int index, const Graphics::ISharedBitmap& image,
                                            const Graphics::ISharedBitmap* mask)
{
    if (index < 0 || index >= PushableWidget::kStateCount)
        return;
    m_drawer.GetCatalog().SetImage(index, image, mask);
    // Only the image on show needs a redraw: a new kHover image set while kNormal shows appears
    // once the look changes.
    if (index == m_drawer.GetImageIndex())
        m_drawer.Invalidate();
}

void CPushableImageWidgetGraphics::SetAlphaImage(int index, const Graphics::ISharedBitmap& image,
                                                 const Graphics::ISharedBitmap* mask, int opacity)
{
    if (index < 0 || index >= PushableWidget::kStateCount)
        return;
    m_drawer.GetCatalog().SetAlphaImage(index, image, mask, opacity);
    if (index == m_drawer.GetImageIndex())
        m_drawer.Invalidate();
}

void CPushableImageWidgetGraphics::FitSizeToImages()
{
    m_drawer.FitSizeToImages();
    SetSize(m_drawer.GetSize());
}

} // namespace Corvel::DataModel::GUIWidgets
