#include "skincontrols/plots/CurveOverTime.h"

#include "core/events/Command.h"
#include "math/Constants.h"
#include "skincontrols/PlotsTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace Corvel;
using namespace CorvelTest;
using Corvel::DataModel::GUIWidgets::CGUICurveOverTimeColorMap;
using Corvel::DataModel::GUIWidgets::CGUICurveOverTimeColorMapDrawer;
using Corvel::DataModel::Objects::CCaptureCurve;

namespace {

// Holds the timers; a test runs them by hand.
class CHandRunTimers : public System::ITimerProvider {
public:
    void AddTimer(int periodMs, Core::ICommand* command) override { timers[command] = periodMs; }
    void RemoveTimer(Core::ICommand* command, bool destroy) override
    {
        timers.erase(command);
        if (destroy)
            delete command;
    }
    void RunAll()
    {
        for (auto& [command, period] : timers)
            command->Execute();
    }
    std::map<Core::ICommand*, int> timers;
};

// A constant curve over 0..1 shown black (0) to white (1) on a 250 x 20 map: 250 steps of 20 ms.
struct CMapFixture {
    explicit CMapFixture(Core::C2DSize size = {250, 20}) : map(&timers, &curve)
    {
        MakeUnitAxes(curve);
        map.GetViewer().Connect(&curve);
        map.SetSize(size);
        curve.SetValue(Math::CConstantFunction(0.0));
        drawer().Tick(); // takes the size; too early for a step
    }
    CGUICurveOverTimeColorMapDrawer& drawer() { return map.GetDrawer(); }
    void SetLevel(double level) { curve.SetValue(Math::CConstantFunction(level)); }

    CHandRunTimers timers;
    CCaptureCurve curve;
    CGUICurveOverTimeColorMap map;
};

int MapGrey(const Graphics::IBitmap& bitmap, int x, int y)
{
    return StoredPixel(bitmap, x, y).red;
}

} // namespace

TEST(CurveOverTime, TicksAddStepsInProportionToTimeAndInterpolateTheSkippedOnes)
{
    CMapFixture f;
    ASSERT_EQ(f.drawer().GetRingLength(), 250);
    f.drawer().AdvanceTo(20);
    EXPECT_EQ(f.drawer().GetWritePosition(), 1); // from 0, one 20 ms step
    f.SetLevel(1.0);
    f.drawer().AdvanceTo(70); // 2.5 steps, the nearest whole number: 3
    EXPECT_EQ(f.drawer().GetWritePosition(), 4);
    f.drawer().AdvanceTo(120); // 50 ms more, 10 carried over from the last tick: 2 steps
    EXPECT_EQ(f.drawer().GetWritePosition(), 6);

    auto bitmap = RenderPlot(*f.map.GetGraphics(), "curve_over_time_steps");
    // Newest at the right edge: columns 0..6 fill the right 7 pixels, white at the newest, the
    // two steps before it interpolated from black.
    EXPECT_EQ(MapGrey(*bitmap, 249, 10), 255);
    EXPECT_EQ(MapGrey(*bitmap, 244, 10), 0); // the 20 ms step, black
    const int skipped = MapGrey(*bitmap, 245, 10);
    EXPECT_GT(skipped, 40);
    EXPECT_LT(skipped, 215);
}

TEST(CurveOverTime, AWholeTurnLateRewritesTheRingOnceWithBoundedWork)
{
    CMapFixture f;
    f.SetLevel(1.0);
    f.drawer().AdvanceTo(5000); // exactly the ring's length of steps
    EXPECT_EQ(f.drawer().GetWritePosition(), 0);
    // Every step of the turn is written: white at the newest, the others rising from the black
    // of the start (over the white background, an unwritten ring would show white).
    auto bitmap = RenderPlot(*f.map.GetGraphics(), "curve_over_time_full_turn");
    EXPECT_EQ(MapGrey(*bitmap, 249, 10), 255);
    EXPECT_NEAR(MapGrey(*bitmap, 125, 10), 128, 8);
    EXPECT_LT(MapGrey(*bitmap, 5, 10), 16);

    f.SetLevel(0.0);
    f.drawer().AdvanceTo(1e12); // a tick after 30 years: one turn of work
    bitmap = RenderPlot(*f.map.GetGraphics(), "curve_over_time_late");
    EXPECT_EQ(MapGrey(*bitmap, 249, 10), 0);  // the newest step
    EXPECT_GT(MapGrey(*bitmap, 0, 10), 240); // the oldest, next to the white of the last turn
}

