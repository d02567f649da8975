/*
 * Checks links that merge several sources into one result and write it to several targets: numbers
 * through a mux function, strings through a joining separator, curves through an aggregate
 * operation. The tests build the sources and targets, connect them to a link and read the targets
 * back after each change. An enabled link writes as soon as its sources, targets or settings
 * change, so the point at which a test calls SetEnabled decides which of the later calls can
 * already write. The fixture owns the parameters and the link points at them.
 */
#include "datamodel/links/MultipleLinks.h"

#include "math/Constants.h"
#include "math/UnaryFunctions.h"

#include "datamodel/ParamTestSupport.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;
using TestSupport::CWatch;

namespace {

// Parameters of given ranges and values, joined by a link set up the way the skin factory does
// it: settings, enabled, sources, then targets.
struct CMultiFixture {
    // Holding pointers keeps the parameters at fixed addresses while the vector grows, which the
    // link and the references returned by Add depend on. Declared before the link, the parameters
    // are also destroyed after it.
    std::vector<std::unique_ptr<CCaptureParam>> params;
    CMultipleCaptureParamLink link;

    CCaptureParam& Add(double min, double max, double value)
    {
        params.push_back(std::make_unique<CCaptureParam>());
        ParamTest::SetParamRange(*params.back(), min, max, value);
        return *params.back();
    }
};

} // namespace

// The comparison words test neighbouring values and give 1 or 0: for {3, 2, 2}, ">" fails on the
// pair 2, 2 while ">=" holds. A single value has no pair to fail and gives 1. The minus forms
// negate the finished result, so "-max" of {0.2, 0.6} is -0.6, not the -0.2 that a maximum of
// negated values would give. No values at all give 0 for max and mean, and an unknown or null word
// falls back to the mean.
TEST(MultipleCaptureParamLink, MuxFunctionsTable)
{
    struct Case {
        const char* word;
        std::vector<double> values;
        double expected;
    };
    const Case cases[] = {
        {"max", {0.2, 0.6, 0.4}, 0.6},   {"min", {0.2, 0.6, 0.4}, 0.2},    {"mean", {0.2, 0.6}, 0.4},
        {"-max", {0.2, 0.6}, -0.6},      {"-min", {0.2, 0.6}, -0.2},       {"-mean", {0.2, 0.6}, -0.4},
        {"max", {}, 0.0},                {"mean", {}, 0.0},                {"<", {1, 2, 3}, 1.0},
        {"<", {1, 3, 2}, 0.0},           {"<", {1}, 1.0},                  {"<=", {1, 1, 2}, 1.0},
        {">", {3, 2, 2}, 0.0},           {">=", {3, 2, 2}, 1.0},           {"=", {2, 2, 2}, 1.0},
        {"=", {2, 3}, 0.0},              {"=", {2, NAN, 2}, 1.0},          {"unknown", {1, 3}, 2.0},
        {nullptr, {1, 3}, 2.0},
    };
    for (const Case& c : cases) {
        const MuxFunction mux = GetMuxFunction(c.word);
        // For the empty cases data() may be null, so a mux function has to look at the count
        // before it reads a value.
        EXPECT_DOUBLE_EQ(mux(c.values.data(), static_cast<int>(c.values.size())), c.expected) << (c.word ? c.word : "null");
    }
    CMultipleCaptureParamLink made;
    EXPECT_EQ(made.GetMuxFunctionPointer(), &MuxMax); // in code the default is max; from a skin, mean
}

TEST(MultipleCaptureParamLink, MeanOfThreeSourcesFollowsEveryChange)
{
    CMultiFixture f;
    CCaptureParam& a = f.Add(0, 1, 0.1);
    CCaptureParam& b = f.Add(0, 1, 0.2);
    CCaptureParam& c = f.Add(0, 1, 0.6);
    CCaptureParam& target = f.Add(0, 1, 0);
    f.link.SetMuxFunction(GetMuxFunction("mean"));
    f.link.SetEnabled(true);
    f.link.AddSource(&a);
    f.link.AddSource(&b);
    f.link.AddSource(&c);
    f.link.AddTarget(&target);
    // The sum 0.1 + 0.2 + 0.6 is 0.9, a mean of 0.3. The changes below make the sums 1.2 and then
    // 0.6, so the target follows to 0.4 and 0.2.
    EXPECT_DOUBLE_EQ(target.GetValue(), 0.3);
    a.SetValue(0.4);
    EXPECT_DOUBLE_EQ(target.GetValue(), 0.4);
    c.SetValue(0.0);
    EXPECT_DOUBLE_EQ(target.GetValue(), 0.2);
    // A setting changed on an enabled link is applied without waiting for a source to change: 0.2
    // is mirrored to 1 - 0.2 = 0.8.
    f.link.SetReverse(true);
    EXPECT_DOUBLE_EQ(target.GetValue(), 0.8);
}

