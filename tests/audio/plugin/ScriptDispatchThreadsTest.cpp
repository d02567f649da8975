// The scripting filter's calls into its script from every thread of a plug-in at once: blocks on
// the audio thread, host parameter changes, state restores, and the editor's output requests
// (output strings, latency and tail, the idle refresh) on threads of their own. The script counts
// its calls and the calls that found another one running: there must be none, and under
// ThreadSanitizer nothing may race.

#include "InternalsTestSupport.h"

#include "audio/plugin/AudioPluginInternals.h"
#include "player/QuenvoFilter.h"
#include "serialization/XmlDataObject.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace InternalsTesting;
using Corvel::Audio::Plugin::CAudioPluginCreateParams;
using Corvel::Audio::Plugin::CAudioPluginInternals;
namespace fs = std::filesystem;

// Every entry point enters and leaves a counter; an entry that finds it raised counts an overlap.
// Output 0 gives the overlaps, output 1 the calls (in thousands of the host's percent scale).
constexpr const char* kDispatchCountingScript = R"(
array<double> inputParameters(1);
array<double> inputParametersMin = {0};
array<double> inputParametersMax = {1};
array<double> outputParameters(2);
array<double> outputParametersMin = {0, 0};
array<double> outputParametersMax = {100, 100000000};
array<string> outputStrings(1);
array<int> outputStringsMaxLengths = {64};
int active = 0;
int overlaps = 0;
int calls = 0;
double gain = 1;
void enter() { if (active != 0) overlaps++; active++; calls++; }
void leave() { active--; }
void reset() { enter(); leave(); }
void updateInputParameters() { enter(); gain = inputParameters[0]; leave(); }
int getLatency() { enter(); leave(); return 0; }
int getTailSize() { enter(); leave(); return 0; }
void computeOutputData()
{
    enter();
    outputParameters[0] = overlaps;
    outputParameters[1] = calls;
    leave();
}
void processBlock(BlockData& data)
{
    enter();
    for (uint ch = 0; ch < audioOutputsCount; ch++) {
        array<double>@ samples = data.samples[ch];
        for (uint i = 0; i < data.samplesToProcess; i++)
            samples[i] *= gain;
    }
    outputStrings[0] = (calls % 2 == 0) ? "even" : "odd";
    leave();
}
)";

std::unique_ptr<CAudioPluginInternals> MakeScriptInternals(Corvel::Audio::DSP::IFilter* filter)
{
    CAudioPluginCreateParams params;
    params.filter = filter;
    return std::make_unique<CAudioPluginInternals>(params, "VST3");
}

TEST(ScriptDispatchThreads, CallsFromEveryThreadNeverOverlap)
{
    const fs::path folder = fs::temp_directory_path() / ("corvel-dispatch-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "counting.cxx") << kDispatchCountingScript;
    PluginsFilters::CQuenvoFilter::FilterSetup setup;
    setup.factoryScriptsFolder = folder.string();
    setup.defaultScript = "counting.cxx";
    {
        auto* filter = new PluginsFilters::CQuenvoFilter(setup, 2, 2);
        auto internals = MakeScriptInternals(filter);
        CTestHost host(*internals);
        host.Connect();
        internals->GetInputStrings().GetElement(0)->SetValue((folder / "counting.cxx").string().c_str());
        host.Setup(48000.0, 64);
        const int gainParam = filter->GetReservedCount() + 1; // host index of the script's parameter
        ASSERT_TRUE(WaitFor([&] {
            host.Block(64);
            return filter->IsRunning() && filter->IsPrepared();
        }));
        Corvel::Serialization::CXmlDataObject state("State");
        ASSERT_TRUE(internals->SerializeTo(state));

        std::atomic<bool> stop{false};
        std::atomic<long> blocks{0}, changes{0}, restores{0}, requests{0};
        // Blocks at about their period, with pauses longer than a handed-over call waits: the
        // calls meanwhile go to the command thread, and the script changes hands.
        std::thread audio([&] {
            while (!stop.load()) {
                for (int b = 0; b < 400 && !stop.load(); ++b) {
                    host.Block(64);
                    blocks.fetch_add(1);
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        });
        std::thread parameters([&] {
            for (int i = 0; !stop.load(); ++i) {
                host.inputParams[gainParam].SetValue((i % 10) * 0.1);
                changes.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
        std::thread restorer([&] {
            while (!stop.load()) {
                internals->DeSerializeFrom(state);
                restores.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        std::thread editor([&] {
            while (!stop.load()) {
                internals->OnIdleTimer();
                (void)filter->GetLatency();
                (void)filter->GetTailSize();
                filter->Reset();
                std::unique_ptr<char[]> text(internals->GetOutputStrings().GetElement(0)->CreateValue());
                requests.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        // Three rounds of blocks (two pauses between) and some of each other call, however long
        // that takes on the machine; the limit only stops a hang.
        const auto giveUp = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
        while ((blocks.load() < 1200 || changes.load() <= 10 || restores.load() <= 10 || requests.load() <= 10) &&
               std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stop = true;
        audio.join();
        parameters.join();
        restorer.join();
        editor.join();

        EXPECT_GE(blocks.load(), 1200);
        EXPECT_GT(changes.load(), 10);
        EXPECT_GT(restores.load(), 10);
        EXPECT_GT(requests.load(), 10);
        // The last block's output step publishes the script's counts.
        host.Block(0);
        EXPECT_TRUE(filter->IsRunning());
        EXPECT_EQ(host.outputParams[0].GetValue(), 0.0) << "calls of the script overlapped";
        EXPECT_GT(host.outputParams[1].GetValue(), 0.0) << "the script was never called";
    }
    fs::remove_all(folder);
}

} // namespace
