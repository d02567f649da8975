/*
 * Samples two curves at evenly spaced parameters and draws the resulting points as dots or line
 * segments. A curve change or a new positions count marks the points stale and invalidates; the
 * next Draw then recomputes them before painting. Colour, width and style changes only repaint,
 * since the points do not depend on them. Zoom and size changes notify listeners that the extra
 * pixel values may differ.
 */
#include "skincontrols/pads/XYCurves.h"

#include "graphics/DrawingUtilities.h"
#include "skincontrols/plots/PlotSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Corvel::DataModel::GUIWidgets {

CXYCurvesGraphics::CXYCurvesGraphics(ICurveViewer& xViewer, ICurveViewer& yViewer)
    : m_xViewer(xViewer), m_yViewer(yViewer)
{
    m_xViewer.GetZoomChangedEventProvider().AddListener(&m_extraPixelsCommand);
    m_yViewer.GetZoomChangedEventProvider().AddListener(&m_extraPixelsCommand);
    // A new size needs no Stale call for the points, because Draw compares the size they were
    // computed for with the current one.
    GetSizeChangedEventProvider().AddListener(&m_extraPixelsCommand);
    m_xViewer.GetChangedEventProvider().AddListener(&m_invalidateCommand);
    m_yViewer.GetChangedEventProvider().AddListener(&m_invalidateCommand);
}

CXYCurvesGraphics::~CXYCurvesGraphics()
{
    // The viewers outlive this object, so commands left registered would be called after their
    // destruction.
    m_xViewer.GetZoomChangedEventProvider().RemoveListener(&m_extraPixelsCommand);
    m_yViewer.GetZoomChangedEventProvider().RemoveListener(&m_extraPixelsCommand);
    GetSizeChangedEventProvider().RemoveListener(&m_extraPixelsCommand);
    m_xViewer.GetChangedEventProvider().RemoveListener(&m_invalidateCommand);
    m_yViewer.GetChangedEventProvider().RemoveListener(&m_invalidateCommand);
}

void CXYCurvesGraphics::SetColor(const std::uint8_t rgb[3])
{
    if (std::memcmp(rgb, m_color, 3) != 0) {
        std::memcpy(m_color, rgb, 3);
        Invalidate();
    }
}

void CXYCurvesGraphics::SetPenStyle(int style)
{
    if (style != m_penStyle) {
        m_penStyle = style;
        Invalidate();
    }
}

void CXYCurvesGraphics::SetGraphStyle(EGraphStyle style)
{
    if (style != m_graphStyle) {
        m_graphStyle = style;
        Invalidate();
    }
}

void CXYCurvesGraphics::SetAntiAlias(bool antiAlias)
{
    if (antiAlias != m_antiAlias) {
        m_antiAlias = antiAlias;
        Invalidate();
    }
}

void CXYCurvesGraphics::SetAntiAliasMode(int mode)
{
    if (mode != m_antiAliasMode) {
        m_antiAliasMode = mode;
        if (mode != 0)
            Invalidate();
    }
}

void CXYCurvesGraphics::SetLineWidth(double width)
{
    if (width != m_lineWidth) {
        m_lineWidth = width;
        Invalidate();
    }
}

void CXYCurvesGraphics::SetPositionsCount(int count)
{
    if (count == m_positionsCount)
        return;
    if (count > kMaxPoints)
        std::fprintf(stderr, "Corvel: Warning: an XY curves graph of %d points is drawn with %d\n", count, kMaxPoints);
    // The requested count is stored unclamped, so GetPositionsCount returns it as set; Draw
    // applies the limit.
    m_positionsCount = count;
    Stale();
}

double CXYCurvesGraphics::GetXExtraPixels() const
{
    // The x curve's values run horizontally here, so its Y zoom is paired with the width.
    return ExtraPixels(m_xViewer.GetYConfig().GetZoom(), GetSize().width);
}

double CXYCurvesGraphics::GetYExtraPixels() const
{
    return ExtraPixels(m_yViewer.GetYConfig().GetZoom(), GetSize().height);
}

bool CXYCurvesGraphics::SetOpacity(double opacity)
{
    m_opacity = opacity;
    return true;
}

// Needs a count of at least 2, since the step divides by count - 1; Draw returns earlier for less.
// A count of 5 gives a step of 0.25 and t from 0 to 1.
void CXYCurvesGraphics::UpdatePoints(int count, const Core::C2DSize& size)
{
    m_points.resize(static_cast<std::size_t>(count));
    const double step = 1.0 / (count - 1);
    double t = 0.0;
    for (CPoint& point : m_points) {
        const double px = SanitisePosition(m_xViewer.GetYPosition(t, false));
        const double py = SanitisePosition(m_yViewer.GetYPosition(t, false));
        point.x = static_cast<float>(px * (size.width - 1));
        // Position 1 is the top row: at a height of 51, py 1 gives y 0 and py 0 gives y 50.
        point.y = static_cast<float>((size.height - 1) - py * (size.height - 1));
        m_evaluations += 2;
        t += step;
    }
    m_pointsSize = size;
    m_stale = false;
}

void CXYCurvesGraphics::Draw(Graphics::IDrawSurface& surface)
{
    const int count = std::min(m_positionsCount, kMaxPoints);
    if (count <= 1)
        return;
    const Core::C2DSize size = GetSize();
    // The size test also catches a changed number of points, so the cache is reused only when
    // nothing it depends on has changed.
    if (m_stale || size != m_pointsSize || m_points.size() != static_cast<std::size_t>(count))
        UpdatePoints(count, size);

    surface.SaveState();
    Graphics::SetSourceColor(surface, m_color, m_opacity);
    surface.GetSettings().SetLineWidth(DrawableLineWidth(m_lineWidth));
    // With anti-aliasing off, mode 1 (none) is used and the stored mode is kept for later.
    surface.GetSettings().SetAntialias(m_antiAlias ? m_antiAliasMode : 1);
    Graphics::IDrawPath& path = surface.GetPath();
    if (m_graphStyle == kCurve) {
        // Each segment is its own path and stroke, so 1024 points make 1023 strokes.
        for (std::size_t j = 1; j < m_points.size(); ++j) {
            path.Clear();
            path.MoveTo(m_points[j - 1].x, m_points[j - 1].y);
            path.LineTo(m_points[j].x, m_points[j].y);
            surface.StrokePath();
        }
    } else {
        const double w = DrawableLineWidth(m_lineWidth);
        path.Clear();
        // Each dot is a square of the line's width centred on its point; one fill paints them all.
        for (const CPoint& point : m_points)
            path.Rectangle(point.x - w / 2, point.y - w / 2, w, w);
        surface.FillPath();
    }
    path.Clear();
    surface.RestoreState();
}

// ---- widget

CXYCurvesViewer::CXYCurvesViewer(Objects::IConstCaptureCurve* xCurve, Objects::IConstCaptureCurve* yCurve)
    : m_xViewer(xCurve), m_yViewer(yCurve), m_graphics(m_xViewer, m_yViewer)
{
    AttachGraphics();
    SetMouseSensitive(false);
}

CXYCurvesViewer::~CXYCurvesViewer()
{
    // The graphics go first, then the viewers they refer to, as members are destroyed in reverse
    // order of declaration.
    DetachGraphics();
}

} // namespace Corvel::DataModel::GUIWidgets
