// Destructors a filter's script runs where no call of its own does: of its globals when a set-up
// makes them again and when the script is released, and of the garbage its blocks drop. Each ends
// within the script's time, the filter's call returns, and the log names the destructor, once for
// each way it fails, with its count.

#include "ScriptFilterHarness.h"
#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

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

class ScriptFilterDestructors : public ::testing::TestWithParam<SFilterDestructorCase> {};

} // namespace

TEST_P(ScriptFilterDestructors, EndInTheirTimeAndSayWhere)
{
    const SFilterDestructorCase& c = GetParam();
    // A folder each: a script that timed out while it loaded is not loaded again from the same file.
    CTempFolder folder((std::string("destructors-") + c.name).c_str());
    const std::string path = folder.Write("dtor.cxx", c.script);
    CQuenvoFilter::FilterSetup setup = MakeSetup("dtor.cxx", false, false, folder.Path());
    // A block's limit counts its thread's own processor time, which a busy machine does not use up:
    // the blocks' own work (microseconds) ends far inside it, and only the destructors are stopped.
    // A collection's destructors keep the time a block of this set-up has, so a looping one spends
    // these 2 s rather than the test's hang limit.
    setup.scriptBlockTimeLimit = std::chrono::seconds(2);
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
    case EDestroyedAt::kBlocks:
        // The audio thread collects what each block dropped after it.
        for (int block = 0; block < 16 && !TestSupport::ContainsOneOf(log, logged); ++block) {
            h.FillSine(64);
            h.Process(64);
            log = h.FlushedLog();
        }
        break;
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
                              "void processBlock(BlockData& data) { Knot k; @k.self = k; }\n",
                              EDestroyedAt::kBlocks, "Error: script timed out in Knot::~Knot at {file}:1 while collecting garbage"},
        SFilterDestructorCase{"LoopingCycleAtRelease",
                              "class Knot { Knot@ self; ~Knot() { while (true) {} } }\n"
                              "void initialize() { Knot k; @k.self = k; }\n"
                              "void processBlock(BlockData& data) {}\n",
                              EDestroyedAt::kRelease, "Error: script timed out in Knot::~Knot at {file}:1 while releasing the script"},
        SFilterDestructorCase{"AllocatingCycleInBlocks",
                              "class Hog { Hog@ self; ~Hog() { array<array<double>> kept;"
                              " while (true) kept.insertLast(array<double>(1 << 20)); } }\n"
                              "void processBlock(BlockData& data) { Hog h; @h.self = h; }\n",
                              EDestroyedAt::kBlocks,
                              "Error: script timed out in Hog::~Hog at {file}:1 while collecting garbage|"
                              "Exception: Out of memory in Hog::~Hog while collecting garbage"},
        SFilterDestructorCase{"AllocatingCycleAtRelease",
                              "class Hog { Hog@ self; ~Hog() { array<array<double>> kept;"
                              " while (true) kept.insertLast(array<double>(1 << 20)); } }\n"
                              "void initialize() { Hog h; @h.self = h; }\n"
                              "void processBlock(BlockData& data) {}\n",
                              EDestroyedAt::kRelease,
                              "Exception: Out of memory in Hog::~Hog while releasing the script|timed out in Hog::~Hog"}),
    [](const ::testing::TestParamInfo<SFilterDestructorCase>& info) { return std::string(info.param.name); });

namespace {

struct SFaultCountCase {
    const char* name;
    std::string script;
    int blocks;
    // The line that tells the fault as it is first seen while blocks run (empty: none comes then),
    // and the one with its count when the script is released; {file} stands for the script's path.
    std::string first;
    std::string counted;
};

class ScriptFilterDestructorFaults : public ::testing::TestWithParam<SFaultCountCase> {};

std::string WithFile(std::string text, const std::string& path)
{
    for (std::size_t at = text.find("{file}"); at != std::string::npos; at = text.find("{file}"))
        text.replace(at, 6, path);
    return text;
}

} // namespace

