#pragma once

// Colour plots: the colour scale (COLOR_SCALE), a strip through the colours of a parameter's
// values, and the surface colour map (SURFACE_COLORMAP_2DPLOT), a surface's Z value as a colour at
// each X and Y. Both sample into a 32-bit image that is drawn scaled over the widget, and sample
// again only when what they show has changed, so a repaint of an unchanged plot only draws the
// image.

#include "core/events/Command.h"
#include "datamodel/bindings/ParamViewerConfig.h"
#include "datamodel/bindings/PlotViewers.h"
#include "graphics/Bitmap.h"
#include "graphics/Graphics2D.h"
#include "graphics/HSVColor.h"
#include "gui/widgets/LightWidget.h"
#include "skincontrols/plots/ColorMapDrawer.h"

#include <cstdint>

namespace Corvel::DataModel::GUIWidgets {

using Controls::IParamViewerConfig;
using Controls::ISurfaceViewer;
using Objects::IConstParamInfo;

class CColorScaleGraphics : public Graphics::C2DGraphicsBase {
public:
    // The axis is not owned and outlives the graphics.
    explicit CColorScaleGraphics(IParamViewerConfig& config);
    ~CColorScaleGraphics() override;

    void SetLowColor(const Graphics::CRGBColor& color);
    void SetHighColor(const Graphics::CRGBColor& color);
    // 0 horizontal (minimum at the left), 1 vertical (minimum at the bottom).
    void SetOrientation(int orientation);
    int GetOrientation() const { return m_orientation; }

    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint&) override { return true; }
    bool SetOpacity(double opacity) override;
    bool IsTransparent() const override { return false; }

private:
    void Redraw();

    Core::TCommand<CColorScaleGraphics> m_redrawCommand{this, &CColorScaleGraphics::Redraw};
    int m_orientation = 0;
    IParamViewerConfig& m_config;
    Graphics::CHSVColorRange m_colors;
    Graphics::CDIBBitmap m_strip{{0, 0}, 32};
    double m_opacity = 1.0;
    // What the strip holds: its colour count and alpha, and whether anything changed since.
    int m_filledCount = 0;
    int m_filledAlpha = -1;
    bool m_stale = true;
};

class CGUIColorScaleViewer : public GUI::CLightWidget {
public:
    explicit CGUIColorScaleViewer(const IConstParamInfo* info = nullptr);
    ~CGUIColorScaleViewer() override;

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }
    CColorScaleGraphics& GetScaleGraphics() { return m_graphics; }
    Controls::CParamViewerConfig& GetConfig() { return m_config; }

private:
    Controls::CParamViewerConfig m_config;
    CColorScaleGraphics m_graphics;
};

class CGUISurfaceColorMapDrawer : public TColorMapDrawer<ISurfaceViewer> {
public:
    // The binding is not owned and outlives the drawer.
    explicit CGUISurfaceColorMapDrawer(ISurfaceViewer& viewer);
    ~CGUISurfaceColorMapDrawer() override;

    // 1 swaps the axes: the surface's X runs up the widget and its Y to the right.
    void SetOrientation(int orientation);

    // The sampled grid of the last draw (columns, rows).
    Core::C2DSize GetSampledSize() const { return {m_filledColumns, m_filledRows}; }

    void Draw(Graphics::IDrawSurface& surface) override;

protected:
    void OnColorsChanged() override { m_stale = true; }

private:
    void Redraw();
    void Fill(int columns, int rows, std::uint8_t alpha);

    Graphics::CDIBBitmap m_image{{0, 0}, 32};
    Core::TCommand<CGUISurfaceColorMapDrawer> m_redrawCommand{this, &CGUISurfaceColorMapDrawer::Redraw};
    int m_orientation = 0;
    // What the image holds, and whether the surface or its axes changed since.
    int m_filledColumns = 0;
    int m_filledRows = 0;
    int m_filledAlpha = -1;
    bool m_stale = true;
};

class CGUISurfaceColorMap : public GUI::CLightWidget {
public:
    explicit CGUISurfaceColorMap(Objects::IConstCaptureSurface* surface = nullptr);
    ~CGUISurfaceColorMap() override;

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_drawer; }
    CGUISurfaceColorMapDrawer& GetDrawer() { return m_drawer; }
    Controls::CSurfaceViewer& GetViewer() { return m_viewer; }

private:
    Controls::CSurfaceViewer m_viewer;
    CGUISurfaceColorMapDrawer m_drawer;
};

} // namespace Corvel::DataModel::GUIWidgets
