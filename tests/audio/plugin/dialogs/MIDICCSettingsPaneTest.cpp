// The MIDI CC settings page: its rows and columns on each side, the masters of "All Parameters ",
// learning from the last message, and "Use global setting".

#include "audio/plugin/dialogs/MIDICCSettingsPane.h"
#include "DialogsTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace Corvel;
using namespace DialogsTesting;
using Audio::Plugin::CMIDICCMessage;
using Audio::Plugin::CMIDICCSettingsPane;
using Audio::Plugin::MIDICCMessageData;

namespace {

// Hosts one settings pane in a real window, with parameters and settings that the test can change
// behind the pane's back. The two counts are separate so that a test can make them differ.
struct CMIDIPaneFixture {
    // The side and the size are set before the pane gets its window. Creation is checked with
    // EXPECT because ASSERT returns from the function and cannot be used in a constructor.
    CMIDIPaneFixture(bool output, int paramCount, int settingCount, bool withUseGlobal = false)
        : window(720, 540), useGlobal(false)
    {
        // The names repeat after the third parameter, and only the first parameter has a unit.
        const char* names[] = {"Gain", "Cutoff", "Drive"};
        for (int i = 0; i < paramCount; ++i)
            AddParam(params, names[i % 3], -24.0, 24.0, i == 0 ? "dB" : "");
        for (int i = 0; i < settingCount; ++i)
            settings.Add(std::make_unique<Audio::Plugin::CMIDICCSetting>());
        // A null pointer instead of the value is how the pane is told to leave out the "Use global
        // setting" box.
        pane = std::make_unique<CMIDICCSettingsPane>(message, params, settings, withUseGlobal ? &useGlobal : nullptr);
        pane->SetOutput(output);
        pane->SetSize(Core::C2DSize(695, 510));
        EXPECT_TRUE(pane->CreateInWidget(*window.host));
        W::ProcessMessages();
    }
    Audio::Plugin::IMIDICCSetting& Setting(int i) { return *settings.GetItem(i); }

    // The pane is declared last so that it is destroyed first, while the window, message,
    // parameters, settings and value it was given still exist.
    CControlWindow window;
    CMIDICCMessage message;
    CParams params;
    CSettings settings;
    Core::TValue<bool> useGlobal;
    std::unique_ptr<CMIDICCSettingsPane> pane;
};

// Joins at most count texts with "|" and stops early when there are fewer, so a pane with too few
// labels shows up as a shorter text and not as a read past the end.
std::string Joined(const std::vector<const char*>& texts, std::size_t count)
{
    std::string all;
    for (std::size_t i = 0; i < texts.size() && i < count; ++i)
        all += std::string(i > 0 ? "|" : "") + texts[i];
    return all;
}

} // namespace

TEST(MIDICCSettingsPane, InputAndOutputColumns)
{
    const struct {
        bool output;
        const char* header;
        const char* firstItem;
        const char* lastItem;
        // The input side starts at 0 and the output side at 1, as the ranges in the two headers
        // say.
        int channelMin;
    } cases[] = {
        {false, "Parameter Name|Enable|MIDI|Channel|(0-16)|CC|(0-127)", "Fast 5", "Slow 5", 0},
        {true, "Parameter Name|Enable|Autom.|Enable|MIDI|Channel|(1-16)", "Slow 5", "Fast 5", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output ? "output" : "input");
        CMIDIPaneFixture f(c.output, 2, 2);
        WriteSnapshot(f.window.top, c.output ? "midi-pane-output" : "midi-pane-input");
        // Only the first seven labels are compared; those after them are not part of the expected
        // text.
        EXPECT_EQ(Joined(f.pane->GetLabels().GetTexts(), 7), c.header);
        const auto& row = f.pane->GetRow(0);
        EXPECT_EQ(row.automation != nullptr, c.output);
        // This has to be an ASSERT because items 6 and 12 are used below. With 13 items, index 6
        // is the middle one, with six curves on either side.
        ASSERT_EQ(row.response->GetCount(), 13);
        EXPECT_EQ(row.channel->GetControl().GetParam()->GetInfo().GetMin(), c.channelMin);
        EXPECT_EQ(row.channel->GetControl().GetParam()->GetInfo().GetMax(), 16);
        EXPECT_EQ(row.number->GetSize(), Core::C2DSize(30, 20));
        EXPECT_EQ(row.learn->GetSize(), Core::C2DSize(60, 25));
        EXPECT_STREQ(row.learn->GetCaption(), "Learn");
        EXPECT_STREQ(Audio::Plugin::GetResponseItemName(0, c.output), c.firstItem);
        EXPECT_STREQ(Audio::Plugin::GetResponseItemName(12, c.output), c.lastItem);
        EXPECT_EQ(row.response->GetSelectedIndex(), 6) << "Linear is item 6 on both sides";

        // The first item is curve 0 on both sides.
        row.response->GetControl().GetParam()->SetValue(0);
        // The same stored number has a different name on each side: curve 0 is "Fast 5" for an
        // input and "Slow 5" for an output.
        EXPECT_EQ(f.Setting(0).GetCurve(), 0);
        EXPECT_EQ(row.response->GetSelectedIndex(), 0);
    }
}

