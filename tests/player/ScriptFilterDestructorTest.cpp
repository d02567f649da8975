// Destructors a filter's script runs where no call of its own does: of its globals when a set-up
// makes them again and when the script is released, and of the garbage its blocks drop. Each ends
// within the script's time, the filter's call returns, and the log names the destructor.

#include "ScriptFilterHarness.h"
#include "support/HangLimit.h"
#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace ScriptFilterTesting;

namespace {

enum class EDestroyedAt { kSetUp, kBlocks, kRelease };

struct SFilterDestructorCase {
    const char* name;
    std::string script;
    EDestroyedAt at;
    // One of the lines separated by '|' (which bound a destructor reaches first depends on the
    // build); {file} stands for the script's path.
    std::string logged;
};

constexpr const char* kBlock = "void processBlock(BlockData& data) {}\n";

// Blocks drop garbage for the collector only once the script holds a good share of its pool.
const std::string kBallast = "array<double> ballast;\n"
                             "void Hold() { if (ballast.length() == 0) ballast.resize(5000000); }\n";

class ScriptFilterDestructors : public ::testing::TestWithParam<SFilterDestructorCase> {};

} // namespace

TEST_P(ScriptFilterDestructors, EndInTheirTimeAndSayWhere)
{
    const SFilterDestructorCase& c = GetParam();
    CTempFolder folder("destructors");
    const std::string path = folder.Write("dtor.cxx", c.script);
    CQuenvoFilter::FilterSetup setup = MakeSetup("dtor.cxx", false, false, folder.Path());
    // The blocks' own work (the ballast) ends however slow or busy the machine: only the
    // destructors are stopped.
    setup.scriptBlockTimeLimit = TestSupport::kHangLimit;
    CFilterHarness h(setup, 64);
    h.SetScript(path);
    h.Apply();
    ASSERT_TRUE(h.filter->IsRunning()) << h.FlushedLog();
    std::string logged = c.logged;
    for (std::size_t at = logged.find("{file}"); at != std::string::npos; at = logged.find("{file}"))
        logged.replace(at, 6, path);
    std::string log;
    switch (c.at) {
    case EDestroyedAt::kSetUp: {
        // A new set-up initialises the loaded script again: its globals are made anew.
        Corvel::Audio::DSP::FilterInitSettings settings;
        settings.maxBlockSize = 64;
        settings.ioConfigurationIndex = 1;
        h.filter->Init(44100.0, settings);
        h.SetScript(path);
        h.Apply();
        log = h.FlushedLog();
        break;
    }
    case EDestroyedAt::kBlocks: {
        // The command thread collects what the blocks dropped, in the pauses between them; the
        // deadline only stops a hang.
        const auto safety = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
        for (int block = 0; block < 20000 && !TestSupport::ContainsOneOf(log, logged) && std::chrono::steady_clock::now() < safety;
             ++block) {
            h.FillSine(64);
            h.Process(64);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (block % 16 == 0)
                log = h.FlushedLog();
        }
        break;
    }
    case EDestroyedAt::kRelease:
        h.filter->UnloadScript();
        log = h.FlushedLog();
        break;
    }
    EXPECT_TRUE(TestSupport::ContainsOneOf(log, logged)) << log;
    // The instance goes (its release bounded as well).
    h.filter.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptFilterDestructors,
    ::testing::Values(
        SFilterDestructorCase{"LoopingGlobalAtASetUp",
                              "class Holder { ~Holder() { while (true) {} } }\nHolder held;\n"
                              "void processBlock(BlockData& data) {}\n",
                              EDestroyedAt::kSetUp,
                              "Error: script timed out in Holder::~Holder at {file}:1 while resetting the globals"},
        SFilterDestructorCase{"LoopingGlobalAtRelease",
                              "class Holder { ~Holder() { while (true) {} } }\nHolder held;\n"
                              "void processBlock(BlockData& data) {}\n",
                              EDestroyedAt::kRelease,
                              "Error: script timed out in Holder::~Holder at {file}:1 while releasing the script"},
        SFilterDestructorCase{"LoopingCycleInBlocks",
                              "class Knot { Knot@ self; ~Knot() { while (true) {} } }\n"
                              "void processBlock(BlockData& data) { Hold(); Knot k; @k.self = k; }\n" + kBallast,
                              EDestroyedAt::kBlocks, "Error: script timed out in Knot::~Knot at {file}:1 while collecting garbage"},
        SFilterDestructorCase{"LoopingCycleAtRelease",
                              "class Knot { Knot@ self; ~Knot() { while (true) {} } }\n"
                              "void initialize() { Knot k; @k.self = k; }\n"
                              "void processBlock(BlockData& data) {}\n",
                              EDestroyedAt::kRelease, "Error: script timed out in Knot::~Knot at {file}:1 while releasing the script"},
        SFilterDestructorCase{"AllocatingCycleInBlocks",
                              "class Hog { Hog@ self; ~Hog() { array<array<double>> kept;"
                              " for (int i = 0; i < 20; i++) kept.insertLast(array<double>(1 << 20)); } }\n"
                              "void processBlock(BlockData& data) { Hold(); Hog h; @h.self = h; }\n" + kBallast,
                              EDestroyedAt::kBlocks,
                              "Error: script timed out in Hog::~Hog at {file}:1 while collecting garbage|"
                              "Exception: Out of memory in function 'Hog::~Hog()'"},
        SFilterDestructorCase{"AllocatingCycleAtRelease",
                              "class Hog { Hog@ self; ~Hog() { array<array<double>> kept;"
                              " while (true) kept.insertLast(array<double>(1 << 20)); } }\n"
                              "void initialize() { Hog h; @h.self = h; }\n"
                              "void processBlock(BlockData& data) {}\n",
                              EDestroyedAt::kRelease,
                              "Exception: Out of memory in function 'Hog::~Hog()'|timed out in Hog::~Hog"}),
    [](const ::testing::TestParamInfo<SFilterDestructorCase>& info) { return std::string(info.param.name); });
