/*
 * Checks a two-way connection that keeps a pair of parameters in step. The fixture gives both
 * parameters their ranges and values, the test chooses the settings, and Connect then enables the
 * connection and attaches the pair, at which point the first parameter's value goes to the second.
 * After that a change on either side travels to the other, optionally scaled between ranges, bent
 * by a response curve, sent as a difference or limited by the constraint.
 */
#include "datamodel/links/ParamConnection.h"

#include "math/ResponseCurves.h"

#include "datamodel/ParamTestSupport.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;
using TestSupport::CWatch;

namespace {

// The constructor leaves the pair unconnected so that a test can choose settings before the first
// value is copied. The connection is declared last and so is destroyed before the parameters it
// points at.
struct CConnectionFixture {
    CCaptureParam first;
    CCaptureParam second;
    CCaptureParamConnection connection;

    CConnectionFixture(double min1, double max1, double value1, double min2, double max2, double value2)
    {
        ParamTest::SetParamRange(first, min1, max1, value1);
        ParamTest::SetParamRange(second, min2, max2, value2);
    }
    // As the skin factory does it: settings, enabled, then the two parameters.
    void Connect()
    {
        connection.SetEnabled(true);
        connection.SetParam1(&first);
        connection.SetParam2(&second);
    }
};

} // namespace

// Normalizing keeps the relative position: 0.25 of the range 0 to 1 is 25 of 0 to 100, and 37
// comes back as 0.37. Both ends of the range are checked as well.
TEST(CaptureParamConnection, NormalizedZeroToOneAndZeroToHundredBothWays)
{
    CConnectionFixture f(0, 1, 0.25, 0, 100, 0);
    f.connection.SetNormalized(true);
    f.connection.SetConstraint(true);
    f.Connect();
    EXPECT_DOUBLE_EQ(f.second.GetValue(), 25.0);
    f.first.SetValue(0.5);
    EXPECT_DOUBLE_EQ(f.second.GetValue(), 50.0);
    f.second.SetValue(37.0);
    EXPECT_DOUBLE_EQ(f.first.GetValue(), 0.37);
    f.second.SetValue(100.0);
    EXPECT_DOUBLE_EQ(f.first.GetValue(), 1.0);
    f.first.SetValue(0.0);
    EXPECT_DOUBLE_EQ(f.second.GetValue(), 0.0);
}

// In the first row the value set is the one already held, so the result comes from Connect.
// Setting 5 on the first clamps the second to 1; the constraint then carries that 1 back to the
// first, which otherwise stays at 5. In the normalized rows 2.5 is a quarter of 0 to 10 and
// becomes 100 + 25 = 125, and 150 is halfway and becomes 5.
TEST(CaptureParamConnection, PropagationTable)
{
    struct Case {
        const char* what;
        double min1, max1, value1, min2, max2, value2;
        bool normalized, constraint;
        bool setFirst;
        double newValue;
        double expectedFirst, expectedSecond;
    };
    const Case cases[] = {
        {"enabling copies the first", 0, 1, 0.3, 0, 1, 0.9, false, true, true, 0.3, 0.3, 0.3},
        {"constraint writes the clamp back", 0, 10, 0, 0, 1, 0, false, true, true, 5, 1, 1},
        {"without constraint the first stays", 0, 10, 0, 0, 1, 0, false, false, true, 5, 5, 1},
        {"normalized first to second", 0, 10, 0, 100, 200, 100, true, true, true, 2.5, 2.5, 125},
        {"normalized second to first", 0, 10, 0, 100, 200, 100, true, true, false, 150, 5, 150},
    };
    for (const Case& c : cases) {
        CConnectionFixture f(c.min1, c.max1, c.value1, c.min2, c.max2, c.value2);
        f.connection.SetNormalized(c.normalized);
        f.connection.SetConstraint(c.constraint);
        f.Connect();
        if (c.setFirst)
            f.first.SetValue(c.newValue);
        else
            f.second.SetValue(c.newValue);
        EXPECT_DOUBLE_EQ(f.first.GetValue(), c.expectedFirst) << c.what;
        EXPECT_DOUBLE_EQ(f.second.GetValue(), c.expectedSecond) << c.what;
    }
}

TEST(CaptureParamConnection, DiffModeMovesByTheChange)
{
    CConnectionFixture f(0, 1, 0.2, 0, 1, 0.6);
    // The change is carried over, not the value: 0.2 to 0.5 adds 0.3 to the second's 0.6. The next
    // change of 0.4 would reach 1.3 and stops at the maximum of 1.
    f.connection.SetDiffMode(true);
    f.Connect();
    EXPECT_DOUBLE_EQ(f.second.GetValue(), 0.6); // enabling in diff mode moves by nothing
    f.first.SetValue(0.5);
    EXPECT_DOUBLE_EQ(f.second.GetValue(), 0.9);
    EXPECT_DOUBLE_EQ(f.first.GetValue(), 0.5); // the second's change does not come back
    f.first.SetValue(0.9);
    EXPECT_DOUBLE_EQ(f.second.GetValue(), 1.0); // clamped
}

TEST(CaptureParamConnection, PauseCapturesAndReconnection)
{
    CConnectionFixture f(0, 1, 0.2, 0, 1, 0.2);
    f.Connect();
    f.connection.SetPaused(true);
    f.first.SetValue(0.7);
    EXPECT_DOUBLE_EQ(f.second.GetValue(), 0.2);
    f.first.BeginCapture(); // mirrored even while paused
    EXPECT_TRUE(f.second.IsCapturing());
    CWatch enabledChanged(f.connection.GetEnabledChangedEventProvider());
    // Resuming switches the connection off and on, which explains the two notifications, and the
    // enabling copies the 0.7 missed during the pause.
    f.connection.SetPaused(false);
    EXPECT_EQ(enabledChanged.Count(), 2);
    EXPECT_DOUBLE_EQ(f.second.GetValue(), 0.7);

    // The second's capture came from the connection and ends with it; the first's was begun by the
    // test and stays open until EndCapture.
    f.connection.SetEnabled(false); // ends the mirrored capture
    EXPECT_FALSE(f.second.IsCapturing());
    EXPECT_TRUE(f.first.IsCapturing());
    f.first.EndCapture();

    f.connection.SetEnabled(true);
    CCaptureParam other;
    // The range is set before connecting so that the 0.7 written by SetParam2 falls inside it.
    other.GetWritableInfo().SetMax(1);
    f.connection.SetParam2(&other); // written at once
    EXPECT_DOUBLE_EQ(other.GetValue(), 0.7);
    f.connection.Disconnect();
    EXPECT_TRUE(f.connection.IsEnabled());
    f.first.SetValue(0.1);
    EXPECT_DOUBLE_EQ(other.GetValue(), 0.7);
}

// Going from first to second squares the value, 0.5 to 0.25; going back takes the root, 0.81 to
// 0.9.
TEST(CaptureParamConnection, ResponseCurveAndItsInverse)
{
    CConnectionFixture f(0, 1, 0.5, 0, 1, 0);
    f.connection.SetResponseCurve(kResponseCurveSquare);
    // The constraint lets the second's value be written back to the first, so the check below that
    // 0.5 is unchanged covers that return path.
    f.connection.SetConstraint(true);
    f.Connect();
    EXPECT_DOUBLE_EQ(f.second.GetValue(), 0.25);
    EXPECT_DOUBLE_EQ(f.first.GetValue(), 0.5); // not pushed through the curve a second time
    f.second.SetValue(0.81);
    EXPECT_DOUBLE_EQ(f.first.GetValue(), 0.9);
}
