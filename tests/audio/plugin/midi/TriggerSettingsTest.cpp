/*
 * Checks a MIDI trigger setting, made of channel, number, enabled flag and type, for its events,
 * its copies and its XML form. A setter sends an event when the value really changes, reading a
 * document sends one for the whole read, and assignment sends none. Faulty documents make the read
 * return false while their good entries still take effect.
 */
#include "audio/plugin/midi/TriggerSettings.h"
#include "audio/plugin/MIDICCTestSupport.h"

#include <gtest/gtest.h>

namespace Corvel::Audio::Plugin {
namespace {

using Testing::CCounter;
using Testing::ParseXml;

TEST(MIDIActionTriggerSetting, SettersNotifyOnceOnChange)
{
    CMIDIActionTriggerSetting trigger;
    CCounter counter;
    trigger.GetChangedEventProvider().AddListener(counter);
    // Channel 0 and type CC are what a new trigger already holds, so neither call counts. The four
    // calls after them are real changes and bring the count to 4.
    trigger.SetChannel(0);
    trigger.SetType(kMIDITriggerTypeCC);
    EXPECT_EQ(counter.count, 0);
    trigger.SetChannel(3);
    trigger.SetControlNumber(64);
    trigger.SetMIDIEnabled(true);
    trigger.SetType(kMIDITriggerTypeNoteOn);
    EXPECT_EQ(counter.count, 4);
    trigger.GetChangedEventProvider().RemoveListener(&counter);
}

TEST(MIDIActionTriggerSetting, XmlRoundTripAndCopies)
{
    CMIDIActionTriggerSetting written;
    written.SetChannel(16);
    written.SetControlNumber(127);
    written.SetMIDIEnabled(true);
    written.SetType(kMIDITriggerTypeNoteOn);
    Serialization::CXmlDataObject document("trigger");
    ASSERT_TRUE(written.SerializeTo(document));

    auto parsed = ParseXml(Testing::PrintXml(document));
    ASSERT_TRUE(parsed);
    CMIDIActionTriggerSetting read;
    CCounter counter;
    read.GetChangedEventProvider().AddListener(counter);
    EXPECT_TRUE(read.DeSerializeFrom(*parsed));
    // Four values changed in this read, but they are reported together as one event.
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(read.GetChannel(), 16);
    EXPECT_EQ(read.GetControlNumber(), 127);
    EXPECT_TRUE(read.IsMIDIEnabled());
    EXPECT_EQ(read.GetType(), kMIDITriggerTypeNoteOn);

    // Resetting a trigger by assigning a default one notifies nobody.
    read = CMIDIActionTriggerSetting();
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(read.GetChannel(), 0);
    EXPECT_FALSE(read.IsMIDIEnabled());
    CMIDIActionTriggerSetting copy(written);
    EXPECT_EQ(copy.GetControlNumber(), 127);
    // The counter was declared after read and is destroyed first, so it has to be removed by hand.
    read.GetChangedEventProvider().RemoveListener(&counter);
}

TEST(MIDIActionTriggerSetting, BadDocumentsFail)
{
    // The channel and type are what must remain after the failed read. "NoteOnOff" is a type name
    // of the CC settings but not of triggers, so the type stays CC. Channel 40 is refused and
    // stays 0, while "NoteOn" from the same text is applied. A missing type fails as well.
    struct Case {
        const char* text;
        int channel;
        int type;
    } cases[] = {
        {R"(<t channel="2" number="1" midiEnabled="1" type="NoteOnOff"/>)", 2, kMIDITriggerTypeCC},
        {R"(<t channel="40" number="1" midiEnabled="1" type="NoteOn"/>)", 0, kMIDITriggerTypeNoteOn},
        {R"(<t channel="2" number="1" midiEnabled="1"/>)", 2, kMIDITriggerTypeCC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto document = ParseXml(c.text);
        ASSERT_TRUE(document);
        CMIDIActionTriggerSetting trigger;
        EXPECT_FALSE(trigger.DeSerializeFrom(*document));
        EXPECT_EQ(trigger.GetChannel(), c.channel);
        EXPECT_EQ(trigger.GetType(), c.type);
        EXPECT_TRUE(trigger.IsMIDIEnabled());
    }
}

} // namespace
} // namespace Corvel::Audio::Plugin
