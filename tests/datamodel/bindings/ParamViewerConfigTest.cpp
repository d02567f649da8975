/*
 * Checks the mapping between parameter values and the 0..1 positions at which a control draws
 * them. A CParamViewerConfig takes type, range and default from a CParamInfo and adds its own
 * reverse, log scale, zoom, offset and positions count. ValueToPosition and PositionToValue apply
 * these in opposite directions, and the tests compare both with figures worked out by hand. The
 * remaining tests cover the events raised by setters and by descriptor changes, and what stays in
 * force after a disconnect.
 */
#include "datamodel/bindings/ParamViewerConfig.h"

#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;
using Corvel::DataModel::Controls::CParamViewerConfig;
using TestSupport::CWatch;

namespace {

// The type and range describe the parameter, the other members the view of it. Their defaults give
// a plain linear axis over the full range, so a case names just the settings it changes.
struct AxisSetup {
    EParamType type;
    double min;
    double max;
    bool reversed = false;
    bool logScale = false;
    double zoom = 1;
    double offset = 0;
};

// Sets the view alone; type and range reach the config through the CParamInfo it is built on.
void ApplyAxis(CParamViewerConfig& config, const AxisSetup& setup)
{
    config.SetReverse(setup.reversed);
    config.SetLogScale(setup.logScale);
    config.SetZoom(setup.zoom);
    config.SetOffset(setup.offset);
}

} // namespace

TEST(ParamViewerConfig, MapsValuesToPositionsAndBack)
{
    struct Case {
        const char* what;
        AxisSetup setup;
        double value;
        double position; // of value, clamped
        double back;     // a position to read back
        double backValue;
    };
    // Integers 0 to 10 lie 0.1 apart, so position 0.52 means 5.2 and gives 5, while 0.56 means 5.6
    // and gives 6. On the log axis 200 * sqrt(10), about 632, is the geometric mean of 20 and
    // 20000 and therefore sits at 0.5. Zoom 2 around offset 0.5 shows the window 0.25 to 0.75:
    // (0.25 - 0.5) * 2 + 0.5 is 0, and 0.75 gives 1.
    const Case cases[] = {
        {"integer, 11 natural steps", {kParamTypeInteger, 0, 10}, 5, 0.5, 0.52, 5},
        {"integer rounds up past the half step", {kParamTypeInteger, 0, 10}, 6, 0.6, 0.56, 6},
        {"boolean below the half", {kParamTypeBoolean, 0, 1}, 0, 0, 0.4, 0},
        {"boolean above the half", {kParamTypeBoolean, 0, 1}, 1, 1, 0.6, 1},
        {"reversed", {kParamTypeReal, 0, 100, true}, 25, 0.75, 0.75, 25},
        {"log scale", {kParamTypeReal, 20, 20000, false, true}, 200 * std::sqrt(10.0), 0.5, 0, 20},
        {"log scale end", {kParamTypeReal, 20, 20000, false, true}, 20000, 1, 1, 20000},
        {"zoom 2 in the middle", {kParamTypeReal, 0, 1, false, false, 2, 0.5}, 0.25, 0, 0.5, 0.5},
        {"zoom 2, upper edge", {kParamTypeReal, 0, 1, false, false, 2, 0.5}, 0.75, 1, 1, 0.75},
        {"above the range", {kParamTypeReal, 0, 100}, 150, 1, 1, 100},
        {"below the range", {kParamTypeReal, 0, 100}, -5, 0, 0, 0},
        // A log scale needs a positive range: others map linearly rather than to NaN.
        {"log scale from 0", {kParamTypeReal, 0, 100, false, true}, 25, 0.25, 0.25, 25},
        {"log scale across 0", {kParamTypeReal, -10, 10, false, true}, 0, 0.5, 0.75, 5},
        {"log scale, value 0 below a positive range", {kParamTypeReal, 20, 20000, false, true}, 0, 0, 0, 20},
    };
    for (const Case& c : cases) {
        // The config follows this descriptor, so the descriptor is declared first and outlives it.
        CParamInfo info(c.setup.type, c.setup.min, c.setup.max, c.setup.min);
        CParamViewerConfig config(&info);
        ApplyAxis(config, c.setup);
        EXPECT_NEAR(config.ValueToPosition(c.value, true), c.position, 1e-12) << c.what;
        // Read-back values run up to 20000 while positions stay within 0..1, hence the wider
        // tolerance.
        EXPECT_NEAR(config.PositionToValue(c.back), c.backValue, 1e-9) << c.what;
    }
}

