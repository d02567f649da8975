#include "ScriptFilterHarness.h"
#include "scripting/compile/CompileCeilingScope.h"
#include "scripting/compile/ScriptCompileCeiling.h"
#include "scripting/limits/ScriptTimeLimit.h"
#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <thread>

using namespace ScriptFilterTesting;
using Corvel::AngelScriptEngine::CScriptTimeLimit;
using PluginsFilters::CQuenvoFilter;

namespace {

int Count(const std::string& text, const std::string& pattern)
{
    int count = 0;
    for (std::size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1))
        ++count;
    return count;
}

bool AllFinite(const std::vector<float>& samples, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(samples[static_cast<std::size_t>(i)]))
            return false;
    }
    return true;
}

std::vector<float> Head(const std::vector<float>& samples, int count)
{
    return std::vector<float>(samples.begin(), samples.begin() + count);
}

} // namespace

TEST(ScriptFilterFaults, SyntaxErrorLogsTheCompilerAndPassesThrough)
{
    CFilterHarness h(MakeSetup("gain.cxx"));
    const std::string path = DataPath("syntax_error.cxx");
    h.SetScript(path);
    EXPECT_FALSE(h.Apply());
    const std::string log = h.FlushedLog();
    // The compiler's place first, where editors jump to: the file, its line and column.
    const std::size_t error = log.find(": Error: ");
    ASSERT_NE(error, std::string::npos) << log;
    const std::size_t place = log.rfind('\n', error) + 1;
    ASSERT_EQ(log.compare(place, path.size() + 1, path + ":"), 0) << log;
    int line = 0;
    int column = 0;
    int end = 0;
    EXPECT_EQ(std::sscanf(log.c_str() + place + path.size(), ":%d:%d%n", &line, &column, &end), 2) << log;
    EXPECT_EQ(place + path.size() + static_cast<std::size_t>(end), error) << log;
    EXPECT_GT(line, 0);
    EXPECT_GT(column, 0);
    EXPECT_EQ(log.substr(log.size() - std::string("Error: failed to initialize script\n").size()),
              "Error: failed to initialize script\n");
    h.FillSine(64);
    h.Process(64);
    EXPECT_EQ(h.output[0], h.input[0]);
    h.Refresh();
    EXPECT_EQ(h.Private(CQuenvoFilter::kStatusOutput), CQuenvoFilter::kStatusError);
}

struct ThrowCase {
    const char* script;
    int failingBlock; // 0-based block in which the exception happens (blocks of 64)
    const char* where; // the place the log names first
    const char* function; // and the function after the exception's text
};

class ScriptFilterRuntimeFaults : public ::testing::TestWithParam<ThrowCase> {};

TEST_P(ScriptFilterRuntimeFaults, AThrowingScriptFailsOnceThenPassesThrough)
{
    const ThrowCase& c = GetParam();
    CFilterHarness h(MakeSetup(c.script));
    h.SetScript(DataPath(c.script));
    ASSERT_TRUE(h.Apply()) << h.FlushedLog();
    for (int block = 0; block < 6; ++block) {
        // Garbage in the output buffers must not survive a failing block.
        for (auto& channel : h.output)
            std::fill(channel.begin(), channel.end(), std::nanf(""));
        h.FillSine(64);
        h.Process(64);
        EXPECT_TRUE(AllFinite(h.output[0], 64) && AllFinite(h.output[1], 64)) << "block " << block;
        if (block < c.failingBlock) {
            EXPECT_TRUE(h.filter->IsRunning());
        } else if (block > c.failingBlock) {
            EXPECT_FALSE(h.filter->IsRunning());
            EXPECT_EQ(Head(h.output[0], 64), Head(h.input[0], 64)) << "block " << block;
        }
    }
    const std::string log = h.FlushedLog();
    EXPECT_EQ(Count(log, "Error: processing script failed"), 1) << log;
    const std::size_t place = log.find(c.where);
    ASSERT_NE(place, std::string::npos) << log;
    const std::string message = log.substr(place, log.find('\n', place) - place);
    EXPECT_NE(message.find(": Exception: "), std::string::npos) << message;
    EXPECT_NE(message.find(c.function), std::string::npos) << message;
    h.Refresh();
    EXPECT_EQ(h.Private(CQuenvoFilter::kStatusOutput), CQuenvoFilter::kStatusError);
    EXPECT_EQ(h.Status(), "Error: processing script failed");
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptFilterRuntimeFaults,
                         ::testing::Values(ThrowCase{"throws.cxx", 2, "/throws.cxx:8:9: ", " in function 'void processBlock(BlockData&inout)'"},
                                           ThrowCase{"throws_sample.cxx", 1, "/throws_sample.cxx:8:9: ",
                                                     " in function 'void processSample(double[]&inout)'"}));

