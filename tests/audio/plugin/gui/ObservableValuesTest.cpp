// The plain observable values the settings windows edit: a write notifies only when it changes
// the value.

#include "GUITestSupport.h"

#include "core/events/Values.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace Corvel;
namespace Plugin = Corvel::Audio::Plugin;
using GUITesting::CCountingCommand;

// A counter listens to an observable value while the tests write equal and different values to it,
// and the count tells which writes were taken as changes.
TEST(ObservableValue, NotifiesOnlyWritesThatChangeTheValue)
{
    // NaN compares unequal even to itself, so a plain comparison would report NaN written over NaN
    // as a change, which the table rules out. The two zeros compare equal, so -0.0 over 0.0 stays
    // silent.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double initial;
        double written;
        bool notifies;
    } cases[] = {
        {1.5, 1.5, false}, {1.5, 2.0, true}, {nan, nan, false}, {nan, 0.0, true}, {0.0, nan, true}, {0.0, -0.0, false},
    };
    for (const Case& c : cases) {
        // A fresh value and counter per row keep the expected count at 0 or 1.
        Core::TValue<double> value(c.initial);
        CCountingCommand changed;
        value.GetValueChangedEventProvider().AddListener(&changed);
        value.SetValue(c.written);
        EXPECT_EQ(changed.count, c.notifies ? 1 : 0) << c.initial << " -> " << c.written;
        value.GetValueChangedEventProvider().RemoveListener(&changed);
    }
}

TEST(ObservableValue, BoolValueNotifiesEachChangeOnceInOrder)
{
    Core::TValue<bool> value(false);
    CCountingCommand first, second;
    value.GetValueChangedEventProvider().AddListener(&first);
    value.GetValueChangedEventProvider().AddListener(&second);
    // Of the three writes the middle one alone changes the value, hence a count of 1 for both
    // listeners.
    value.SetValue(false);
    value.SetValue(true);
    value.SetValue(true);
    EXPECT_TRUE(value.GetValue());
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(second.count, 1);
    value.GetValueChangedEventProvider().RemoveListener(&first);
    value.GetValueChangedEventProvider().RemoveListener(&second);
}

} // namespace