TEST(ParamViewerConfig, UnclampedPositionsOfAZoomedWindow)
{
    CParamInfo info(kParamTypeReal, 0, 1, 0);
    CParamViewerConfig config(&info);
    config.SetZoom(2);
    config.SetOffset(0.5);
    // The range ends lie outside the visible window: (0 - 0.5) * 2 + 0.5 is -0.5, and (1 - 0.5) *
    // 2 + 0.5 is 1.5. Clamping brings the lower one back to the window's edge at 0.
    EXPECT_DOUBLE_EQ(config.GetMinPosition(false), -0.5);
    EXPECT_DOUBLE_EQ(config.GetMaxPosition(false), 1.5);
    EXPECT_DOUBLE_EQ(config.GetMinPosition(true), 0.0);
}

TEST(ParamViewerConfig, NoPositionIsNaN)
{
    const double nan = std::nan("");
    CParamInfo info(kParamTypeInteger, 0, 10, 0);
    CParamViewerConfig config(&info);
    // Comparisons with NaN are false, so limiting alone need not remove it. The result has to be 0
    // even when no clamping is asked for, whereas infinity simply clamps to the end.
    EXPECT_EQ(config.ValueToPosition(nan, true), 0.0);
    EXPECT_EQ(config.ValueToPosition(nan, false), 0.0);
    EXPECT_EQ(config.ValueToPosition(INFINITY, true), 1.0);

    // An integer range too wide for an int counts as many positions as an int holds.
    CParamInfo wide(kParamTypeInteger, 0, 1e12, 0);
    CParamViewerConfig wideConfig(&wide);
    EXPECT_EQ(wideConfig.GetPositionsCount(), 2147483647);
    EXPECT_DOUBLE_EQ(wideConfig.ValueToPosition(5e11, true), 0.5);
}

TEST(ParamViewerConfig, PositionsCounts)
{
    CParamInfo integer(kParamTypeInteger, 0, 10, 0);
    CParamInfo real(kParamTypeReal, 0, 1, 0);
    CParamViewerConfig config(&integer);
    EXPECT_EQ(config.GetPositionsCount(), 11);
    // The 11 whole numbers are the upper limit for an integer: 500 positions would have nothing to
    // tell them apart. At the other end a count of 0 is raised to 1.
    config.SetPositionsCount(500);
    EXPECT_EQ(config.GetPositionsCount(), 11);
    config.SetPositionsCount(0);
    EXPECT_EQ(config.GetPositionsCount(), 1);
    EXPECT_DOUBLE_EQ(config.ValueToPosition(7, true), 0.0); // one position: all at the start

    CParamViewerConfig continuous(&real);
    // -1 means that there is no fixed count and the axis is continuous. A negative request such as
    // -7 returns to that state, unlike the 0 given to the integer axis above.
    EXPECT_EQ(continuous.GetPositionsCount(), -1);
    continuous.SetPositionsCount(500);
    EXPECT_EQ(continuous.GetPositionsCount(), 500);
    continuous.SetPositionsCount(-7);
    EXPECT_EQ(continuous.GetPositionsCount(), -1);

    // A count of the skin survives a change of a continuous descriptor.
    continuous.SetPositionsCount(5);
    CWatch changed(continuous.GetChangedEventProvider());
    real.SetMax(2);
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_EQ(continuous.GetPositionsCount(), 5);
    // The new maximum is in use together with the kept count: 1 is the middle of 0 to 2, and 0.5
    // is the third of five positions spaced 0.25 apart.
    EXPECT_DOUBLE_EQ(continuous.ValueToPosition(1, true), 0.5);
}