// Unnormalized, the raw values are averaged: (0.5 + 1.0) / 2 = 0.75. Normalized, both sources
// stand halfway in their own ranges, so the mean is 0.5 and lands at 5 in the target's range of 0
// to 10. Reversing 0.5 gives 0.5 again, hence the same 5. The unnormalized reverse is 1 - 0.75 =
// 0.25; mirroring in the target's range would give 9.25.
TEST(MultipleCaptureParamLink, ShapingTable)
{
    struct Case {
        bool normalized, reverse;
        double expected;
    };
    // Sources of ranges 0 to 1 and 0 to 2 holding 0.5 and 1.0; a target of range 0 to 10.
    const Case cases[] = {
        {false, false, 0.75},
        {true, false, 5.0},
        {true, true, 5.0},
        {false, true, 0.25},
    };
    for (const Case& c : cases) {
        CMultiFixture f;
        CCaptureParam& a = f.Add(0, 1, 0.5);
        CCaptureParam& b = f.Add(0, 2, 1.0);
        CCaptureParam& target = f.Add(0, 10, 0);
        // All settings come before the target is added, so the value checked is the one written by
        // AddTarget.
        f.link.SetMuxFunction(MuxMean);
        f.link.SetNormalized(c.normalized);
        f.link.SetReverse(c.reverse);
        f.link.SetEnabled(true);
        f.link.AddSource(&a);
        f.link.AddSource(&b);
        f.link.AddTarget(&target);
        EXPECT_DOUBLE_EQ(target.GetValue(), c.expected) << c.normalized << c.reverse;
    }
}

TEST(MultipleCaptureParamLink, GroupOfParamsKeptInStep)
{
    CMultiFixture f;
    // A braced list is evaluated from left to right, so group[0] starts at 0.1 and group[2] at
    // 0.3.
    CCaptureParam* group[] = {&f.Add(0, 1, 0.1), &f.Add(0, 1, 0.2), &f.Add(0, 1, 0.3)};
    f.link.SetEnabled(true);
    // The same parameters serve as sources and targets, so a write by the link is itself a change
    // of a source. The link has to settle instead of answering its own writes.
    for (CCaptureParam* p : group) {
        f.link.AddSource(p);
        f.link.AddTarget(p);
    }
    EXPECT_EQ(group[0]->GetValue(), 0.3); // max of the group
    // Watching starts after the setup, so the writes made while the group was being joined are not
    // counted.
    CWatch changed(group[1]->GetValueChangedEventProvider());
    group[1]->SetValue(0.9);
    EXPECT_EQ(changed.Count(), 1); // written by nobody but the test
    EXPECT_EQ(group[0]->GetValue(), 0.9);
    EXPECT_EQ(group[2]->GetValue(), 0.9);
}

// The trigger minimum is applied in two ways. On enabling it is compared with the targets: 0.6 is
// above 0.5 and stays, 0.2 is below and takes the source's 0.1. On a source change it is compared
// with the new source value: 0.3 writes nothing, 0.7 writes both targets.
TEST(MultipleCaptureParamLink, TriggerWindow)
{
    CMultiFixture f;
    CCaptureParam& source = f.Add(0, 1, 0.1);
    CCaptureParam& inside = f.Add(0, 1, 0.6);
    CCaptureParam& outside = f.Add(0, 1, 0.2);
    f.link.SetTriggerMin(0.5);
    f.link.SetTriggerMinEnabled(true);
    f.link.AddSource(&source);
    f.link.AddTarget(&inside);
    f.link.AddTarget(&outside);
    // Enabling comes last here, unlike in the other window-free tests, so that adding the source
    // and targets writes nothing and the enabling itself is what gets checked.
    f.link.SetEnabled(true); // only the targets outside the window are written
    EXPECT_EQ(inside.GetValue(), 0.6);
    EXPECT_EQ(outside.GetValue(), 0.1);

    source.SetValue(0.3); // below the window: nothing
    EXPECT_EQ(inside.GetValue(), 0.6);
    EXPECT_EQ(outside.GetValue(), 0.1);
    source.SetValue(0.7);
    EXPECT_EQ(inside.GetValue(), 0.7);
    EXPECT_EQ(outside.GetValue(), 0.7);
}

TEST(MultipleCaptureParamLink, SettingsOnADisabledLinkAndTriggerOnModification)
{
    CMultiFixture f;
    CCaptureParam& source = f.Add(0, 1, 0.4);
    CCaptureParam& target = f.Add(0, 1, 0);
    f.link.AddSource(&source);
    f.link.AddTarget(&target);
    f.link.SetNormalized(true); // disabled: nothing
    EXPECT_EQ(target.GetValue(), 0.0);
    f.link.SetFunction(nullptr, false); // writes even while disabled
    EXPECT_EQ(target.GetValue(), 0.4);

    CMultiFixture g;
    CCaptureParam& s = g.Add(0, 1, 0.4);
    CCaptureParam& t = g.Add(0, 1, 0);
    // In this mode enabling, connecting and changing a setting all leave the target alone. The
    // reverse setting is still remembered, and shows in the next source change: 1 - 0.25 = 0.75.
    g.link.SetTriggerOnModificationOnly(true);
    g.link.SetEnabled(true);
    g.link.AddSource(&s);
    g.link.AddTarget(&t);
    g.link.SetReverse(true);
    EXPECT_EQ(t.GetValue(), 0.0);
    s.SetValue(0.25);
    EXPECT_EQ(t.GetValue(), 0.75);
}

