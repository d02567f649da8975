#include "skincontrols/plots/Grid.h"

#include "graphics/DrawingUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Corvel::DataModel::GUIWidgets {

namespace {

// The pixel index of a display position along an axis of length pixels (trunc toward zero).
double GridPixelIndex(double position, int length)
{
    return std::trunc(position * (length - 1) + 0.5);
}

// Lines never repeat on a pixel, so an axis has at most this many more loop turns than pixels:
// the loops stay bounded whatever the positions count, the origin and the subdivision count.
constexpr int kSpareTurns = 16;

} // namespace

CGridGraphics::CGridGraphics(IParamViewerConfig& xConfig, IParamViewerConfig& yConfig)
    : m_xConfig(xConfig), m_yConfig(yConfig)
{
    m_xConfig.GetChangedEventProvider().AddListener(&m_redrawCommand);
    m_yConfig.GetChangedEventProvider().AddListener(&m_redrawCommand);
    GetSizeChangedEventProvider().AddListener(&m_extraPixelsCommand);
    m_xConfig.GetZoomChangedEventProvider().AddListener(&m_extraPixelsCommand);
    m_yConfig.GetZoomChangedEventProvider().AddListener(&m_extraPixelsCommand);
}

CGridGraphics::~CGridGraphics()
{
    m_xConfig.GetChangedEventProvider().RemoveListener(&m_redrawCommand);
    m_yConfig.GetChangedEventProvider().RemoveListener(&m_redrawCommand);
    GetSizeChangedEventProvider().RemoveListener(&m_extraPixelsCommand);
    m_xConfig.GetZoomChangedEventProvider().RemoveListener(&m_extraPixelsCommand);
    m_yConfig.GetZoomChangedEventProvider().RemoveListener(&m_extraPixelsCommand);
}

void CGridGraphics::SetShowXLines(bool show)
{
    if (show != m_showXLines) {
        m_showXLines = show;
        Invalidate();
    }
}

void CGridGraphics::SetShowYLines(bool show)
{
    if (show != m_showYLines) {
        m_showYLines = show;
        Invalidate();
    }
}

void CGridGraphics::SetStyleColor(CLineStyle& style, const std::uint8_t rgb[3])
{
    if (std::memcmp(style.color, rgb, 3) != 0) {
        std::memcpy(style.color, rgb, 3);
        Invalidate();
    }
}

void CGridGraphics::SetStyleWidth(CLineStyle& style, double width)
{
    if (width != style.width) {
        style.width = width;
        Invalidate();
    }
}

void CGridGraphics::SetColor(const std::uint8_t rgb[3]) { SetStyleColor(m_main, rgb); }
void CGridGraphics::SetLineWidth(double width) { SetStyleWidth(m_main, width); }
void CGridGraphics::SetOriginColor(const std::uint8_t rgb[3]) { SetStyleColor(m_origin, rgb); }
void CGridGraphics::SetOriginLineWidth(double width) { SetStyleWidth(m_origin, width); }
void CGridGraphics::SetSubdivColor(const std::uint8_t rgb[3]) { SetStyleColor(m_subdiv, rgb); }
void CGridGraphics::SetSubdivLineWidth(double width) { SetStyleWidth(m_subdiv, width); }

void CGridGraphics::SetXSubdivCount(int count)
{
    if (count != m_xSubdivCount) {
        m_xSubdivCount = count;
        Invalidate();
    }
}

void CGridGraphics::SetYSubdivCount(int count)
{
    if (count != m_ySubdivCount) {
        m_ySubdivCount = count;
        Invalidate();
    }
}

double CGridGraphics::GetXExtraPixels() const
{
    return ExtraPixels(m_xConfig.GetZoom(), GetSize().width);
}

double CGridGraphics::GetYExtraPixels() const
{
    return ExtraPixels(m_yConfig.GetZoom(), GetSize().height);
}

bool CGridGraphics::SetOpacity(double opacity)
{
    m_opacity = opacity;
    return true;
}

// index counts pixels from position 0: columns from the left, rows from the bottom. Lines wholly
// outside the widget are not drawn.
void CGridGraphics::DrawLine(Graphics::IDrawSurface& surface, EAxis axis, double index, const CLineStyle& style)
{
    const int length = axis == kXAxis ? m_width : m_height;
    ++m_lineCount;
    if (!(index >= -m_margin && index < length + m_margin))
        return;
    const int i = static_cast<int>(index);
    Graphics::SetSourceColor(surface, style.color, m_opacity);
    surface.GetSettings().SetLineWidth(DrawableLineWidth(style.width));
    if (axis == kXAxis) {
        Graphics::DrawPixelLine(surface, {i, m_height}, {i, 0});
    } else {
        const int row = m_height - 1 - i;
        Graphics::DrawPixelLine(surface, {m_width, row}, {0, row});
    }
}