TEST(ScriptFilterFaults, NonFiniteAndSubnormalResultsBecomeZero)
{
    CFilterHarness h(MakeSetup("nan.cxx"));
    h.SetScript(DataPath("nan.cxx"));
    ASSERT_TRUE(h.Apply());
    h.FillSine(64);
    h.Process(64);
    for (const auto& channel : h.output)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(channel[static_cast<std::size_t>(i)], 0.0f) << i;
    EXPECT_TRUE(h.filter->IsRunning());
}

TEST(ScriptFilterFaults, FailingInitializeFailsTheLoad)
{
    CTempFolder folder("initialize");
    const std::string refuses = folder.Write("refuses.cxx", "bool initialize() { return false; }\n");
    const std::string throws =
        folder.Write("throws.cxx", "void initialize() { array<int> a; a[3] = 1; }\nvoid processBlock(BlockData& d) {}\n");
    const std::string accepts = folder.Write("accepts.cxx", "void initialize() {}\n");
    for (const auto& [path, ok] : {std::pair{refuses, false}, std::pair{throws, false}, std::pair{accepts, true}}) {
        CFilterHarness h(MakeSetup("x.cxx", false, false, folder.Path()));
        h.SetScript(path);
        EXPECT_EQ(h.Apply(), ok) << path;
        EXPECT_EQ(h.filter->IsRunning(), ok) << path;
    }
}

TEST(ScriptFilterFaults, ScriptThatReassignsItsBlockStorageCannotCrashTheHost)
{
    CTempFolder folder("storage");
    const std::string path = folder.Write("storage.cxx", R"(
void processBlock(BlockData& data)
{
    data.samples.resize(0);
    @data.outputMidiEvents = null;
}
)");
    CFilterHarness h(MakeSetup("storage.cxx", false, false, folder.Path()));
    h.SetScript(path);
    ASSERT_TRUE(h.Apply());
    Corvel::Audio::MIDI::CBufferMIDITarget target(4);
    for (int block = 0; block < 3; ++block) {
        h.FillSine(64);
        h.Process(64, nullptr, &target);
        EXPECT_TRUE(AllFinite(h.output[0], 64));
    }
}

struct RunawayCase {
    const char* name;
    const char* source;
    bool loads;
    const char* logged;
};

class ScriptFilterRunaways : public ::testing::TestWithParam<RunawayCase> {};

