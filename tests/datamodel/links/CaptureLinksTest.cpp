/*
 * Exercises the links that carry a value from a source capture object to a target whenever the
 * source changes. A parameter link may scale the value to the target's range, mirror it, bend it
 * by a curve or pass on differences only; string and curve links copy. Besides source changes,
 * enabling, connecting, changing a setting or changing the target's descriptor can also cause a
 * write, unless the link reacts to modifications alone. A link has to be disconnected before an
 * end that would be destroyed earlier than the link.
 */
#include "datamodel/links/CaptureLinks.h"

#include "math/Constants.h"
#include "math/ResponseCurves.h"

#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;

namespace {

using TestSupport::CWatch;

// A source and a target with ranges, and a link configured the way the skin factory does it:
// settings first, enabled, then source, then target.
struct CLinkFixture {
    // The ends are declared before the link, so the link is destroyed first, while both still
    // exist.
    CCaptureParam source;
    CCaptureParam target;
    CCaptureParamLink link;

    CLinkFixture(double smin, double smax, double tmin, double tmax)
    {
        source.GetWritableInfo().SetMax(smax);
        source.GetWritableInfo().SetMin(smin);
        // The maximum goes in first, so a minimum such as 100 is set when the maximum is already
        // 200.
        target.GetWritableInfo().SetMax(tmax);
        target.GetWritableInfo().SetMin(tmin);
    }
    void Connect()
    {
        link.SetEnabled(true);
        link.Connect(&source);
        link.ConnectTarget(&target);
    }
};

} // namespace

TEST(CaptureParamLink, MappingTable)
{
    struct Case {
        double smin, smax, tmin, tmax;
        bool normalized, reverse;
        int curve;
        double sourceValue;
        double expected;
    };
    // Normalized rows go through the position in the source range: 2.5 of 10 is 0.25, which gives
    // 125 in 100 to 200, or 175 reversed. Without normalizing, the value passes unscaled and
    // reversing mirrors it in the target's range: 10 + 20 - 12 = 18. Curves act on the position:
    // 0.5 squared is 0.25, hence 25.
    const Case cases[] = {
        {0, 10, 100, 200, true, false, kResponseCurveLinear, 2.5, 125},
        {0, 10, 100, 200, true, true, kResponseCurveLinear, 2.5, 175},
        {0, 20, 10, 20, false, true, kResponseCurveLinear, 12, 18},
        {0, 20, 0, 100, false, false, kResponseCurveLinear, 12, 12},
        {0, 1, 0, 100, true, false, kResponseCurveSquare, 0.5, 25},
        {0, 1, 0, 100, true, false, kResponseCurveSquareRoot, 0.25, 50},
    };
    for (const Case& c : cases) {
        CLinkFixture f(c.smin, c.smax, c.tmin, c.tmax);
        f.link.SetNormalized(c.normalized);
        f.link.SetReverse(c.reverse);
        f.link.SetResponseCurve(c.curve);
        f.Connect();
        f.source.SetValue(c.sourceValue);
        EXPECT_DOUBLE_EQ(f.target.GetValue(), c.expected) << c.sourceValue << " curve " << c.curve;
    }
}

TEST(CaptureParamLink, ZeroWidthSourceRangeUsesTheDifference)
{
    CLinkFixture f(0, 10, 0, 1);
    // The value is set before the range shrinks to a single point, because setting it afterwards
    // would clamp it to 5.
    f.source.SetValue(7);
    f.source.GetWritableInfo().SetMin(5);
    f.source.GetWritableInfo().SetMax(5);
    EXPECT_EQ(f.source.GetValue(), 7);
    f.link.SetNormalized(true);
    f.Connect();
    // A zero-width range cannot be divided by, so the distance 7 - 5 = 2 serves as the position.
    EXPECT_EQ(f.link.MapValue(7), 2);
    EXPECT_EQ(f.target.GetValue(), 1); // clamped by the target
}

