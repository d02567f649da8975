#pragma once

// The image knob: a parameter shown as one frame of a film strip (one strip per look) and changed
// by the standard parameter input (drag, wheel, keys, reset, fine edit).

#include "datamodel/bindings/ParamViewer.h"
#include "graphics/ImageDrawers.h"
#include "gui/widgets/LightWidget.h"
#include "skincontrols/knobs/ParamKnobControls.h"
#include "skincontrols/buttons/PushableWidgetState.h"

namespace Corvel::DataModel::GUIWidgets {

// The frame of a strip of count frames that shows a position: frame 0 at 0, the last at 1, halves
// going up. A position that is not a number shows frame 0.
int GetFrameForPosition(double position, int count);

class CParamKnobGraphics : public Graphics::C2DGraphicsBase {
public:
    // Both must outlive the graphics.
    CParamKnobGraphics(Controls::IParamViewer& viewer, const Core::TIConstValue<PushableWidget::EStateValue>& state);
    ~CParamKnobGraphics() override;

    // One position of the binding per frame; at least 1.
    void SetImagesCount(int count);
    int GetImagesCount() const { return m_imagesCount; }
    // index: the look (PushableWidget::EStateValue).
    void SetImage(int index, const Graphics::ISharedBitmap& image, const Graphics::ISharedBitmap* mask);
    void SetAlphaImage(int index, const Graphics::ISharedBitmap& image, const Graphics::ISharedBitmap* mask,
                       int opacity);
    void SetVerticalStrip(bool vertical);
    // The frame size of the largest look becomes the graphics' (and the widget's) size.
    void UpdateSize();
    // Chooses the frame and the look.
    void Update();
    int GetFrame() const { return m_frame; }

    void Draw(Graphics::IDrawSurface& surface) override { m_drawer.Draw(surface); }
    bool HitTest(const Core::C2DPoint& point) override { return m_drawer.HitTest(point); }
    bool SetOpacity(double opacity) override { return m_drawer.SetOpacity(opacity); }
    bool IsTransparent() const override { return m_drawer.IsTransparent(); }
    void SetSize(const Core::C2DSize& size) override;

private:
    void OnDrawerInvalidated(const Core::C2DRectangle& area) { Invalidate(area); }

    Controls::IParamViewer& m_viewer;
    const Core::TIConstValue<PushableWidget::EStateValue>& m_state;
    Graphics::CMultiFilmStripDrawer m_drawer;
    Core::TCommand<CParamKnobGraphics> m_updateCommand;
    Core::TArgCommand<CParamKnobGraphics, const Core::C2DRectangle&> m_invalidateRelay;
    int m_imagesCount = 1;
    int m_frame = 0;
};

class CGUIImageParamKnob : public CParamKnobInputWidget {
public:
    CGUIImageParamKnob();
    ~CGUIImageParamKnob() override;

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

    Controls::CParamControl& GetBinding() { return m_binding; }
    CParamKnobGraphics& GetKnobGraphics() { return m_graphics; }

private:
    CParamKnobGraphics m_graphics;
};

} // namespace Corvel::DataModel::GUIWidgets