// A destructor that fails the same way for every object, in a collection, a release or the
// script's own blocks, gets one line as the fault is first seen and one with its count when the
// script is released, never a line for each object; the objects of a destructor stopped for time
// cost nothing more than their memory, so they never fill the pool (each block drops 64 KB, the
// pool holds 4 MB).
TEST_P(ScriptFilterDestructorFaults, AreToldOnceWithTheirCount)
{
    const SFaultCountCase& c = GetParam();
    CTempFolder folder("destructor-faults");
    const std::string path = folder.Write("dtor.cxx", c.script);
    CQuenvoFilter::FilterSetup setup = MakeSetup("dtor.cxx", false, false, folder.Path());
    setup.scriptRealTimeMemoryBytes = std::size_t{4} << 20;
    CFilterHarness h(setup, 64);
    h.SetScript(path);
    h.Apply();
    ASSERT_TRUE(h.filter->IsRunning()) << h.FlushedLog();
    for (int block = 0; block < c.blocks; ++block) {
        h.FillSine(64);
        h.Process(64);
    }
    std::string log = h.FlushedLog();
    EXPECT_TRUE(h.filter->IsRunning()) << log;
    EXPECT_EQ(log.find("out of memory"), std::string::npos) << log;
    const std::string first = WithFile(c.first, path);
    EXPECT_EQ(TestSupport::Occurrences(log, "::~"), first.empty() ? 0u : 1u) << log;
    if (!first.empty()) {
        EXPECT_NE(log.find(first), std::string::npos) << log;
    }

    h.filter->UnloadScript();
    log = h.FlushedLog();
    EXPECT_EQ(TestSupport::Occurrences(log, WithFile(c.counted, path)), 1u) << log;
    EXPECT_EQ(TestSupport::Occurrences(log, "::~"), first.empty() ? 1u : 2u) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptFilterDestructorFaults,
    ::testing::Values(
        SFaultCountCase{"LoopingInCollections",
                        "class Knot { Knot@ self; array<double> payload(8192); ~Knot() { while (true) {} } }\n"
                        "void processBlock(BlockData& data) { Knot k; @k.self = k; }\n",
                        200, "Error: script timed out in Knot::~Knot at {file}:1 while collecting garbage (",
                        "Error: script timed out in Knot::~Knot at {file}:1 while collecting garbage: 200 times "
                        "in all"},
        SFaultCountCase{"RaisingInCollections",
                        "class Spill { Spill@ self; array<double> payload(8192);\n"
                        "  ~Spill() { payload[payload.length()] = 0; } }\n"
                        "void processBlock(BlockData& data) { Spill s; @s.self = s; }\n",
                        200, "Exception: Index out of bounds in Spill::~Spill while collecting garbage (",
                        "Exception: Index out of bounds in Spill::~Spill while collecting garbage: 200 times in all"},
        SFaultCountCase{"RaisingInBlocks",
                        "class Spill { array<double> payload(8);\n"
                        "  ~Spill() { payload[payload.length()] = 0; } }\n"
                        "void processBlock(BlockData& data) { Spill s; }\n",
                        200, "Exception: Index out of bounds in Spill::~Spill (",
                        "Exception: Index out of bounds in Spill::~Spill: 200 times in all"},
        SFaultCountCase{"TouchingAReleasedGlobal",
                        "class Counter { int n; }\n"
                        "Counter@ counter = Counter();\n"
                        "class Holder { Holder@ self; ~Holder() { counter.n++; } }\n"
                        "void initialize() { for (int i = 0; i < 1000; i++) { Holder h; @h.self = h; } }\n"
                        "void processBlock(BlockData& data) {}\n",
                        0, "",
                        "Exception: Null pointer access in Holder::~Holder while releasing the script: 1000 times"}),
    [](const ::testing::TestParamInfo<SFaultCountCase>& info) { return std::string(info.param.name); });

// A global whose destructor makes objects of its own class without end (each it makes, dropped,
// makes more) is stopped once, within the load's budget, at the set-up that makes the globals
// again: the load fails with a line that names the destructor, and the file is not run again,
// by this instance or another, until it changes.
TEST(ScriptFilterDestructors, ADestructorThatMakesItsOwnKindIsStoppedOnceAndRemembered)
{
    CTempFolder folder("destructors-own-kind");
    const std::string path =
        folder.Write("dtor.cxx", "class D { double x; ~D() { array<D@> a; for (int i = 0; i < 10000000; i++)"
                                 " a.insertLast(D()); } }\nD g;\nvoid processBlock(BlockData& data) {}\n");
    CQuenvoFilter::FilterSetup setup = MakeSetup("dtor.cxx", false, false, folder.Path());
    setup.scriptLoadTimeLimit = std::chrono::milliseconds(300);
    {
        CFilterHarness h(setup, 64);
        h.SetScript(path);
        h.Apply();
        ASSERT_TRUE(h.filter->IsRunning()) << h.FlushedLog();
        Corvel::Audio::DSP::FilterInitSettings settings;
        settings.maxBlockSize = 64;
        settings.ioConfigurationIndex = 1;
        h.filter->Init(44100.0, settings);
        h.SetScript(path);
        h.Apply();
        const std::string log = h.FlushedLog();
        EXPECT_FALSE(h.filter->IsRunning()) << log;
        // Which bound it meets first depends on the build; its own code or the constructor it calls
        // is where it stops.
        EXPECT_TRUE(TestSupport::ContainsOneOf(log, "Error: script timed out in D|(stopped in D")) << log;
        EXPECT_NE(log.find("while resetting the globals"), std::string::npos) << log;
    }
    CFilterHarness other(setup, 64);
    other.SetScript(path);
    other.Apply();
    const std::string log = other.FlushedLog();
    EXPECT_FALSE(other.filter->IsRunning()) << log;
    EXPECT_TRUE(TestSupport::ContainsOneOf(
        log, "not run again until the file changes|refused before and is not compiled again until the file changes"))
        << log;
}
