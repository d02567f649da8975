// The engine host when the system refuses one allocation of a script's set-up, compile or first
// runs, wherever it falls: the step either does its work or fails with a line that says why, and
// the host, whole, loads the script again. (The engine's own allocations in its set-up and compile
// come from address space it reserved at once, which no later refusal reaches.)

#include "scripting/engine/ASEngine.h"

#include "support/HeapCalls.h"
#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

using namespace Corvel::AngelScriptEngine;
using Corvel::CoreUtilities::CMemMessageLog;
using TestSupport::AllMessages;

namespace {

// Globals of every kind a load makes: arrays from lists (of numbers, strings and handles), strings,
// a script class with members of its own.
constexpr const char* kLoadedScript = R"(
array<double> gains = {0.5, 1.0, 2.0};
array<string> names = {"low", "mid", "high"};
string title = "Gains from " + names[0];
class CBand {
    double gain = 1;
    array<int> steps = {1, 2, 3};
}
array<CBand@> bands = {CBand(), CBand()};
double Total()
{
    double total = 0;
    for (uint i = 0; i < gains.length(); i++)
        total += gains[i];
    return total + bands.length() * bands[0].gain;
}
)";
constexpr double kLoadedTotal = 5.5;

// The steps of a load as a player takes them, then a call; false at the first that fails.
bool LoadGains(CASEngine& host, double& total)
{
    return host.Setup() && host.AddScriptSection("gains.cxx", kLoadedScript) && host.Build() &&
           host.Evaluate("return Total();", &total, AngelScript::asTYPEID_DOUBLE);
}

} // namespace

TEST(ASEngineOutOfMemory, AStepWithoutMemoryFailsWithItsLineAndLeavesTheHostWhole)
{
    ASSERT_TRUE(TestSupport::CanFailMalloc());
    double total = 0;
    const long allocations = TestSupport::CountFailableAllocationsIn([&total] {
        CMemMessageLog log;
        CASEngine host;
        host.SetMessageLog(&log);
        ASSERT_TRUE(LoadGains(host, total)) << AllMessages(log);
    });
    ASSERT_GT(allocations, 100);
    RecordProperty("allocations", static_cast<int>(allocations));

    for (long k : TestSupport::NewFailurePoints(allocations)) {
        CMemMessageLog log;
        CASEngine host;
        host.SetMessageLog(&log);
        bool loaded = false;
        bool threw = false;
        TestSupport::WithOneAllocationOfThreadsFailing(k, [&] {
            // A load's caller catches what the host's own code lets out (the player does).
            try {
                loaded = LoadGains(host, total);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
        });
        const std::string messages = AllMessages(log);
        if (!loaded && !threw) {
            EXPECT_GT(log.GetMessagesCount(0), 0) << "allocation " << k << " failed a step that said nothing";
        }
        // The engine that went without is released whole, and the next one loads the script.
        total = 0;
        ASSERT_TRUE(LoadGains(host, total)) << "after allocation " << k << " failed:\n" << messages << AllMessages(log);
        EXPECT_DOUBLE_EQ(total, kLoadedTotal) << k;
    }
}
