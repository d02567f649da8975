/*
 * Checks the conversion between a control value from 0 to 1 and a parameter value, in both
 * directions. Each test builds a parameter description and a setting that holds a minimum, a
 * maximum and a curve, then passes both to ControlValueToParamValue and ParamValueToControlValue.
 * The expected numbers pin down the ends of the range, a nonlinear position mapper, a range of no
 * width, the curves and input that is out of range or not a number.
 */
#include "audio/plugin/midi/ControlValue.h"
#include "datamodel/descriptors/ParamInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Corvel::Audio::Plugin {
namespace {

using DataModel::Objects::CParamInfo;
using DataModel::kParamTypeReal;

// value = 100 * position^2: shows that the range is spread over positions, not values.
class CSquareMapper : public DataModel::Objects::IParamPositionMapper {
public:
    // Must stay the exact inverse of PositionToValue, or the round trip fails: 25 gives sqrt(0.25)
    // = 0.5, and 0.5 gives 100 * 0.25 = 25.
    double ValueToPosition(double value) const override { return std::sqrt(value / 100.0); }
    double PositionToValue(double position) const override { return 100.0 * position * position; }
    IParamPositionMapper* Clone() const override { return new CSquareMapper(); }
};

// The limits are in the parameter's own units, not in positions.
CMIDICCSetting MakeSetting(double min, double max, int curve = kParamValueCurveLinear)
{
    CMIDICCSetting setting;
    setting.SetMin(min);
    setting.SetMax(max);
    setting.SetCurve(curve);
    return setting;
}

TEST(ControlValue, LinearRangeWithinTheParameter)
{
    CParamInfo info(kParamTypeReal, 0.0, 20.0, 0.0, "Gain");
    const CMIDICCSetting setting = MakeSetting(0.0, 10.0);
    // Half of the setting's 0 to 10 is 5; half of the parameter's 0 to 20 would be 10.
    EXPECT_DOUBLE_EQ(ControlValueToParamValue(info, setting, 0.5), 5.0);
    EXPECT_DOUBLE_EQ(ParamValueToControlValue(info, setting, 5.0), 0.5);
    // Beyond the setting's range: the ends of the control range.
    EXPECT_DOUBLE_EQ(ParamValueToControlValue(info, setting, 15.0), 1.0);
    EXPECT_DOUBLE_EQ(ParamValueToControlValue(info, setting, -3.0), 0.0);
}

TEST(ControlValue, MIDIValuesReachTheEnds)
{
    CParamInfo info(kParamTypeReal, 0.0, 1.0, 0.0, "Mix");
    const CMIDICCSetting setting = MakeSetting(0.0, 1.0);
    // Dividing by 127 rather than 128 makes the highest MIDI value exactly 1.0, so it reaches the
    // maximum.
    EXPECT_DOUBLE_EQ(ControlValueToParamValue(info, setting, 127 / 127.0), 1.0);
    EXPECT_DOUBLE_EQ(ControlValueToParamValue(info, setting, 0 / 127.0), 0.0);
}

TEST(ControlValue, RangeIsSpreadOverMapperPositions)
{
    CParamInfo info(kParamTypeReal, 0.0, 100.0, 0.0, "Freq");
    info.SetPositionMapper(new CSquareMapper(), true);
    const CMIDICCSetting setting = MakeSetting(0.0, 100.0);
    // Position 0.5 maps to 25; spreading the range over values would give 50.
    EXPECT_NEAR(ControlValueToParamValue(info, setting, 0.5), 25.0, 1e-9);
    EXPECT_NEAR(ParamValueToControlValue(info, setting, 25.0), 0.5, 1e-9);
}

TEST(ControlValue, EqualMinimumAndMaximumTakeTheOffsetAsIs)
{
    CParamInfo info(kParamTypeReal, 0.0, 20.0, 0.0, "Gain");
    const CMIDICCSetting setting = MakeSetting(5.0, 5.0);
    EXPECT_DOUBLE_EQ(ParamValueToControlValue(info, setting, 15.0), 0.5); // 0.75 - 0.25
    // Value 0 lies at position 0, so the offset 0 - 0.25 is negative and ends at 0.
    EXPECT_DOUBLE_EQ(ParamValueToControlValue(info, setting, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(ControlValueToParamValue(info, setting, 0.7), 5.0);
}

TEST(ControlValue, EveryCurveRoundTripsAndIsMonotonic)
{
    CParamInfo info(kParamTypeReal, -10.0, 10.0, 0.0, "Pan");
    for (int curve = 0; curve < kParamValueCurveCount; ++curve) {
        SCOPED_TRACE(curve);
        const CMIDICCSetting setting = MakeSetting(-10.0, 10.0, curve);
        // Lets the first value of each curve pass the comparison, whatever it is.
        double previous = -std::numeric_limits<double>::infinity();
        for (double x : {0.0, 0.1, 0.5, 0.9, 1.0}) {
            const double value = ControlValueToParamValue(info, setting, x);
            EXPECT_GE(value, previous);
            previous = value;
            EXPECT_NEAR(ParamValueToControlValue(info, setting, value), x, 1e-6);
        }
        EXPECT_NEAR(ControlValueToParamValue(info, setting, 0.0), -10.0, 1e-9);
        EXPECT_NEAR(ControlValueToParamValue(info, setting, 1.0), 10.0, 1e-9);
        // 50 lies above the maximum of 10, so each curve must end at 1.
        EXPECT_NEAR(ParamValueToControlValue(info, setting, 50.0), 1.0, 1e-9);
    }
}

TEST(ControlValue, ControlValuesOutsideTheRangeAreClamped)
{
    CParamInfo info(kParamTypeReal, 0.0, 1.0, 0.0, "Mix");
    const CMIDICCSetting setting = MakeSetting(0.0, 1.0, 0);
    EXPECT_DOUBLE_EQ(ControlValueToParamValue(info, setting, std::nan("")), 0.0);
    EXPECT_DOUBLE_EQ(ControlValueToParamValue(info, setting, -2.0), 0.0);
    EXPECT_NEAR(ControlValueToParamValue(info, setting, 7.0), 1.0, 1e-9);
    // Only a finite result is required here, not a particular one.
    EXPECT_TRUE(std::isfinite(ParamValueToControlValue(info, setting, std::nan(""))));
}

} // namespace
} // namespace Corvel::Audio::Plugin
