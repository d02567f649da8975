// MIDI learning from what the plug-in receives: control changes sent through process() reach a
// learner through the GUI-side view of the last message, and the learned mapping then drives the
// parameter through process() as well.

#include "audio/plugin/dialogs/ControlSetupDialogs.h"
#include "audio/plugin/dialogs/DialogsTestSupport.h"
#include "audio/plugin/dialogs/MIDILearners.h"
#include "audio/plugin/model/MIDICCMessageTimerProxy.h"
#include "vst3/VST3PlugTestSupport.h"
#include "support/EventWatch.h"


using namespace VST3PlugTesting;
using Corvel::Audio::Plugin::CConstMIDICCMessageTimerProxy;
using Corvel::Audio::Plugin::CMIDILearner;
using Corvel::Audio::Plugin::IMIDICCSetting;

namespace {

// The GUI's timer, ticked by the test.
class CManualTimers : public Corvel::System::ITimerProvider {
public:
    // Holds a single command and ignores the interval, so a second AddTimer replaces the first and
    // time passes only when the test calls Tick.
    void AddTimer(int, Corvel::Core::ICommand* command) override { m_command = command; }
    // The pointer is compared and cleared before the delete, so a later Tick cannot run a
    // destroyed command. Removing a command other than the held one leaves the held one in place,
    // and the delete happens only if the caller asks for it.
    void RemoveTimer(Corvel::Core::ICommand* command, bool destroy) override
    {
        if (command == m_command)
            m_command = nullptr;
        if (destroy)
            delete command;
    }
    // Runs the command on the test's own thread, and does nothing when no timer is set.
    void Tick()
    {
        if (m_command != nullptr)
            m_command->Execute();
    }

private:
    Corvel::Core::ICommand* m_command = nullptr;
};

// The parameter of a control change on a channel (1-16) of the controller's MIDI mapping.
ParamID ControlChangeParam(CPlug& plug, int channel, int number)
{
    // Each channel takes a run of 130 consecutive ids, and channels count from 1. Channel 1 with
    // number 30 is base + 30; channel 5 with number 22 is base + 4 * 130 + 22 = base + 542.
    return plug.controller->GetMIDIControllerBase() + static_cast<ParamID>((channel - 1) * 130 + number);
}

// Blocks of 0.5 in until the output settles (at most 100); the last output sample.
float SettledOutput(CPlug& plug, CBlock& block, ParamID firstPoint = 0, double value = 0.0)
{
    // Settled means that the last sample of two successive blocks differs by less than 1e-6. If
    // that never happens, the 100th block's sample is returned without a failure, so the caller's
    // own check has to catch it.
    float last = -1.0f;
    for (int blocks = 0; blocks < 100; ++blocks) {
        block.NewBlock();
        block.FillInput(0.5f);
        // The point goes out with the first block only; a firstPoint of 0 means no point, so id 0
        // cannot be sent through here.
        if (blocks == 0 && firstPoint != 0)
            block.AddPoint(firstPoint, 0, value);
        EXPECT_EQ(plug.plug->process(block.data), kResultOk);
        // The first block has no earlier output to compare with, hence the check on blocks.
        if (blocks > 0 && std::fabs(block.Out(0, 63) - last) < 1e-6f)
            break;
        last = block.Out(0, 63);
    }
    return block.Out(0, 63);
}

} // namespace

TEST(VST3MIDISetup, TheControlSetupWindowChangesWhatAControlChangeDrives)
{
    CPlug plug;
    plug.Start();
    auto& controller = plug.plug->GetInternals().GetMIDIController();
    IMIDICCSetting& gain = *controller.GetInputSettings().GetItem(1);
    // With this range a full control value of 1.0 stands for a gain of 2, which the output can
    // tell from the gain of 1 expected before the mapping.
    gain.SetMin(0.0);
    gain.SetMax(2.0);
    gain.SetChannel(0);
    CManualTimers timers;
    CConstMIDICCMessageTimerProxy lastMessage(controller.GetLastMessage(), timers);
    Corvel::DataModel::Objects::CParamInfo info(Corvel::DataModel::kParamTypeReal, 0.0, 2.0, 1.0, "gain");
    Corvel::System::CCriticalSection editLock;
    Corvel::Audio::Plugin::CGUIControlSetupDialog dialog(gain, lastMessage, info, editLock, false);
    ASSERT_TRUE(dialog.Create(nullptr));
    W::ProcessMessages();

    CBlock block;
    const ParamID cc30 = ControlChangeParam(plug, 1, 30);
    // An input of 0.5 coming out as 0.5 shows a gain of 1, although the point was sent.
    EXPECT_NEAR(SettledOutput(plug, block, cc30, 1.0), 0.5f, 1e-4f) << "CC 30 drives nothing yet";

    const auto& controls = dialog.GetControls();
    // The click is made only when MIDI is off, since on an enabled setting it could switch it off
    // again.
    if (!gain.IsMIDIEnabled())
        DialogsTesting::ClickWidget(dialog.GetHandle(), *controls.midi);
    DialogsTesting::TypeInto(dialog.GetHandle(), *controls.number, "30");
    ASSERT_TRUE(gain.IsMIDIEnabled());
    ASSERT_EQ(gain.GetControlNumber(), 30);
    // The same point as before now gives 0.5 * 2 = 1.0; only the edits in the window came between
    // the two.
    EXPECT_NEAR(SettledOutput(plug, block, cc30, 1.0), 1.0f, 1e-4f) << "CC 30 at 127 gives the gain its maximum";
}

// Counts the preset changes, which the plug-in makes on its own message thread.
using CPresetChanges = TestSupport::CSignal;

