// A script that uses up its memory on the audio thread (strings, a dictionary's keys): the block
// passes through, the log says why, the script stops, nothing crashes, and a reset or a state
// brings it back with its memory given back. The garbage a script drops on the audio thread is
// collected there after each block, at a cost that follows the garbage.

#include "ScriptFilterHarness.h"
#include "support/HangLimit.h"
#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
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

// Blocks of count samples back to back while the script runs: each must be the script's half
// gain or the input passed through; the blocks that passed through.
int ProcessBlocks(CFilterHarness& harness, int blocks, int count)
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

// Objects a script drops in cycles on every block are collected on the audio thread after each
// block, which never lets the script go meanwhile: far more than its pool holds goes through it,
// and every block is the script's, however busy the machine.
TEST(ScriptFilterGarbageThreads, DroppedCyclesAreCollectedAfterEveryBlock)
{
    CQuenvoFilter::FilterSetup setup = MakeSetup("garbage.cxx");
    setup.scriptRealTimeMemoryBytes = std::size_t{4} << 20;
    CFilterHarness harness(setup, 512);
    ASSERT_TRUE(harness.Apply());
    ExpectRunningAgain(harness);

    // Some 200 KB a block: 300 blocks drop fifteen times the pool.
    harness.SetParam(harness.ScriptParam(0), 100.0);
    harness.Apply();
    EXPECT_EQ(ProcessBlocks(harness, 300, 512), 0);
    ASSERT_TRUE(harness.filter->IsRunning()) << harness.FlushedLog();
    EXPECT_EQ(harness.FlushedLog().find("out of memory"), std::string::npos) << harness.FlushedLog();
    EXPECT_GT(harness.filter->GetGarbageCollections().steps, 0u);
}

// A script that holds a large dictionary of numbers and strings and drops a cycle every block of
// 64: far more than its pool holds goes through it beside the dictionary, and every block is the
// script's while another thread refreshes the outputs (which asks the command thread to give the
// pool's next pages their memory).
TEST(ScriptFilterGarbageThreads, ALargeDictionaryLeavesTheBlocksToTheScript)
{
    CQuenvoFilter::FilterSetup setup = MakeSetup("garbage_cycles.cxx");
    setup.scriptRealTimeMemoryBytes = std::size_t{32} << 20;
    CFilterHarness harness(setup, 512);
    ASSERT_TRUE(harness.Apply());
    ExpectRunningAgain(harness);

    std::atomic<bool> done{false};
    std::thread refresher([&harness, &done] {
        while (!done.load(std::memory_order_acquire)) {
            harness.filter->UpdateOutputStrings();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // 64 KB a block: 1,000 blocks drop twice the pool's room beside the dictionary.
    const int passedThrough = ProcessBlocks(harness, 1000, 64);
    done.store(true, std::memory_order_release);
    refresher.join();
    EXPECT_EQ(passedThrough, 0);
    const std::string log = harness.FlushedLog();
    ASSERT_TRUE(harness.filter->IsRunning()) << log;
    EXPECT_EQ(log.find("out of memory"), std::string::npos) << log;
}

// The collector's work follows what a script drops, not what it holds: for a script that holds a
// thousand objects, nothing at all while it drops nothing (once the collector looked at what it
// made while it loaded), and while it drops a cycle of large objects every block, less each block
// than a look at every object it holds, yet enough that four times its pool goes through it.
TEST(ScriptFilterGarbageThreads, TheCollectorsWorkFollowsTheGarbage)
{
    const std::string dropping = TestSupport::WithChanges(TestSupport::FileText(DataPath("garbage_cycles.cxx")),
                                                          {{"kPairs = 50000", "kPairs = 0"},
                                                           {"kHeld = 0", "kHeld = 1000"},
                                                           {"kPayload = 4096", "kPayload = 2048"}});
    const std::string quiet = TestSupport::WithChanges(dropping, {{"kDrops = true", "kDrops = false"}});
    struct SCase {
        const char* name;
        const std::string& script;
        // The steps the collector may take in the second half of the blocks, in all.
        std::uint64_t maxSteps;
    };
    // 32 KB a block: 2,000 blocks drop four times the pool. A look at each of the objects held
    // every block would take 1,000,000 steps in 1,000 blocks, a pass over them all 12 times that.
    const SCase cases[] = {{"quiet.cxx", quiet, 0}, {"dropping.cxx", dropping, 1000 * 500}};
    CTempFolder folder("garbage-pace");
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write(c.name, c.script);
        CQuenvoFilter::FilterSetup setup = MakeSetup(c.name, false, false, folder.Path());
        setup.scriptRealTimeMemoryBytes = std::size_t{16} << 20;
        CFilterHarness harness(setup, 64);
        harness.SetScript(path);
        ASSERT_TRUE(harness.Apply());
        ASSERT_TRUE(harness.filter->IsRunning()) << harness.FlushedLog();
        EXPECT_EQ(ProcessBlocks(harness, 1000, 64), 0);
        const std::uint64_t before = harness.filter->GetGarbageCollections().steps;
        EXPECT_EQ(ProcessBlocks(harness, 1000, 64), 0);
        EXPECT_LE(harness.filter->GetGarbageCollections().steps - before, c.maxSteps);
        const std::string log = harness.FlushedLog();
        EXPECT_TRUE(harness.filter->IsRunning()) << log;
        EXPECT_EQ(log.find("out of memory"), std::string::npos) << log;
    }
}