// Every runaway ends within its budget; the filter then passes audio through as for a failed script.
TEST_P(ScriptFilterRunaways, EndWithinTheirBudgetAndPassAudioThrough)
{
    const RunawayCase& c = GetParam();
    CTempFolder folder("runaway");
    const std::string path = folder.Write("runaway.cxx", c.source);
    CFilterHarness h(MakeSetup("runaway.cxx", false, false, folder.Path()));
    h.SetScript(path);
    h.Apply();
    EXPECT_EQ(h.FlushedLog().find("Error: failed to initialize script") == std::string::npos, c.loads) << h.LogText();
    for (int block = 0; block < 3; ++block) {
        for (auto& channel : h.output)
            std::fill(channel.begin(), channel.end(), std::nanf(""));
        h.FillSine(64);
        h.Process(64);
        EXPECT_TRUE(AllFinite(h.output[0], 64) && AllFinite(h.output[1], 64)) << "block " << block;
    }
    EXPECT_FALSE(h.filter->IsRunning());
    EXPECT_EQ(Head(h.output[0], 64), Head(h.input[0], 64));
    const std::string log = h.FlushedLog();
    // One of the messages separated by '|': which bound a runaway reaches first depends on the
    // machine and the build.
    EXPECT_TRUE(TestSupport::ContainsOneOf(log, c.logged)) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptFilterRunaways,
    ::testing::Values(
        RunawayCase{"GlobalInitialiserLoop",
                    "int spin() { while (true) {} return 0; }\nint started = spin();\n"
                    "void processBlock(BlockData& data) {}\n",
                    false, "Error: script timed out"},
        RunawayCase{"UpdateInputParametersLoop",
                    "array<double> inputParameters(1);\nvoid updateInputParameters() { while (true) {} }\n"
                    "void processBlock(BlockData& data) {}\n",
                    true, "Error: script timed out"},
        RunawayCase{"ProcessBlockLoop", "void processBlock(BlockData& data) { for (;;) {} }\n", true,
                    "Error: script timed out"},
        RunawayCase{"ProcessSampleLoop", "void processSample(array<double>& ioSample) { while (true) {} }\n", true,
                    "Error: script timed out"},
        RunawayCase{"ProcessBlockRecursion",
                    "int deeper(int n) { return deeper(n + 1) + 1; }\n"
                    "void processBlock(BlockData& data) { deeper(0); }\n",
                    true, "Stack overflow|Error: script timed out"},
        RunawayCase{"ProcessBlockAllocationLoop",
                    "void processBlock(BlockData& data)\n{\n    array<array<double>> kept;\n"
                    "    while (true) kept.insertLast(array<double>(1 << 20));\n}\n",
                    true, "Out of memory|Error: script timed out"},
        RunawayCase{"HugeDeclaredParameterCount",
                    "array<double> inputParameters(100000000);\nvoid processBlock(BlockData& data) {}\n", false,
                    "Out of memory"}),
    [](const ::testing::TestParamInfo<RunawayCase>& info) { return std::string(info.param.name); });

// A script that loops in initialize costs the process one load budget, not one per reload or
// instance: the set-up's reload of the same file fails at once, and so does another instance's
// load, which tells why the first one stopped; a change of the file or of a file it includes gets it
// a budget again.
TEST(ScriptFilterFaults, ALoadThatTimedOutIsNotRunAgainUntilTheFileChanges)
{
    CTempFolder folder("loadbudget");
    const std::string path = folder.Write("looping.cxx", "#include \"spin.inc\"\n"
                                                         "void initialize() { spin(); }\n"
                                                         "void processBlock(BlockData& data) {}\n");
    folder.Write("spin.inc", "void spin() { int i = 0; while (true) { i++; } }\n");
    // Custom parameters: the constructor loads the script, and the harness's set-up (another
    // sample rate) makes the first properties load it again.
    CFilterHarness h(MakeSetup("looping.cxx", true, false, folder.Path()));
    h.SetScript(path);
    h.Apply();
    EXPECT_FALSE(h.filter->IsRunning());
    std::string log = h.FlushedLog();
    EXPECT_NE(log.find("not run again until the file changes"), std::string::npos) << log;
    EXPECT_NE(log.find("Error: failed to initialize script"), std::string::npos) << log;

    CFilterHarness other(MakeSetup("looping.cxx", true, false, folder.Path()));
    other.SetScript(path);
    other.Apply();
    EXPECT_FALSE(other.filter->IsRunning());
    log = other.FlushedLog();
    // Refused at once, and told why the first load stopped.
    EXPECT_EQ(log.find("Error: script timed out in spin at "), std::string::npos) << log;
    EXPECT_NE(log.find("Error: script timed out while loading before (script timed out in spin at "), std::string::npos)
        << log;
    EXPECT_NE(log.find("not run again until the file changes"), std::string::npos) << log;

    // Another text of the file it includes: it runs again (and loads).
    folder.Write("spin.inc", "void spin() {}\n");
    other.filter->RequestScriptLoad(path.c_str(), true);
    EXPECT_TRUE(other.filter->IsRunning()) << other.FlushedLog();
}

