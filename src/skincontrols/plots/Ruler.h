#pragma once

// Rulers: the values of an axis written along it, one label at each regular step of its display
// positions counted both ways from the axis's default value. RULER takes its axis from a
// parameter descriptor; CURVE_XSCALE and CURVE_YSCALE from the X or Y axis of a curve. Each label
// is the parameter's own text of its value.

#include "core/events/Command.h"
#include "datamodel/values/CaptureObjects.h"
#include "datamodel/bindings/ParamTextViewer.h"
#include "datamodel/bindings/ParamViewerConfig.h"
#include "datamodel/bindings/PlotViewers.h"
#include "graphics/Graphics2D.h"
#include "gui/widgets/LightWidget.h"
#include "gui/widgets/TextDrawer.h"

#include <cstdint>

namespace Corvel::DataModel::GUIWidgets {

using Controls::IParamViewerConfig;
using Objects::IConstParamInfo;

class CGUIRulerGraphics : public Graphics::C2DGraphicsBase {
public:
    // The axis is not owned and outlives the graphics.
    explicit CGUIRulerGraphics(IParamViewerConfig& config);
    ~CGUIRulerGraphics() override;

    // 0 horizontal, 1 vertical.
    void SetOrientation(int orientation);
    int GetOrientation() const { return m_orientation; }
    // Pixels kept free at both ends of the axis.
    void SetMargin(int margin);
    void SetCenteredLabels(bool centered);
    void SetColor(const std::uint8_t rgb[3]);
    void SetFont(const Graphics::IFont& font);
    // The graphics becomes one label high.
    void FitHeightToLabel();
    // The label drawer, for the element's text attributes.
    Graphics::CTextDrawer& GetTextDrawer() { return m_textDrawer; }
    Controls::CParamTextViewer& GetTextViewer() { return m_textViewer; }

    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint&) override { return true; }
    bool SetOpacity(double opacity) override { return m_textDrawer.SetOpacity(opacity); }
    bool IsTransparent() const override { return true; }

    // How many labels the last draw wrote (for measurements).
    int GetLastLabelCount() const { return m_labelCount; }

private:
    void Redraw()
    {
        m_infoStale = true;
        Invalidate();
    }
    void DrawLabel(Graphics::IDrawSurface& surface, double position, double span, bool vertical, int& halfHeight);

    int m_orientation = 0;
    IParamViewerConfig& m_config;
    Objects::CCaptureParam m_value;
    int m_margin = 0;
    bool m_centeredLabels = true;
    Controls::CParamTextViewer m_textViewer;
    Graphics::CTextDrawer m_textDrawer;
    Core::TCommand<CGUIRulerGraphics> m_redrawCommand{this, &CGUIRulerGraphics::Redraw};
    // The descriptor copied into the label value, copied again after any change of the axis.
    const IConstParamInfo* m_copiedInfo = nullptr;
    bool m_infoStale = true;
    int m_labelCount = 0;
};

class CGUIRuler : public GUI::CLightWidget {
public:
    explicit CGUIRuler(const IConstParamInfo* info = nullptr);
    ~CGUIRuler() override;

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }
    CGUIRulerGraphics& GetRulerGraphics() { return m_graphics; }
    Controls::CParamViewerConfig& GetConfig() { return m_config; }

private:
    Controls::CParamViewerConfig m_config;
    CGUIRulerGraphics m_graphics;
};

// CURVE_XSCALE (horizontal, the curve's X axis) and CURVE_YSCALE (vertical, its Y axis).
class CGUICurveRuler : public GUI::CLightWidget {
public:
    ~CGUICurveRuler() override;

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }
    CGUIRulerGraphics& GetRulerGraphics() { return m_graphics; }
    Controls::CCurveViewer& GetViewer() { return m_viewer; }

protected:
    CGUICurveRuler(Objects::IConstCaptureCurve* curve, bool vertical);

private:
    Controls::CCurveViewer m_viewer;
    CGUIRulerGraphics m_graphics;
};

class CGUIXCurveRuler : public CGUICurveRuler {
public:
    explicit CGUIXCurveRuler(Objects::IConstCaptureCurve* curve = nullptr) : CGUICurveRuler(curve, false) {}
};

class CGUIYCurveRuler : public CGUICurveRuler {
public:
    explicit CGUIYCurveRuler(Objects::IConstCaptureCurve* curve = nullptr) : CGUICurveRuler(curve, true) {}
};

} // namespace Corvel::DataModel::GUIWidgets