TEST(ParamViewerConfig, PositionsZoom)
{
    CParamInfo info(kParamTypeReal, 0, 1, 0);
    CParamViewerConfig config(&info);
    config.SetPositionsCount(11);
    config.SetZoom(4);
    EXPECT_EQ(config.GetZoomedPositionsCount(), 11);
    config.EnablePositionsZoom(true);
    // The zoom multiplies the steps between positions, not the positions: 10 steps times 4 are 40,
    // which makes 41 positions. A window showing a quarter of them spans 10 steps again, so 11
    // remain visible.
    EXPECT_EQ(config.GetZoomedPositionsCount(), 41);
    EXPECT_DOUBLE_EQ(config.GetVisiblePositionsCount(), 11.0);

    // With a base factor of 2 the positions zoom moves in powers of two, so zoom 5 yields 4. The
    // maximum applies to that result and need not be such a power itself: 4 is cut to 3.
    config.SetPositionsZoomBaseFactor(2);
    config.SetZoom(5);
    EXPECT_DOUBLE_EQ(config.GetPositionsZoom(), 4.0);
    config.SetMaxPositionsZoom(3);
    EXPECT_DOUBLE_EQ(config.GetPositionsZoom(), 3.0);
    config.EnablePositionsZoom(false);
    EXPECT_DOUBLE_EQ(config.GetPositionsZoom(), 1.0);
}

TEST(ParamViewerConfig, EventsOfTheSetters)
{
    CParamInfo info(kParamTypeReal, 0, 1, 0);
    CParamViewerConfig config(&info);
    // The zoom leaves 1 before the watches start. Otherwise 0.5, which is raised to 1, would be no
    // change and raise no event.
    config.SetZoom(2);
    CWatch zoom(config.GetZoomChangedEventProvider());
    CWatch changed(config.GetChangedEventProvider());
    CWatch reverse(config.GetReverseChangedEventProvider());
    config.SetZoom(0.5);
    EXPECT_EQ(config.GetZoom(), 1.0);
    EXPECT_EQ(zoom.Count(), 1);
    EXPECT_EQ(changed.Count(), 1);
    // NaN is ignored and false is already the reverse setting, so neither call may raise an event.
    config.SetZoom(std::nan(""));
    config.SetReverse(false);
    EXPECT_EQ(changed.Count(), 1);
    // A setter raises its specific event and the general one, so a listener interested in any
    // change needs just the latter.
    config.SetReverse(true);
    EXPECT_EQ(reverse.Count(), 1);
    EXPECT_EQ(changed.Count(), 2);
}

TEST(ParamViewerConfig, ConnectingAndDisconnectingTheDescriptor)
{
    CParamInfo info(kParamTypeReal, 0, 100, 40);
    CParamViewerConfig config(nullptr);
    // With no descriptor yet there is no range to map into, and both directions answer 0.
    EXPECT_EQ(config.PositionToValue(0.5), 0.0);
    EXPECT_EQ(config.GetDefaultPosition(true), 0.0);
    CWatch infoChanged(config.GetParamInfoChangedEventProvider());
    CWatch changed(config.GetChangedEventProvider());
    config.SetParamInfo(&info);
    EXPECT_EQ(infoChanged.Count(), 1);
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_DOUBLE_EQ(config.GetDefaultPosition(true), 0.4);

    config.Disconnect();
    info.SetMax(200); // no longer followed
    // Still 1, so neither the disconnect nor the later change of the maximum was reported.
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_EQ(config.GetParamInfo(), nullptr);
    EXPECT_DOUBLE_EQ(config.ValueToPosition(50, true), 0.5); // the last range copied
}

// An integer value reached from just below zero (a wheel notch, a drag, a menu entry) is 0, not -0,
// so that every text of it reads "0".
TEST(ParamViewerConfig, AnIntegerRoundedToZeroFromBelowIsPositiveZero)
{
    CParamInfo info(kParamTypeInteger, -5, 5, 0);
    CParamViewerConfig config(&info);
    // The range -5 to 5 puts zero at 0.5. Position 0.47 means -0.3, which std::round-style
    // rounding turns into -0.0; the tiny offsets test the same from right beside zero.
    for (const double position : {0.5, 0.5 - 1e-12, 0.47, 0.5 + 1e-12}) {
        const double value = config.PositionToValue(position);
        EXPECT_EQ(value, 0.0) << position;
        // -0.0 compares equal to 0.0, so the comparison above cannot notice a wrong sign; signbit
        // can.
        EXPECT_FALSE(std::signbit(value)) << position;
    }
    // Position 0.44 means -0.6, which is past the half step and has to stay negative.
    EXPECT_EQ(config.PositionToValue(0.44), -1.0);
}