TEST(CaptureParamLink, DiffModeMovesTheTargetByTheChange)
{
    CLinkFixture f(0, 10, 0, 4);
    f.target.SetValue(3);
    f.source.SetValue(0.2);
    f.link.SetDiffMode(true);
    f.Connect();
    // Connecting writes nothing in this mode, because there is no change to pass on yet.
    EXPECT_EQ(f.target.GetValue(), 3);
    f.source.SetValue(0.5);
    EXPECT_DOUBLE_EQ(f.target.GetValue(), 3.3);
    // The change of 2 would lead to 5.3 and is clamped to 4. The overshoot is not remembered, so
    // the step back by 2 ends at 2 and not at 3.3.
    f.source.SetValue(2.5);
    EXPECT_EQ(f.target.GetValue(), 4);
    f.source.SetValue(0.5);
    EXPECT_EQ(f.target.GetValue(), 2);

    f.link.SetDiffMode(true);
    EXPECT_EQ(f.target.GetValue(), 2);
    f.link.SetDiffMode(false); // switching off writes at once
    EXPECT_EQ(f.target.GetValue(), 0.5);
}

TEST(CaptureParamLink, EnablingConnectingAndSettingsWrite)
{
    CLinkFixture f(0, 10, 0, 10);
    f.source.SetValue(4);
    // Built with both ends but not yet enabled, so nothing is written until SetEnabled.
    CCaptureParamLink link(&f.source, &f.target);
    EXPECT_EQ(f.target.GetValue(), 0);
    CWatch enabled(link.GetEnabledChangedEventProvider());
    link.SetEnabled(true);
    EXPECT_EQ(f.target.GetValue(), 4);
    EXPECT_EQ(enabled.Count(), 1);

    // Settings apply even on a disabled or paused link.
    link.SetEnabled(false);
    link.SetReverse(true);
    EXPECT_EQ(f.target.GetValue(), 6);
    link.SetPaused(true);
    link.SetResponseCurve(kResponseCurveLinear);
    link.SetReverse(false);
    EXPECT_EQ(f.target.GetValue(), 4);
    link.SetPaused(false);

    // A change of the target's descriptor makes a connected, enabled link write again.
    link.SetEnabled(true);
    link.ConnectTarget(&f.target);
    // Puts a value in the target that does not match the source, so the rewrite caused by the next
    // line can be seen. The link is not normalized, so the wider range does not alter the 4.
    f.target.SetStoredValue(9);
    f.target.GetWritableInfo().SetMax(20);
    EXPECT_EQ(f.target.GetValue(), 4);
}

TEST(CaptureParamLink, TriggerOnModificationOnly)
{
    CLinkFixture f(0, 10, 0, 10);
    f.source.SetValue(4);
    f.link.SetTriggerOnModificationOnly(true);
    f.Connect();
    f.link.SetReverse(true);
    f.link.SetEnabled(false);
    f.link.SetEnabled(true);
    f.target.GetWritableInfo().SetMax(20);
    EXPECT_EQ(f.target.GetValue(), 0);
    // The settings made meanwhile take effect with this first source change: mirrored in 0 to 20,
    // 5 becomes 15.
    f.source.SetValue(5);
    EXPECT_EQ(f.target.GetValue(), 15);
}

TEST(CaptureParamLink, PauseResumeAndDisconnect)
{
    CLinkFixture f(0, 10, 0, 10);
    f.Connect();
    CWatch enabled(f.link.GetEnabledChangedEventProvider());
    f.link.SetPaused(true);
    f.source.SetValue(3);
    EXPECT_EQ(f.target.GetValue(), 0);
    // Resuming catches up with the change missed during the pause. Pausing is separate from being
    // enabled, so no enabled event is raised.
    f.link.SetPaused(false);
    EXPECT_EQ(f.target.GetValue(), 3);
    EXPECT_EQ(enabled.Count(), 0);

    // Disconnecting leaves the link enabled, so connecting it to new ends below writes at once.
    f.link.Disconnect();
    EXPECT_TRUE(f.link.IsEnabled());
    f.source.SetValue(5);
    EXPECT_EQ(f.target.GetValue(), 3);
    CCaptureParam other;
    other.GetWritableInfo().SetMax(10);
    f.link.Connect(&f.source);
    f.link.ConnectTarget(&other);
    EXPECT_EQ(other.GetValue(), 5);
    // "other" is declared after the fixture and is destroyed before it, so the link has to let go
    // of it here.
    f.link.Disconnect(); // other dies first
}

