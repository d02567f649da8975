/*
 * Draws a curve as a line, bars or a filled area from a cache of sampled positions. Draw works out
 * a sampling grid from the size, the axes and the sample rate, refills the cache if a change event
 * marked it stale or the grid differs from the cached one, then builds the path. Colour, width and
 * style changes therefore repaint without evaluating the curve again. Hit testing asks the binding
 * directly, so it also works before the first draw. The widget at the end owns both the binding
 * and the graphics that listens to it.
 */
#include "skincontrols/plots/CurveGraph.h"

#include "graphics/DrawingUtilities.h"
#include "skincontrols/plots/PlotSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Corvel::DataModel::GUIWidgets {

namespace {

// Samples closer than this many pixels add nothing a screen shows: denser samplings (a huge
// positions count or sample rate) take every stride-th sample, so a draw costs at most eight
// samples per pixel whatever the skin asks.
constexpr double kMinSampleSpacing = 1.0 / 8.0;

// Positions counts beyond this are taken as this (the stride thins them anyway).
constexpr double kMaxSampleCount = 1e15;

} // namespace

CCurveGraphics::CCurveGraphics(ICurveViewer& viewer) : m_viewer(viewer)
{
    m_viewer.GetChangedEventProvider().AddListener(&m_redrawCommand);
    m_viewer.GetZoomChangedEventProvider().AddListener(&m_extraPixelsCommand);
    GetSizeChangedEventProvider().AddListener(&m_extraPixelsCommand);
}

CCurveGraphics::~CCurveGraphics()
{
    // The providers were given pointers to commands that are members of this object, so each is
    // taken out before those members are destroyed.
    m_viewer.GetChangedEventProvider().RemoveListener(&m_redrawCommand);
    m_viewer.GetZoomChangedEventProvider().RemoveListener(&m_extraPixelsCommand);
    GetSizeChangedEventProvider().RemoveListener(&m_extraPixelsCommand);
}

void CCurveGraphics::Redraw()
{
    // A changed curve can leave the sampling grid equal, so the comparison in Draw would miss it;
    // the flag forces the refill.
    m_stale = true;
    Invalidate();
}

void CCurveGraphics::NotifyExtraPixels()
{
    m_extraPixelsChanged.Notify();
}

void CCurveGraphics::SetColor(const std::uint8_t rgb[3])
{
    if (std::memcmp(rgb, m_color, 3) != 0) {
        std::memcpy(m_color, rgb, 3);
        Invalidate();
    }
}

void CCurveGraphics::SetGraphStyle(int style)
{
    if (style != m_graphStyle) {
        m_graphStyle = style;
        Invalidate();
    }
}

void CCurveGraphics::SetLineWidth(double width)
{
    if (width != m_lineWidth) {
        m_lineWidth = width;
        Invalidate();
    }
}

void CCurveGraphics::SetSampleRate(float rate)
{
    if (rate != m_sampleRate) {
        m_sampleRate = rate;
        // The cache needs no flag here, because the rate reaches the grid through step and count.
        // With a positions count above 1 the grid ignores the rate and the cache stays valid.
        Invalidate();
    }
}

void CCurveGraphics::SetAntialias(bool antialias)
{
    if (antialias != m_antialias) {
        m_antialias = antialias;
        Invalidate();
    }
}

void CCurveGraphics::SetAntialiasMode(int mode)
{
    if (mode != m_antialiasMode) {
        m_antialiasMode = mode;
        if (mode != 0)
            Invalidate();
    }
}

double CCurveGraphics::GetXExtraPixels() const
{
    return ExtraPixels(m_viewer.GetXConfig().GetZoom(), GetSize().width);
}

double CCurveGraphics::GetYExtraPixels() const
{
    return ExtraPixels(m_viewer.GetYConfig().GetZoom(), GetSize().height);
}

bool CCurveGraphics::SetOpacity(double opacity)
{
    m_opacity = opacity;
    return true;
}

double CCurveGraphics::SamplePosition(double u, int length)
{
    ++m_evaluations;
    // Pixel 0 maps to 0 and the last pixel to 1: with length 101, u = 50 gives 0.5. The length
    // must be at least 2, which ComputeSampling ensures for Draw.
    return SanitisePosition(m_viewer.GetYPosition(u / (length - 1), false));
}

