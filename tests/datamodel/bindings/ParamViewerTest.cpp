/*
 * Checks the binding that turns a parameter into a 0..1 position and, for the control, a position
 * back into a value. A change of the parameter or of the view configuration recomputes the
 * viewer's position, and an event follows when it moves. CParamControl adds the edit path:
 * BeginCapture opens a gesture on itself and on the connected parameter, SetPosition writes the
 * value, EndCapture closes both. Two capture states exist side by side, the binding's own and
 * GetParamCapture, which mirrors the parameter.
 */
#include "datamodel/bindings/ParamViewer.h"

#include "datamodel/ParamTestSupport.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;
using Corvel::DataModel::Controls::CParamControl;
using Corvel::DataModel::Controls::CParamViewer;
using TestSupport::CWatch;

namespace {

// Logs the capture events of a parameter and of the binding in one list, in order.
struct CaptureLog {
    std::vector<std::string> events;
    void ParamBegin() { events.push_back("param begin"); }
    void ParamEnd() { events.push_back("param end"); }
    void OwnBegin() { events.push_back("own begin"); }
    void OwnEnd() { events.push_back("own end"); }
};

} // namespace

TEST(ParamViewer, PositionFollowsTheValueWithinZeroToOne)
{
    CCaptureParam param;
    ParamTest::SetParamRange(param, 0, 100, 25);
    CParamViewer viewer(&param);
    EXPECT_DOUBLE_EQ(viewer.GetPosition(), 0.25);
    CWatch moved(viewer.GetPositionChangedEventProvider());
    param.SetValue(60);
    EXPECT_DOUBLE_EQ(viewer.GetPosition(), 0.6);
    viewer.SetReverse(true); // a configuration change moves the position too
    EXPECT_DOUBLE_EQ(viewer.GetPosition(), 0.4);
    EXPECT_EQ(moved.Count(), 2);

    // The parameter keeps values outside its range; the position does not leave 0..1.
    param.SetStoredValue(150);
    // The axis is still reversed, so a value above the range ends at position 0 and one below it
    // at 1.
    EXPECT_DOUBLE_EQ(viewer.GetPosition(), 0.0);
    param.SetStoredValue(-50);
    EXPECT_DOUBLE_EQ(viewer.GetPosition(), 1.0);

    // Unconnected: the last position stays, silently.
    viewer.Connect(nullptr);
    param.SetValue(10);
    EXPECT_DOUBLE_EQ(viewer.GetPosition(), 1.0);
    // The four moves are the value 60, the reversal and the two stored values. Disconnecting and
    // the later SetValue(10) add none.
    EXPECT_EQ(moved.Count(), 4);
    EXPECT_EQ(viewer.GetParamInfo(), nullptr);
}

TEST(ParamViewer, ConnectingAtTheSamePositionRaisesOnlyTheConfigurationEvent)
{
    CCaptureParam param;
    ParamTest::SetParamRange(param, 0, 1, 0);
    CParamViewer viewer;
    CWatch moved(viewer.GetPositionChangedEventProvider());
    CWatch changed(viewer.GetChangedEventProvider());
    viewer.Connect(&param);
    // An unconnected viewer stands at 0, and the parameter sits at its minimum, which is also 0:
    // nothing has moved.
    EXPECT_EQ(moved.Count(), 0);
    // Connecting may raise the configuration event more than once, so the test asks for at least
    // one and leaves the number open.
    EXPECT_GE(changed.Count(), 1);
    EXPECT_EQ(viewer.GetParam(), &param);
}

TEST(ParamViewer, MirrorsTheParametersCaptureButKeepsItsOwnFlagClear)
{
    CCaptureParam param;
    CParamViewer viewer(&param);
    CWatch begin(viewer.GetParamCapture().GetBeginCaptureEventProvider());
    param.BeginCapture();
    EXPECT_TRUE(viewer.GetParamCapture().IsCapturing());
    // The viewer's own flag tells of gestures started through the binding. Here the gesture was
    // started on the parameter, so it shows in the mirror alone.
    EXPECT_FALSE(viewer.IsCapturing());
    param.EndCapture();
    EXPECT_FALSE(viewer.GetParamCapture().IsCapturing());
    EXPECT_EQ(begin.Count(), 1);
}

TEST(ParamControl, SetsValuesOfPositionsWhenEnabled)
{
    CCaptureParam param;
    param.GetWritableInfo().SetType(kParamTypeInteger);
    ParamTest::SetParamRange(param, 0, 10, 0);
    param.GetWritableInfo().SetDefaultValue(7);
    CParamControl control(&param);
    const struct {
        double position;
        // Positions outside 0..1 end at the limits of the range: 1.7 gives 10 and -3 gives 0. NaN
        // leads to the minimum and must not reach the parameter.
        double value;
    } cases[] = {{0.52, 5}, {0.56, 6}, {1.7, 10}, {-3, 0}, {NAN, 0}};
    for (const auto& c : cases) {
        control.SetPosition(c.position);
        EXPECT_EQ(param.GetValue(), c.value) << c.position;
    }
    control.ResetToDefault();
    EXPECT_EQ(param.GetValue(), 7);

    control.SetEnabled(false);
    control.SetPosition(1);
    control.ResetToDefault();
    // Disabling blocks edits made through the control, not writes to the parameter itself. Setting
    // 3 directly therefore works, and a reset that slipped through afterwards would show as 7.
    param.SetValue(3);
    control.ResetToDefault();
    EXPECT_EQ(param.GetValue(), 3);
}