TEST(CaptureParamLink, CaptureForwardingAndTheDisablePath)
{
    CLinkFixture f(0, 10, 0, 10);
    f.Connect();
    CWatch begin(f.target.GetBeginCaptureEventProvider());
    CWatch end(f.target.GetEndCaptureEventProvider());
    f.source.BeginCapture();
    EXPECT_TRUE(f.target.IsCapturing());
    f.source.EndCapture();
    EXPECT_FALSE(f.target.IsCapturing());

    f.link.SetCaptureForwarding(false);
    f.source.BeginCapture();
    EXPECT_FALSE(f.target.IsCapturing());
    // This capture is begun on the target directly, so it is the second begin event after the
    // forwarded one.
    f.target.BeginCapture();
    f.link.SetEnabled(false); // ends the capture it began, forwarding or not
    EXPECT_FALSE(f.target.IsCapturing());
    EXPECT_EQ(begin.Count(), 2);
    EXPECT_EQ(end.Count(), 2);

    // Enabling during a capture takes it over.
    f.link.SetCaptureForwarding(true);
    f.link.SetEnabled(true);
    // The source is still in the capture begun while forwarding was off, so enabling begins one on
    // the target.
    EXPECT_TRUE(f.target.IsCapturing());
    f.source.EndCapture();
    EXPECT_FALSE(f.target.IsCapturing());
}

TEST(CaptureParamLink, TwoWayLinkWritesOnce)
{
    CCaptureParam a, b;
    a.GetWritableInfo().SetMax(10);
    b.GetWritableInfo().SetMax(10);
    CCaptureParamLink ab, ba;
    ab.SetEnabled(true);
    ba.SetEnabled(true);
    ab.Connect(&a);
    ab.ConnectTarget(&b);
    ba.Connect(&b);
    ba.ConnectTarget(&a);
    CWatch aChanged(a.GetValueChangedEventProvider());
    CWatch bChanged(b.GetValueChangedEventProvider());
    // The write to b comes back to a as 7, which a already holds, so the round ends there with one
    // event for each parameter.
    a.SetValue(7);
    EXPECT_EQ(b.GetValue(), 7);
    EXPECT_EQ(aChanged.Count(), 1);
    EXPECT_EQ(bChanged.Count(), 1);

    // Even through a mapping that does not invert exactly, the loop stops.
    ab.SetFunction(new Math::CConstantFunction(3), true);
    EXPECT_EQ(b.GetValue(), 3);
    EXPECT_EQ(a.GetValue(), 3);
    ba.Disconnect();
    ab.Disconnect();
}

TEST(CaptureLinks, CopyingKinds)
{
    CCaptureString from("hello"), to(nullptr);
    CCaptureStringLink strings;
    strings.SetEnabled(true);
    strings.Connect(&from);
    strings.ConnectTarget(&to);
    EXPECT_STREQ(to.GetValue(), "hello");
    from.SetValue("world");
    EXPECT_STREQ(to.GetValue(), "world");
    // The pointers differ, so the target holds its own copy of the text and does not depend on the
    // source's buffer.
    EXPECT_NE(to.GetValue(), from.GetValue());

    CCaptureCurve source, target(new Math::CConstantFunction(1), true);
    CCaptureCurveLink curves(&source, &target);
    curves.SetEnabled(true);
    // An untouched source curve returns its input, so 5 here shows that enabling replaced the
    // constant 1.
    EXPECT_EQ(target.GetValue().Evaluate(5), 5);
    EXPECT_NE(&target.GetValue(), &source.GetValue());
    source.SetValue(Math::CConstantFunction(9));
    EXPECT_EQ(target.GetValue().Evaluate(5), 9);
}
