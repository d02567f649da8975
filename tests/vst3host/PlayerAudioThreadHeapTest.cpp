// The built player bundle as a host runs it, with every automatable parameter of the example
// changed twice in every block: its audio thread makes no call of the system's allocator (malloc's
// included where the program sees them), while the example's script formats its status text on
// every change. ctest runs this suite with the script compiled (the default) and interpreted
// (CORVEL_SCRIPT_JIT=off).

#include "HostTestSupport.h"
#include "support/HeapCalls.h"
#include "support/VST3BlockRunner.h"

#include <cstdlib>
#include <string>

#ifdef CORVEL_PLAYER_BUNDLE

namespace {

constexpr int kMaxBlock = 64;

std::string ScriptMode()
{
    const char* mode = std::getenv("CORVEL_SCRIPT_JIT");
    return std::string("script JIT ") + (mode ? mode : "on") + ", " +
           (TestSupport::CanCountMalloc() ? "malloc counted" : "new and delete counted");
}

// Whether the block's output differs from its input (the script ran).
bool Changed(const TestSupport::CVST3BlockRunner& player, int samples)
{
    for (int i = 0; i < samples; ++i)
        if (player.Output(0)[i] != player.Input(0)[i])
            return true;
    return false;
}

} // namespace

TEST(PlayerAudioThreadHeap, ExampleWithEveryParameterAutomatedAllocatesNothing)
{
    TestSupport::CVST3BlockRunner player;
    std::string error;
    ASSERT_TRUE(player.Open(CORVEL_PLAYER_BUNDLE, kMaxBlock, VST3HostTests::kRate, true, error)) << error;
    ASSERT_EQ(player.GetAutomatedCount(), 4u) << "the bypass and the example's three parameters";
    // The first blocks: the script's first calls on this thread.
    for (int block = 0; block < 16; ++block) {
        player.Prepare(kMaxBlock);
        ASSERT_TRUE(player.ProcessPrepared());
    }
    for (const int samples : {32, 64}) {
        long heapCalls = 0;
        int changed = 0;
        for (int block = 0; block < 400; ++block) {
            player.Prepare(samples);
            bool ok = false;
            heapCalls += TestSupport::CountAllHeapCallsIn([&] { ok = player.ProcessPrepared(); });
            ASSERT_TRUE(ok);
            changed += Changed(player, samples) ? 1 : 0;
        }
        EXPECT_EQ(heapCalls, 0) << "blocks of " << samples << ", " << ScriptMode();
        EXPECT_GT(changed, 300) << "the script processed the blocks";
    }
    player.Close();
}

#endif
