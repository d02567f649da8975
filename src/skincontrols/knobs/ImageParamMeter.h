#pragma once

// The film-strip meter: a read-only control that shows the frame of a strip matching its
// parameter's position (frame 0 at 0, the last at 1), from a second strip while disabled.

#include "core/events/Values.h"
#include "datamodel/bindings/ParamViewer.h"
#include "graphics/ImageDrawers.h"
#include "gui/widgets/LightWidget.h"

#include <cstdint>

namespace Corvel::DataModel::GUIWidgets {

namespace InactiveWidget {
// Also the indexes of the meter's images.
enum EStateValue : std::int32_t { kInactive = 0, kActive = 1 };
} // namespace InactiveWidget

// Inactive while the widget is disabled, active otherwise.
class CInactiveWidgetState : public Core::TValue<InactiveWidget::EStateValue>, public virtual Core::IUpdate {
public:
    explicit CInactiveWidgetState(GUI::ILightWidget& widget);
    ~CInactiveWidgetState() override;
    CInactiveWidgetState(const CInactiveWidgetState&) = delete;
    CInactiveWidgetState& operator=(const CInactiveWidgetState&) = delete;

    void Update() override;

private:
    GUI::ILightWidget& m_widget;
    Core::TCommand<CInactiveWidgetState> m_updateCommand;
};

class CGUIImageParamMeterGraphics : public Graphics::C2DGraphicsBase, public virtual Core::IUpdate {
public:
    // Both must outlive the graphics.
    CGUIImageParamMeterGraphics(Controls::IParamViewer& viewer,
                                const Core::TIConstValue<InactiveWidget::EStateValue>& state);
    ~CGUIImageParamMeterGraphics() override;

    // The frames of the strips, and the positions of the binding. A count below 1 counts as 1:
    // a strip has at least the one frame it shows.
    void SetImagesCount(int count);
    int GetImagesCount() const { return m_framesCount; }
    // 0: frames side by side; 1 (default): stacked from the top.
    void SetStripOrientation(int orientation);
    // index: InactiveWidget::EStateValue; others are ignored.
    void SetImage(int index, const Graphics::ISharedBitmap& image, const Graphics::ISharedBitmap* mask);
    void SetAlphaImage(int index, const Graphics::ISharedBitmap& image, const Graphics::ISharedBitmap* mask,
                       int opacity);
    // One frame of the largest strip becomes the graphics' size.
    void FitSizeToImages();
    int GetFrame() const { return m_frame; }

    void Update() override;
    void Draw(Graphics::IDrawSurface& surface) override { m_filmStrip.Draw(surface); }
    bool HitTest(const Core::C2DPoint& point) override { return m_filmStrip.HitTest(point); }
    bool SetOpacity(double opacity) override { return m_filmStrip.SetOpacity(opacity); }
    bool IsTransparent() const override { return m_filmStrip.IsTransparent(); }
    void SetSize(const Core::C2DSize& size) override;

private:
    void OnFilmStripInvalidated(const Core::C2DRectangle& area) { Invalidate(area); }

    Controls::IParamViewer& m_viewer;
    const Core::TIConstValue<InactiveWidget::EStateValue>& m_state;
    Graphics::CMultiFilmStripDrawer m_filmStrip;
    int m_framesCount = 2;
    int m_frame = 0;
    Core::TCommand<CGUIImageParamMeterGraphics> m_updateCommand;
    Core::TArgCommand<CGUIImageParamMeterGraphics, const Core::C2DRectangle&> m_invalidateRelay;
};

// Takes no input: clicks reach the widgets below it.
class CGUIImageParamMeter : public GUI::CLightWidget {
public:
    CGUIImageParamMeter();
    ~CGUIImageParamMeter() override;

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

    Controls::CParamViewer& GetViewer() { return m_viewer; }
    CInactiveWidgetState& GetInactiveState() { return m_inactiveState; }
    CGUIImageParamMeterGraphics& GetMeterGraphics() { return m_graphics; }

private:
    Controls::CParamViewer m_viewer;
    CInactiveWidgetState m_inactiveState;
    CGUIImageParamMeterGraphics m_graphics;
};

} // namespace Corvel::DataModel::GUIWidgets
