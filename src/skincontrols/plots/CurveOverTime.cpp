/*
 * Keeps the recent past of a curve as colours in a bitmap used as a ring along the time axis.
 * While running, a timer tick fits the ring to the widget, turns the time not yet consumed into
 * due steps, samples the curve once, and writes the newest step plus blends for the skipped ones.
 * Drawing copies the ring in two pieces so that the newest step comes last. A reset restarts the
 * clock and the consumed time together, since one is measured against the other. The widget owns
 * the drawer and replaces the timer command when the refresh period changes.
 */
#include "skincontrols/plots/CurveOverTime.h"

#include "graphics/DrawingUtilities.h"
#include "skincontrols/plots/PlotSupport.h"

#include <algorithm>
#include <cmath>

namespace Corvel::DataModel::GUIWidgets {

namespace {

// The most pixels the ring holds (a 1024 x 1024 map): hostile sizes, rates and positions counts
// cost at most this much memory and this many curve samples per step.
constexpr double kMaxRingPixels = 1024.0 * 1024.0;

} // namespace

CGUICurveOverTimeColorMapDrawer::CGUICurveOverTimeColorMapDrawer(ICurveViewer& viewer) : TColorMapDrawer(viewer)
{
    Reset();
}

CGUICurveOverTimeColorMapDrawer::~CGUICurveOverTimeColorMapDrawer() = default;

void CGUICurveOverTimeColorMapDrawer::SetOrientation(int orientation)
{
    if (orientation == m_orientation)
        return;
    m_orientation = orientation;
    // The orientation decides which bitmap axis is time, so the old contents cannot be read the
    // new way.
    Reset();
    Invalidate();
}

void CGUICurveOverTimeColorMapDrawer::SetDuration(int milliseconds)
{
    if (milliseconds == m_duration)
        return;
    m_duration = milliseconds;
    Reset();
    Invalidate();
}

void CGUICurveOverTimeColorMapDrawer::SetPaused(bool paused)
{
    if (paused == !m_running)
        return;
    m_running = !paused;
    // Resuming starts over: without a new clock the whole pause would count as due steps and be
    // filled with blends.
    if (m_running)
        Reset();
}

void CGUICurveOverTimeColorMapDrawer::Reset()
{
    if (m_image != nullptr)
        m_image->Clear();
    // Zeroed records make the first advance after a reset blend its skipped steps up from position
    // 0.
    for (auto& record : m_history)
        record = {0.0, 0.0};
    m_bufferIndex = 0;
    m_consumed = 0;
    m_writePosition = -1;
    m_stopwatch.Start();
}

void CGUICurveOverTimeColorMapDrawer::ResizeRing(int steps, int samples)
{
    const bool vertical = m_orientation == 1;
    const Core::C2DSize wanted = vertical ? Core::C2DSize(samples, steps) : Core::C2DSize(steps, samples);
    if (m_image == nullptr || m_image->GetSize() != wanted) {
        auto image = std::make_unique<Graphics::CDIBBitmap>(wanted, 32);
        // A failed allocation leaves the old ring, its length and the sample count as they were,
        // so they still match each other.
        if (image->GetHandle() == nullptr)
            return;
        if (m_image != nullptr && m_image->GetHandle() != nullptr) {
            // The old ring scaled into the new one keeps the history on screen.
            std::unique_ptr<Graphics::IDrawSurface> surface(image->CreateDrawSurface());
            const Core::C2DSize old = m_image->GetSize();
            if (surface != nullptr)
                Graphics::DrawBitmap(*surface, *m_image, Core::C2DRectangle(0, 0, old.width, old.height),
                                     Core::C2DRectangle(0, 0, wanted.width, wanted.height), Graphics::kFilterBilinear, 1.0);
        }
        // The newest step moves with the scaled picture: index 100 in a ring of 400 becomes 50 in
        // one of 200. The wide product avoids overflow.
        if (m_ringLength > 0 && m_writePosition >= 0)
            m_writePosition = static_cast<int>(static_cast<long long>(m_writePosition) * steps / m_ringLength);
        m_image = std::move(image);
        m_ringLength = steps;
    }
    if (static_cast<int>(m_history.size()) != samples) {
        const std::vector<std::array<double, 2>> old = m_history;
        m_history.assign(static_cast<std::size_t>(samples), {0.0, 0.0});
        if (old.empty()) {
            Reset();
        } else {
            // Each new record takes the old values at its place, interpolated.
            const std::size_t last = old.size() - 1;
            for (std::size_t k = 0; k < m_history.size(); ++k) {
                // From 4 records to 8, record 3 reads at 1.5, halfway between old 1 and 2; record
                // 7 reads at 3.5 and takes old 3 unchanged, since above stops at the last.
                const double at = static_cast<double>(k) * old.size() / samples;
                const std::size_t below = std::min(static_cast<std::size_t>(at), last);
                const std::size_t above = std::min(below + 1, last);
                const double fraction = at - below;
                for (int b = 0; b < 2; ++b)
                    m_history[k][b] = old[below][b] + (old[above][b] - old[below][b]) * fraction;
            }
        }
    }
    m_sampleCount = samples;
}

void CGUICurveOverTimeColorMapDrawer::ApplySize()
{
    const Core::C2DSize size = GetSize();
    const int limit = Graphics::kMaxBitmapDimension;
    int columns = BoundedCount(static_cast<float>(size.width) * m_sampleRate, limit);
    int rows = BoundedCount(static_cast<float>(size.height) * m_sampleRate, limit);
    const bool vertical = m_orientation == 1;
    int& samples = vertical ? columns : rows;
    int& steps = vertical ? rows : columns;
    const double count = m_viewer.GetXConfig().GetVisiblePositionsCount();
    if (count != -1)
        samples = BoundedCount(count + 0.5, limit);
    const double pixels = static_cast<double>(steps) * samples;
    if (pixels > kMaxRingPixels) {
        // The square root shares the cut between both axes: 2048 x 2048 is four times too much, so
        // each side is halved to 1024.
        const double shrink = std::sqrt(kMaxRingPixels / pixels);
        steps = std::max(1, static_cast<int>(steps * shrink));
        samples = std::max(1, static_cast<int>(samples * shrink));
    }
    // With a single step or sample the previous ring stays, as the sample spacing in AdvanceTo
    // divides by samples - 1.
    if (steps > 1 && samples > 1)
        ResizeRing(steps, samples);
}

void CGUICurveOverTimeColorMapDrawer::Tick()
{
    if (!m_running)
        return;
    ApplySize();
    AdvanceTo(m_stopwatch.GetElapsedMs());
}

void CGUICurveOverTimeColorMapDrawer::AdvanceTo(double elapsedMs)
{
    const int steps = m_ringLength;
    const int samples = m_sampleCount;
    if (steps <= 1 || samples <= 1 || m_duration <= 0 || m_image == nullptr ||
        static_cast<int>(m_history.size()) != samples)
        return;
    // This happens even when no step is due yet, so Draw starts showing the cleared ring.
    if (m_writePosition < 0)
        m_writePosition = 0;
    const double elapsed = std::isfinite(elapsedMs) ? std::max(0.0, elapsedMs) : 0.0;
    // Rounded to the nearest step: 5000 ms over 100 steps is 50 ms each, so 130 ms gives
    // trunc(3.1) = 3 steps and consumes 150; at 180 ms the remaining 30 give trunc(1.1) = 1.
    const double due = std::trunc((elapsed - m_consumed) / m_duration * steps + 0.5);
    if (!(due >= 1))
        return;
    // Whole steps are consumed, including those beyond a full turn, so the remainder carries over
    // to the next tick and rounding does not build up into drift.
    m_consumed += static_cast<double>(m_duration) * due / steps;
    // A tick later than a whole turn of the ring rewrites the ring once: more steps would only
    // write the same columns again (and exactly a turn must not look like no step at all).
    const int advance = static_cast<int>(std::min(due, static_cast<double>(steps)));

    CPixelRows pixels(*m_image);
    if (!pixels.IsValid())
        return;
    const bool vertical = m_orientation == 1;
    const auto put = [&](int step, int sample, double position) {
        Graphics::CRGBColor color;
        m_colors.GetColor(position, color);
        const std::uint32_t pixel = PremultipliedPixel(color, 255);
        if (vertical)
            pixels.Set(sample, step, pixel);
        else
            pixels.Set(step, samples - 1 - sample, pixel);
    };

    // The two slots swap roles, so the samples of the last advance become the previous ones
    // without copying.
    m_bufferIndex ^= 1;
    const int current = m_bufferIndex;
    const int previous = current ^ 1;
    const int end = (m_writePosition + advance) % steps;
    const double sampleStep = 1.0 / (samples - 1);
    double p = 0.0;
    for (int i = 0; i < samples; ++i, p += sampleStep) {
        const double y = m_viewer.GetYPosition(p, true);
        m_history[static_cast<std::size_t>(i)][current] = y;
        put(end, i, y);
    }
    // The steps a late tick skipped, interpolated in time.
    for (int j = 1; j < advance; ++j) {
        // With an advance of 4 the three steps between get 0.25, 0.5 and 0.75. Positions are
        // blended, not colours, so the cells still take their colours from the map.
        const double u = static_cast<double>(j) / advance;
        const int step = (m_writePosition + j) % steps;
        for (int i = 0; i < samples; ++i) {
            const auto& record = m_history[static_cast<std::size_t>(i)];
            put(step, i, record[previous] + (record[current] - record[previous]) * u);
        }
    }
    m_writePosition = end;
    Invalidate();
}

void CGUICurveOverTimeColorMapDrawer::Draw(Graphics::IDrawSurface& surface)
{
    // Fitting the ring here too lets a resize show at once, even while paused.
    ApplySize();
    if (m_writePosition < 0 || m_image == nullptr || m_image->GetHandle() == nullptr)
        return;
    const Core::C2DSize size = GetSize();
    const int steps = m_ringLength;
    const int samples = m_sampleCount;
    const int newest = m_writePosition + 1;
    const int older = steps - newest;
    if (m_orientation == 1) {
        // Of 100 steps with 25 up to the write position, a height of 200 gives those newer ones
        // the bottom 50 pixels and the older 75 the top 150. Both pieces use d, so they meet
        // without a gap or overlap.
        const int d = static_cast<int>(std::trunc(static_cast<double>(size.height) / steps * newest + 0.5));
        Graphics::DrawBitmap(surface, *m_image, Core::C2DRectangle(0, 0, samples, newest),
                             Core::C2DRectangle(0, size.height - d, size.width, d), Graphics::kFilterBilinear, m_opacity);
        if (older > 0)
            Graphics::DrawBitmap(surface, *m_image, Core::C2DRectangle(0, newest, samples, older),
                                 Core::C2DRectangle(0, 0, size.width, size.height - d), Graphics::kFilterBilinear, m_opacity);
    } else {
        const int d = static_cast<int>(std::trunc(static_cast<double>(size.width) / steps * newest + 0.5));
        Graphics::DrawBitmap(surface, *m_image, Core::C2DRectangle(0, 0, newest, samples),
                             Core::C2DRectangle(size.width - d, 0, d, size.height), Graphics::kFilterBilinear, m_opacity);
        if (older > 0)
            Graphics::DrawBitmap(surface, *m_image, Core::C2DRectangle(newest, 0, older, samples),
                                 Core::C2DRectangle(0, 0, size.width - d, size.height), Graphics::kFilterBilinear, m_opacity);
    }
}

// ---- widget

CGUICurveOverTimeColorMap::CGUICurveOverTimeColorMap(System::ITimerProvider* timers, Objects::IConstCaptureCurve* curve)
    : m_viewer(curve), m_drawer(m_viewer), m_timers(timers)
{
    SetMouseSensitive(false);
    AttachGraphics();
    // The stored period starts at 0, so this passes the equality test and creates the timer.
    SetRefreshPeriod(50);
}

CGUICurveOverTimeColorMap::~CGUICurveOverTimeColorMap()
{
    // The command points at m_drawer, so the timer has to go before the drawer is destroyed.
    RemoveTimer();
    DetachGraphics();
}

void CGUICurveOverTimeColorMap::RemoveTimer()
{
    if (m_timers != nullptr && m_timerCommand != nullptr)
        m_timers->RemoveTimer(m_timerCommand, true);
    m_timerCommand = nullptr;
}

void CGUICurveOverTimeColorMap::SetRefreshPeriod(int milliseconds)
{
    if (milliseconds == m_refreshPeriod)
        return;
    m_refreshPeriod = milliseconds;
    RemoveTimer();
    if (m_timers == nullptr)
        return;
    m_timerCommand = new Core::TCommand<CGUICurveOverTimeColorMapDrawer>(&m_drawer, &CGUICurveOverTimeColorMapDrawer::Tick);
    // A period of 0 or less is passed on as 1 ms, while GetRefreshPeriod returns the given value.
    m_timers->AddTimer(std::max(1, milliseconds), m_timerCommand);
}

} // namespace Corvel::DataModel::GUIWidgets
