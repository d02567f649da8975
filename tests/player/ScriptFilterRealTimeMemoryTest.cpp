// A script that uses up its memory on the audio thread (strings, a dictionary's keys): the block
// passes through, the log says why, the script stops, nothing crashes, and a reset or a state
// brings it back with its memory given back.

#include "ScriptFilterHarness.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace ScriptFilterTesting;

TEST(ScriptFilterRealTimeMemory, AUsedUpPoolPassesTheBlockThroughAndSaysSo)
{
    CQuenvoFilter::FilterSetup setup = MakeSetup("greedy.cxx");
    setup.scriptRealTimeMemoryBytes = std::size_t{4} << 20;
    CFilterHarness harness(setup, 64);
    ASSERT_TRUE(harness.Apply());
    ASSERT_TRUE(harness.filter->IsRunning()) << harness.FlushedLog();

    constexpr int kBlock = 64;
    harness.FillSine(kBlock);
    harness.Process(kBlock);
    EXPECT_FLOAT_EQ(harness.output[0][10], 0.5f * harness.input[0][10]);

    harness.SetParam(harness.ScriptParam(0), 100.0);
    harness.Apply();
    for (int block = 0; block < 3; ++block) {
        harness.FillSine(kBlock);
        harness.Process(kBlock);
        for (int c = 0; c < CFilterHarness::kChannels; ++c)
            for (int i = 0; i < kBlock; ++i)
                ASSERT_EQ(harness.output[c][static_cast<std::size_t>(i)], harness.input[c][static_cast<std::size_t>(i)])
                    << "block " << block << ", channel " << c << ", sample " << i;
    }
    EXPECT_FALSE(harness.filter->IsRunning());
    const std::string log = harness.FlushedLog();
    EXPECT_NE(log.find("Error: script ran out of memory on the audio thread: its real-time pool of 4 MB is used up"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Error: processing script failed"), std::string::npos) << log;
}

namespace {

std::size_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Blocks with the script's switch on until the script stops (false when it never does); every
// block is the script's (half the input) or passed through whole.
bool GrowUntilStopped(CFilterHarness& harness, int maxBlocks)
{
    constexpr int kBlock = 512;
    harness.SetParam(harness.ScriptParam(0), 100.0);
    harness.Apply();
    for (int block = 0; block < maxBlocks && harness.filter->IsRunning(); ++block) {
        harness.FillSine(kBlock);
        harness.Process(kBlock);
        const float in = harness.input[0][10];
        const float out = harness.output[0][10];
        EXPECT_TRUE(out == in || out == 0.5f * in) << "block " << block << ": " << out << " from " << in;
    }
    return !harness.filter->IsRunning();
}

// A host resets and sets states from its own thread, not the audio thread's.
void ResetFromHostThread(CFilterHarness& harness)
{
    std::thread host([&harness] { harness.filter->Reset(); });
    host.join();
}

void ApplyFromHostThread(CFilterHarness& harness)
{
    std::thread host([&harness] { harness.Apply(); });
    host.join();
}

// The script's own output after it came back, with its switch off.
void ExpectRunningAgain(CFilterHarness& harness)
{
    ASSERT_TRUE(harness.filter->IsRunning()) << harness.FlushedLog();
    harness.FillSine(512);
    harness.Process(512);
    EXPECT_FLOAT_EQ(harness.output[1][20], 0.5f * harness.input[1][20]);
}

// Blocks of count samples, each followed by the host's pause where collections run, while the
// script runs: each must be the script's half gain or the input passed through; the blocks that
// passed through.
int ProcessPausedBlocks(CFilterHarness& harness, int blocks, int count, std::chrono::milliseconds pause)
{
    int passedThrough = 0;
    for (int block = 0; block < blocks && harness.filter->IsRunning(); ++block) {
        harness.FillSine(count);
        harness.Process(count);
        const float in = harness.input[0][10];
        const float out = harness.output[0][10];
        if (out != in && out != 0.5f * in) {
            ADD_FAILURE() << "block " << block << ": " << out << " from " << in;
            break;
        }
        passedThrough += out == in ? 1 : 0;
        std::this_thread::sleep_for(pause);
    }
    return passedThrough;
}

} // namespace

// What a dictionary's keys, the XML bindings and the file type keep on the audio thread counts
// against the script's pool: each script stops with the log line before its pool is passed, and
// comes back on a reset, and on a state that names its file again.
TEST(ScriptFilterRealTimeMemory, AScriptPastItsPoolStopsAndComesBackOnResetOrState)
{
    for (const char* script : {"dictgrow.cxx", "xmlgrow.cxx", "filegrow.cxx"}) {
        SCOPED_TRACE(script);
        CQuenvoFilter::FilterSetup setup = MakeSetup(script);
        setup.scriptRealTimeMemoryBytes = std::size_t{4} << 20;
        CFilterHarness harness(setup, 512);
        ASSERT_TRUE(harness.Apply());
        ExpectRunningAgain(harness);

        ASSERT_TRUE(GrowUntilStopped(harness, 1000)) << harness.FlushedLog();
        const std::string log = harness.FlushedLog();
        EXPECT_NE(log.find("Error: script ran out of memory on the audio thread: its real-time pool of 4 MB is used up"),
                  std::string::npos)
            << log;

        harness.SetParam(harness.ScriptParam(0), 0.0);
        harness.Apply();
        ResetFromHostThread(harness);
        ExpectRunningAgain(harness);

        ASSERT_TRUE(GrowUntilStopped(harness, 1000));
        harness.SetParam(harness.ScriptParam(0), 0.0);
        harness.SetScript(harness.filter->GetScriptFileText());
        ApplyFromHostThread(harness);
        ExpectRunningAgain(harness);
    }
}

TEST(ScriptFilterRealTimeMemory, AStoppedScriptGivesItsPoolBackWhenItComesBack)
{
    CQuenvoFilter::FilterSetup setup = MakeSetup("greedy.cxx");
    setup.scriptRealTimeMemoryBytes = std::size_t{96} << 20;
    // The pool, not the block's time, must stop the script, however long filling it takes here.
    setup.scriptBlockTimeLimit = TestSupport::kHangLimit;
    CFilterHarness harness(setup, 512);
    ASSERT_TRUE(harness.Apply());
    const std::size_t before = ResidentBytes();
    ASSERT_TRUE(GrowUntilStopped(harness, 10)) << harness.FlushedLog();
    const std::size_t stopped = ResidentBytes();
    EXPECT_GT(stopped, before + (std::size_t{48} << 20));

    harness.SetParam(harness.ScriptParam(0), 0.0);
    harness.Apply();
    ResetFromHostThread(harness);
    ExpectRunningAgain(harness);
    EXPECT_LT(ResidentBytes(), stopped - (std::size_t{48} << 20));
}

// Objects a script drops in cycles on every block are collected between blocks: far more than its
// pool holds goes through it, and the blocks stay the script's.
TEST(ScriptFilterGarbageThreads, DroppedCyclesAreCollectedBetweenBlocks)
{
    CQuenvoFilter::FilterSetup setup = MakeSetup("garbage.cxx");
    setup.scriptRealTimeMemoryBytes = std::size_t{4} << 20;
    CFilterHarness harness(setup, 512);
    ASSERT_TRUE(harness.Apply());
    ExpectRunningAgain(harness);

    // Some 200 KB a block: 300 blocks drop fifteen times the pool.
    harness.SetParam(harness.ScriptParam(0), 100.0);
    harness.Apply();
    constexpr int kBlocks = 300;
    const int passedThrough = ProcessPausedBlocks(harness, kBlocks, 512, std::chrono::milliseconds(5));
    ASSERT_TRUE(harness.filter->IsRunning()) << harness.FlushedLog();
    EXPECT_LT(passedThrough, kBlocks / 10);
    EXPECT_EQ(harness.FlushedLog().find("out of memory"), std::string::npos) << harness.FlushedLog();
}

// A script that holds a large dictionary of numbers and strings and drops a cycle every block of
// 64: the collections that free the cycles cost the dictionary nothing, so the blocks stay the
// script's (far more than its pool holds goes through it); a block a collection still held is
// counted and logged once with the reason.
TEST(ScriptFilterGarbageThreads, ALargeDictionaryLeavesTheBlocksToTheScript)
{
    CQuenvoFilter::FilterSetup setup = MakeSetup("garbage_dictionary.cxx");
    setup.scriptRealTimeMemoryBytes = std::size_t{32} << 20;
    CFilterHarness harness(setup, 512);
    ASSERT_TRUE(harness.Apply());
    ExpectRunningAgain(harness);

    constexpr int kBlock = 64;
    // 64 KB a block: 600 blocks drop more than the pool's room beside the dictionary.
    constexpr int kBlocks = 600;
    const int passedThrough = ProcessPausedBlocks(harness, kBlocks, kBlock, std::chrono::milliseconds(4));
    const std::string log = harness.FlushedLog();
    ASSERT_TRUE(harness.filter->IsRunning()) << log;
    EXPECT_EQ(log.find("out of memory"), std::string::npos) << log;
    // Only a collection preempted for most of a pause can hold a block; each such block is counted.
    const std::uint64_t held = harness.filter->GetBlocksPassedForGarbage();
    EXPECT_LE(held, std::uint64_t{kBlocks / 100});
    EXPECT_LE(static_cast<std::uint64_t>(passedThrough), held);
    // The command thread's tick writes the line; a generous deadline only stops a hang.
    const char* const kLine = "passed its audio through: the script's garbage collection";
    auto lines = [&harness, kLine] {
        const std::string text = harness.FlushedLog();
        std::size_t count = 0;
        for (std::size_t at = text.find(kLine); at != std::string::npos; at = text.find(kLine, at + 1))
            ++count;
        return count;
    };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (held > 0 && lines() == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(lines(), held > 0 ? 1u : 0u) << harness.FlushedLog();
}