TEST(ParamControl, UnconnectedIgnoresEditsButKeepsItsGesture)
{
    CParamControl control;
    EXPECT_EQ(control.GetPosition(), 0.0);
    // With no parameter there is nowhere to write, so both edits have to return without effect.
    control.SetPosition(0.5);
    control.ResetToDefault();
    CWatch begin(control.GetBeginCaptureEventProvider());
    control.BeginCapture();
    EXPECT_TRUE(control.IsCapturing());
    EXPECT_EQ(begin.Count(), 1);
    control.EndCapture();
    EXPECT_FALSE(control.IsCapturing());
}

TEST(ParamControl, OneGestureOnTheParameterPerBeginAndEnd)
{
    CCaptureParam param;
    CaptureLog log;
    Core::TCommand<CaptureLog> paramBegin(&log, &CaptureLog::ParamBegin), paramEnd(&log, &CaptureLog::ParamEnd);
    Core::TCommand<CaptureLog> ownBegin(&log, &CaptureLog::OwnBegin), ownEnd(&log, &CaptureLog::OwnEnd);
    param.GetBeginCaptureEventProvider().AddListener(paramBegin);
    param.GetEndCaptureEventProvider().AddListener(paramEnd);
    {
        // The control lives in an inner block and is destroyed before the log is compared. A
        // second "param end" sent by its destructor would appear in the list.
        CParamControl control(&param);
        control.GetBeginCaptureEventProvider().AddListener(ownBegin);
        control.GetEndCaptureEventProvider().AddListener(ownEnd);
        control.EndCapture(); // without a begin: nothing
        control.BeginCapture();
        control.BeginCapture();
        EXPECT_TRUE(control.GetParamCapture().IsCapturing()); // the mirror follows
        // One end closes the gesture although begin was called twice: begins are not counted. The
        // control's own events enclose those of the parameter, so its listeners hear of the start
        // first and of the end last.
        control.EndCapture();
        // These providers belong to the control, so the listeners have to go before the block
        // ends.
        control.GetBeginCaptureEventProvider().RemoveListener(&ownBegin);
        control.GetEndCaptureEventProvider().RemoveListener(&ownEnd);
    }
    EXPECT_EQ(log.events, (std::vector<std::string>{"own begin", "param begin", "param end", "own end"}));
    param.GetBeginCaptureEventProvider().RemoveListener(&paramBegin);
    param.GetEndCaptureEventProvider().RemoveListener(&paramEnd);
}

TEST(ParamControl, AGestureMovesWithTheConnection)
{
    CCaptureParam first;
    CCaptureParam second;
    CParamControl control(&first);
    control.BeginCapture();
    // Reconnecting during a gesture ends it on the old parameter and begins it on the new one.
    // Without this, first would stay captured with nobody left to release it.
    control.Connect(&second);
    EXPECT_FALSE(first.IsCapturing());
    EXPECT_TRUE(second.IsCapturing());
    control.Disconnect();
    EXPECT_FALSE(second.IsCapturing());
    // The user is still holding the control, so its own gesture outlives the connection until
    // EndCapture.
    EXPECT_TRUE(control.IsCapturing());
    control.EndCapture();
}

TEST(ParamControl, FineMode)
{
    CCaptureParam integer;
    integer.GetWritableInfo().SetType(kParamTypeInteger);
    ParamTest::SetParamRange(integer, 0, 10, 0);
    CParamControl coarse(&integer);
    coarse.SetFineMode(true); // 101 positions are more than 11 whole numbers
    EXPECT_FALSE(coarse.IsFineMode());
    EXPECT_EQ(coarse.GetPositionsCount(), 11);

    CCaptureParam real;
    ParamTest::SetParamRange(real, 0, 1, 0);
    CParamControl fine(&real);
    fine.SetFineMode(true); // continuous: nothing to multiply
    // Unlike the integer case, the mode is accepted here, but the count stays at -1 because the
    // axis has no steps to divide.
    EXPECT_TRUE(fine.IsFineMode());
    EXPECT_EQ(fine.GetPositionsCount(), -1);
    fine.SetFineMode(false);
    // The count is set with fine mode off, so 101 is the coarse count. Its 100 steps times the
    // default factor 10 give 1001 positions, and factor 2 gives 201; leaving the mode restores
    // 101.
    fine.SetPositionsCount(101);
    fine.SetFineMode(true);
    EXPECT_EQ(fine.GetPositionsCount(), 1001);
    fine.SetFineFactor(2); // the count follows a new factor
    EXPECT_EQ(fine.GetPositionsCount(), 201);
    fine.SetFineMode(false);
    EXPECT_EQ(fine.GetPositionsCount(), 101);

    fine.SetFineFactor(0);
    // A factor below 1 is raised to 1, which keeps the multiplication from removing all steps.
    EXPECT_EQ(fine.GetFineFactor(), 1);
    // Nearly 2e9 steps times 10 do not fit an int, so the product has to be limited before it is
    // stored as a count.
    fine.SetPositionsCount(2000000000);
    fine.SetFineFactor(10);
    fine.SetFineMode(true); // limited to the int range
    EXPECT_EQ(fine.GetPositionsCount(), 2147483647);
}