bool CCurveGraphics::ComputeSampling(CSampling& sampling) const
{
    const Core::C2DSize size = GetSize();
    if (size.width < 1 || size.height < 1)
        return false;
    // A rate of 0, below 0 or NaN samples nothing.
    const bool rateValid = std::isfinite(m_sampleRate) && m_sampleRate > 0.0f;
    const float baseStep = rateValid ? 1.0f / m_sampleRate : 0.0f;
    const bool vertical = m_viewer.IsVertical();
    const int length = vertical ? size.height : size.width;
    double count = std::trunc(m_viewer.GetXConfig().GetVisiblePositionsCount());
    double widthStep = baseStep;
    double heightStep = baseStep;
    // -1 means the axis has no positions count, so the rate decides: 200 pixels at rate 0.5 give
    // trunc(100.5) = 100 samples, 2 pixels apart.
    if (count == -1) {
        count = rateValid ? std::trunc(static_cast<float>(length) * m_sampleRate + 0.5f) : 0.0;
    } else if (count > 1) {
        // The first and last samples sit on the outermost pixels: 5 positions over 101 pixels are
        // 25 pixels apart.
        widthStep = (size.width - 1) / (count - 1);
        heightStep = (size.height - 1) / (count - 1);
    }
    // A negated test, so that NaN also ends here. Both steps must be positive, even the one across
    // the plot, so a positions count on a widget one pixel high draws nothing.
    if (!(widthStep > 0 && count > 1 && heightStep > 0) || length < 2)
        return false;
    sampling.count = std::min(count, kMaxSampleCount);
    sampling.step = vertical ? heightStep : widthStep;
    // A step of 0.01 pixels gives ceil(12.5) = 13, so every 13th sample is taken and they lie 0.13
    // pixels apart.
    sampling.stride = std::max(1.0, std::ceil(kMinSampleSpacing / sampling.step));
    sampling.length = length;
    sampling.height = vertical ? size.width : size.height;
    return true;
}

void CCurveGraphics::UpdateCache(const CSampling& sampling)
{
    const double spacing = sampling.step * sampling.stride;
    const auto count = static_cast<std::size_t>(std::ceil(sampling.length / spacing)) + 1;
    m_positions.clear();
    m_positions.reserve(count);
    for (std::size_t j = 0; j * spacing < sampling.length && j < count; ++j)
        m_positions.push_back(SamplePosition(j * spacing, sampling.length));
    // The strided samples need not land on the last pixel, so its position is kept apart for Draw
    // to finish the curve with.
    m_endPosition = SamplePosition(sampling.length - 1, sampling.length);
    m_cached = sampling;
    m_stale = false;
}