// Here a is both source and target, b is a source and t is a target. All start at 0.1, so
// connecting them changes no value.
TEST(MultipleCaptureParamLink, CapturesPausesAndEnabledEvents)
{
    CMultiFixture f;
    CCaptureParam& a = f.Add(0, 1, 0.1);
    CCaptureParam& b = f.Add(0, 1, 0.1);
    CCaptureParam& t = f.Add(0, 1, 0.1);
    f.link.SetEnabled(true);
    f.link.AddSource(&a);
    f.link.AddSource(&b);
    f.link.AddTarget(&a);
    f.link.AddTarget(&t);

    b.BeginCapture(); // every other target begins
    EXPECT_TRUE(a.IsCapturing());
    EXPECT_TRUE(t.IsCapturing());
    b.EndCapture();
    EXPECT_FALSE(a.IsCapturing());
    EXPECT_FALSE(t.IsCapturing());

    a.BeginCapture();
    EXPECT_TRUE(t.IsCapturing());
    // The capture on a was begun by the test, not by the link, yet it ends too because a is also a
    // target.
    f.link.SetEnabled(false); // ends the capture on every target that is capturing
    EXPECT_FALSE(t.IsCapturing());
    EXPECT_FALSE(a.IsCapturing());

    f.link.SetEnabled(true);
    f.link.SetPaused(true);
    b.SetValue(0.8);
    EXPECT_EQ(t.GetValue(), 0.1);
    CWatch enabledChanged(f.link.GetEnabledChangedEventProvider());
    // Leaving the pause catches up with the change missed meanwhile: the default max over a and b
    // now gives 0.8.
    f.link.SetPaused(false); // disables and enables: two notifications, targets written
    EXPECT_EQ(enabledChanged.Count(), 2);
    EXPECT_EQ(t.GetValue(), 0.8);

    // Disconnecting removes the sources but leaves the enabled flag and the last value written to
    // the target.
    f.link.Disconnect();
    EXPECT_EQ(f.link.GetSourcesCount(), 0);
    EXPECT_TRUE(f.link.IsEnabled());
    b.SetValue(0.2);
    EXPECT_EQ(t.GetValue(), 0.8);
}

TEST(MultipleCaptureStringLink, JoinsWithTheSeparator)
{
    CCaptureString a("a");
    CCaptureString empty("");
    CCaptureString b("b");
    CCaptureString target;
    CMultipleCaptureStringLink link;
    link.SetSeparator(",");
    link.SetEnabled(true);
    // With no source yet, the join gives an empty string.
    link.AddTarget(&target);
    EXPECT_STREQ(target.GetValue(), "");
    link.AddSource(&a);
    // An empty source still takes its place in the join, so its two separators end up side by
    // side.
    link.AddSource(&empty);
    link.AddSource(&b);
    EXPECT_STREQ(target.GetValue(), "a,,b");
    link.SetSeparator("; ");
    EXPECT_STREQ(target.GetValue(), "a; ; b");
    b.SetValue("c");
    EXPECT_STREQ(target.GetValue(), "a; ; c");
}

TEST(MultipleCaptureCurveLink, OperationOverTheSourcesLeavesNoOperand)
{
    CCaptureCurve f(new Math::CConstantFunction(2.0), true);
    CCaptureCurve g(Math::GetIdentityFunction()->Clone(), true);
    CCaptureCurve target;
    CMultipleCaptureCurveLink link;
    link.SetEnabled(true);
    link.AddSource(&f);
    link.AddSource(&g);
    link.AddTarget(&target);
    // The default operation adds the sources: the constant 2 plus the identity at 3 gives 5. The
    // product further down gives 2 * 3 = 6.
    EXPECT_DOUBLE_EQ(target.GetValue().Evaluate(3.0), 5.0);
    // The sources take part in the calculation without staying behind as operands of the link's
    // own operation.
    EXPECT_EQ(link.GetOperation().GetCount(), 0);

    std::unique_ptr<Math::CFunctionsAggregate> product(NewCurveOperation("*"));
    ASSERT_NE(product, nullptr);
    link.SetOperation(*product);
    EXPECT_DOUBLE_EQ(target.GetValue().Evaluate(3.0), 6.0);
    // An unknown word gives null here, whereas GetMuxFunction falls back to the mean, so callers
    // must check the result before using it.
    EXPECT_EQ(NewCurveOperation("sum"), nullptr);
}
