/*
 * Checks the bindings for strings and actions, which pass on the object they are connected to and
 * report what changed. The string viewer compares texts on connecting, so exchanging one string
 * for an equal one is silent. The string control adds writing and gestures, and an open gesture
 * travels along when the connection changes. The action control reports action, enabled state and
 * info as separate events, in that order. Letting go of an object raises no event in any of these
 * tests, so an owner that disconnects has to refresh itself.
 */
#include "datamodel/bindings/ActionControl.h"
#include "datamodel/bindings/StringControl.h"

#include "support/EventWatch.h"
#include "support/HeapCalls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;
using Corvel::DataModel::Controls::CActionControl;
using Corvel::DataModel::Controls::CStringControl;
using Corvel::DataModel::Controls::CStringViewer;
using TestSupport::CWatch;

TEST(StringViewer, NotifiesOnlyWhenTheShownTextChanges)
{
    CCaptureString first("same");
    CCaptureString second("same");
    CCaptureString third("other");
    CStringViewer viewer;
    // Without a string the value is null, unlike the info, which stays readable and answers with
    // empty texts.
    EXPECT_EQ(viewer.GetValue(), nullptr);
    EXPECT_STREQ(viewer.GetInfo().GetName(), "");
    EXPECT_STREQ(viewer.GetInfo().GetDefaultValue(), "");
    CWatch changed(viewer.GetValueChangedEventProvider());
    viewer.Connect(&first);
    EXPECT_EQ(changed.Count(), 1);
    // A different object with the same text: the display would look the same, so no event is due.
    viewer.Connect(&second);
    EXPECT_EQ(changed.Count(), 1);
    viewer.Connect(&third);
    EXPECT_EQ(changed.Count(), 2);
    third.SetValue("edited");
    EXPECT_EQ(changed.Count(), 3);
    EXPECT_STREQ(viewer.GetValue(), "edited");
    viewer.Disconnect();
    // The value falls back to null without an event; the watch sees neither this nor the later
    // edit of third.
    EXPECT_EQ(changed.Count(), 3);
    EXPECT_EQ(viewer.GetValue(), nullptr);
    third.SetValue("later");
    EXPECT_EQ(changed.Count(), 3);
}

// Letting go of a string (a skin's release, also with the system out of memory) allocates nothing,
// however long its text.
TEST(StringViewer, LettingGoOfItsStringAllocatesNothing)
{
    // 200 characters exceed the inline buffer of the common std::string implementations, so a copy
    // of the text made while disconnecting would show up as an allocation.
    CCaptureString shown(std::string(200, 'x').c_str());
    CStringViewer viewer;
    viewer.Connect(&shown);
    // Connecting happens outside the measured call, since the promise covers the release alone.
    EXPECT_EQ(TestSupport::CountAllocationsIn([&viewer] { viewer.Disconnect(); }), 0);
    EXPECT_EQ(viewer.GetValue(), nullptr);
}

TEST(StringControl, WritesAndBracketsEditsOfTheConnectedString)
{
    CCaptureString string("a");
    CStringControl control(&string);
    CWatch stringBegin(string.GetBeginCaptureEventProvider());
    CWatch ownBegin(control.GetBeginCaptureEventProvider());
    control.BeginCapture();
    control.BeginCapture();
    control.SetValue("b");
    EXPECT_STREQ(string.GetValue(), "b");
    // Two begins gave one event on each side: the repeated call is absorbed before it reaches the
    // string.
    EXPECT_EQ(stringBegin.Count(), 1);
    EXPECT_EQ(ownBegin.Count(), 1);

    CCaptureString other("c"); // the gesture moves with the connection
    control.Connect(&other);
    EXPECT_FALSE(string.IsCapturing());
    EXPECT_TRUE(other.IsCapturing());
    control.EndCapture();
    EXPECT_FALSE(other.IsCapturing());

    control.Disconnect();
    control.SetValue("d"); // unconnected: written nowhere, gesture kept to itself
    control.BeginCapture();
    EXPECT_TRUE(control.IsCapturing());
    // The two events are the first gesture and this one. Moving the open gesture to the other
    // string announced no new begin on the control.
    EXPECT_EQ(ownBegin.Count(), 2);
    control.EndCapture();
    EXPECT_STREQ(other.GetValue(), "c");
}

TEST(ActionControl, EventsOfConnections)
{
    std::vector<std::string> events;
    struct Recorder {
        // The recorder refers to the test's list, so clearing that list between steps also empties
        // what the recorder writes to.
        std::vector<std::string>& events;
        void Action() { events.push_back("action"); }
        void Enabled() { events.push_back("enabled"); }
        void Info() { events.push_back("info"); }
    } recorder{events};
    Core::TCommand<Recorder> onAction(&recorder, &Recorder::Action), onEnabled(&recorder, &Recorder::Enabled),
        onInfo(&recorder, &Recorder::Info);
    CAction first;
    CAction second;
    CAction disabled;
    disabled.SetEnabled(false);
    CActionControl control;
    control.GetActionChangedEventProvider().AddListener(onAction);
    control.GetEnabledChangedEventProvider().AddListener(onEnabled);
    control.GetInfoChangedEventProvider().AddListener(onInfo);
    EXPECT_FALSE(control.IsEnabled());

    // The steps build on each other, since the enabled event depends on the state before. An
    // unconnected control counts as disabled, so connecting first turns it on; second is enabled
    // too and raises no enabled event; disabled turns it off. The last step also ends disabled,
    // but without saying so.
    const struct {
        IConstAction* action;
        std::vector<std::string> expected;
        bool enabled;
    } steps[] = {
        {&first, {"action", "enabled", "info"}, true},
        {&second, {"action", "info"}, true},
        {&disabled, {"action", "enabled", "info"}, false},
        {&first, {"action", "enabled", "info"}, true},
        {nullptr, {}, false}, // disconnecting is silent
    };
    for (const auto& step : steps) {
        events.clear();
        control.Connect(step.action);
        EXPECT_EQ(events, step.expected);
        EXPECT_EQ(control.IsEnabled(), step.enabled);
    }

    control.Connect(&first);
    // Drops the events of reconnecting, so that the list holds just what the action itself causes
    // from here on.
    events.clear();
    first.SetEnabled(false);
    first.GetActionInfo().SetName("Run");
    control.BeginCapture(); // the button's own gesture
    EXPECT_TRUE(control.IsCapturing());
    // Holding the button is not running the action: the gesture stays with the control and adds
    // nothing to the event list either.
    EXPECT_FALSE(first.IsRunning());
    control.EndCapture();
    EXPECT_EQ(events, (std::vector<std::string>{"enabled", "info"}));
    EXPECT_EQ(control.GetAction(), &first);
    control.GetActionChangedEventProvider().RemoveListener(&onAction);
    control.GetEnabledChangedEventProvider().RemoveListener(&onEnabled);
    control.GetInfoChangedEventProvider().RemoveListener(&onInfo);
}
