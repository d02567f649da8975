// The MIDI menus of a control and of a preset trigger: what they offer, with their check marks and
// greyed items, and what each choice does to the setting, the learner and the use of the global
// defaults, all inside one gesture.

#include "GUITestSupport.h"
#include "MenuRecorder.h"

#include "audio/dsp/MIDICCMessage.h"
#include "audio/plugin/gui/menus/MIDISetupMenus.h"

#include <gtest/gtest.h>

namespace {

using namespace Corvel;
namespace Plugin = Corvel::Audio::Plugin;
using GUITesting::CCountingCommand;
using MenuTesting::CMenuRecorder;

// One control's MIDI menu, its setting, the global-defaults flag and the gestures counted.
struct CControlMenu {
    // The command receives the addresses of the other members, and the bool picks between the
    // input and the output wording of the menu.
    explicit CControlMenu(bool output)
        : command(nullptr, setting, &lastMessage, nullptr, capture, changed, &useDefaults, &allControls, output, &menus)
    {
        capture.GetEndCaptureEventProvider().AddListener(&gestures);
    }
    ~CControlMenu() { capture.GetEndCaptureEventProvider().RemoveListener(&gestures); }
    // Returns the menu as it stood before the choice took effect, because the recorder writes the
    // tree down first and runs the item afterwards. A check mark caused by a choice therefore
    // appears in the text of the next call.
    std::string Choose(std::vector<std::string> choice)
    {
        recorder.choice = std::move(choice);
        command.Execute();
        return recorder.tree;
    }

    CMenuRecorder recorder;
    Plugin::CMIDISetupMenus menus{&recorder};
    Plugin::CMIDICCSetting setting;
    Plugin::CMIDICCMessage lastMessage;
    // Starts as true, so that a choice that leaves the global defaults can be seen.
    Core::TValue<bool> useDefaults{true};
    Core::CCapture capture;
    CCountingCommand changed;
    CCountingCommand allControls;
    CCountingCommand gestures;
    // Declared last on purpose: it is built after the members it refers to and destroyed before
    // them.
    Plugin::CMIDIAutomSetupCommand command;
};

TEST(MIDISetupMenus, AnInputsMenuGreysAutomationAndLearningTwiceStopsButKeepsMIDIOn)
{
    CControlMenu control(false);
    control.setting.SetAutomationEnabled(true);
    EXPECT_EQ(control.Choose({"MIDI Learn"}), "MIDI Learn\nMIDI Unlearn\n[x] (off) Enable Automation\nControl Settings...\n"
                                              "All Controls Settings...\n");
    // The first choice creates the learner and turns MIDI on. The second finds the item checked
    // and removes the learner, but leaves MIDI on.
    EXPECT_NE(control.command.GetLearner(), nullptr);
    EXPECT_TRUE(control.setting.IsMIDIEnabled());
    EXPECT_FALSE(control.useDefaults.GetValue()) << "learning leaves the global defaults";
    EXPECT_EQ(control.Choose({"MIDI Learn"}), "[x] MIDI Learn\nMIDI Unlearn\n[x] (off) Enable Automation\nControl Settings...\n"
                                              "All Controls Settings...\n");
    EXPECT_EQ(control.command.GetLearner(), nullptr);
    EXPECT_TRUE(control.setting.IsMIDIEnabled());
    // Greyed: choosing it does nothing.
    control.Choose({"Enable Automation"});
    EXPECT_TRUE(control.setting.IsAutomationEnabled());
    control.Choose({"All Controls Settings..."});
    EXPECT_EQ(control.allControls.count, 1);
    // Four calls of Choose give four gestures, the one on the greyed item included, although it
    // changed nothing.
    EXPECT_EQ(control.gestures.count, 4) << "one gesture per menu";
}

TEST(MIDISetupMenus, AnOutputsMenuTogglesAutomationAndUnlearnWithoutLearnerOnlyDisablesMIDI)
{
    CControlMenu control(true);
    control.setting.SetMIDIEnabled(true);
    control.setting.SetAutomationEnabled(false);
    // The item has no check mark in this text because automation was still off when the menu was
    // built.
    EXPECT_EQ(control.Choose({"Enable Automation Output"}),
              "MIDI Learn\nMIDI Unlearn\nEnable Automation Output\nControl Output Settings...\nAll Controls Output Settings...\n");
    EXPECT_TRUE(control.setting.IsAutomationEnabled());
    EXPECT_FALSE(control.useDefaults.GetValue());
    // No learner was ever set here, so MIDI being enabled is the one thing left to undo.
    control.Choose({"MIDI Unlearn"});
    EXPECT_FALSE(control.setting.IsMIDIEnabled());
    EXPECT_EQ(control.command.GetLearner(), nullptr);
}

TEST(MIDISetupMenus, ATriggersMenuLearnsAndUnlearns)
{
    CMenuRecorder recorder;
    Plugin::CMIDISetupMenus menus(&recorder);
    Plugin::CMIDIActionTriggerSetting trigger;
    Plugin::CMIDICCMessage lastMessage;
    Core::CCapture capture;
    CCountingCommand changed;
    Plugin::CMIDITriggerSetupCommand command(nullptr, trigger, &lastMessage, "Next Preset", capture, changed, &menus);
    // The recorder clears its choice at each popup, so it has to be set again before the second
    // Execute.
    recorder.choice = {"MIDI Learn"};
    command.Execute();
    EXPECT_EQ(recorder.tree, "MIDI Learn\nMIDI Unlearn\nControl Settings...\n");
    EXPECT_NE(command.GetLearner(), nullptr);
    EXPECT_TRUE(trigger.IsMIDIEnabled());
    recorder.choice = {"MIDI Unlearn"};
    command.Execute();
    // Learning is still checked because the text was taken before the unlearn choice ran.
    EXPECT_EQ(recorder.tree, "[x] MIDI Learn\nMIDI Unlearn\nControl Settings...\n");
    EXPECT_EQ(command.GetLearner(), nullptr);
    EXPECT_FALSE(trigger.IsMIDIEnabled());
}

} // namespace
