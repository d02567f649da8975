/*
 * Checks a builder that turns a semicolon-separated text into the value names of a target
 * parameter. SetValue splits the text into an enumeration, numbers it from the target's minimum
 * and installs it as the target's value-to-text converter; an empty text brings the fallback back,
 * if there is one. The builder also follows the target and renumbers when its minimum moves. Print
 * reads through whatever converter is installed at that moment, so the tests see what a user of
 * the target would see.
 */
#include "datamodel/descriptors/EnumValuesBuilderString.h"

#include "datamodel/ParamTestSupport.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;
using TestSupport::CWatch;

namespace {

std::string Print(const IConstParamInfo& info, double value)
{
    return ParamTest::ToText(*info.GetValueToText(), value);
}

} // namespace

TEST(ParamTextEnumValueBuilderString, FirstValueFromTheTargetMinimum)
{
    struct Case {
        double min;
        int first;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Halves round away from zero: -0.5 gives -1, 2.5 gives 3 and -2.5 gives -3. Converting a
    // double outside the int range, or NaN, is undefined in C++, so these must be dealt with
    // before the cast.
    const Case cases[] = {
        {1, 1}, {-0.5, -1}, {0.49, 0}, {2.5, 3}, {-2.5, -3},
        // Out of the int range, the first value is limited before the conversion.
        {1e300, std::numeric_limits<int>::max()}, {-inf, std::numeric_limits<int>::min()}, {NAN, 0},
    };
    for (const Case& c : cases) {
        CParamInfo target(kParamTypeReal, c.min, 10);
        CParamTextEnumValueBuilderString builder(&target, nullptr);
        builder.SetValue("a;b;c");
        EXPECT_EQ(builder.GetEnumeration().GetFirstValue(), c.first) << c.min;
    }
}

TEST(ParamTextEnumValueBuilderString, InstallsTheEnumerationOrTheFallback)
{
    CParamInfo target(kParamTypeInteger, 1, 3);
    auto* fallback = new CParamValueToText("%.0f", false, "#{value}");
    {
        CParamTextEnumValueBuilderString builder(&target, fallback);
        EXPECT_EQ(target.GetValueToText(), fallback); // at once
        CWatch changed(builder.GetValueChangedEventProvider());
        CWatch infoChanged(target.GetInfoChangedEventProvider());

        builder.SetValue("Low;Mid;High");
        // Numbering starts at the minimum 1, so 2 is the second name. 4 lies past the third and
        // last one.
        EXPECT_EQ(Print(target, 2), "Mid");
        EXPECT_EQ(Print(target, 4), "Out Of Bounds");
        // One rebuild may raise several info events, so the count is taken as a baseline instead
        // of being compared with a fixed number.
        const int infoChanges = infoChanged.Count();
        builder.SetValue("Low;Mid;High"); // the same text: no rebuild
        EXPECT_EQ(changed.Count(), 1);
        EXPECT_EQ(infoChanged.Count(), infoChanges);

        builder.SetValue("");
        EXPECT_EQ(target.GetValueToText(), fallback);
        EXPECT_EQ(Print(target, 2), "#2");

        builder.SetStoredValue("A;B"); // stored without rebuilding
        // The target keeps printing with the fallback until Apply: storing a text does not touch
        // it.
        EXPECT_EQ(Print(target, 2), "#2");
        builder.Apply();
        EXPECT_EQ(Print(target, 2), "B");

        target.SetMax(9); // the minimum did not move: nothing rebuilt
        EXPECT_EQ(builder.GetEnumeration().GetFirstValue(), 1);
        target.SetMin(0);
        EXPECT_EQ(builder.GetEnumeration().GetFirstValue(), 0);
        // The renumbering is visible here: 1 used to be "A" and is now "B", because the names
        // start at 0.
        EXPECT_EQ(Print(target, 1), "B");
    }
    // The builder is gone: the target prints with a copy of what was installed.
    EXPECT_EQ(Print(target, 0), "A");
}

TEST(ParamTextEnumValueBuilderString, EmptyTextWithoutFallbackPrintsOutOfBounds)
{
    CParamInfo target(kParamTypeInteger, 0, 3);
    CParamTextEnumValueBuilderString builder(&target, nullptr);
    // A text is set first because setting an unchanged text does not rebuild; from "x" the empty
    // text is a real change.
    builder.SetValue("x");
    builder.SetValue("");
    EXPECT_EQ(Print(target, 0), "Out Of Bounds");

    builder.SetCaseSensitive(true);
    builder.SetValue("On;Off");
    // -1 is no valid result, so the final comparison proves that the successful parse wrote the
    // value. "Off" is the second name counted from 0, hence 1.
    double value = -1;
    EXPECT_FALSE(target.GetValueToText()->TextToValue("on", &value));
    EXPECT_TRUE(target.GetValueToText()->TextToValue("Off", &value));
    EXPECT_EQ(value, 1.0);

    builder.Disconnect();
    // After the disconnect a new text stays with the builder, and the target keeps the names it
    // had.
    builder.SetValue("One;Two");
    EXPECT_EQ(Print(target, 1), "Off");
}
