#pragma once

// The background grid of plots: vertical lines at regular steps of an X axis's display positions,
// horizontal lines at steps of a Y axis's, thinner subdivision lines between them and an origin
// line through each axis's default position. The skin's GRID takes its axes from parameter
// descriptors, CURVE_GRID from the axes of a curve.

#include "core/events/Command.h"
#include "datamodel/bindings/ParamViewerConfig.h"
#include "datamodel/bindings/PlotViewers.h"
#include "graphics/Graphics2D.h"
#include "gui/widgets/LightWidget.h"
#include "skincontrols/plots/PlotSupport.h"

#include <cstdint>

namespace Corvel::DataModel::GUIWidgets {

using Controls::IParamViewerConfig;
using Objects::IConstParamInfo;

class CGridGraphics : public Graphics::C2DGraphicsBase {
public:
    // Neither axis is owned; both outlive the graphics.
    CGridGraphics(IParamViewerConfig& xConfig, IParamViewerConfig& yConfig);
    ~CGridGraphics() override;

    void SetShowXLines(bool show);
    void SetShowYLines(bool show);
    void SetColor(const std::uint8_t rgb[3]);
    void SetLineWidth(double width);
    void SetOriginColor(const std::uint8_t rgb[3]);
    void SetOriginLineWidth(double width);
    void SetSubdivColor(const std::uint8_t rgb[3]);
    void SetSubdivLineWidth(double width);
    void SetXSubdivCount(int count);
    void SetYSubdivCount(int count);
    int GetXSubdivCount() const { return m_xSubdivCount; }
    int GetYSubdivCount() const { return m_ySubdivCount; }
    double GetXExtraPixels() const;
    double GetYExtraPixels() const;
    // The lines the last draw looked at, drawn or left off the widget: its work.
    int GetLastLineCount() const { return m_lineCount; }
    Core::IEventProvider& GetExtraPixelsChangedEventProvider() { return m_extraPixelsChanged; }

    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint&) override { return true; }
    bool SetOpacity(double opacity) override;
    bool IsTransparent() const override { return true; }

private:
    struct CLineStyle {
        std::uint8_t color[3] = {0, 0, 0};
        double width = 1.0;
    };
    enum EAxis { kXAxis, kYAxis };

    void DrawAxis(Graphics::IDrawSurface& surface, EAxis axis, double count);
    void DrawLine(Graphics::IDrawSurface& surface, EAxis axis, double index, const CLineStyle& style);
    void SetStyleColor(CLineStyle& style, const std::uint8_t rgb[3]);
    void SetStyleWidth(CLineStyle& style, double width);
    void NotifyExtraPixels() { m_extraPixelsChanged.Notify(); }
    void Redraw() { Invalidate(); }

    IParamViewerConfig& m_xConfig;
    IParamViewerConfig& m_yConfig;
    bool m_showXLines = true;
    bool m_showYLines = true;
    CLineStyle m_main;
    CLineStyle m_origin;
    CLineStyle m_subdiv;
    Core::CEventProvider m_extraPixelsChanged;
    int m_xSubdivCount = 0;
    int m_ySubdivCount = 0;
    Core::TCommand<CGridGraphics> m_extraPixelsCommand{this, &CGridGraphics::NotifyExtraPixels};
    Core::TCommand<CGridGraphics> m_redrawCommand{this, &CGridGraphics::Redraw};
    double m_opacity = 1.0;
    // Set for one draw: the widget's size and how far outside it a line still shows.
    int m_width = 0;
    int m_height = 0;
    double m_margin = 0.0;
    int m_lineCount = 0;
};

// GRID: a grid over two parameter axes, bound to their descriptors by the element.
class CGUIGrid : public GUI::CLightWidget {
public:
    CGUIGrid(const IConstParamInfo* xInfo = nullptr, const IConstParamInfo* yInfo = nullptr);
    ~CGUIGrid() override;

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }
    CGridGraphics& GetGridGraphics() { return m_graphics; }
    Controls::CParamViewerConfig& GetXConfig() { return m_xConfig; }
    Controls::CParamViewerConfig& GetYConfig() { return m_yConfig; }

private:
    Controls::CParamViewerConfig m_xConfig;
    Controls::CParamViewerConfig m_yConfig;
    CGridGraphics m_graphics;
};

// CURVE_GRID: the grid of a curve's two axes, laid over a curve graph of the same curve.
class CGUICurveGridViewer : public GUI::CLightWidget {
public:
    explicit CGUICurveGridViewer(Objects::IConstCaptureCurve* curve = nullptr);
    ~CGUICurveGridViewer() override;

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }
    CGridGraphics& GetGridGraphics() { return m_graphics; }
    Controls::CCurveViewer& GetViewer() { return m_viewer; }

private:
    Controls::CCurveViewer m_viewer;
    CGridGraphics m_graphics;
};

} // namespace Corvel::DataModel::GUIWidgets
