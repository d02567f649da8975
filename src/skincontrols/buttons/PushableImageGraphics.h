#pragma once

// The picture of a control whose look depends only on how it is being used (an action button, a
// toggle switch, a menu button): one image per look, the one of the control's current look shown.

#include "graphics/ImageDrawers.h"
#include "skincontrols/buttons/PushableWidgetState.h"

namespace Corvel::DataModel::GUIWidgets {

class CPushableImageWidgetGraphics : public Graphics::C2DGraphicsBase {
public:
    // state must outlive the graphics.
    explicit CPushableImageWidgetGraphics(const Core::TIConstValue<PushableWidget::EStateValue>& state);
    ~CPushableImageWidgetGraphics() override;

    // index: the look (PushableWidget::EStateValue); others are ignored.
    void SetImage(int index, const Graphics::ISharedBitmap& image, const Graphics::ISharedBitmap* mask);
    void SetAlphaImage(int index, const Graphics::ISharedBitmap& image, const Graphics::ISharedBitmap* mask,
                       int opacity);
    // The largest width and height of the images become the graphics' size.
    void FitSizeToImages();
    int GetShownImage() const { return m_drawer.GetImageIndex(); }

    void Draw(Graphics::IDrawSurface& surface) override { m_drawer.Draw(surface); }
    bool HitTest(const Core::C2DPoint& point) override { return m_drawer.HitTest(point); }
    bool SetOpacity(double opacity) override { return m_drawer.SetOpacity(opacity); }
    bool IsTransparent() const override { return m_drawer.IsTransparent(); }

private:
    void OnStateChanged() { m_drawer.SetImageIndex(m_state.GetValue()); }
    void OnDrawerInvalidated(const Core::C2DRectangle& area) { Invalidate(area); }

    const Core::TIConstValue<PushableWidget::EStateValue>& m_state;
    Graphics::CMultiImageDrawer m_drawer;
    Core::TCommand<CPushableImageWidgetGraphics> m_stateListener;
    Core::TArgCommand<CPushableImageWidgetGraphics, const Core::C2DRectangle&> m_invalidateRelay;
};

} // namespace Corvel::DataModel::GUIWidgets
