#pragma once

// XY_CURVES_GRAPH: a parametric plot of two curves. A parameter t runs from 0 to 1 in a fixed
// number of steps; the x curve gives each point's horizontal place and the y curve its vertical
// place, drawn as a polyline or as one dot per point. The points are computed once per change and
// kept, so a repaint of an unchanged graph only draws them.

#include "core/events/Command.h"
#include "datamodel/bindings/PlotViewers.h"
#include "graphics/Graphics2D.h"
#include "gui/widgets/LightWidget.h"

#include <cstdint>
#include <vector>

namespace Corvel::DataModel::GUIWidgets {

using Controls::ICurveViewer;

class CXYCurvesGraphics : public Graphics::C2DGraphicsBase {
public:
    enum EGraphStyle : int { kDots = 0, kCurve = 1 };

    // The most points a graph draws: a larger positions count is drawn with this many.
    static constexpr int kMaxPoints = 65536;

    // Neither binding is owned; both outlive the graphics.
    CXYCurvesGraphics(ICurveViewer& xViewer, ICurveViewer& yViewer);
    ~CXYCurvesGraphics() override;

    void SetColor(const std::uint8_t rgb[3]);
    // Stored; every stroke stays solid.
    void SetPenStyle(int style);
    void SetGraphStyle(EGraphStyle style);
    EGraphStyle GetGraphStyle() const { return m_graphStyle; }
    void SetAntiAlias(bool antiAlias);
    bool GetAntiAlias() const { return m_antiAlias; }
    // cairo's modes: 1 none, 4 fast, 6 best; 0 is stored without a redraw.
    void SetAntiAliasMode(int mode);
    void SetLineWidth(double width);
    void SetPositionsCount(int count);
    int GetPositionsCount() const { return m_positionsCount; }
    double GetXExtraPixels() const;
    double GetYExtraPixels() const;
    // Notified when the extra pixel values may have changed.
    Core::IEventProvider& GetChangedEventProvider() { return m_changed; }

    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint&) override { return true; }
    bool SetOpacity(double opacity) override;
    bool IsTransparent() const override { return true; }

    long GetEvaluationCount() const { return m_evaluations; }

private:
    struct CPoint {
        float x;
        float y;
    };

    void UpdatePoints(int count, const Core::C2DSize& size);
    void Stale()
    {
        m_stale = true;
        Invalidate();
    }
    void NotifyChanged() { m_changed.Notify(); }

    ICurveViewer& m_xViewer;
    ICurveViewer& m_yViewer;
    std::uint8_t m_color[3] = {0, 0, 0};
    int m_penStyle = 0;
    EGraphStyle m_graphStyle = kDots;
    Core::CEventProvider m_changed;
    bool m_antiAlias = false;
    int m_antiAliasMode = 6;
    int m_positionsCount = 1024;
    double m_opacity = 1.0;
    double m_lineWidth = 1.0;
    Core::TCommand<CXYCurvesGraphics> m_extraPixelsCommand{this, &CXYCurvesGraphics::NotifyChanged};
    Core::TCommand<CXYCurvesGraphics> m_invalidateCommand{this, &CXYCurvesGraphics::Stale};

    bool m_stale = true;
    Core::C2DSize m_pointsSize;
    std::vector<CPoint> m_points;
    long m_evaluations = 0;
};

class CXYCurvesViewer : public GUI::CLightWidget {
public:
    CXYCurvesViewer(Objects::IConstCaptureCurve* xCurve = nullptr, Objects::IConstCaptureCurve* yCurve = nullptr);
    ~CXYCurvesViewer() override;

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }
    CXYCurvesGraphics& GetXYGraphics() { return m_graphics; }
    Controls::CCurveViewer& GetXViewer() { return m_xViewer; }
    Controls::CCurveViewer& GetYViewer() { return m_yViewer; }

private:
    Controls::CCurveViewer m_xViewer;
    Controls::CCurveViewer m_yViewer;
    CXYCurvesGraphics m_graphics;
};

} // namespace Corvel::DataModel::GUIWidgets
