// The MIDI setup windows of a control and of an action: what they show for inputs and outputs,
// edits applied at once under the edit lock, settings changed elsewhere shown at once, learning,
// and closing and opening again.

#include "audio/plugin/dialogs/ControlSetupDialogs.h"
#include "DialogsTestSupport.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <string>

using namespace Corvel;
using namespace DialogsTesting;
using Audio::Plugin::CGUIActionTriggerSetupDialog;
using Audio::Plugin::CGUIControlSetupDialog;
using Audio::Plugin::CMIDICCMessage;
using Audio::Plugin::MIDICCMessageData;

namespace {

// Counts what the dialog asks of the editor's lock.
class CCountingLock : public Core::ILock {
public:
    // Nothing blocks here, and the counters are plain integers, so the class suits only tests that
    // stay on one thread.
    void Lock() override
    {
        ++locks;
        ++held;
    }
    void Unlock() override { --held; }
    // Grows with every Lock and never falls, while held is the current depth: two Lock calls and
    // one Unlock leave locks at 2 and held at 1. A negative held would mean an Unlock without its
    // Lock.
    int locks = 0;
    int held = 0;
};

// Joins the first count label texts with "|", so one comparison covers both their wording and
// their order. With fewer labels than count the result is just shorter, and the comparison shows
// which are missing.
std::string Header(const Audio::Plugin::CMIDISetupDialogBase& dialog, std::size_t count)
{
    std::string all;
    const auto texts = dialog.GetLabels().GetTexts();
    for (std::size_t i = 0; i < texts.size() && i < count; ++i)
        all += std::string(i > 0 ? "|" : "") + texts[i];
    return all;
}

struct CControlDialogFixture {
    // The name and range given here come back in the tests: "Gain" in the window title and 24 as
    // the upper limit of the "max" value.
    explicit CControlDialogFixture(bool output)
        : info(DataModel::kParamTypeReal, -24.0, 24.0, 0.0, "Gain", "dB"),
          dialog(setting, message, info, lock, output)
    {
        Open();
    }
    // Also called by a test after the window was closed, to open the same dialog object a second
    // time.
    void Open()
    {
        EXPECT_TRUE(dialog.Create(nullptr));
        dialog.Show(true);
        W::ProcessMessages();
    }

    // The dialog is declared after everything it is given, so it is built last and destroyed
    // first.
    CMIDICCMessage message;
    Audio::Plugin::CMIDICCSetting setting;
    DataModel::Objects::CParamInfo info;
    CCountingLock lock;
    CGUIControlSetupDialog dialog;
};

} // namespace

