/*
 * Checks the controller that holds one MIDI setting per input and output parameter, the preset
 * triggers and the last message received. The tests cover its sizes and defaults, which edits
 * raise its changed event, how the last message reports to its own listeners, and when a control
 * change matches a setting or trigger. The final test reads the settings on one thread while
 * another edits them.
 */
#include "audio/plugin/midi/MIDICCController.h"
#include "audio/plugin/MIDICCTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace Corvel::Audio::Plugin {
namespace {

using Testing::CCounter;

TEST(MIDIController, SizesFromTheParameterCounts)
{
    CMIDIController bypassOnly(1, 0);
    EXPECT_EQ(bypassOnly.GetInputSettings().GetCount(), 1);
    EXPECT_EQ(bypassOnly.GetOutputSettings().GetCount(), 0);

    CMIDIController controller(4, 2);
    const IMIDIController& constController = controller;
    ASSERT_EQ(constController.GetInputSettings().GetCount(), 4);
    ASSERT_EQ(constController.GetOutputSettings().GetCount(), 2);
    // The defaults differ by direction: automation starts enabled for an input and disabled for an
    // output.
    EXPECT_TRUE(constController.GetInputSettings().GetItem(0)->IsAutomationEnabled());
    EXPECT_FALSE(constController.GetOutputSettings().GetItem(1)->IsAutomationEnabled());
    EXPECT_FALSE(constController.GetNextPresetTrigger().IsMIDIEnabled());
    EXPECT_EQ(constController.GetLastMessage().GetValue(), 0);

    // A negative parameter count is taken as zero, so the list is empty.
    CMIDIController negative(-3, -1);
    EXPECT_EQ(negative.GetInputSettings().GetCount(), 0);
}

TEST(MIDIController, ChangedEventFollowsSettingsAndTriggers)
{
    CMIDIController controller(2, 1);
    CCounter counter;
    controller.GetChangedEventProvider().AddListener(counter);
    controller.GetInputSettings().GetItem(1)->SetChannel(3);
    controller.GetOutputSettings().GetItem(0)->SetMIDIEnabled(true);
    controller.GetPreviousPresetTrigger().SetControlNumber(20);
    // One event for each of the three edits: an input setting, an output setting and a preset
    // trigger.
    EXPECT_EQ(counter.count, 3);
    // A new last message doesn't raise the controller's changed event; it has events of its own.
    controller.GetLastMessageObject().SetMessage(MIDICCMessageData{1, 2, 3}, false);
    EXPECT_EQ(counter.count, 3);
    // The counter is declared after the controller and so destroyed before it; it has to be
    // unregistered while it still exists.
    controller.GetChangedEventProvider().RemoveListener(&counter);
}

TEST(MIDIController, LastMessageIsObservable)
{
    CMIDIController controller(1, 0);
    CCounter changed, received;
    // The reference is taken before any message arrives and still shows the later ones, so the
    // controller updates one object in place.
    const IConstMIDICCMessage& last = controller.GetLastMessage();
    last.GetChangedEventProvider().AddListener(changed);
    last.GetReceivedEventProvider().AddListener(received);
    controller.GetLastMessageObject().SetMessage(MIDICCMessageData{2, 7, 100}, false);
    // An identical message counts as received again but not as changed, hence 1 and 2 below.
    controller.GetLastMessageObject().SetMessage(MIDICCMessageData{2, 7, 100}, false);
    EXPECT_EQ(changed.count, 1);
    EXPECT_EQ(received.count, 2);
    EXPECT_EQ(last.GetControlNumber(), 7);
    last.GetChangedEventProvider().RemoveListener(&changed);
    last.GetReceivedEventProvider().RemoveListener(&received);
}

TEST(MIDIController, ControlChangeMatching)
{
    // A setting channel of 0 accepts channels 1 and 16 alike, while 5 accepts only 5. The number
    // must be equal, MIDI must be enabled and the type must be control change; the note types
    // don't match even with an equal number.
    struct Case {
        bool enabled;
        int type;
        int settingChannel;
        int settingNumber;
        int channel;
        int number;
        bool match;
    } cases[] = {
        {true, kMIDICCTypeCC, 0, 7, 1, 7, true},
        {true, kMIDICCTypeCC, 0, 7, 16, 7, true},
        {true, kMIDICCTypeCC, 5, 7, 5, 7, true},
        {true, kMIDICCTypeCC, 5, 7, 6, 7, false},
        {true, kMIDICCTypeCC, 0, 7, 1, 8, false},
        {false, kMIDICCTypeCC, 0, 7, 1, 7, false},
        {true, kMIDICCTypeNote, 0, 7, 1, 7, false},
        {true, kMIDICCTypeNoteOnOff, 0, 7, 1, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.settingChannel << " " << c.channel << " " << c.number);
        CInputMIDICCSetting setting;
        setting.SetMIDIEnabled(c.enabled);
        setting.SetType(c.type);
        setting.SetChannel(c.settingChannel);
        setting.SetControlNumber(c.settingNumber);
        EXPECT_EQ(IsControlChangeMatch(setting, c.channel, c.number), c.match);
    }

    CMIDIActionTriggerSetting trigger;
    trigger.SetMIDIEnabled(true);
    trigger.SetControlNumber(30);
    // The trigger's type and channel are left at their defaults, which accept a control change on
    // channel 9.
    EXPECT_TRUE(IsControlChangeMatch(trigger, 9, 30));
    trigger.SetType(kMIDITriggerTypeNoteOn);
    EXPECT_FALSE(IsControlChangeMatch(trigger, 9, 30));
}

} // namespace
} // namespace Corvel::Audio::Plugin

namespace Corvel::Audio::Plugin {
namespace {

// The audio thread matches control changes while the GUI edits the settings.
TEST(MIDIControllerThreads, SettingsReadWhileWritten)
{
    CMIDIController controller(8, 2);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        int matches = 0;
        // The body runs before stop is tested, so at least one message is stored even if the
        // writer finishes first; the final check of control number 7 relies on that.
        do {
            const auto& inputs = static_cast<const IMIDIController&>(controller).GetInputSettings();
            for (int i = 0; i < inputs.GetCount(); ++i)
                matches += IsControlChangeMatch(*inputs.GetItem(i), 1, 7) ? 1 : 0;
            // The mask keeps the value within 0 to 127, the range of a MIDI data byte, however
            // many matches add up.
            controller.GetLastMessageObject().SetMessage(MIDICCMessageData{1, 7, matches & 127}, false);
        } while (!stop.load());
    });
    // The 2000 rounds visit the eight input settings in turn, 250 times each, changing three
    // fields without any lock taken here.
    for (int round = 0; round < 2000; ++round) {
        IMIDICCSetting* setting = controller.GetInputSettings().GetItem(round % 8);
        setting->SetMIDIEnabled(round % 2 == 0);
        setting->SetControlNumber(round % 128);
        setting->SetMin(round * 0.5);
    }
    stop.store(true);
    // The thread uses the controller and the flag by reference, so it must end before they go out
    // of scope; joining also makes its last message visible to the check below.
    audio.join();
    EXPECT_EQ(controller.GetLastMessage().GetControlNumber(), 7);
}

} // namespace
} // namespace Corvel::Audio::Plugin
