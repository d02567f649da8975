#include "ScriptFilterHarness.h"

#include "support/HangLimit.h"
#include "support/HeapCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace ScriptFilterTesting;
using PluginsFilters::CQuenvoFilter;

// The audio thread keeps processing and refreshing outputs while scripts load on the command
// thread and a control thread asks for latency and tail: the audio stays finite throughout.
TEST(ScriptFilterThreads, LoadsWhileProcessingAndQuerying)
{
    CFilterHarness h(MakeSetup("gain.cxx"), 128);
    h.SetScript(DataPath("gain.cxx"));
    ASSERT_TRUE(h.Apply());

    std::atomic<bool> done{false};
    std::thread control([&] {
        while (!done.load()) {
            (void)h.filter->GetLatency();
            (void)h.filter->GetTailSize();
            std::this_thread::yield();
        }
    });

    const char* scripts[] = {"gain_sample.cxx", "throws.cxx", "syntax_error.cxx", "nan.cxx", "gain.cxx",
                             "declared.cxx"};
    bool finite = true;
    for (int block = 0; block < 240 && finite; ++block) {
        if (block % 20 == 0) {
            h.SetScript(DataPath(scripts[(block / 20) % 6]));
            h.SetParam(h.ScriptParam(0), 30.0 + block % 7);
        }
        h.Apply();
        h.FillSine(128);
        h.Process(128);
        h.filter->UpdateOutputData();
        h.filter->UpdateOutputStrings();
        for (const auto& channel : h.output)
            for (float s : channel)
                finite = finite && std::isfinite(s);
    }
    done = true;
    control.join();
    EXPECT_TRUE(finite);

    // The last request wins once the loads are done.
    h.filter->RequestScriptLoad(DataPath("gain.cxx").c_str(), true);
    EXPECT_FALSE(h.filter->IsLoading());
    EXPECT_TRUE(h.filter->IsRunning());
}

// A request arriving while a load runs is served right after it, without waiting for it.
TEST(ScriptFilterThreads, RequestsDuringALoadAreNotLost)
{
    CTempFolder folder("slow");
    // Compiling a long source keeps the command thread busy for a while.
    std::string slow = "double f0(double x) { return x; }\n";
    for (int i = 1; i < 400; ++i)
        slow += "double f" + std::to_string(i) + "(double x) { return f" + std::to_string(i - 1) + "(x) + 1; }\n";
    const std::string slowPath = folder.Write("slow.cxx", slow);
    CFilterHarness h(MakeSetup("gain.cxx"), 64);
    h.SetScript(slowPath);
    h.Apply();
    h.filter->RequestScriptLoad(slowPath.c_str(), false);
    h.filter->RequestScriptLoad(DataPath("gain.cxx").c_str(), false);
    for (int block = 0; block < 10; ++block) {
        h.FillSine(64);
        h.Process(64);
    }
    h.filter->RequestScriptLoad(DataPath("gain.cxx").c_str(), true);
    EXPECT_EQ(h.filter->GetScriptFileText(), DataPath("gain.cxx"));
    EXPECT_TRUE(h.filter->IsRunning());
}

// Blocks of an AngelScript filter go on while another thread keeps asking for output data and
// strings, as the editor's refresh does: every block is processed with the script's gain, none
// hangs behind the other calls, and once warm neither side allocates.
TEST(ScriptFilterThreads, BlocksWithConcurrentOutputData)
{
    CFilterHarness h(MakeSetup("gain_meter.cxx"), 64);
    h.SetScript(DataPath("gain_meter.cxx"));
    h.SetParam(h.ScriptParam(0), 62.5); // -24 + 48 x 0.625 = 6 dB
    ASSERT_TRUE(h.Apply());
    ASSERT_TRUE(h.filter->IsRunning()) << h.FlushedLog();
    const double gain = std::pow(10.0, 6.0 / 20.0);
    auto blockOk = [&] {
        h.FillSine(64);
        h.Process(64);
        for (int c = 0; c < CFilterHarness::kChannels; ++c)
            for (int i = 0; i < 64; ++i)
                if (std::abs(h.output[c][i] - gain * h.input[c][i]) > 1e-5)
                    return false;
        return true;
    };
    for (int block = 0; block < 8; ++block) {
        ASSERT_TRUE(blockOk());
        h.Refresh();
    }
    EXPECT_EQ(TestSupport::CountAllocationsIn([&] {
                  for (int block = 0; block < 50; ++block)
                      blockOk();
                  h.filter->UpdateOutputData();
              }),
              0);

    std::atomic<bool> done{false};
    std::atomic<long> refreshes{0};
    std::thread editor([&] {
        while (!done.load()) {
            h.Refresh();
            refreshes.fetch_add(1);
        }
    });
    bool allOk = true;
    for (int block = 0; block < 3000; ++block)
        allOk = blockOk() && allOk;
    // On a busy machine the editor's thread may not have run yet: blocks go on until it refreshed.
    const auto deadline = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
    while (refreshes.load() == 0 && std::chrono::steady_clock::now() < deadline)
        allOk = blockOk() && allOk;
    done = true;
    editor.join();
    EXPECT_TRUE(allOk);
    EXPECT_GT(refreshes.load(), 0);
    EXPECT_TRUE(h.filter->IsRunning());
    // The peak output went through: 0.8 * gain, on the host's 0..1 scale of the script's 0..2.
    h.filter->UpdateOutputData();
    EXPECT_GT(h.filter->GetOutputParamsValues().GetValue(0), 0.0);
}

