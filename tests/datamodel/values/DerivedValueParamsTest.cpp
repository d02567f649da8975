/*
 * Checks params that take their value from other objects: a constant, a curve read at x, or a
 * surface read at x and y. The sources are passed as pointers, and a missing one makes the param
 * fall back on a default. A write to a connected source comes out as a change event of the derived
 * param, and a new Y or Z axis as a descriptor event. Captures of several sources merge into one,
 * whose order of events CCaptureLog records as text.
 */
#include "datamodel/values/ConstantParamAdapter.h"
#include "datamodel/values/CurveValueParam.h"
#include "datamodel/values/SurfaceValueParam.h"
#include "math/BinaryFunctions.h"
#include "math/Constants.h"
#include "math/UnaryFunctions.h"

#include "datamodel/ParamTestSupport.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;
using ParamTest::SetParamRange;
using ::TestSupport::CWatch;

namespace {

CParamInfo AxisInfo(double min, double max, double defaultValue)
{
    return CParamInfo(kParamTypeReal, min, max, defaultValue, "axis", "u");
}

// Records begin ("b") and end ("e") events of a capture.
struct CCaptureLog {
    std::string text;
    // Both commands hold this log's address, so the log must stay where it was built.
    Core::TCommand<CCaptureLog> begin{this, &CCaptureLog::OnBegin};
    Core::TCommand<CCaptureLog> end{this, &CCaptureLog::OnEnd};
    const Core::IConstCapture& capture;
    explicit CCaptureLog(const Core::IConstCapture& c) : capture(c)
    {
        capture.GetBeginCaptureEventProvider().AddListener(begin);
        capture.GetEndCaptureEventProvider().AddListener(end);
    }
    // The commands die with the log, so they are detached here. The watched object must still
    // exist, which is why a log is declared after it.
    ~CCaptureLog()
    {
        capture.GetBeginCaptureEventProvider().RemoveListener(&begin);
        capture.GetEndCaptureEventProvider().RemoveListener(&end);
    }
    void OnBegin() { text += "b"; }
    void OnEnd() { text += "e"; }
};

} // namespace

TEST(ConstantToCaptureParamAdapter, ReadsTheConstantUnclampedAndNeverNotifies)
{
    // Without a constant the adapter still has a real-typed descriptor and reads 0.
    CConstantToCaptureParamAdapter empty;
    EXPECT_EQ(empty.GetValue(), 0.0);
    EXPECT_EQ(empty.GetInfo().GetType(), kParamTypeReal);
    EXPECT_EQ(empty.GetInfo().GetMax(), 0.0);

    auto* constant = new Math::CConstant(5.0);
    {
        CConstantToCaptureParamAdapter adapter(constant, false);
        CWatch changed(adapter.GetValueChangedEventProvider());
        EXPECT_EQ(adapter.GetValue(), 5.0); // range 0 to 0 does not clamp
        // The constant is changed behind the adapter's back: the next read shows 7, but no event
        // is raised.
        constant->SetValue(7.0);
        EXPECT_EQ(adapter.GetValue(), 7.0); // evaluated at each read
        EXPECT_EQ(changed.Count(), 0);
        EXPECT_FALSE(adapter.IsCapturing());
    }
    EXPECT_EQ(constant->Evaluate(), 7.0); // not owned: still alive
    delete constant;

    // With true the adapter takes over the constant, so the test does not delete it.
    CConstantToCaptureParamAdapter owning(new Math::CConstant(-2.5), true);
    EXPECT_EQ(owning.GetValue(), -2.5);
}

TEST(ConstantToCaptureParamAdapter, RegistryCreatesTheConstantByItsExactIdentifier)
{
    // The cast is not checked, so the interface asked for must match the type cast to. The
    // unique_ptr then owns the new object.
    std::unique_ptr<Math::IConstant> constant(
        static_cast<Math::IConstant*>(Runtime::CreateObject("{8794ACBA-1CC8-4ab8-902F-3A2C352E66CE}", Guids::kIConstant)));
    ASSERT_NE(constant, nullptr);
    EXPECT_STREQ(constant->GetTypeID(), "{8794ACBA-1CC8-4ab8-902F-3A2C352E66CE}");
    EXPECT_EQ(constant->Evaluate(), 0.0);
    // The same identifier in lower case finds nothing, because the lookup is case-sensitive.
    EXPECT_EQ(Runtime::CreateObject("{8794acba-1cc8-4ab8-902f-3a2c352e66ce}", Guids::kIConstant), nullptr);
}