TEST(CurveOverTime, NothingBeforeTheFirstStepAndClearedByDurationOrOrientation)
{
    CMapFixture f;
    auto bitmap = RenderPlot(*f.map.GetGraphics(), "curve_over_time_empty");
    EXPECT_EQ(MapGrey(*bitmap, 249, 10), 255); // the white background: nothing drawn

    f.drawer().AdvanceTo(20);
    f.drawer().SetDuration(1000);
    EXPECT_EQ(f.drawer().GetWritePosition(), -1);
    f.drawer().AdvanceTo(20);
    f.drawer().SetLowColor({10, 20, 30}); // colours keep the map
    EXPECT_GE(f.drawer().GetWritePosition(), 0);
    f.drawer().SetOrientation(1);
    EXPECT_EQ(f.drawer().GetWritePosition(), -1);
}

TEST(CurveOverTime, PausedTicksDoNothingAndResumingStartsOver)
{
    CMapFixture f;
    f.drawer().AdvanceTo(40);
    const int position = f.drawer().GetWritePosition();
    f.drawer().SetPaused(true);
    EXPECT_TRUE(f.drawer().IsPaused());
    f.timers.RunAll();
    EXPECT_EQ(f.drawer().GetWritePosition(), position);
    f.drawer().SetPaused(false);
    EXPECT_EQ(f.drawer().GetWritePosition(), -1);
}

TEST(CurveOverTime, SamplesFollowThePositionsCountAndResizingKeepsTheHistory)
{
    CMapFixture f({250, 100});
    f.map.GetViewer().GetXConfig().SetPositionsCount(64);
    f.drawer().Tick();
    EXPECT_EQ(f.drawer().GetSampleCount(), 64);

    f.SetLevel(1.0);
    f.drawer().AdvanceTo(2480); // half the ring and a little: write position 124
    EXPECT_EQ(f.drawer().GetWritePosition(), 124);
    f.map.SetSize({500, 100});
    f.drawer().Tick();
    EXPECT_EQ(f.drawer().GetRingLength(), 500);
    EXPECT_EQ(f.drawer().GetWritePosition(), 248);
    auto bitmap = RenderPlot(*f.map.GetGraphics(), "curve_over_time_resized");
    EXPECT_GE(MapGrey(*bitmap, 499, 50), 250); // the white history, scaled into the wider ring
    EXPECT_NEAR(MapGrey(*bitmap, 375, 50), 128, 12); // the middle of the ramp from black, still there
}

TEST(CurveOverTime, HostileSizesAndRatesAreBoundedAndTheTimerIsOwnedByTheWidget)
{
    auto* map = new CMapFixture({16000, 16000});
    map->drawer().Tick();
    EXPECT_LE(static_cast<double>(map->drawer().GetRingLength()) * map->drawer().GetSampleCount(), 1024.0 * 1024.0);
    for (float rate : {0.0f, std::numeric_limits<float>::quiet_NaN(), 1e30f}) {
        map->drawer().SetSampleRate(rate);
        map->drawer().Tick();
        map->drawer().AdvanceTo(100);
    }
    EXPECT_EQ(map->timers.timers.size(), 1u);
    EXPECT_EQ(map->timers.timers.begin()->second, 50);
    map->map.SetRefreshPeriod(20);
    EXPECT_EQ(map->timers.timers.begin()->second, 20);
    CHandRunTimers* timers = &map->timers;
    map->map.~CGUICurveOverTimeColorMap(); // the widget goes first: its timer with it
    EXPECT_TRUE(timers->timers.empty());
    new (&map->map) CGUICurveOverTimeColorMap(nullptr, nullptr);
    delete map;
}
