// The VST2 audio processor between its threads: set-up beside a running audio thread, and MIDI
// the plug-in sends from its own thread while blocks run.

#include "HostedVST2.h"
#include "fake/FakeVST2State.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using namespace Corvel::Audio::VSTHost;
using namespace CorvelExt::VST2Interface;
using namespace CorvelTest;

// Every block comes out whole: processed, or passed through while the set-up holds the plug-in.
TEST(VST2AudioProcessorThreads, SetUpBesideTheAudioThread)
{
    VST2::CHostedVST2 hosted;
    std::string error;
    ASSERT_TRUE(hosted.Open(CORVEL_FAKE_VST2_SHELL, FakeVST2::kGainID, error)) << error;
    // Set up once before the second thread starts, so the first block does not depend on how soon
    // that thread runs.
    hosted.Processor().Init(48000.0, VST2::BlockSettings(128));
    std::atomic<bool> done{false};
    std::thread setUp([&] {
        // The rate alternates on each pass, and the block size is 0 on every third pass from i =
        // 0, otherwise 128. The 200 frames below thus run as one slice or as 128 + 72.
        for (int i = 0; i < 40; ++i)
            hosted.Processor().Init(i % 2 ? 44100.0 : 48000.0, VST2::BlockSettings(i % 3 ? 128 : 0));
        done.store(true);
    });
    VST2::SBlock block(2, 2, 200);
    // The gain's default passes its input, so a processed block and a passed-through one both
    // equal the input and one comparison covers both.
    for (int i = 0; i < 200; ++i)
        block.inputs.At(0, i) = block.inputs.At(1, i) = static_cast<float>(i) * 0.001f;
    int blocks = 0;
    // Runs until the set-ups are finished, but for at least 50 blocks, even if they finish early.
    while (!done.load() || blocks < 50) {
        // Refilled each time, so that a block left unwritten cannot pass on the last one's output.
        block.outputs.buffers[0].assign(200, 9.0f);
        hosted.Processor().Process(block.data);
        ASSERT_EQ(block.outputs.buffers[0], block.inputs.buffers[0]) << "block " << blocks;
        ++blocks;
    }
    setUp.join();
}

TEST(VST2AudioProcessorThreads, MidiFromThePluginsThreadIsNeverLost)
{
    VST2::CHostedVST2 hosted;
    std::string error;
    ASSERT_TRUE(hosted.Open(CORVEL_FAKE_VST2_SHELL, FakeVST2::kGainID, error)) << error;
    hosted.Processor().Init(48000.0, VST2::BlockSettings(64));
    // More notes than the 128 values, so the numbers wrap: note 599 is sent as 87.
    constexpr int kNotes = 600;
    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int i = 0; i < kNotes; ++i)
            hosted.Dispatch(effVendorSpecific, FakeVST2::kSendMidiNow, i % 128);
        done.store(true);
    });
    Corvel::Audio::MIDI::CBufferMIDITarget output(kNotes);
    VST2::SBlock block(2, 2, 64);
    block.data.midiOutput = &output;
    while (!done.load())
        hosted.Processor().Process(block.data);
    editor.join();
    // The last notes may arrive after the loop's final block. Once the thread has joined, one more
    // block collects them.
    hosted.Processor().Process(block.data);
    ASSERT_EQ(output.GetEvents().GetCount(), kNotes);
    for (int i = 0; i < kNotes; ++i)
        ASSERT_EQ(output.GetEvents().GetItem(i)->GetData()[1], i % 128) << "in the order sent";
}

} // namespace