TEST(MIDICCSettingsPane, RowsAreTheSmallerCount)
{
    // Three parameters with two settings give two rows, and one parameter with three settings
    // gives one, so a row has both a parameter and a setting.
    for (auto [params, settings] : {std::pair{3, 2}, std::pair{1, 3}}) {
        CMIDIPaneFixture f(false, params, settings);
        EXPECT_EQ(f.pane->GetRowCount(), std::min(params, settings));
    }
}

TEST(MIDICCSettingsPane, MastersWriteTheirColumnOnlyWhenChanged)
{
    CMIDIPaneFixture f(true, 3, 3);
    // One row gets a channel that differs from the others, so a master that wrote more than its
    // own column would be noticed.
    f.Setting(1).SetChannel(9);
    const auto& masters = f.pane->GetMasters();
    ClickWidget(f.window.top, *masters.midi);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(f.Setting(i).IsMIDIEnabled()) << i;
    EXPECT_EQ(f.Setting(1).GetChannel(), 9) << "the other columns are left alone";

    // On the output side the channel master starts at 1, so typing 1 is no change and row 1 keeps
    // its 9. Typing 12 afterwards is a change and reaches all three rows.
    TypeInto(f.window.top, *masters.channel, "1");
    EXPECT_EQ(f.Setting(1).GetChannel(), 9) << "the master's start value written again writes nothing";
    TypeInto(f.window.top, *masters.channel, "12");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.Setting(i).GetChannel(), 12) << i;
    // Nobody clicked this box; it shows the value that the master wrote into the setting.
    EXPECT_TRUE(f.pane->GetRow(2).midi->GetCheck()) << "the rows' controls follow";
}

TEST(MIDICCSettingsPane, LearnCopiesTheMessageIntoOneRowAtATime)
{
    CMIDIPaneFixture f(false, 2, 2);
    // The message is sent before Learn is pressed. A CMIDILearner by itself ignores such a
    // message, so the pane has to bring it in when the button goes down.
    f.message.SetMessage(MIDICCMessageData{3, 44, 1}, false);
    ClickWidget(f.window.top, *f.pane->GetRow(0).learn);
    EXPECT_EQ(f.Setting(0).GetChannel(), 3) << "pressing Learn takes the last message at once";
    EXPECT_EQ(f.Setting(0).GetControlNumber(), 44);
    f.message.SetMessage(MIDICCMessageData{4, 45, 1}, false);
    EXPECT_EQ(f.Setting(0).GetControlNumber(), 45);
    EXPECT_FALSE(f.Setting(0).IsMIDIEnabled()) << "learning does not enable MIDI";

    // Only one row learns at a time: pressing the second button releases the first. The next
    // message, 5/46, therefore reaches row 1 only, and row 0 stays at 45.
    ClickWidget(f.window.top, *f.pane->GetRow(1).learn);
    EXPECT_FALSE(f.pane->GetRow(0).learn->GetCheck()) << "the first row was released";
    EXPECT_TRUE(f.pane->GetRow(1).learn->GetCheck());
    f.message.SetMessage(MIDICCMessageData{5, 46, 1}, false);
    EXPECT_EQ(f.Setting(0).GetControlNumber(), 45);
    EXPECT_EQ(f.Setting(1).GetControlNumber(), 46);

    // A second click on a pressed Learn button releases it, so 6/47 goes to no row.
    ClickWidget(f.window.top, *f.pane->GetRow(1).learn);
    f.message.SetMessage(MIDICCMessageData{6, 47, 1}, false);
    EXPECT_EQ(f.Setting(1).GetControlNumber(), 46) << "released, the row keeps what it learned";
}

TEST(MIDICCSettingsPane, UseGlobalSettingGreysOutTheTable)
{
    CMIDIPaneFixture f(false, 2, 2, true);
    ASSERT_NE(f.pane->GetUseGlobalBox(), nullptr);
    // Checked before the click, as the test for a disabled control would prove nothing if it had
    // been disabled from the start.
    EXPECT_TRUE(f.pane->GetRow(1).channel->IsEnabled());
    ClickWidget(f.window.top, *f.pane->GetUseGlobalBox());
    EXPECT_TRUE(f.useGlobal.GetValue());
    EXPECT_FALSE(f.pane->GetRow(1).channel->IsEnabled());
    EXPECT_FALSE(f.pane->GetRow(0).learn->IsEnabled());
    EXPECT_FALSE(f.pane->GetMasters().midi->IsEnabled());
    // The box must stay usable while the table is grey, or the user could not switch the global
    // setting off again.
    EXPECT_TRUE(f.pane->GetUseGlobalBox()->IsEnabled());
    WriteSnapshot(f.window.top, "midi-pane-global");
    ClickWidget(f.window.top, *f.pane->GetUseGlobalBox());
    EXPECT_TRUE(f.pane->GetRow(1).channel->IsEnabled());

    CMIDIPaneFixture without(false, 1, 1);
    EXPECT_EQ(without.pane->GetUseGlobalBox(), nullptr);
}
