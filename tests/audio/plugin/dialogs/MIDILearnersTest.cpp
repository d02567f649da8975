// The MIDI learners: both kinds of setting learn only while enabled, only from the next change of
// the message, and turn a note mapping into a control change.

#include "audio/plugin/dialogs/MIDILearners.h"

#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace Corvel::Audio::Plugin;
using TestSupport::CWatch;

// Maps a setting type to its learner and to its own number for a note mapping, so one test body
// serves both kinds. The general template has no definition, so any other setting type fails to
// compile.
template <class TSetting>
struct TLearnerOf;
template <>
struct TLearnerOf<CMIDICCSetting> {
    using Type = CMIDILearner;
    static constexpr int kNoteType = kMIDICCTypeNoteOnOff;
};
template <>
struct TLearnerOf<CMIDIActionTriggerSetting> {
    using Type = CMIDITriggerLearner;
    static constexpr int kNoteType = kMIDITriggerTypeNoteOn;
};

// The message and the setting belong to the fixture, while each learner is a local of the test
// body. The learner is thus destroyed before the two objects it was given.
template <class TSetting>
class MIDILearner : public ::testing::Test {
protected:
    using Learner = typename TLearnerOf<TSetting>::Type;

    void Send(int channel, int number, int value = 64) { message.SetMessage(MIDICCMessageData{channel, number, value}, false); }

    CMIDICCMessage message;
    TSetting setting;
};

using Settings = ::testing::Types<CMIDICCSetting, CMIDIActionTriggerSetting>;
TYPED_TEST_SUITE(MIDILearner, Settings);

TYPED_TEST(MIDILearner, LearnsOnlyTheChangesThatFollowEnabling)
{
    // The setting starts as a note mapping on 2/3, values that none of the messages below carry,
    // so any write by the learner is visible. Because the base class depends on TypeParam, its
    // members need this-> to be found.
    this->setting.SetType(TLearnerOf<TypeParam>::kNoteType);
    this->setting.SetChannel(2);
    this->setting.SetControlNumber(3);
    typename TestFixture::Learner learner(this->message, this->setting);
    // The learner already exists here but is disabled, as it is when the third constructor
    // argument is left out.
    this->Send(5, 20);
    learner.SetEnabled(true);
    EXPECT_EQ(this->setting.GetChannel(), 2) << "a message from before enabling is not applied";
    EXPECT_EQ(this->setting.GetControlNumber(), 3);
    EXPECT_EQ(this->setting.GetType(), TLearnerOf<TypeParam>::kNoteType);

    // Learning does not stop after the first message: 9/74 is replaced by 10/75.
    this->Send(9, 74);
    this->Send(10, 75);
    EXPECT_EQ(this->setting.GetType(), 0) << "a note mapping becomes a control change";
    EXPECT_EQ(this->setting.GetChannel(), 10) << "the last message wins";
    EXPECT_EQ(this->setting.GetControlNumber(), 75);
    EXPECT_FALSE(this->setting.IsMIDIEnabled()) << "enabling MIDI is the caller's business";

    learner.SetEnabled(false);
    this->Send(11, 76);
    EXPECT_EQ(this->setting.GetChannel(), 10);
}

TYPED_TEST(MIDILearner, EnabledEventOnlyOnChangeAndNoRepeatedSettingNotifications)
{
    typename TestFixture::Learner learner(this->message, this->setting);
    CWatch enabled(learner.GetEnabledChangedEventProvider());
    // Already disabled, so this raises no event, and neither does the second call with true below.
    // Of the three calls one counts.
    learner.SetEnabled(false);
    learner.SetEnabled(true);
    learner.SetEnabled(true);
    EXPECT_EQ(enabled.Count(), 1);

    // Sent before the watch is set up, so the setting is already on 4/7 and the watch sees only
    // what comes later.
    this->Send(4, 7, 1);
    CWatch changed(this->setting.GetChangedEventProvider());
    // The same channel and number with another value: the message changed, the mapping did not.
    this->Send(4, 7, 2);
    this->message.SetMessage(MIDICCMessageData{4, 7, 2}, true);
    EXPECT_EQ(changed.Count(), 0);
    // Exactly one notification is expected, since the type and the channel are already right and
    // only 7 becomes 8.
    this->Send(4, 8, 2);
    EXPECT_EQ(changed.Count(), 1) << "only the number changed";

    learner.SetEnabled(false);
    EXPECT_EQ(enabled.Count(), 2);
}

TYPED_TEST(MIDILearner, DestroyedWhileEnabledKeepsWhatItLearnedAndListensNoMore)
{
    auto learner = std::make_unique<typename TestFixture::Learner>(this->message, this->setting, true);
    EXPECT_TRUE(learner->IsEnabled());
    this->Send(3, 30);
    // The message outlives the learner, so the learner has to stop listening in its destructor;
    // otherwise the next Send would call a destroyed object.
    learner.reset();
    this->Send(4, 40);
    EXPECT_EQ(this->setting.GetChannel(), 3);
    EXPECT_EQ(this->setting.GetControlNumber(), 30);
}

TEST(MIDILearnerSetting, OnlyTheMappingFieldsChange)
{
    CMIDICCMessage message;
    CMIDICCSetting setting;
    // These fields get values of their own first, so that a learner resetting the whole setting
    // instead of its mapping would be caught.
    setting.SetMIDIEnabled(true);
    setting.SetAutomationEnabled(true);
    setting.SetCurve(2);
    setting.SetMin(-1.0);
    setting.SetMax(3.0);
    CMIDILearner learner(message, setting, true);
    message.SetMessage(MIDICCMessageData{16, 127, 99}, false);
    EXPECT_EQ(setting.GetChannel(), 16);
    EXPECT_EQ(setting.GetControlNumber(), 127);
    EXPECT_TRUE(setting.IsMIDIEnabled());
    EXPECT_TRUE(setting.IsAutomationEnabled());
    EXPECT_EQ(setting.GetCurve(), 2);
    EXPECT_EQ(setting.GetMin(), -1.0);
    EXPECT_EQ(setting.GetMax(), 3.0);
}

} // namespace
