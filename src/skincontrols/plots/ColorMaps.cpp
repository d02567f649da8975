/*
 * Samples colours into an image and stretches that image over the widget at each draw. A change of
 * axis, surface, colour or orientation sets m_stale; Draw works out the sample counts and refills
 * the image when the flag is set or when the counts or alpha differ from those it was filled with.
 * Opacity is part of the pixels, so the image itself is drawn at 1.0. Each widget owns the axis or
 * viewer that its graphics listen to.
 */
#include "skincontrols/plots/ColorMaps.h"

#include "graphics/DrawingUtilities.h"
#include "math/FunctionsLibrary.h"
#include "skincontrols/plots/PlotSupport.h"

#include <algorithm>
#include <cmath>

namespace Corvel::DataModel::GUIWidgets {

namespace {

// The image made exactly width x height: the bilinear filter reads one pixel beyond the samples
// drawn, which must be the padded edge, never stale pixels of a larger image. False when it cannot.
bool FitSampleImage(Graphics::CDIBBitmap& image, int width, int height)
{
    // Callers overwrite every pixel after a resize, so no old contents need to survive it.
    if (image.GetHandle() == nullptr || image.GetSize() != Core::C2DSize(width, height))
        image.SetSize({width, height});
    return image.GetHandle() != nullptr;
}

// The most samples a surface map takes (a 1024 x 1024 grid): hostile sample rates and positions
// counts cost at most this much time and memory.
constexpr double kMaxSurfaceSamples = 1024.0 * 1024.0;

// The image's top-left part of columns x rows over the whole widget, bilinear.
void DrawSampleImage(Graphics::IDrawSurface& surface, const Graphics::CDIBBitmap& image, int columns, int rows,
                 const Core::C2DSize& size)
{
    const Core::C2DSize held = image.GetSize();
    // Before the first fill the image is 0 x 0, and after a failed resize it may not hold the
    // counts asked for.
    if (image.GetHandle() == nullptr || columns < 1 || rows < 1 || columns > held.width || rows > held.height)
        return;
    Graphics::DrawBitmap(surface, image, Core::C2DRectangle(0, 0, columns, rows),
                         Core::C2DRectangle(0, 0, size.width, size.height), Graphics::kFilterBilinear, 1.0);
}

} // namespace

// ---- colour scale

CColorScaleGraphics::CColorScaleGraphics(IParamViewerConfig& config) : m_config(config)
{
    m_config.GetChangedEventProvider().AddListener(&m_redrawCommand);
}

CColorScaleGraphics::~CColorScaleGraphics()
{
    m_config.GetChangedEventProvider().RemoveListener(&m_redrawCommand);
}

void CColorScaleGraphics::Redraw()
{
    // Invalidate alone would only repaint the old strip.
    m_stale = true;
    Invalidate();
}

void CColorScaleGraphics::SetLowColor(const Graphics::CRGBColor& color)
{
    m_colors.SetStartColor(color);
    Redraw();
}

void CColorScaleGraphics::SetHighColor(const Graphics::CRGBColor& color)
{
    m_colors.SetEndColor(color);
    Redraw();
}

void CColorScaleGraphics::SetOrientation(int orientation)
{
    if (orientation != m_orientation) {
        m_orientation = orientation;
        Redraw();
    }
}

bool CColorScaleGraphics::SetOpacity(double opacity)
{
    // No need to mark the strip stale: Draw compares the resulting alpha with the one it was
    // filled with.
    m_opacity = opacity;
    return true;
}

void CColorScaleGraphics::Draw(Graphics::IDrawSurface& surface)
{
    const IConstParamInfo* info = m_config.GetParamInfo();
    if (info == nullptr)
        return;
    const Core::C2DSize size = GetSize();
    const bool vertical = m_orientation == 1;
    const int length = vertical ? size.height : size.width;
    int count = length;
    const double visible = m_config.GetVisiblePositionsCount();
    // -1 means the axis has no positions count, and the strip takes one colour per pixel of its
    // length.
    if (visible != -1)
        count = BoundedCount(visible + 0.5, Graphics::kMaxBitmapDimension);
    count = std::min(count, Graphics::kMaxBitmapDimension);

    const std::uint8_t alpha = OpacityAlpha(m_opacity);
    if (count > 1 && (m_stale || count != m_filledCount || alpha != m_filledAlpha)) {
        const bool grown = vertical ? FitSampleImage(m_strip, 1, count) : FitSampleImage(m_strip, count, 1);
        CPixelRows pixels(m_strip);
        if (grown && pixels.IsValid()) {
            const double min = info->GetMin();
            const double max = info->GetMax();
            // Both ends of the axis get a colour: 5 colours have a step of 0.25 and positions 0 to
            // 1. A count of 1 would divide by zero. A vertical strip starts at 1 because row 0 is
            // the top.
            const double step = 1.0 / (count - 1);
            for (int i = 0; i < count; ++i) {
                const double position = vertical ? 1.0 - i * step : i * step;
                Graphics::CRGBColor color;
                // The colour follows the value's place in the parameter's full range: in a range
                // of 0 to 10, an axis showing 2 to 4 uses the colours from 0.2 to 0.4.
                m_colors.GetColor(Math::Normalize(m_config.PositionToValue(position), min, max), color);
                const std::uint32_t pixel = PremultipliedPixel(color, alpha);
                if (vertical)
                    pixels.Set(0, i, pixel);
                else
                    pixels.Set(i, 0, pixel);
            }
            // Recorded only after a fill, so when the image could not be made the next draw tries
            // again.
            m_filledCount = count;
            m_filledAlpha = alpha;
            m_stale = false;
        }
    }
    // A count of 1 or less keeps the colours last computed.
    const int shown = count > 1 ? count : m_filledCount;
    DrawSampleImage(surface, m_strip, vertical ? 1 : shown, vertical ? shown : 1, size);
}

// m_config is declared before m_graphics, whose destructor still unregisters from it.
CGUIColorScaleViewer::CGUIColorScaleViewer(const IConstParamInfo* info) : m_config(info), m_graphics(m_config)
{
    AttachGraphics();
    SetMouseSensitive(false);
}

CGUIColorScaleViewer::~CGUIColorScaleViewer()
{
    DetachGraphics();
}

// ---- surface colour map

CGUISurfaceColorMapDrawer::CGUISurfaceColorMapDrawer(ISurfaceViewer& viewer) : TColorMapDrawer(viewer)
{
    m_viewer.GetChangedEventProvider().AddListener(&m_redrawCommand);
}

CGUISurfaceColorMapDrawer::~CGUISurfaceColorMapDrawer()
{
    m_viewer.GetChangedEventProvider().RemoveListener(&m_redrawCommand);
}

void CGUISurfaceColorMapDrawer::Redraw()
{
    // Colour changes take another way: the base class calls OnColorsChanged, which sets the flag
    // without invalidating.
    m_stale = true;
    Invalidate();
}

void CGUISurfaceColorMapDrawer::SetOrientation(int orientation)
{
    if (orientation != m_orientation) {
        m_orientation = orientation;
        Redraw();
    }
}

// Both counts must be at least 2, as the steps divide by the count less one; Draw checks this.
// Rows are filled from the bottom because v grows upwards: of 3 rows, row 2 gets v = 0, row 1 gets
// 0.5 and row 0 gets 1.
void CGUISurfaceColorMapDrawer::Fill(int columns, int rows, std::uint8_t alpha)
{
    CPixelRows pixels(m_image);
    if (!pixels.IsValid())
        return;
    const double columnStep = 1.0 / (columns - 1);
    const double rowStep = 1.0 / (rows - 1);
    double u = 0.0;
    for (int i = 0; i < columns; ++i, u += columnStep) {
        double v = 0.0;
        for (int row = rows - 1; row >= 0; --row, v += rowStep) {
            // Orientation 1 passes v as the surface's X and u as its Y, so the pixel loop stays
            // the same.
            const double z = m_orientation == 1 ? m_viewer.GetPosition(v, u, true) : m_viewer.GetPosition(u, v, true);
            Graphics::CRGBColor color;
            m_colors.GetColor(z, color);
            pixels.Set(i, row, PremultipliedPixel(color, alpha));
        }
    }
}

void CGUISurfaceColorMapDrawer::Draw(Graphics::IDrawSurface& surface)
{
    const Core::C2DSize size = GetSize();
    // Sample counts from the skin's rate and sizes, held within what an image can be.
    const int limit = Graphics::kMaxBitmapDimension;
    int columns = BoundedCount(static_cast<float>(size.width) * m_sampleRate, limit);
    int rows = BoundedCount(static_cast<float>(size.height) * m_sampleRate, limit);
    const double xCount = m_viewer.GetXConfig().GetVisiblePositionsCount();
    const double yCount = m_viewer.GetYConfig().GetVisiblePositionsCount();
    // A positions count replaces the one from the sample rate; -1 means the axis has none.
    if (xCount != -1)
        columns = BoundedCount(xCount + 0.5, limit);
    if (yCount != -1)
        rows = BoundedCount(yCount + 0.5, limit);
    if (m_orientation == 1)
        std::swap(columns, rows);
    // Multiplied as doubles, since two large counts could overflow an int. Both sides shrink by
    // the same factor to keep the proportions: 4096 x 1024 is four times the limit, so shrink is
    // 0.5 and the grid becomes 2048 x 512.
    const double samples = static_cast<double>(columns) * rows;
    if (samples > kMaxSurfaceSamples) {
        const double shrink = std::sqrt(kMaxSurfaceSamples / samples);
        columns = std::max(1, static_cast<int>(columns * shrink));
        rows = std::max(1, static_cast<int>(rows * shrink));
    }

    const std::uint8_t alpha = OpacityAlpha(m_opacity);
    // The fit comes last because it may discard the old samples, so it runs only when a refill is
    // due. If it fails, the recorded state stays and the next draw tries again.
    if (columns > 1 && rows > 1 &&
        (m_stale || columns != m_filledColumns || rows != m_filledRows || alpha != m_filledAlpha) &&
        FitSampleImage(m_image, columns, rows)) {
        Fill(columns, rows, alpha);
        m_filledColumns = columns;
        m_filledRows = rows;
        m_filledAlpha = alpha;
        m_stale = false;
    }
    // Keeps the antialias setting from reaching what is drawn on the surface next.
    surface.SaveState();
    surface.GetSettings().SetAntialias(4);
    DrawSampleImage(surface, m_image, columns, rows, size);
    surface.RestoreState();
}

// m_viewer is declared first, so it exists before the drawer registers with it and until the
// drawer has unregistered.
CGUISurfaceColorMap::CGUISurfaceColorMap(Objects::IConstCaptureSurface* surface) : m_viewer(surface), m_drawer(m_viewer)
{
    SetMouseSensitive(false);
    AttachGraphics();
}

CGUISurfaceColorMap::~CGUISurfaceColorMap()
{
    DetachGraphics();
}

} // namespace Corvel::DataModel::GUIWidgets