TEST(CaptureCurveValueParam, ValueFollowsCurveAtXAndDescriptorFollowsYAxis)
{
    CCaptureCurveValueParam unconnected;
    EXPECT_EQ(unconnected.GetValue(), 0.0);

    CCaptureCurve curve(Math::GetIdentityFunction()->Clone(), true);
    curve.GetWritableInfo().SetYInfo(AxisInfo(0, 0.1, 0.05));
    CCaptureParam x;
    // The last argument becomes x's value, so the identity curve gives 0.3, above the Y maximum of
    // 0.1.
    SetParamRange(x, 0, 1, 0.3);

    CCaptureCurveValueParam half(&curve, nullptr);
    EXPECT_EQ(half.GetValue(), 0.05); // x missing: the copied Y default
    EXPECT_EQ(half.GetInfo().GetMax(), 0.1);

    CCaptureCurveValueParam param(&curve, &x);
    EXPECT_DOUBLE_EQ(param.GetValue(), 0.3); // not clamped to the Y range
    CWatch changed(param.GetValueChangedEventProvider());
    // This watch hangs on the descriptor object itself, so a new Y axis must be copied into that
    // object and not replace it.
    CWatch infoChanged(param.GetInfo().GetInfoChangedEventProvider());

    // From here the curve gives 0.7 whatever x is.
    curve.SetValue(Math::CConstantFunction(0.7));
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_EQ(param.GetValue(), 0.7);
    x.SetValue(0.9); // the constant curve maps old and new x alike: still a change
    EXPECT_EQ(changed.Count(), 2);

    CParamInfo y = AxisInfo(-1, 1, 0);
    curve.GetWritableInfo().SetYInfo(y);
    EXPECT_EQ(param.GetInfo().GetMin(), -1.0);
    // How many events one axis change raises is left open; at least one must arrive.
    EXPECT_GE(infoChanged.Count(), 1);
    EXPECT_EQ(changed.Count(), 2); // a descriptor change is not a value change

    // Cuts the param off from both sources: writes to x no longer raise its event. The 0.0 read
    // below is also the default of the Y axis set last.
    param.Disconnect();
    x.SetValue(0.1);
    EXPECT_EQ(changed.Count(), 2);
    EXPECT_EQ(param.GetValue(), 0.0);
}

TEST(CaptureCurveValueParam, CaptureBeginsWithTheFirstSourceAndEndsWithTheLast)
{
    CCaptureCurve curve;
    CCaptureParam x;
    CCaptureCurveValueParam param(&curve, &x);
    CCaptureLog log(param);

    // The first begin opens the merged capture. The curve's begin joins it, x's end leaves the
    // curve capturing, and only the curve's end closes it: "b", then "be".
    x.BeginCapture();
    curve.BeginCapture();
    x.EndCapture();
    EXPECT_EQ(log.text, "b");
    EXPECT_TRUE(param.IsCapturing());
    curve.EndCapture();
    EXPECT_EQ(log.text, "be");

    // Detaching a capturing source ends its part of the capture.
    x.BeginCapture();
    EXPECT_EQ(log.text, "beb");
    // x is still capturing when it is detached, so the param must raise the end itself; otherwise
    // its listeners would wait for an end that cannot arrive. x's own end below adds nothing.
    param.SetXParam(nullptr);
    EXPECT_EQ(log.text, "bebe");
    EXPECT_FALSE(param.IsCapturing());
    x.EndCapture();
    EXPECT_EQ(log.text, "bebe");
}

TEST(CaptureSurfaceValueParam, TableOfConnections)
{
    // The Sum instance is shared, so false keeps the surface from owning it.
    CCaptureSurface surface(&Math::TBinaryFunction<Math::FunctionsLibrary::Sum>::GetInstance(), false);
    surface.GetWritableInfo().SetZInfo(AxisInfo(0, 0.1, 0.02));
    CCaptureParam x;
    CCaptureParam y;
    SetParamRange(x, 0, 1, 0.25);
    SetParamRange(y, 0, 1, 0.5);

    // One row per set of connected sources. With all three the value is 0.25 + 0.5 = 0.75, well
    // above the Z maximum of 0.1.
    struct Case {
        bool withSurface, withX, withY;
        double expected;
    };
    const Case cases[] = {
        {false, true, true, 0.0},   // a new object's default
        {true, false, true, 0.02},  // the Z axis's default
        {true, true, false, 0.02},
        {true, true, true, 0.75},   // not clamped to the Z range
    };
    for (const Case& c : cases) {
        // A fresh param for each row, so no default copied from an earlier surface carries over.
        CCaptureSurfaceValueParam param(c.withSurface ? &surface : nullptr, c.withX ? &x : nullptr, c.withY ? &y : nullptr);
        // The three flags in the message tell which row failed.
        EXPECT_DOUBLE_EQ(param.GetValue(), c.expected) << c.withSurface << c.withX << c.withY;
    }
}

TEST(CaptureSurfaceValueParam, EventsOfTheThreeSources)
{
    CCaptureSurface surface(&Math::TBinaryFunction<Math::FunctionsLibrary::Max>::GetInstance(), false);
    CCaptureParam x;
    CCaptureParam y;
    SetParamRange(x, 0, 1, 0.9);
    SetParamRange(y, 0, 1, 0.1);
    CCaptureSurfaceValueParam param(&surface, &x, &y);
    CWatch changed(param.GetValueChangedEventProvider());
    CWatch infoChanged(param.GetInfo().GetInfoChangedEventProvider());
    CCaptureLog log(param);

    y.SetValue(0.2); // max(0.9, 0.2) is still 0.9: a change all the same
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_EQ(param.GetValue(), 0.9);

    // Only the descriptor follows the new Z axis, so the count of value changes stays at 1.
    surface.GetWritableInfo().SetZInfo(AxisInfo(0, 5, 1));
    EXPECT_EQ(param.GetInfo().GetMax(), 5.0);
    EXPECT_GE(infoChanged.Count(), 1);
    EXPECT_EQ(changed.Count(), 1);

    x.BeginCapture();
    y.BeginCapture();
    // y is still capturing, so this end is not passed on.
    x.EndCapture();
    EXPECT_EQ(log.text, "b");
    y.EndCapture();
    EXPECT_EQ(log.text, "be");
}
