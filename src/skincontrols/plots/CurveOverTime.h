#pragma once

// CURVE_OVER_TIME_COLOR_MAP: the recent history of a curve as a scrolling colour map, as a
// spectrogram shows a spectrum over time. At each timer tick the curve is sampled along its X axis,
// each sample's Y position becomes a colour, and the column (or row) of colours goes into a ring
// that spans a fixed duration, with the steps a late tick missed interpolated. The widget shows
// the ring with the newest column at the right (or the newest row at the bottom).

#include "core/events/Command.h"
#include "core/threads/PreciseCPUWatch.h"
#include "core/threads/ThreadInvoker.h"
#include "datamodel/bindings/PlotViewers.h"
#include "graphics/Bitmap.h"
#include "graphics/Graphics2D.h"
#include "graphics/HSVColor.h"
#include "gui/widgets/LightWidget.h"
#include "skincontrols/plots/ColorMapDrawer.h"

#include <array>
#include <memory>
#include <vector>

namespace Corvel::DataModel::GUIWidgets {

using Controls::ICurveViewer;

class CGUICurveOverTimeColorMapDrawer : public TColorMapDrawer<ICurveViewer> {
public:
    // The binding is not owned and outlives the drawer.
    explicit CGUICurveOverTimeColorMapDrawer(ICurveViewer& viewer);
    ~CGUICurveOverTimeColorMapDrawer() override;

    // 0: time runs left to right, the curve's X upwards; 1: time runs down, the curve's X rightwards.
    void SetOrientation(int orientation);
    // Milliseconds the whole ring spans.
    void SetDuration(int milliseconds);
    void SetPaused(bool paused);
    bool IsPaused() const { return !m_running; }
    // Clears the map and starts timing again.
    void Reset();

    // A timer period: new columns for the time elapsed since the last reset.
    void Tick();
    // Columns for elapsed milliseconds since the last reset (Tick with a given clock).
    void AdvanceTo(double elapsedMs);
    // The index of the newest column in the ring, -1 after a reset.
    int GetWritePosition() const { return m_writePosition; }
    // The ring's steps (time axis) and samples (curve axis).
    int GetRingLength() const { return m_ringLength; }
    int GetSampleCount() const { return m_sampleCount; }

    void Draw(Graphics::IDrawSurface& surface) override;

private:
    // Follows the widget's size, the sample rate and the X axis's positions count: the ring is
    // rescaled into its new size, keeping what it shows.
    void ApplySize();
    void ResizeRing(int steps, int samples);

    int m_orientation = 0;
    int m_duration = 5000;
    bool m_running = true;
    System::CPreciseCPUWatch m_stopwatch;
    double m_consumed = 0;
    int m_writePosition = -1;
    std::unique_ptr<Graphics::CDIBBitmap> m_image;
    int m_ringLength = 0;  // N: steps on the time axis
    int m_sampleCount = 0; // M: samples on the curve axis
    int m_bufferIndex = 0;
    // Per curve sample: the previous and the current Y position.
    std::vector<std::array<double, 2>> m_history;
};

class CGUICurveOverTimeColorMap : public GUI::CLightWidget {
public:
    // The timer provider (may be null: no ticks) is not owned and outlives the widget.
    explicit CGUICurveOverTimeColorMap(System::ITimerProvider* timers, Objects::IConstCaptureCurve* curve = nullptr);
    ~CGUICurveOverTimeColorMap() override;

    // Milliseconds between ticks; 50 from construction.
    void SetRefreshPeriod(int milliseconds);
    int GetRefreshPeriod() const { return m_refreshPeriod; }

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_drawer; }
    CGUICurveOverTimeColorMapDrawer& GetDrawer() { return m_drawer; }
    Controls::CCurveViewer& GetViewer() { return m_viewer; }

private:
    void RemoveTimer();

    Controls::CCurveViewer m_viewer;
    CGUICurveOverTimeColorMapDrawer m_drawer;
    System::ITimerProvider* m_timers;
    Core::ICommand* m_timerCommand = nullptr;
    int m_refreshPeriod = 0;
};

} // namespace Corvel::DataModel::GUIWidgets
