// Script exceptions through the built bundle: an exception a script catches (one an array's
// factory raises, in a block or in reset, with the scripts compiled or interpreted) lets the host
// render on instead of ending it, and one a sort's comparison raises reaches the script. The
// command-line host renders each script; its log says what the script caught or what stopped it.
// A load stopped in a destructor that never ends is not run again by another instance of the
// process until the file changes; the first load that timed out says where on the console.

#include "support/TextHelpers.h"
#include "support/VST3BlockRunner.h"
#include "vst3/BundleCopyTestSupport.h"
#include "vst3/ScriptRenderTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_VST3HOST_EXE)

namespace {

// code in a block's try, or in reset's, printing what it caught.
std::string Caught(const std::string& code, bool inReset)
{
    const std::string guarded =
        "    try {\n        " + code + "\n    } catch {\n        print(\"caught \" + getExceptionInfo());\n    }\n";
    if (inReset)
        return "void reset()\n{\n" + guarded + "}\nvoid processBlock(BlockData& data) {}\n";
    return "void processBlock(BlockData& data)\n{\n" + guarded + "}\n";
}

struct SExceptionCase {
    const char* name;
    std::string script;
    int status; // of the render: 1 when the script failed
    const char* line; // in the log
    bool everyMode; // with the scripts compiled, interpreted and handed back
};

// The sorts' array and a comparison that raises when it meets 2.
constexpr const char* kRaisingSort =
    "array<int> a = {3, 1, 2, 5, 4}; a.sort(function(x, y) { if (x == 2) throw(\"no two\"); return x < y; });";

} // namespace

TEST(ScriptExceptionsBundle, CaughtExceptionsLetTheHostRenderOnAndSortsPassTheirsOn)
{
    const SExceptionCase cases[] = {
        {"an array too large, caught in a block", Caught("array<int> big(uint(-1));", false), 0,
         "log: caught Too large array size\n", true},
        {"an array of 1 << 30, caught in a block", Caught("array<int> big(1 << 30);", false), 0,
         "log: caught Too large array size\n", true},
        {"an array past the memory, by handle", Caught("array<double>@ h; @h = array<double>(1 << 26);", false), 0,
         "log: caught Out of memory\n", true},
        {"an array too large, caught in reset", Caught("array<int> big(uint(-1));", true), 0,
         "log: caught Too large array size\n", true},
        {"an array of a value past the memory, uncaught",
         "void processBlock(BlockData& data) { array<double> a(1 << 26, 0.5); }\n", 1,
         "Exception: Out of memory in function 'void processBlock(BlockData&inout)'", false},
        {"a sort's comparison raising, caught", Caught(kRaisingSort, false), 0, "log: caught no two\n", false},
        {"a sort's comparison raising, uncaught",
         "void processBlock(BlockData& data) {\n" + std::string(kRaisingSort) + "\n}\n", 1,
         "Exception: no two in function 'void processBlock(BlockData&inout)'", false},
    };
    for (const SExceptionCase& c : cases) {
        for (const char* mode : {"on", "off", "handback"}) {
            if (!c.everyMode && mode != std::string("on"))
                continue;
            SCOPED_TRACE(::testing::Message() << c.name << " (CORVEL_SCRIPT_JIT=" << mode << ")");
            const auto [status, output] = ScriptRenderTesting::RenderScript(
                CORVEL_BUNDLE_DIR, CORVEL_VST3HOST_EXE, "script-exceptions", c.script,
                std::string("CORVEL_SCRIPT_JIT=") + mode);
            EXPECT_EQ(status, c.status) << output;
            EXPECT_NE(output.find(c.line), std::string::npos) << output;
            EXPECT_NE(output.find("Rendered 4096 frames"), std::string::npos) << output;
        }
    }
}

// A set-up whose script's destructor never ends stops the load with the load budget spent. Another
// instance of the process does not run the file again, and says why, until the file changes.
TEST(ScriptExceptionsBundle, AFileWhoseDestructorHungIsNotRunAgainByAnotherInstance)
{
    BundleCopyTesting::CBundleCopy copy(CORVEL_BUNDLE_DIR, "script-exceptions-hung");
    std::ofstream(copy.Script()) << "class Holder { ~Holder() { while (true) {} } }\nHolder held;\n"
                                    "void processBlock(BlockData& data) {}\n";
    testing::internal::CaptureStderr();
    std::string error;
    TestSupport::CVST3BlockRunner first;
    TestSupport::CVST3BlockRunner second;
    TestSupport::CVST3BlockRunner third;
    ASSERT_TRUE(first.Open(copy.Bundle().string(), 64, 44100.0, false, error)) << error;
    // Another set-up makes the loaded script's globals again: the old one's destructor hangs.
    EXPECT_TRUE(first.Restart(48000.0, error)) << error;
    ASSERT_TRUE(second.Open(copy.Bundle().string(), 64, 44100.0, false, error)) << error;
    second.Prepare(64);
    EXPECT_TRUE(second.ProcessPrepared());
    // Changed, the file runs again (and says so: its initialize raises an exception of its own).
    std::ofstream(copy.Script(), std::ios::trunc) << "void initialize() { throw(\"ran again\"); }\n"
                                                     "void processBlock(BlockData& data) {}\n";
    ASSERT_TRUE(third.Open(copy.Bundle().string(), 64, 44100.0, false, error)) << error;
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(TestSupport::CountOf(console, "failed to load: script timed out in Holder::~Holder"), 1u) << console;
    EXPECT_NE(console.find("failed to load: script timed out while loading before (script timed out in Holder::~Holder at "),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("Exception: ran again in function 'void initialize()'"), std::string::npos) << console;
    for (TestSupport::CVST3BlockRunner* instance : {&first, &second, &third})
        instance->Close();
}

// A new author's first load of a script whose initialize never ends, in a fresh process: the
// first line on the host's console is that load's own, with the place where it was stopped.
TEST(ScriptExceptionsBundle, TheFirstConsoleLineOfALoadThatTimedOutNamesThePlace)
{
    const auto [status, output] = ScriptRenderTesting::RenderScript(
        CORVEL_BUNDLE_DIR, CORVEL_VST3HOST_EXE, "script-first-timeout",
        "void initialize()\n{\n    int i = 0;\n    while (true) { i++; }\n}\nvoid processBlock(BlockData& data) {}\n");
    EXPECT_EQ(status, 1) << output;
    const std::size_t first = output.find("failed to load: ");
    ASSERT_NE(first, std::string::npos) << output;
    const std::string line = output.substr(first, output.find('\n', first) - first);
    EXPECT_NE(line.find("failed to load: script timed out in initialize at "), std::string::npos) << output;
    EXPECT_NE(line.find("default.cxx:4"), std::string::npos) << output;
    EXPECT_EQ(line.find("before"), std::string::npos) << output;
}

#endif
