/*
 * Writes an axis's values as text along a horizontal or vertical ruler. Draw copies the axis
 * descriptor into m_value, works out step and span, writes the origin's label and then walks
 * outwards in both directions. DrawLabel puts each position's value into m_value, which the text
 * drawer shows through m_textViewer, so one drawer serves all the labels in turn. A change of the
 * axis marks the copied descriptor stale and asks for a redraw; the widgets at the end supply the
 * axis.
 */
#include "skincontrols/plots/Ruler.h"

#include <algorithm>
#include <cmath>

namespace Corvel::DataModel::GUIWidgets {

namespace {

// Labels never repeat on a pixel, so a direction has at most this many more turns than pixels.
constexpr int kSpareLabelTurns = 16;

int HalfOfLabel(int value)
{
    return value / 2;
}

} // namespace

CGUIRulerGraphics::CGUIRulerGraphics(IParamViewerConfig& config)
    : m_config(config), m_textViewer(&m_value), m_textDrawer(m_textViewer, true)
{
    m_textDrawer.SetTransparent(true);
    m_config.GetChangedEventProvider().AddListener(&m_redrawCommand);
}

CGUIRulerGraphics::~CGUIRulerGraphics()
{
    // The axis outlives this object and would otherwise go on notifying a destroyed command.
    m_config.GetChangedEventProvider().RemoveListener(&m_redrawCommand);
}

void CGUIRulerGraphics::SetOrientation(int orientation)
{
    if (orientation != m_orientation) {
        m_orientation = orientation;
        Invalidate();
    }
}

void CGUIRulerGraphics::SetMargin(int margin)
{
    if (margin != m_margin) {
        m_margin = margin;
        Invalidate();
    }
}

void CGUIRulerGraphics::SetCenteredLabels(bool centered)
{
    if (centered != m_centeredLabels) {
        m_centeredLabels = centered;
        Invalidate();
    }
}

void CGUIRulerGraphics::SetColor(const std::uint8_t rgb[3])
{
    const std::uint8_t* current = m_textDrawer.GetColor();
    if (current[0] != rgb[0] || current[1] != rgb[1] || current[2] != rgb[2]) {
        m_textDrawer.SetColor(rgb);
        Invalidate();
    }
}

void CGUIRulerGraphics::SetFont(const Graphics::IFont& font)
{
    m_textDrawer.SetFont(font);
    Invalidate();
}

// Autosizing is switched on only to measure the current text. A measured height of 0 leaves the
// size as it was.
void CGUIRulerGraphics::FitHeightToLabel()
{
    m_textDrawer.SetAutoSize(true, true);
    m_textDrawer.UpdateAutoSize();
    const int height = m_textDrawer.GetSize().height;
    if (height != 0)
        SetSize({GetSize().width, height});
    m_textDrawer.SetAutoSize(false, false);
}

void CGUIRulerGraphics::DrawLabel(Graphics::IDrawSurface& surface, double position, double span, bool vertical,
                                  int& halfHeight)
{
    // A label more than a widget length off the axis is not seen.
    const double exact = std::trunc(position * span + 0.5);
    const int length = vertical ? GetSize().height : GetSize().width;
    // Written as a negation so that a NaN position is dropped too, before the cast to int.
    if (!(std::fabs(exact) <= 2.0 * length + std::abs(m_margin)))
        return;
    const int place = static_cast<int>(exact);
    // + 0.0 makes a negative zero positive: the label of 0 never reads "-0".
    m_value.SetValue(m_config.PositionToValue(position) + 0.0);
    int x = 0;
    int y = 0;
    if (vertical) {
        // Measured at the first label of a draw and shared by the rest, so that they all get the
        // same vertical offset.
        if (m_centeredLabels && halfHeight < 0)
            halfHeight = HalfOfLabel(m_textDrawer.GetSize().height);
        // Display positions grow upwards while y grows downwards, hence the subtraction from the
        // height.
        y = GetSize().height - place - m_margin - (m_centeredLabels ? halfHeight : 0);
    } else {
        x = place + m_margin - (m_centeredLabels ? HalfOfLabel(m_textDrawer.GetSize().width) : 0);
    }
    surface.SaveState();
    surface.GetTransform().Translate(x, y);
    m_textDrawer.Draw(surface);
    surface.RestoreState();
    ++m_labelCount;
}

void CGUIRulerGraphics::Draw(Graphics::IDrawSurface& surface)
{
    m_labelCount = 0;
    const IConstParamInfo* info = m_config.GetParamInfo();
    if (info == nullptr)
        return;
    const bool vertical = m_orientation == 1;
    const Core::C2DSize size = GetSize();
    const int length = vertical ? size.height : size.width;
    double count = m_config.GetVisiblePositionsCount();
    // A count of -1 becomes one position per pixel: with no margin, step is 1 / (length - 1) and
    // span is length - 1, so a step is exactly one pixel.
    if (count == -1)
        count = length;
    // Also leaves on NaN, and keeps the divisor of step above zero.
    if (!(count > 1))
        return;
    // The labels speak the axis parameter's language: its unit and its value-to-text.
    if (m_infoStale || info != m_copiedInfo) {
        m_value.GetWritableInfo().CopyFrom(*info);
        m_copiedInfo = info;
        m_infoStale = false;
    }
    m_textDrawer.SetAutoSize(!vertical, vertical);
    m_textDrawer.SetSize(size);
    m_textDrawer.UpdateAutoSize();

    const double step = 1.0 / (count - 1);
    // The distance between the first and last usable pixel: 101 pixels with no margin give 100, so
    // position 1 lands on pixel 100.
    const double span = length - 2.0 * m_margin - 1;
    const double origin = m_config.GetDefaultPosition(false);
    // An infinite count passes the test above but makes step 0, which would never move the loops
    // forward.
    if (!std::isfinite(origin) || !(step > 0) || !std::isfinite(span))
        return;
    int halfHeight = -1;
    DrawLabel(surface, origin, span, vertical, halfHeight);

    // Labels one step apart, both ways from the origin, up to half a step beyond each end. Turns
    // that would land on the pixel of the label before, or far off the widget, are jumped over, so
    // that a huge positions count or a distant origin costs at most a label per pixel.
    const double low = -step / 2;
    const double high = 1 + step / 2;
    const double far = length / std::max(span, 1.0); // a widget length, in positions
    const int turnLimit = 2 * length + kSpareLabelTurns;
    const auto pixelOf = [&](double p) { return std::trunc(p * span + 0.5); };

    // Starting from the origin's pixel keeps a close neighbour from being written over the
    // origin's label.
    double last = pixelOf(origin);
    double k = 1;
    for (int turns = 0; turns < turnLimit; ++turns) {
        const double p = origin + k * step;
        if (!(p <= high))
            break;
        if (p < -far) {
            // Jumps to just before the first index inside the limit. With origin -50, step 0.1 and
            // far 1.01, (-1.01 + 50) / 0.1 is 489.9, so k becomes 489. Taking at least k + 1
            // guarantees progress.
            k = std::max(k + 1, std::ceil((-far - origin) / step) - 1);
            continue;
        }
        const double pixel = pixelOf(p);
        // With no span left between the margins the pixel does not advance with k, so it cannot
        // decide which labels to skip.
        if (pixel != last || span <= 0) {
            DrawLabel(surface, p, span, vertical, halfHeight);
            last = pixel;
        }
        // The next pixel begins at (pixel + 0.5) / span. With origin 0, step 0.001, span 100 and
        // pixel 0 that is index 5; one less allows for rounding, so k goes 1, 4, 5 and the label
        // of pixel 1 is written at 5.
        k = span > 0 ? std::max(k + 1, std::ceil(((pixel + 0.5) / span - origin) / step) - 1) : k + 1;
    }

    last = pixelOf(origin);
    k = -1;
    for (int turns = 0; turns < turnLimit; ++turns) {
        const double p = origin + k * step;
        if (!(p >= low))
            break;
        if (p > 1 + far) {
            // Mirror of the jump in the first loop: floor and + 1 stop just above the upper limit,
            // and k falls by at least one.
            k = std::min(k - 1, std::floor((1 + far - origin) / step) + 1);
            continue;
        }
        const double pixel = pixelOf(p);
        if (pixel != last || span <= 0) {
            DrawLabel(surface, p, span, vertical, halfHeight);
            last = pixel;
        }
        k = span > 0 ? std::min(k - 1, std::floor(((pixel - 0.5) / span - origin) / step) + 1) : k - 1;
    }
}

// ---- widgets

CGUIRuler::CGUIRuler(const IConstParamInfo* info) : m_config(info), m_graphics(m_config)
{
    AttachGraphics();
    SetMouseSensitive(false);
}

CGUIRuler::~CGUIRuler()
{
    DetachGraphics();
}

// m_graphics keeps a reference to a config inside m_viewer, so m_viewer has to stay declared
// before it.
CGUICurveRuler::CGUICurveRuler(Objects::IConstCaptureCurve* curve, bool vertical)
    : m_viewer(curve), m_graphics(vertical ? m_viewer.GetYConfig() : m_viewer.GetXConfig())
{
    m_graphics.SetOrientation(vertical ? 1 : 0);
    SetMouseSensitive(false);
    AttachGraphics();
}

CGUICurveRuler::~CGUICurveRuler()
{
    DetachGraphics();
}

} // namespace Corvel::DataModel::GUIWidgets
