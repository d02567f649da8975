#pragma once

// Colour plots: the colour scale (COLOR_SCALE), a strip through the colours of a parameter's
// values, and the surface colour map (SURFACE_COLORMAP_2DPLOT), a surface's Z value as a colour at
// each X and Y. Both sample into a 32-bit image that is drawn scaled over the widget, and sample
// again only when what they show has changed, so a repaint of an unchanged plot only draws the
// image.

#include "core/Command.h"
#include "datamodel/ParamViewerConfig.h"
#include "datamodel/PlotViewers.h"
#include "graphics/Bitmap.h"
#include "graphics/Graphics2D.h"
#include "graphics/HSVColor.h"
#include "gui/LightWidget.h"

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

class CGUISurfaceColorMapDrawer : public Graphics::C2DGraphicsBase {
public:
    // The binding is not owned and outlives the drawer.
    explicit CGUISurfaceColorMapDrawer(ISurfaceViewer& viewer);
    ~CGUISurfaceColorMapDrawer() override;

    void SetLowColor(const Graphics::CRGBColor& color);
    void SetHighColor(const Graphics::CRGBColor& color);
    // Samples per pixel on an axis without a positions count.
    void SetSampleRate(float rate);
    float GetSampleRate() const { return m_sampleRate; }
    // 1 swaps the axes: the surface's X runs up the widget and its Y to the right.
    void SetOrientation(int orientation);
    // Notified by the colour and sample-rate setters, which take effect at the next draw.
    Core::IEventProvider& GetChangedEventProvider() { return m_changed; }
    double GetXExtraPixels() const;
    double GetYExtraPixels() const;
    Core::IEventProvider& GetExtraPixelsChangedEventProvider() { return m_extraPixelsChanged; }

    // The sampled grid of the last draw (columns, rows).
    Core::C2DSize GetSampledSize() const { return {m_filledColumns, m_filledRows}; }

    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint&) override { return true; }
    bool SetOpacity(double opacity) override;
    bool IsTransparent() const override { return false; }

private:
    void NotifyExtraPixels() { m_extraPixelsChanged.Notify(); }
    void Redraw();
    void Fill(int columns, int rows, std::uint8_t alpha);

    ISurfaceViewer& m_viewer;
    Graphics::CRGBColor m_lowColor{0, 0, 0};
    Graphics::CRGBColor m_highColor{255, 255, 255};
    Core::CEventProvider m_changed;
    Core::CEventProvider m_extraPixelsChanged;
    float m_sampleRate = 1.0f;
    Graphics::CDIBBitmap m_image{{0, 0}, 32};
    Core::TCommand<CGUISurfaceColorMapDrawer> m_extraPixelsCommand{this, &CGUISurfaceColorMapDrawer::NotifyExtraPixels};
    Core::TCommand<CGUISurfaceColorMapDrawer> m_redrawCommand{this, &CGUISurfaceColorMapDrawer::Redraw};
    Graphics::CHSVColorRange m_colors;
    int m_orientation = 0;
    double m_opacity = 1.0;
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