TEST(VST3MIDISetup, TheTriggerSetupWindowChangesWhichControlChangeStepsThePresets)
{
    CPlug plug;
    plug.Start();
    auto& internals = plug.plug->GetInternals();
    auto& controller = internals.GetMIDIController();
    auto& next = controller.GetNextPresetTrigger();
    next.SetType(Corvel::Audio::Plugin::kMIDITriggerTypeCC);
    next.SetChannel(0);
    // A number other than 40, so that the first block's CC 40 does not match until the window
    // changes it.
    next.SetControlNumber(10);
    auto& previous = controller.GetPreviousPresetTrigger();
    previous.SetType(Corvel::Audio::Plugin::kMIDITriggerTypeCC);
    previous.SetMIDIEnabled(true);
    previous.SetChannel(0);
    previous.SetControlNumber(41);
    CPresetChanges changes;
    internals.GetPresetChangedEventProvider().AddListener(&changes);
    CManualTimers timers;
    CConstMIDICCMessageTimerProxy lastMessage(controller.GetLastMessage(), timers);
    Corvel::System::CCriticalSection editLock;
    Corvel::Audio::Plugin::CGUIActionTriggerSetupDialog dialog(next, lastMessage, "Next Preset", editLock);
    ASSERT_TRUE(dialog.Create(nullptr));
    W::ProcessMessages();

    // Steps of one block add up before the plug-in applies them: CC 40 stepping forward as well
    // would cancel the step back, and no preset would change.
    CBlock block;
    block.AddPoint(ControlChangeParam(plug, 1, 40), 0, 1.0);
    block.AddPoint(ControlChangeParam(plug, 1, 41), 1, 1.0);
    ASSERT_EQ(plug.plug->process(block.data), kResultOk);
    // The change arrives from another thread, so the test waits for it instead of reading a count
    // right after process().
    EXPECT_TRUE(changes.WaitFor(1)) << "CC 41 steps back, CC 40 steps nothing yet";

    const auto& controls = dialog.GetControls();
    if (!next.IsMIDIEnabled())
        DialogsTesting::ClickWidget(dialog.GetHandle(), *controls.midi);
    DialogsTesting::TypeInto(dialog.GetHandle(), *controls.number, "40");
    ASSERT_TRUE(next.IsMIDIEnabled());
    ASSERT_EQ(next.GetControlNumber(), 40);
    block.NewBlock();
    // Sent on channel 3 while the trigger's channel is still 0: the step is expected without a
    // matching channel number.
    block.AddPoint(ControlChangeParam(plug, 3, 40), 0, 1.0);
    ASSERT_EQ(plug.plug->process(block.data), kResultOk);
    EXPECT_TRUE(changes.WaitFor(2)) << "CC 40 now steps to the next preset";

    dialog.Destroy();
    // The listener is a local declared after the plug-in, so it is destroyed first and has to be
    // taken off the provider before that.
    internals.GetPresetChangedEventProvider().RemoveListener(&changes);
}

TEST(VST3MIDILearn, LearnerEndsWithTheLastControlChangeOfTheBlocks)
{
    CPlug plug;
    plug.Start();
    auto& controller = plug.plug->GetInternals().GetMIDIController();
    IMIDICCSetting& gain = *controller.GetInputSettings().GetItem(1);
    CManualTimers timers;
    CConstMIDICCMessageTimerProxy lastMessage(controller.GetLastMessage(), timers);
    CMIDILearner learner(lastMessage, gain);

    const int numberBefore = gain.GetControlNumber();
    const int channelBefore = gain.GetChannel();
    CBlock block;
    block.AddPoint(ControlChangeParam(plug, 2, 20), 0, 0.5);
    ASSERT_EQ(plug.plug->process(block.data), kResultOk);
    // The learner is fed through the timer, so without this tick the check that nothing was
    // learned would prove little.
    timers.Tick();
    EXPECT_EQ(gain.GetControlNumber(), numberBefore) << "not learning yet";
    EXPECT_EQ(gain.GetChannel(), channelBefore);

    learner.SetEnabled(true);
    block.NewBlock();
    block.AddPoint(ControlChangeParam(plug, 3, 21), 0, 0.25);
    // Both changes arrive before the next tick, so the view shows only the later one: channel 5
    // with number 22 is learned, and channel 3 with 21 leaves no trace.
    block.AddPoint(ControlChangeParam(plug, 5, 22), 10, 0.75);
    ASSERT_EQ(plug.plug->process(block.data), kResultOk);
    timers.Tick();
    EXPECT_EQ(gain.GetChannel(), 5);
    EXPECT_EQ(gain.GetControlNumber(), 22);

    // The learned mapping is the plug-in's: the same control change now moves the gain.
    gain.SetMIDIEnabled(true);
    gain.SetMin(0.0);
    gain.SetMax(2.0);
    int blocks = 0;
    // Runs until the output reaches the target, not until it stops moving, and gives up after 100
    // blocks; the check after the loop then reports the value reached. 0.5 in at a gain of 2 gives
    // 1.0.
    do {
        block.NewBlock();
        block.FillInput(0.5f);
        if (blocks == 0)
            block.AddPoint(ControlChangeParam(plug, 5, 22), 0, 1.0);
        ASSERT_EQ(plug.plug->process(block.data), kResultOk);
    } while (std::fabs(block.Out(0, 63) - 1.0f) > 1e-4f && ++blocks < 100);
    EXPECT_NEAR(block.Out(0, 63), 1.0f, 1e-4f) << "CC 22 at 127 gives the gain its maximum of 2";
}