TEST(ControlSetupDialog, InputAndOutputWindows)
{
    // An output window has two more labels at the front, "Enable" and "Autom.", which push the CC
    // labels out of the first six. Its channels start at 1, while those of an input start at 0.
    const struct {
        bool output;
        const char* title;
        const char* header;
        int channelMin;
        const char* firstItem;
    } cases[] = {
        {false, "\"Gain - MIDI & Automation Input Settings", "Enable|MIDI|Channel|(0-16)|CC|(0-127)", 0, "Fast 5"},
        {true, "\"Gain - MIDI & Automation Output Settings", "Enable|Autom.|Enable|MIDI|Channel|(1-16)", 1, "Slow 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        CControlDialogFixture f(c.output);
        WriteSnapshot(f.dialog.GetHandle(), c.output ? "control-setup-output" : "control-setup-input");
        EXPECT_EQ(W::GetWindowText(f.dialog.GetHandle()), c.title);
        EXPECT_EQ(Header(f.dialog, 6), c.header);
        const auto& controls = f.dialog.GetControls();
        // In an input window both the control and its model object are absent, and both getters
        // say so with a null pointer.
        EXPECT_EQ(controls.automation != nullptr, c.output);
        EXPECT_EQ(f.dialog.GetModelObject("automationEnabled") != nullptr, c.output);
        EXPECT_EQ(f.dialog.GetModelObject("channel")->GetInfo().GetMin(), c.channelMin);
        EXPECT_EQ(ListItemText(*controls.response, 0), c.firstItem);
        EXPECT_EQ(f.dialog.GetModelObject("max")->GetInfo().GetMax(), 24.0) << "the parameter's range";
        for (const auto* text : {controls.min.get(), controls.max.get()}) {
            // ASSERT, because the next line dereferences the cursor; a failure leaves the whole
            // test, including the cases still to come.
            ASSERT_NE(text->GetCursor(), nullptr);
            EXPECT_EQ(text->GetCursor()->GetHandle(), Platform::GetSystemCursor(Platform::kCursorSizeNS)) << "dragged up and down";
        }

        // Item 0 is curve 0 ("Log3") on both sides.
        f.dialog.GetModelObject("curve")->SetValue(0);
        // The curve was set through the model object, without a click, and has to reach both the
        // setting and the list's selection.
        EXPECT_EQ(f.setting.GetCurve(), 0);
        EXPECT_EQ(controls.response->GetSelectedIndex(), 0);
    }
}

TEST(ControlSetupDialog, EditsGoStraightIntoTheSettingUnderTheEditLock)
{
    CControlDialogFixture f(false);
    int edits = 0;
    // Declared after the fixture and so destroyed before the dialog, which is why it must be taken
    // off the provider at the end of the test.
    CorvelTest::CFunctionCommand onEdit([&] { ++edits; });
    f.dialog.GetEditEventProvider().AddListener(&onEdit);
    const Platform::WindowHandle top = f.dialog.GetHandle();
    // TypeInto ends with Return, so the setting can be checked right after it.
    TypeInto(top, *f.dialog.GetControls().number, "30");
    EXPECT_EQ(f.setting.GetControlNumber(), 30);
    TypeInto(top, *f.dialog.GetControls().channel, "4");
    EXPECT_EQ(f.setting.GetChannel(), 4);
    ClickWidget(top, *f.dialog.GetControls().midi);
    EXPECT_TRUE(f.setting.IsMIDIEnabled());
    // Takes the focus from every control, since an edit box holds the lock as long as it is
    // focused and would spoil the count of held below.
    W::SetFocus(nullptr);
    W::ProcessMessages();
    // Three is the least the two boxes and the check box can give. The exact number is left open;
    // what must hold is that it equals the number of locks taken.
    EXPECT_GE(edits, 3);
    EXPECT_EQ(edits, f.lock.locks) << "one edit event per gesture, after the lock was taken";
    EXPECT_EQ(f.lock.held, 0) << "every gesture let the lock go";

    // A change made elsewhere shows at once.
    f.setting.SetControlNumber(99);
    W::ProcessMessages();
    EXPECT_STREQ(f.dialog.GetControls().number->GetText(), "99");
    f.dialog.GetEditEventProvider().RemoveListener(&onEdit);
}

TEST(ControlSetupDialog, LearningLastsWhileTheWindowDoes)
{
    CControlDialogFixture f(false);
    // Starts as a note, so that finding a control change afterwards proves learning changed the
    // type.
    f.setting.SetType(Audio::Plugin::kMIDICCTypeNote);
    ClickWidget(f.dialog.GetHandle(), *f.dialog.GetControls().learn);
    EXPECT_TRUE(f.dialog.GetLearner().IsEnabled());
    // The first number ends up as the channel and the second as the control number: {7, 21, 64}
    // gives channel 7 and CC 21. The third is not checked.
    f.message.SetMessage(MIDICCMessageData{7, 21, 64}, false);
    EXPECT_EQ(f.setting.GetChannel(), 7);
    EXPECT_EQ(f.setting.GetControlNumber(), 21);
    EXPECT_EQ(f.setting.GetType(), Audio::Plugin::kMIDICCTypeCC);
    W::ProcessMessages();
    EXPECT_STREQ(f.dialog.GetControls().number->GetText(), "21");

    // Injected keys go to the focused window. After the click on Learn the focus is moved to the
    // dialog itself; the next test covers Escape from inside the controls.
    W::SetFocus(f.dialog.GetHandle());
    W::InjectKey(M::kKeyDown, VK::kEscape);
    W::ProcessMessages();
    EXPECT_EQ(f.dialog.GetHandle(), nullptr) << "Escape closes the window";
    EXPECT_FALSE(f.dialog.GetLearner().IsEnabled());
    // The dialog object and the message source both outlive the window, so this message could
    // still be learned. The number staying at 21 rather than 22 shows that closing ended it.
    f.message.SetMessage(MIDICCMessageData{8, 22, 64}, false);
    EXPECT_EQ(f.setting.GetControlNumber(), 21);

    f.Open();
    ASSERT_NE(f.dialog.GetControls().learn, nullptr) << "the controls are built again";
    // Learning does not resume with the new window, but the learned number is shown again because
    // it lives in the setting.
    EXPECT_FALSE(f.dialog.GetControls().learn->GetCheck());
    EXPECT_STREQ(f.dialog.GetControls().number->GetText(), "21");
}

TEST(ControlSetupDialog, EscapeClosesWhicheverControlHasTheFocus)
{
    enum EFocus { kWindow, kChannelBox, kNumberBox, kLearnButton, kMIDICheckBox };
    const struct {
        const char* name;
        EFocus focus;
    } cases[] = {{"the window", kWindow},       {"the channel box", kChannelBox}, {"the CC box", kNumberBox},
                 {"the Learn button", kLearnButton}, {"the MIDI check box", kMIDICheckBox}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CControlDialogFixture f(false);
        const Platform::WindowHandle top = f.dialog.GetHandle();
        const auto& controls = f.dialog.GetControls();
        switch (c.focus) {
        case kWindow:
            W::SetFocus(top);
            break;
        case kChannelBox:
            ClickWidget(top, *controls.channel);
            break;
        case kNumberBox:
            ClickWidget(top, *controls.number);
            break;
        case kLearnButton:
            // Only this case turns learning on, so only here does the check after Escape show that
            // closing turns it off.
            ClickWidget(top, *controls.learn);
            EXPECT_TRUE(f.dialog.GetLearner().IsEnabled());
            break;
        case kMIDICheckBox:
            ClickWidget(top, *controls.midi);
            break;
        }
        W::ProcessMessages();
        // Without this check a window closed by the click itself would pass for one closed by
        // Escape.
        ASSERT_NE(f.dialog.GetHandle(), nullptr);
        // Clicking into a box begins its gesture before anything is typed, so held is 1 there. The
        // buttons have finished theirs when the mouse button comes up, which leaves 0.
        const bool inEditBox = c.focus == kChannelBox || c.focus == kNumberBox;
        EXPECT_EQ(f.lock.held, inEditBox ? 1 : 0) << "an edit box holds its gesture while it has the focus";
        // A control passes the key it does not take up to its parent, one posted message a step.
        W::InjectKeyPress(VK::kEscape);
        // Waits for the result instead of a fixed number of rounds, since the way up depends on
        // how deep the control lies. The limit only stops a hang, and the next check then reports
        // the window still open.
        W::RunMessagesUntil([&] { return f.dialog.GetHandle() == nullptr; }, TestSupport::kHangLimitMs);
        EXPECT_EQ(f.dialog.GetHandle(), nullptr) << "Escape closes the window";
        EXPECT_FALSE(f.dialog.GetLearner().IsEnabled());
        EXPECT_EQ(f.lock.held, 0) << "no gesture is left holding the edit lock";
    }
}

TEST(ControlSetupDialog, EnterInAnEditBoxEntersItsValueAndKeepsTheWindow)
{
    CControlDialogFixture f(false);
    const Platform::WindowHandle top = f.dialog.GetHandle();
    GUI::IWidget& box = *f.dialog.GetControls().number;
    ClickWidget(top, box);
    // Selects the whole text so that typing replaces it. TypeInto is not used because it presses
    // Return itself, and the state before Return is checked too.
    W::SendMessage(box.GetHandle(), Ctl::kSetSelection, 0, -1);
    CControlWindow::Type("42");
    EXPECT_NE(f.setting.GetControlNumber(), 42) << "typing alone enters nothing";
    W::InjectKeyPress(VK::kReturn);
    // Long enough for the key to climb from the box to the window, a posted message a step.
    for (int step = 0; step < 4; ++step)
        W::ProcessMessages();
    EXPECT_EQ(f.setting.GetControlNumber(), 42);
    // Nothing visible happens when the window rightly stays open, so there is no event to wait
    // for; this check means something only after the rounds above gave the key time to arrive.
    EXPECT_NE(f.dialog.GetHandle(), nullptr) << "Enter in an edit box does not close the window";
}

TEST(ActionTriggerSetupDialog, TitleFieldsAndLearning)
{
    // With an empty name the window still has to open and carry the rest of its title.
    for (const char* name : {"Next Preset", ""}) {
        SCOPED_TRACE(name);
        CMIDICCMessage message;
        Audio::Plugin::CMIDIActionTriggerSetting trigger;
        // Differs from the type learning sets, so the checks below can tell an edit, which keeps
        // Note On, from learning, which replaces it.
        trigger.SetType(Audio::Plugin::kMIDITriggerTypeNoteOn);
        CCountingLock lock;
        CGUIActionTriggerSetupDialog dialog(trigger, message, name, lock);
        ASSERT_TRUE(dialog.Create(nullptr));
        W::ProcessMessages();
        WriteSnapshot(dialog.GetHandle(), "trigger-setup");
        EXPECT_EQ(W::GetWindowText(dialog.GetHandle()), "\"" + std::string(name) + " - MIDI Control Settings");
        EXPECT_EQ(Header(dialog, 6), "Enable|MIDI|Channel|(0-16)|CC|(0-127)");
        EXPECT_EQ(dialog.GetModelObject("number")->GetInfo().GetMax(), 127);
        EXPECT_EQ(dialog.GetModelObject("channel")->GetInfo().GetMax(), 16);

        TypeInto(dialog.GetHandle(), *dialog.GetControls().channel, "3");
        EXPECT_EQ(trigger.GetChannel(), 3);
        EXPECT_EQ(trigger.GetType(), Audio::Plugin::kMIDITriggerTypeNoteOn) << "editing keeps the message type";

        ClickWidget(dialog.GetHandle(), *dialog.GetControls().learn);
        message.SetMessage(MIDICCMessageData{9, 80, 1}, false);
        EXPECT_EQ(trigger.GetType(), Audio::Plugin::kMIDITriggerTypeCC) << "learning makes it a control change";
        EXPECT_EQ(trigger.GetControlNumber(), 80);
        // Closes the window from code instead of by Escape; learning has to end this way too. The
        // dialog object is still alive and can be asked.
        dialog.Destroy();
        EXPECT_FALSE(dialog.GetLearner().IsEnabled());
    }
}
