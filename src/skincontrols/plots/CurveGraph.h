#pragma once

// CURVE_GRAPH: a curve object drawn as a line, a bar graph or a filled area over the whole widget,
// through the display axes of a curve binding (zoom, offset, scale, response curve, reversal and
// positions count apply). The curve is sampled once per change and kept, so a repaint of an
// unchanged plot only draws the path.

#include "core/events/Command.h"
#include "datamodel/bindings/PlotViewers.h"
#include "graphics/Graphics2D.h"
#include "gui/widgets/LightWidget.h"

#include <cstdint>
#include <vector>

namespace Corvel::DataModel::GUIWidgets {

using Controls::ICurveViewer;

class CCurveGraphics : public Graphics::C2DGraphicsBase {
public:
    enum EGraphStyle : int { kCurve = 0, kBarGraph = 1, kFilled = 2 };

    // The binding is not owned and outlives the graphics.
    explicit CCurveGraphics(ICurveViewer& viewer);
    ~CCurveGraphics() override;

    void SetColor(const std::uint8_t rgb[3]);
    void SetGraphStyle(int style);
    int GetGraphStyle() const { return m_graphStyle; }
    void SetLineWidth(double width);
    // Samples per pixel when the X axis has no positions count.
    void SetSampleRate(float rate);
    void SetAntialias(bool antialias);
    bool IsAntialiased() const { return m_antialias; }
    // cairo's modes: 4 fast, 6 best; 0 is stored without a redraw.
    void SetAntialiasMode(int mode);
    double GetXExtraPixels() const;
    double GetYExtraPixels() const;
    Core::IEventProvider& GetExtraPixelsChangedEventProvider() { return m_extraPixelsChanged; }

    void Draw(Graphics::IDrawSurface& surface) override;
    // Near the line (curve style) or in the band between the curve and the Y axis's default.
    bool HitTest(const Core::C2DPoint& point) override;
    bool SetOpacity(double opacity) override;
    bool IsTransparent() const override { return true; }

    // How many times the curve was sampled since construction (for measurements).
    long GetEvaluationCount() const { return m_evaluations; }

private:
    // The sampling of one draw: n samples s pixels apart along an axis of length pixels, every
    // stride-th of them taken.
    struct CSampling {
        double count = 0;
        double step = 0;
        double stride = 1;
        int length = 0;
        int height = 0;
        bool operator==(const CSampling& other) const = default;
    };

    bool ComputeSampling(CSampling& sampling) const;
    // The sanitised Y position of the curve at pixel u of the sampled axis.
    double SamplePosition(double u, int length);
    // The cached positions of samples 0, stride, 2 stride ... up to the axis's end, computed again
    // only when the curve, the axes, the size or the rate changed.
    void UpdateCache(const CSampling& sampling);
    void Stale() { m_stale = true; }
    void Redraw();
    void NotifyExtraPixels();

    ICurveViewer& m_viewer;
    std::uint8_t m_color[3] = {0, 0, 0};
    int m_graphStyle = kCurve;
    Core::CEventProvider m_extraPixelsChanged;
    float m_sampleRate = 1.0f;
    double m_opacity = 1.0;
    bool m_antialias = false;
    int m_antialiasMode = 6;
    double m_lineWidth = 1.0;
    Core::TCommand<CCurveGraphics> m_extraPixelsCommand{this, &CCurveGraphics::NotifyExtraPixels};
    Core::TCommand<CCurveGraphics> m_redrawCommand{this, &CCurveGraphics::Redraw};

    bool m_stale = true;
    CSampling m_cached;
    std::vector<double> m_positions;
    double m_endPosition = 0;
    long m_evaluations = 0;
};

class CGUICurveViewer : public GUI::CLightWidget {
public:
    explicit CGUICurveViewer(Objects::IConstCaptureCurve* curve = nullptr);
    ~CGUICurveViewer() override;

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }
    CCurveGraphics& GetCurveGraphics() { return m_graphics; }
    Controls::CCurveViewer& GetViewer() { return m_viewer; }

private:
    Controls::CCurveViewer m_viewer;
    CCurveGraphics m_graphics;
};

} // namespace Corvel::DataModel::GUIWidgets