// A compile refused for what it would cost, by the prediction from its text or stopped at its
// ceiling, and a load that asked for more memory than a script may have (a global's initialiser
// past the bound of the script's arrays, after a compile that passed), cost the process that once:
// the next instance's load of the same file is refused at once with the same line (though the
// ceiling is lifted meanwhile, so that a compile would now pass), and a change of the file gets it
// compiled again.
TEST(ScriptFilterFaults, ACompileRefusedForItsCostIsNotTriedAgainUntilTheFileChanges)
{
    using namespace Corvel::AngelScriptEngine;
    std::string reverseGlobals;
    for (int i = 0; i < 2000; ++i)
        reverseGlobals += "int g" + std::to_string(i) + " = g" + std::to_string(i + 1) + " + 1;\n";
    reverseGlobals += "int g2000 = 1;\n";
    const struct {
        const char* what;
        std::string text;
        std::int64_t stopAtAllocation; // of the first load's compiles
        const char* line;
    } cases[] = {
        {"stopped at the ceiling", "double x = 1;\n", 1, "Error: compiling the script took more than 3 s of processor time"},
        {"refused by the prediction", reverseGlobals, INT64_MAX,
         "Error: the script and the files it includes would take the compiler more than 3 s"},
        {"past the memory of a script", "array<double> huge(400000000);\n", INT64_MAX,
         "1:15: Exception: Out of memory in the initialisation of the global variable there: past the 256 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTempFolder folder("refusedcompile");
        const std::string body = c.text + "void processBlock(BlockData& data) {}\n";
        const std::string path = folder.Write("heavy.cxx", body);
        std::string firstLine;
        {
            SScriptCompileCeiling first = GetScriptCompileCeiling();
            first.allocations = c.stopAtAllocation;
            CompileShapes::CCeiling ceiling(first);
            CFilterHarness h(MakeSetup("heavy.cxx", true, false, folder.Path()));
            h.SetScript(path);
            h.Apply();
            EXPECT_FALSE(h.filter->IsRunning());
            const std::string log = h.FlushedLog();
            const std::size_t at = log.find(c.line);
            ASSERT_NE(at, std::string::npos) << log;
            firstLine = log.substr(log.rfind('\n', at) + 1, log.find('\n', at) - log.rfind('\n', at) - 1);
        }
        CFilterHarness other(MakeSetup("heavy.cxx", true, false, folder.Path()));
        other.SetScript(path);
        other.Apply();
        EXPECT_FALSE(other.filter->IsRunning());
        const std::string log = other.FlushedLog();
        EXPECT_NE(log.find(firstLine), std::string::npos) << firstLine << "\n" << log;
        EXPECT_NE(log.find("refused before and is not compiled again until the file changes"), std::string::npos) << log;

        folder.Write("heavy.cxx", "// light now\nvoid processBlock(BlockData& data) {}\n");
        other.filter->RequestScriptLoad(path.c_str(), true);
        EXPECT_TRUE(other.filter->IsRunning()) << other.FlushedLog();
    }
}

// A load whose thread is held up (the script waits for a command here, as a stopped process or a
// busy machine would hold it) for longer than its budget, while it works far less, loads: the
// budget counts the thread's own work. Another instance runs the file as well.
TEST(ScriptFilterFaults, ALoadHeldUpPastItsBudgetLoadsAndRunsAgain)
{
    CTempFolder folder("loadheldup");
    const std::string path = folder.Write("held.cxx", "int held = hold();\n"
                                                      "int hold() { system(\"sleep 0.3\"); return 1; }\n"
                                                      "void initialize() { system(\"sleep 0.3\"); }\n"
                                                      "void processBlock(BlockData& data) {}\n");
    CQuenvoFilter::FilterSetup setup = MakeSetup("held.cxx", true, false, folder.Path());
    setup.scriptLoadTimeLimit = std::chrono::milliseconds(200);
    for (int instance = 0; instance < 2; ++instance) {
        CFilterHarness h(setup);
        h.SetScript(path);
        h.Apply();
        const std::string log = h.FlushedLog();
        EXPECT_TRUE(h.filter->IsRunning()) << "instance " << instance << ": " << log;
        EXPECT_EQ(log.find("timed out"), std::string::npos) << "instance " << instance << ": " << log;
    }
}

// Blocks well within their limits make no system call for them: the processor clock is first read
// an eighth of a block's limit into it (a limit of a minute here, so that a busy machine that holds
// a block up a while leaves it far from that look), for a block, its frames run one by one, and
// the collector taking apart what each block dropped.
class ScriptFilterClockReads : public ::testing::TestWithParam<const char*> {};

TEST_P(ScriptFilterClockReads, BlocksWithinTheirLimitsReadNoProcessorClock)
{
    CQuenvoFilter::FilterSetup setup = MakeSetup(GetParam());
    setup.scriptBlockTimeLimit = std::chrono::seconds(60);
    CFilterHarness harness(setup, 64);
    harness.Apply();
    ASSERT_TRUE(harness.filter->IsRunning()) << harness.FlushedLog();
    const std::uint64_t before = CScriptTimeLimit::ProcessorClockReads();
    for (int block = 0; block < 100; ++block) {
        harness.FillSine(64);
        harness.Process(64);
    }
    EXPECT_EQ(CScriptTimeLimit::ProcessorClockReads(), before);
    EXPECT_TRUE(harness.filter->IsRunning()) << harness.FlushedLog();
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptFilterClockReads,
                         ::testing::Values("gain.cxx", "gain_sample.cxx", "garbage_cycles.cxx"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

// A script whose updateInputParameters throws stops with one line; the changes that follow (a
// host's block brings its parameters twice: at its start and its end) do not call it again.
TEST(ScriptFilterFaults, AnExceptionInAParameterUpdateIsLoggedOnce)
{
    CTempFolder folder("updatethrows");
    const std::string path = folder.Write("update.cxx", "array<double> inputParameters(1);\n"
                                                        "void updateInputParameters() { array<int> a; a[3] = 1; }\n"
                                                        "void processBlock(BlockData& d) {}\n");
    CFilterHarness h(MakeSetup("update.cxx", false, false, folder.Path()), 64);
    h.SetScript(path);
    h.Apply();
    for (int change = 1; change <= 4; ++change) {
        h.SetParam(h.ScriptParam(0), 0.2 * change);
        h.Apply();
        h.FillSine(64);
        h.Process(64);
    }
    const std::string log = h.FlushedLog();
    EXPECT_EQ(Count(log, "Exception: Index out of bounds in function 'void updateInputParameters()'"), 1) << log;
    EXPECT_FALSE(h.filter->IsRunning());
}

// A preload that failed is told again, once the instance's log has its file, by the load that would
// only repeat it: the first properties' of the same set-up (they name the file by a text of their
// own), or, for a script that did not compile, any set-up's. Its lines are those of the preload; the
// file is not compiled again (a compile here would be stopped at once, and say so).
TEST(ScriptFilterFaults, AFailedPreloadIsToldAgainNotCompiledAgain)
{
    const struct {
        const char* what;
        const char* script;
        double rate;
        int block;
        const char* line;
    } cases[] = {
        {"a compile error, the preload's set-up", "void processBlock(BlockData& data) { undeclared(); }\n", 44100.0, 64,
         "No matching symbol 'undeclared'"},
        {"a compile error, another set-up", "void processBlock(BlockData& data) { undeclared(); }\n", 48000.0, 512,
         "No matching symbol 'undeclared'"},
        {"a failed initialize, the preload's set-up", "bool initialize() { print(\"refusing\"); return false; }\n",
         44100.0, 64, "refusing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTempFolder folder("failedpreload");
        folder.Write("broken.cxx", c.script);
        CFilterHarness h(MakeSetup("broken.cxx", true, false, folder.Path()), c.block, c.rate);
        Corvel::AngelScriptEngine::SScriptCompileCeiling atOnce = Corvel::AngelScriptEngine::GetScriptCompileCeiling();
        atOnce.allocations = 1;
        {
            CompileShapes::CCeiling ceiling(atOnce);
            h.Apply();
        }
        EXPECT_FALSE(h.filter->IsRunning());
        const std::string log = h.FlushedLog();
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_EQ(Count(log, "Loading script file: "), 1) << log;
        EXPECT_EQ(Count(log, "Error: failed to initialize script"), 1) << log;
        EXPECT_EQ(Count(log, "compiling the script took more than"), 0) << log;
    }
}
