// A read-only object that shows one of several others: clamped selection, relayed events and
// captures, the descriptor of the selected object, and what remains after a disconnection.

#include "datamodel/objects/ObjectSelector.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

using namespace Corvel;
using namespace Corvel::DataModel::Objects;

namespace {

using CParamSelector = TConstCaptureObjectSelector<double, IConstParamInfo, CParamInfo>;

// Three parameters with the values 1, 2 and 3, so the value shown tells which one is selected. The
// selector is declared last and destroyed first, while the parameters it refers to still exist.
struct CSelectorFixture {
    CSelectorFixture()
    {
        for (int i = 0; i < 3; ++i) {
            params[i].GetWritableInfo().SetMax(10);
            params[i].SetValue(i + 1);
            selector.AddObject(&params[i]);
        }
        params[2].GetWritableInfo().SetName("third");
    }
    CCaptureParam params[3];
    CParamSelector selector;
};

TEST(ObjectSelector, SelectionIsClampedAndStartsEmpty)
{
    CSelectorFixture f;
    EXPECT_EQ(f.selector.GetSelectedIndex(), -1);
    EXPECT_EQ(f.selector.GetValue(), 0.0);
    struct Case {
        int requested;
        int selected;
        double value;
    };
    // An index past the end becomes the last one, 5 to 2, and a negative one becomes -1, which
    // means no selection and a value of 0.
    for (const Case& c : {Case{5, 2, 3.0}, Case{0, 0, 1.0}, Case{-3, -1, 0.0}}) {
        SCOPED_TRACE(c.requested);
        f.selector.Select(c.requested);
        EXPECT_EQ(f.selector.GetSelectedIndex(), c.selected);
        EXPECT_EQ(f.selector.GetValue(), c.value);
    }
}

TEST(ObjectSelector, RelaysOnlyTheSelectedObject)
{
    CSelectorFixture f;
    TestSupport::CWatch changed(f.selector.GetValueChangedEventProvider());
    TestSupport::CWatch begun(f.selector.GetBeginCaptureEventProvider());
    TestSupport::CWatch ended(f.selector.GetEndCaptureEventProvider());
    f.selector.Select(2);
    // Selecting another object counts as a change of value in itself.
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_STREQ(f.selector.GetInfo().GetName(), "third");
    f.params[0].SetValue(9);
    EXPECT_EQ(changed.Count(), 1);
    f.params[2].SetValue(7);
    EXPECT_EQ(changed.Count(), 2);
    f.params[2].GetWritableInfo().SetName("renamed");
    EXPECT_STREQ(f.selector.GetInfo().GetName(), "renamed");

    // Moving away from a capturing object ends the capture the selector showed.
    f.params[2].BeginCapture();
    EXPECT_EQ(begun.Count(), 1);
    EXPECT_TRUE(f.selector.IsCapturing());
    f.selector.Select(0);
    EXPECT_EQ(ended.Count(), 1);
    EXPECT_FALSE(f.selector.IsCapturing());
    // The first parameter was given no name, so the empty text shows that the descriptor moved
    // with the selection.
    EXPECT_STREQ(f.selector.GetInfo().GetName(), "");
    // The selector already reported the end when it moved away; the late end of the deselected
    // object must not be reported twice.
    f.params[2].EndCapture();
    EXPECT_EQ(ended.Count(), 1);
}

TEST(ObjectSelector, DisconnectForgetsTheObjects)
{
    CSelectorFixture f;
    f.selector.Select(1);
    f.selector.Disconnect();
    // Created after the disconnection, so the count covers later events and not those of
    // Disconnect itself.
    TestSupport::CWatch changed(f.selector.GetValueChangedEventProvider());
    f.params[1].SetValue(8);
    EXPECT_EQ(changed.Count(), 0);
    EXPECT_EQ(f.selector.GetSelectedIndex(), -1);
    // With no objects, clamping leaves -1 for any requested index.
    f.selector.Select(1);
    EXPECT_EQ(f.selector.GetSelectedIndex(), -1) << "no object is left to select";
}

} // namespace