// Main and subdivision lines of one axis, counted both ways from its origin: position o + k A
// for k = 1, 2 ... while on the widget, then k = -1, -2 ...; the subdivisions of each interval
// are drawn before its main line, those of the partial interval beyond each end where they fall
// on the widget. k jumps over turns that would land on the pixel already drawn or far off the
// widget, which draws the same picture in a number of turns bounded by the widget's length.
void CGridGraphics::DrawAxis(Graphics::IDrawSurface& surface, EAxis axis, double count)
{
    IParamViewerConfig& config = axis == kXAxis ? m_xConfig : m_yConfig;
    const int length = axis == kXAxis ? m_width : m_height;
    const double step = 1.0 / (count - 1.0);
    const double origin = config.GetDefaultPosition(false);
    const int subdivisions = std::max(0, axis == kXAxis ? m_xSubdivCount : m_ySubdivCount);
    if (!std::isfinite(origin) || !(step > 0.0))
        return;
    const double span = length - 1;
    const double pixelStep = step * span;
    // Subdivision offset j of an interval, in pixels.
    const auto offset = [&](double j) { return std::trunc(j * step / (subdivisions + 1.0) * span + 0.5); };
    // Runs draw(offset) over the distinct subdivision offsets, in order of j.
    const auto forEachSubdivision = [&](auto draw) {
        if (subdivisions > 0 && !(pixelStep > 0.0)) {
            draw(0.0); // every subdivision falls on the main line
            return;
        }
        double last = -1.0;
        for (double j = 1; j <= subdivisions;) {
            const double d = offset(j);
            if (d != last)
                draw(d);
            last = d;
            // The next j whose offset differs (one early at worst, never late).
            const double next = std::ceil((d + 0.5) * (subdivisions + 1.0) / pixelStep) - 1.0;
            j = std::max(j + 1, next);
        }
    };
    const double far = length + m_margin + pixelStep;
    const int turnLimit = 2 * (length + static_cast<int>(m_margin)) + kSpareTurns;

    // Upwards: positions above the origin.
    double k = 1;
    double index = GridPixelIndex(origin + k * step, length);
    double drawn = std::nan("");
    for (int turns = 0; index < length && turns < turnLimit; ++turns) {
        if (index < -far) {
            // Far below the widget: straight to the first turn near it.
            k = std::max(k + 1, std::ceil(((-far + 0.5) / span - origin) / step) - 1.0);
        } else {
            if (index != drawn) {
                forEachSubdivision([&](double d) { DrawLine(surface, axis, index - d, m_subdiv); });
                DrawLine(surface, axis, index, m_main);
                drawn = index;
            }
            k = std::max(k + 1, std::ceil(((index + 0.5) / span - origin) / step) - 1.0);
        }
        index = GridPixelIndex(origin + k * step, length);
    }
    if (std::isfinite(index))
        forEachSubdivision([&](double d) {
            if (index - d < length)
                DrawLine(surface, axis, index - d, m_subdiv);
        });

    // Downwards: positions below the origin.
    k = -1;
    index = GridPixelIndex(origin + k * step, length);
    drawn = std::nan("");
    for (int turns = 0; index >= 0 && turns < turnLimit; ++turns) {
        if (index > length + far) {
            k = std::min(k - 1, std::floor(((length + far - 0.5) / span - origin) / step) + 1.0);
        } else {
            if (index != drawn) {
                forEachSubdivision([&](double d) { DrawLine(surface, axis, index + d, m_subdiv); });
                DrawLine(surface, axis, index, m_main);
                drawn = index;
            }
            k = std::min(k - 1, std::floor(((index - 0.5) / span - origin) / step) + 1.0);
        }
        index = GridPixelIndex(origin + k * step, length);
    }
    if (std::isfinite(index))
        forEachSubdivision([&](double d) {
            if (index + d >= 0)
                DrawLine(surface, axis, index + d, m_subdiv);
        });
}

void CGridGraphics::Draw(Graphics::IDrawSurface& surface)
{
    const Core::C2DSize size = GetSize();
    if (size.width < 1 || size.height < 1)
        return;
    m_width = size.width;
    m_height = size.height;
    m_lineCount = 0;
    // A thick line shows from a little outside the widget; any width beyond that is the widget's.
    const double widest = DrawableLineWidth(std::max({m_main.width, m_origin.width, m_subdiv.width}));
    m_margin = std::isfinite(widest) ? std::clamp(std::ceil(widest / 2) + 1, 1.0, 1.0 + std::max(m_width, m_height)) : 1.0;
    surface.SaveState();
    surface.GetSettings().SetLineWidth(1);

    double xCount = m_xConfig.GetVisiblePositionsCount();
    if (xCount == -1)
        xCount = m_width;
    if (xCount > 1 && m_showXLines)
        DrawAxis(surface, kXAxis, xCount);

    double yCount = m_yConfig.GetVisiblePositionsCount();
    if (yCount == -1)
        yCount = m_height;
    if (yCount > 1 && m_showYLines) {
        const double origin = m_yConfig.GetDefaultPosition(false);
        if (std::isfinite(origin))
            DrawLine(surface, kYAxis, GridPixelIndex(origin, m_height), m_origin);
        DrawAxis(surface, kYAxis, yCount);
    }

    // The vertical origin line goes over every other line.
    if (xCount > 0 && m_showXLines) {
        const double origin = m_xConfig.GetDefaultPosition(false);
        if (std::isfinite(origin))
            DrawLine(surface, kXAxis, GridPixelIndex(origin, m_width), m_origin);
    }
    surface.RestoreState();
}

// ---- widgets

CGUIGrid::CGUIGrid(const IConstParamInfo* xInfo, const IConstParamInfo* yInfo)
    : m_xConfig(xInfo), m_yConfig(yInfo), m_graphics(m_xConfig, m_yConfig)
{
    AttachGraphics();
    SetMouseSensitive(false);
}

CGUIGrid::~CGUIGrid()
{
    DetachGraphics();
}

CGUICurveGridViewer::CGUICurveGridViewer(Objects::IConstCaptureCurve* curve)
    : m_viewer(curve), m_graphics(m_viewer.GetXConfig(), m_viewer.GetYConfig())
{
    AttachGraphics();
    SetMouseSensitive(false);
}

CGUICurveGridViewer::~CGUICurveGridViewer()
{
    DetachGraphics();
}

} // namespace Corvel::DataModel::GUIWidgets
