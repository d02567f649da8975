// A tempo-synced script tried through the command-line host: the transport it reads in its blocks
// and in its block update plays at the tempo and in the time signature the render is given.

#include "vst3/ScriptRenderTestSupport.h"

#include <gtest/gtest.h>

#include <string>

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_VST3HOST_EXE)

namespace RenderTransport {

// Tells what its transport says in each block, and the tempo its block update is given.
constexpr const char* kScript = R"(
void processBlock(BlockData& data)
{
    const TransportInfo@ t = data.transport;
    if (t is null) {
        print("block without a transport");
        return;
    }
    print("block at " + formatInt(t.positionInSamples) + ": " + formatFloat(t.bpm, "", 0, 3) + " bpm in " +
          formatUInt(t.timeSigTop) + "/" + formatUInt(t.timeSigBottom) + ", quarter note " +
          formatFloat(t.positionInQuarterNotes, "", 0, 6) + ", bar from " + formatFloat(t.currentMeasureDownBeat, "", 0, 6) +
          (t.isPlaying ? ", playing" : ", stopped") + (t.isLooping ? ", looping" : ""));
}

void updateInputParametersForBlock(const TransportInfo@ t)
{
    if (t !is null)
        print("update at " + formatFloat(t.bpm, "", 0, 3) + " bpm");
}
)";

} // namespace RenderTransport

// The last block of the tone starts at sample 3584 of 44100 Hz: 0.081270 s.
TEST(RenderTransport, AScriptSeesTheTempoAndTheTimeSignatureTheRenderIsGiven)
{
    const struct {
        const char* options;
        const char* update;
        const char* lastBlock;
    } cases[] = {
        {"", "update at 120.000 bpm", "block at 3584: 120.000 bpm in 4/4, quarter note 0.162540, bar from 0.000000, playing"},
        {"--tempo 90 --time-signature 6/8", "update at 90.000 bpm",
         "block at 3584: 90.000 bpm in 6/8, quarter note 0.121905, bar from 0.000000, playing"},
        // A bar of a sixteenth note is a quarter of a quarter note: the bars pass within the tone.
        {"--tempo 600 --time-signature 1/16", "update at 600.000 bpm",
         "block at 3584: 600.000 bpm in 1/16, quarter note 0.812698, bar from 0.750000, playing"},
        {"--tempo 87.5", "update at 87.500 bpm", "block at 3584: 87.500 bpm in 4/4, quarter note 0.118519, bar from 0.000000, playing"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.options);
        const auto [status, output] =
            ScriptRenderTesting::RenderScript(CORVEL_BUNDLE_DIR, CORVEL_VST3HOST_EXE, "render-transport", RenderTransport::kScript,
                                              {}, std::string("--block 512 ") + test.options);
        ASSERT_EQ(status, 0) << output;
        EXPECT_NE(output.find(std::string("log: ") + test.update + "\n"), std::string::npos) << output;
        EXPECT_NE(output.find(std::string("log: ") + test.lastBlock + "\n"), std::string::npos) << output;
        EXPECT_EQ(output.find("without a transport"), std::string::npos) << output;
    }
}

#endif
