/*
 * Checks that a control-change message announces a write through two event providers: one fires
 * when a stored value really changes or the write is forced, the other also fires when the same
 * value arrives again. Watched hooks one counting command to each provider, and the tests read the
 * two counts after a write. Counts add up within a test, so later expectations depend on the
 * writes before them.
 */
#include "audio/dsp/MIDICCMessage.h"

#include "core/events/Command.h"

#include <gtest/gtest.h>

using namespace Corvel::Audio::Plugin;

namespace {

struct Counter : Corvel::Core::ICommand {
    int calls = 0;
    void Execute() override { ++calls; }
};

struct Watched {
    CMIDICCMessage message;
    Counter changed;
    Counter received;
    Watched()
    {
        message.GetChangedEventProvider().AddListener(changed);
        message.GetReceivedEventProvider().AddListener(received);
    }
    // The destructor body runs before the members are destroyed, so both counters leave the
    // providers while message and counters still exist.
    ~Watched()
    {
        message.GetChangedEventProvider().RemoveListener(&changed);
        message.GetReceivedEventProvider().RemoveListener(&received);
    }
};

} // namespace

TEST(MIDICCMessage, StartsAtZero)
{
    const CMIDICCMessage message;
    EXPECT_EQ(message.GetChannel(), 0);
    EXPECT_EQ(message.GetControlNumber(), 0);
    EXPECT_EQ(message.GetValue(), 0);
}

TEST(MIDICCMessage, FieldSettersNotifyChangeOnlyOnChange)
{
    using Setter = void (CMIDICCMessage::*)(int);
    using Getter = int (CMIDICCMessage::*)() const;
    const struct {
        Setter set;
        Getter get;
    } fields[] = {
        {&CMIDICCMessage::SetChannel, &CMIDICCMessage::GetChannel},
        {&CMIDICCMessage::SetControlNumber, &CMIDICCMessage::GetControlNumber},
        {&CMIDICCMessage::SetValue, &CMIDICCMessage::GetValue},
    };
    for (const auto& field : fields) {
        // A fresh message per field starts both counts at zero and the value at 0, which makes the
        // first write of 5 a change and the second a repeat.
        Watched w;
        (w.message.*field.set)(5);
        (w.message.*field.set)(5);
        EXPECT_EQ((w.message.*field.get)(), 5);
        EXPECT_EQ(w.changed.calls, 1);
        EXPECT_EQ(w.received.calls, 2);
    }
}

TEST(MIDICCMessage, SetMessage)
{
    Watched w;
    w.message.SetMessage(MIDICCMessageData{2, 7, 64}, false);
    EXPECT_EQ(w.changed.calls, 1);
    EXPECT_EQ(w.received.calls, 1);
    EXPECT_EQ(w.message.GetControlNumber(), 7);

    w.message.SetMessage(MIDICCMessageData{2, 7, 64}, false);
    EXPECT_EQ(w.changed.calls, 1);
    EXPECT_EQ(w.received.calls, 2);

    w.message.SetMessage(MIDICCMessageData{2, 7, 64}, true);
    EXPECT_EQ(w.changed.calls, 2) << "a forced write announces a change once";
    EXPECT_EQ(w.received.calls, 3);

    CMIDICCMessage other;
    other.SetMessage(MIDICCMessageData{3, 7, 64}, false);
    // The cast selects the overload that takes another message. Only the channel differs, 3
    // against 2, and that is enough for one change.
    w.message.SetMessage(static_cast<const IConstMIDICCMessage&>(other), false);
    EXPECT_EQ(w.message.GetChannel(), 3);
    EXPECT_EQ(w.changed.calls, 3);
    EXPECT_EQ(w.received.calls, 4);
}
