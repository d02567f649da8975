// The commands behind a control's MIDI setup entry: every change of the control's MIDI setting
// reaches the GUI while the command lives, and nothing is left behind when it goes.

#include "GUITestSupport.h"

#include "audio/plugin/gui/MIDIControlSetupCommands.h"

#include <gtest/gtest.h>

namespace {

using namespace Corvel;
namespace Plugin = Corvel::Audio::Plugin;
using GUITesting::CCountingCommand;
using Plugin::CMIDIAutomSetupCommand;
using Plugin::CMIDITriggerSetupCommand;

// The tests build MIDI setup commands over a live setting and count, through a counting command,
// the changes they pass on. A learner writes its own lifetime into a bool, a dialog exposes its
// event provider so that a test can play an edit, and a menu keeps the address of the command that
// opened it. Where the end of a command is tested, the command sits in an inner scope: its
// destructor runs there, while the setting, the capture and the counters live on and can show
// whether a listener was left behind.
class CLearner : public Plugin::IMIDILearner {
public:
    // The flag is held by reference and must outlive the learner, whose destructor still writes to
    // it.
    explicit CLearner(bool& alive) : m_alive(alive) { m_alive = true; }
    ~CLearner() override { m_alive = false; }

private:
    bool& m_alive;
};

class CDialog : public Plugin::IMIDISetupDialog {
public:
    Core::IEventProvider& GetEventProvider() override { return edited; }
    Core::CEventProvider edited;
};

class CMenu : public Plugin::IMIDISetupMenu {
public:
    void ShowParamMenu(CMIDIAutomSetupCommand& command) override { shownParam = &command; }
    void ShowTriggerMenu(CMIDITriggerSetupCommand& command) override { shownTrigger = &command; }
    CMIDIAutomSetupCommand* shownParam = nullptr;
    CMIDITriggerSetupCommand* shownTrigger = nullptr;
};

TEST(MIDIControlSetup, SettingAndDefaultChangesReachTheGUIUntilTheCommandGoes)
{
    Plugin::CMIDICCSetting setting;
    Core::TValue<bool> useDefaults(true);
    Core::CCapture capture;
    CCountingCommand changed;
    CMenu menu;
    bool learning = false;
    {
        CMIDIAutomSetupCommand command(nullptr, setting, nullptr, nullptr, capture, changed, &useDefaults, nullptr, false, &menu);
        setting.SetControlNumber(7);
        useDefaults.SetValue(false);
        // One notification comes from the control number and one from the flag going from true to
        // false.
        EXPECT_EQ(changed.count, 2);
        command.Execute();
        EXPECT_EQ(menu.shownParam, &command);
        // The command takes ownership: the test never deletes the learner, so the flag checked
        // after the scope shows that the command did.
        command.SetLearner(new CLearner(learning));
        auto* dialog = new CDialog();
        command.SetSetupDialog(dialog);
        // Editing in the dialog turns the use of the global defaults off, as one gesture.
        useDefaults.SetValue(true);
        CCountingCommand gestureEnds;
        // The capture outlives this counter, so the listener has to be removed again before the
        // scope ends.
        capture.GetEndCaptureEventProvider().AddListener(&gestureEnds);
        dialog->edited.Notify();
        capture.GetEndCaptureEventProvider().RemoveListener(&gestureEnds);
        EXPECT_FALSE(useDefaults.GetValue());
        EXPECT_EQ(gestureEnds.count, 1);
    }
    // Destroyed while learning: the learner is gone and no listener stays behind.
    EXPECT_FALSE(learning);
    // The edits in the scope raised the count as well, so it is read afresh. Both writes below
    // change a value, 7 to 9 and false to true, so a leftover listener would show.
    const int before = changed.count;
    setting.SetControlNumber(9);
    useDefaults.SetValue(true);
    EXPECT_EQ(changed.count, before);
}

TEST(MIDIControlSetup, WithoutDefaultOnlyTheSettingIsHeardAndDialogEditsChangeNothing)
{
    Plugin::CMIDICCSetting setting;
    Core::CCapture capture;
    CCountingCommand changed;
    // A null stands where the first test passes its flag, so the dialog's edit has no default to
    // turn off.
    CMIDIAutomSetupCommand command(nullptr, setting, nullptr, nullptr, capture, changed, nullptr, nullptr, true);
    command.Execute(); // no menu: nothing happens
    auto* dialog = new CDialog();
    command.SetSetupDialog(dialog);
    CCountingCommand gestures;
    // Begin events are counted, so even a gesture that changed nothing would be noticed.
    capture.GetBeginCaptureEventProvider().AddListener(&gestures);
    dialog->edited.Notify();
    capture.GetBeginCaptureEventProvider().RemoveListener(&gestures);
    EXPECT_EQ(gestures.count, 0);
    setting.SetChannel(3);
    EXPECT_EQ(changed.count, 1);
}

TEST(MIDIControlSetup, TriggerCommandFollowsItsTriggerAndReleasesIt)
{
    Plugin::CMIDIActionTriggerSetting trigger;
    Core::CCapture capture;
    CCountingCommand changed;
    CMenu menu;
    bool learning = false;
    {
        CMIDITriggerSetupCommand command(nullptr, trigger, nullptr, "Next Preset", capture, changed, &menu);
        EXPECT_STREQ(command.GetName(), "Next Preset");
        trigger.SetChannel(2);
        EXPECT_EQ(changed.count, 1);
        command.Execute();
        EXPECT_EQ(menu.shownTrigger, &command);
        command.SetLearner(new CLearner(learning));
    }
    EXPECT_FALSE(learning);
    trigger.SetChannel(4);
    // The channel went from 2 to 4, so a listener still attached would have made this 2.
    EXPECT_EQ(changed.count, 1);
}

} // namespace