void CCurveGraphics::Draw(Graphics::IDrawSurface& surface)
{
    CSampling sampling;
    if (!ComputeSampling(sampling))
        return;
    if (m_stale || !(sampling == m_cached))
        UpdateCache(sampling);

    surface.SaveState();
    Graphics::SetSourceColor(surface, m_color, m_opacity);
    surface.GetSettings().SetLineWidth(DrawableLineWidth(m_lineWidth));
    surface.GetSettings().SetAntialias(m_antialias ? m_antialiasMode : 1);
    Graphics::IDrawTransform& transform = surface.GetTransform();
    // In a horizontal plot 100 pixels high, user (0, 0) ends up at (0.5, 99.5), the centre of the
    // bottom left pixel. The rotated case runs x downwards and y to the right.
    if (m_viewer.IsVertical())
        transform.Rotate(90);
    else
        transform.Translate(0, GetSize().height);
    transform.Scale(1, -1);
    transform.Translate(0.5, 0.5);

    // User space: x along the sampled axis, y up the value axis, on pixel centres.
    const Graphics::C2DDoubleRectangle clip = surface.GetClipping().GetClipExtents();
    const double length = sampling.length;
    const double span = sampling.height - 1;
    const double step = sampling.step;
    const double spacing = step * sampling.stride;
    const double samples = static_cast<double>(m_positions.size());
    // One step past the clip, so that the segment crossing its edge is still drawn.
    const double clipEnd = clip.x + clip.width + step;
    // The first sample at most one step before the clip.
    double first = std::clamp(std::ceil((clip.x - step) / spacing), 0.0, samples);
    // The division above can round either way; these loops settle on the first index whose own
    // product with the spacing passes the test.
    while (first > 0 && (first - 1) * spacing >= clip.x - step)
        --first;
    while (first < samples && first * spacing < clip.x - step)
        ++first;
    const auto start = static_cast<std::size_t>(first);
    const auto inCurve = [&](std::size_t j) {
        return j < m_positions.size() && j * sampling.stride < sampling.count && j * spacing < clipEnd;
    };

    Graphics::IDrawPath& path = surface.GetPath();
    path.Clear();
    if (m_graphStyle == kCurve || m_graphStyle == kFilled) {
        const bool filled = m_graphStyle == kFilled;
        const double base = SanitisePosition(m_viewer.GetYConfig().GetDefaultPosition(false)) * span;
        double lastX = 0;
        std::size_t j = start;
        for (; inCurve(j); ++j) {
            const double u = j * spacing;
            if (j == start) {
                if (filled) {
                    path.MoveTo(u, base);
                    path.LineTo(u, m_positions[j] * span);
                } else {
                    path.MoveTo(u, m_positions[j] * span);
                }
            } else {
                path.LineTo(u, m_positions[j] * span);
            }
            lastX = u;
        }
        // The last sample stopped short of the end, and not at the clip: the curve goes on to it.
        const double next = j * spacing;
        // At rate 0.4 over 100 pixels the last of 40 samples lies at 97.5, short of pixel 99, so
        // one more point is added there.
        if (next - spacing < length - 1 && next < clipEnd) {
            path.LineTo(length - 1, m_endPosition * span);
            lastX = length - 1;
        }
        if (filled) {
            path.LineTo(lastX, base);
            path.Close();
            surface.FillPath();
        } else {
            surface.StrokePath();
        }
    } else if (m_graphStyle == kBarGraph) {
        const double base = SanitisePosition(m_viewer.GetYConfig().GetDefaultPosition(false)) * span;
        const double end = std::min(length, clipEnd);
        for (std::size_t j = start; j < m_positions.size() && j * spacing < end; ++j) {
            const double value = m_positions[j] * span;
            if (value == base)
                continue;
            path.Clear();
            path.MoveTo(j * spacing, base);
            path.LineTo(j * spacing, value);
            surface.StrokePath();
        }
    }
    path.Clear();
    surface.RestoreState();
}

bool CCurveGraphics::HitTest(const Core::C2DPoint& point)
{
    const Core::C2DSize size = GetSize();
    const bool vertical = m_viewer.IsVertical();
    // Along the sampled axis (a vertical plot samples downwards, its values grow to the right).
    const int length = vertical ? size.height : size.width;
    const int span = (vertical ? size.width : size.height) - 1;
    if (length < 2 || span < 0)
        return false;
    const double along = vertical ? point.y : point.x;
    const double p = SanitisePosition(m_viewer.GetYPosition(along / (length - 1), false));
    const double d = SanitisePosition(m_viewer.GetYConfig().GetDefaultPosition(false));
    // Distance across in pixels from the value axis's zero: rows upwards, columns rightwards.
    const double across = vertical ? point.x : span - point.y;
    const double curve = std::trunc(span * p + 0.5);
    // For a curve on pixel 50 this accepts whole pixels 49 to 52.
    if (m_graphStyle == kCurve)
        return across > curve - 2 && across <= curve + 2;
    // With a span of 99, a position of 0.75 and a default of 0.25, the band runs from 25 to 74,
    // both ends included.
    const double base = std::trunc(span * d + 0.5);
    return across >= std::min(curve, base) && across <= std::max(curve, base);
}

// ---- widget

CGUICurveViewer::CGUICurveViewer(Objects::IConstCaptureCurve* curve) : m_viewer(curve), m_graphics(m_viewer)
{
    // m_viewer is declared before m_graphics and must stay so: the graphics adds its listeners to
    // the binding on construction and removes them on destruction.
    AttachGraphics();
    SetMouseSensitive(false);
}

CGUICurveViewer::~CGUICurveViewer()
{
    DetachGraphics();
}

} // namespace Corvel::DataModel::GUIWidgets
