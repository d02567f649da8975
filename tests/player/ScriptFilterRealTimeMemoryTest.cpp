// A script that uses up its memory on the audio thread: the block passes through, the log says
// why, the script stops, and nothing crashes.

#include "ScriptFilterHarness.h"

#include <gtest/gtest.h>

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