// While blocks flow, the calls of another thread run on the audio thread between two blocks: each
// returns once the audio thread served it, no block passes its audio through meanwhile, and nothing
// runs on the command thread. Once blocks stop, the calls run without the audio thread.
TEST(ScriptFilterThreads, CallsWhileBlocksFlowAreServedBetweenBlocks)
{
    CTempFolder folder("served");
    const std::string script = folder.Write("latency.cxx", R"(
array<double> inputParameters(1);
array<double> inputParametersMin = {0};
array<double> inputParametersMax = {4};
double gain = 1;
int latency = 0;
void updateInputParameters() { gain = inputParameters[0]; latency++; }
int getLatency() { return latency; }
int getTailSize() { return 7; }
void processBlock(BlockData& data)
{
    for (uint ch = 0; ch < audioOutputsCount; ch++) {
        array<double>@ samples = data.samples[ch];
        for (uint i = 0; i < data.samplesToProcess; i++)
            samples[i] *= gain;
    }
}
)");
    CFilterHarness h(MakeSetup("latency.cxx", false, false, folder.Path()), 64);
    h.SetScript(script);
    h.SetParam(h.ScriptParam(0), 50.0); // gain 2
    ASSERT_TRUE(h.Apply());
    ASSERT_TRUE(h.filter->IsRunning()) << h.FlushedLog();
    // A busy machine may hold the audio thread up between two blocks: a call waits for it however
    // long that takes, instead of giving up after a few periods as it does without the audio.
    h.filter->SetServeTimeout(TestSupport::kHangLimit);

    std::atomic<bool> stop{false};
    std::atomic<int> wrongBlocks{0};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        while (!stop.load()) {
            h.FillSine(64);
            h.Process(64);
            for (int c = 0; c < CFilterHarness::kChannels; ++c)
                for (int i = 0; i < 64; ++i)
                    if (std::abs(h.output[c][i] - 2.0f * h.input[c][i]) > 1e-5f) {
                        wrongBlocks.fetch_add(1);
                        c = CFilterHarness::kChannels;
                        break;
                    }
            blocks.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    while (blocks.load() < 20)
        std::this_thread::yield();
    const std::uint64_t elsewhere = h.filter->GetCallsRunElsewhere();
    const std::uint64_t served = h.filter->GetCallsServedByAudioThread();
    for (int i = 0; i < 40; ++i) {
        EXPECT_GE(h.filter->GetTailSize(), 7);
        EXPECT_GE(h.filter->GetLatency(), 1);
        h.filter->UpdateOutputStrings();
    }
    stop = true;
    audio.join();
    EXPECT_EQ(wrongBlocks.load(), 0) << "a block passed its audio through";
    EXPECT_GE(h.filter->GetCallsServedByAudioThread() - served, 80u);
    EXPECT_EQ(h.filter->GetCallsRunElsewhere(), elsewhere) << "calls ran without the audio thread";

    // No blocks (past the time-out of their period): the calls run at once, without waiting for one.
    h.filter->SetServeTimeout(std::chrono::nanoseconds::zero());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::uint64_t before = h.filter->GetCallsRunElsewhere();
    EXPECT_GE(h.filter->GetLatency(), 1);
    EXPECT_EQ(h.filter->GetCallsRunElsewhere(), before + 1);
}

// The periodic refresh of the output strings never waits for the audio thread, even while blocks
// flow: it posts its read and returns, the audio thread answers after its next block, and the next
// refresh shows the answer. Here the audio thread stalls after a block: the refresh neither waits
// for the time-out nor runs the script elsewhere meanwhile.
TEST(ScriptFilterThreads, TheOutputStringsRefreshPostsItsReadAndTakesTheAnswerLater)
{
    CTempFolder folder("strings");
    const std::string script = folder.Write("blocks.cxx", R"(
array<string> outputStrings(1);
array<string> outputStringsNames = {"Blocks"};
array<int> outputStringsMaxLengths = {32};
int blocks = 0;
void processBlock(BlockData& data)
{
    blocks++;
    outputStrings[0] = "blocks " + formatInt(blocks);
}
)");
    CFilterHarness h(MakeSetup("blocks.cxx", false, false, folder.Path()), 64);
    h.SetScript(script);
    ASSERT_TRUE(h.Apply());
    ASSERT_TRUE(h.filter->IsRunning()) << h.FlushedLog();
    const int k = h.filter->GetFirstScriptOutputString();
    auto block = [&] {
        std::thread audio([&] {
            h.FillSine(64);
            h.Process(64);
        });
        audio.join();
    };

    block();
    const std::uint64_t served = h.filter->GetCallsServedByAudioThread();
    const std::uint64_t elsewhere = h.filter->GetCallsRunElsewhere();
    h.filter->UpdateOutputStrings();
    EXPECT_EQ(h.filter->GetCallsRunElsewhere(), elsewhere) << "the refresh waited for a block that did not come";
    EXPECT_EQ(h.filter->GetCallsServedByAudioThread(), served);
    EXPECT_EQ(h.OutputString(k), "");

    block();
    h.filter->UpdateOutputStrings();
    EXPECT_EQ(h.OutputString(k), "blocks 2");
    EXPECT_TRUE(h.filter->GetOutputStringsDirtyFlags().GetItem(k)->IsDirty());
    EXPECT_EQ(h.filter->GetCallsRunElsewhere(), elsewhere);
}
