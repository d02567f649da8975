// MIDI learning from what the plug-in receives: control changes sent through process() reach a
// learner through the GUI-side view of the last message, and the learned mapping then drives the
// parameter through process() as well.

#include "audio/plugin/dialogs/MIDILearners.h"
#include "audio/plugin/model/MIDICCMessageTimerProxy.h"
#include "vst3/VST3PlugTestSupport.h"

using namespace VST3PlugTesting;
using Corvel::Audio::Plugin::CConstMIDICCMessageTimerProxy;
using Corvel::Audio::Plugin::CMIDILearner;
using Corvel::Audio::Plugin::IMIDICCSetting;

namespace {

// The GUI's timer, ticked by the test.
class CManualTimers : public Corvel::System::ITimerProvider {
public:
    void AddTimer(int, Corvel::Core::ICommand* command) override { m_command = command; }
    void RemoveTimer(Corvel::Core::ICommand* command, bool destroy) override
    {
        if (command == m_command)
            m_command = nullptr;
        if (destroy)
            delete command;
    }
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
    return plug.controller->GetMIDIControllerBase() + static_cast<ParamID>((channel - 1) * 130 + number);
}

} // namespace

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
    timers.Tick();
    EXPECT_EQ(gain.GetControlNumber(), numberBefore) << "not learning yet";
    EXPECT_EQ(gain.GetChannel(), channelBefore);

    learner.SetEnabled(true);
    block.NewBlock();
    block.AddPoint(ControlChangeParam(plug, 3, 21), 0, 0.25);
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
    do {
        block.NewBlock();
        block.FillInput(0.5f);
        if (blocks == 0)
            block.AddPoint(ControlChangeParam(plug, 5, 22), 0, 1.0);
        ASSERT_EQ(plug.plug->process(block.data), kResultOk);
    } while (std::fabs(block.Out(0, 63) - 1.0f) > 1e-4f && ++blocks < 100);
    EXPECT_NEAR(block.Out(0, 63), 1.0f, 1e-4f) << "CC 22 at 127 gives the gain its maximum of 2";
}
