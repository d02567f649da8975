// Blocks whose native calls have work far past the block's limit, run by the built bundle through
// the command-line host's render: each block ends by itself with the script stopped and the line
// that says why ("script timed out in processBlock" at the call's line, or, for calls that make
// strings, the engine's memory bound, whichever comes first), and the host renders on. A chain of
// nested dictionaries made over the blocks is released with the instance, and the host returns.

#include "vst3/ScriptRenderTestSupport.h"

#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <string>

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_VST3HOST_EXE)

namespace {

// Blocks of 32 frames: 128 of them in a render.
constexpr const char* kBlocks = "--block 32";

// The blocks make what the work needs a small piece each (Prepared() says when it is made), then
// one block runs the work, on the script's line kWorkLine.
constexpr int kWorkLine = 9;
std::string BlockScript(const std::string& globals, const std::string& code,
                        const std::string& prepared = "return true;")
{
    return "bool done = false;\n" + globals + "\nbool Prepared() { " + prepared +
           " }\nvoid processBlock(BlockData& data)\n{\n    if (done || !Prepared())\n        return;\n"
           "    done = true;\n    " + code + "\n    print(\"block ended\");\n}\n";
}

// 10 million numbers, 100,000 a block (100 blocks), in storage made once, by the load: a resize
// past the storage copies the whole array, and storage of 40 MB made in a block on the audio
// thread is given its pages there, either of which would hold a block of the making alone near its
// limit on a build with checks and a busy machine.
constexpr const char* kNumbers = "array<int> a; void initialize() { a.reserve(10000000); }";
constexpr const char* kMakeNumbers =
    "if (a.length() == 10000000) return true;"
    " uint n = a.length(); a.resize(n + 100000);"
    " for (uint i = n; i < a.length(); i += 7) a[i] = int(i % 1000); return false;";
// A dictionary of 200,000 keys, 2,000 a block (100 blocks).
constexpr const char* kKeys = "dictionary d; int made = 0;";
constexpr const char* kMakeKeys =
    "for (int i = 0; i < 2000 && made < 200000; ++i, ++made) d.set(\"key\" + made, made); return made == 200000;";

constexpr const char* kTimedOut = "Error: script timed out in processBlock at ";
// Work that keeps what it makes (copies the collector frees only after the block, new keys) may
// meet the script's memory bound before the time limit on a fast machine: either stop is right.
constexpr const char* kStopped = "Error: script timed out in processBlock at |Error: script ran out of memory";

struct SWorkCase {
    const char* name;
    std::string script;
    const char* lines; // one of them in the log ('|' between them)
};

// The place a time-out names, or "" without one.
std::string TimeOutPlace(const std::string& output)
{
    const std::size_t at = output.find(kTimedOut);
    if (at == std::string::npos)
        return {};
    const std::size_t start = output.rfind(':', output.find('\n', at));
    return output.substr(start, output.find('\n', at) - start);
}

} // namespace

TEST(ScriptNativeWorkBundle, BlocksOfCostlyNativeWorkEndByThemselvesWithALine)
{
    const SWorkCase cases[] = {
        {"split into 4 million pieces",
         BlockScript("string s = Commas(); string Commas() { string c = \",\"; while (c.length() < 4194304) c += c; "
                     "return c; }",
                     "array<string>@ p = s.split(\",\");"),
         kStopped},
        {"arrays of 4 million strings", BlockScript("", "for (int i = 0; i < 1000; ++i) { array<string> a(4000000); }"),
         kStopped},
        {"searches of 10 million numbers",
         BlockScript(kNumbers, "for (int i = 0; i < 100000; ++i) a.find(-7);", kMakeNumbers), kTimedOut},
        {"sorts of 10 million numbers",
         BlockScript(kNumbers, "for (int i = 0; i < 1000; ++i) { a.sortAsc(); a.sortDesc(); }", kMakeNumbers),
         kTimedOut},
        {"a resize to 10 million numbers, then their sorts",
         BlockScript(kNumbers, "a.resize(10000000); for (int i = 0; i < 1000; ++i) { a.sortDesc(); a.sortAsc(); }"),
         kTimedOut},
        {"insertions at the start of 10 million numbers",
         BlockScript(kNumbers, "for (int i = 0; i < 100000; ++i) a.insertAt(0, i);", kMakeNumbers), kTimedOut},
        {"copies of a dictionary of 200,000 keys",
         BlockScript(kKeys, "for (int i = 0; i < 100000; ++i) { dictionary e = d; }", kMakeKeys), kStopped},
        {"copies of such a dictionary appended to an array",
         BlockScript(std::string(kKeys) + " array<dictionary> all;",
                     "for (int i = 0; i < 100000; ++i) all.insertLast(d);", kMakeKeys),
         kStopped},
        {"the keys of such a dictionary",
         BlockScript(kKeys, "for (int i = 0; i < 100000; ++i) d.getKeys();", kMakeKeys), kStopped},
        {"a hundred million new keys",
         BlockScript("dictionary d;", "for (int i = 0; i < 100000000; ++i) d.set(\"key\" + i, i);"), kStopped},
    };
    for (const SWorkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [status, output] = ScriptRenderTesting::RenderScript(CORVEL_BUNDLE_DIR, CORVEL_VST3HOST_EXE,
                                                                       "script-native-work", c.script, {}, kBlocks);
        EXPECT_EQ(status, 1) << output;
        EXPECT_TRUE(TestSupport::ContainsOneOf(output, c.lines)) << output;
        // Stopped in the work, not in what the blocks before made for it.
        const std::string place = TimeOutPlace(output);
        EXPECT_TRUE(place.empty() || place == ":" + std::to_string(kWorkLine)) << output;
        EXPECT_NE(output.find("Error: processing script failed"), std::string::npos) << output;
        EXPECT_EQ(output.find("block ended"), std::string::npos) << output;
        EXPECT_NE(output.find("Rendered 4096 frames"), std::string::npos) << output;
    }
}

// The blocks (64 of them, of 64 frames) make a chain of 100,000 dictionaries, each holding the one
// before; the instance's release frees it, or, past its second (a build with checks may be that
// slow), abandons the script with a line, and the host returns.
TEST(ScriptNativeWorkBundle, AChainOfNestedDictionariesIsReleasedWithTheInstance)
{
    const std::string script = "dictionary@ head; int made = 0;\n"
                               "void processBlock(BlockData& data)\n{\n"
                               "    for (int i = 0; i < 1600 && made < 100000; ++i, ++made) {"
                               " dictionary n; n.set(\"next\", @head); @head = n; }\n"
                               "    if (made == 100000) { print(\"chain of \" + made); made++; }\n}\n";
    const auto [status, output] = ScriptRenderTesting::RenderScript(CORVEL_BUNDLE_DIR, CORVEL_VST3HOST_EXE,
                                                                   "script-native-chain", script, {}, "--block 64");
    const bool abandoned = output.find("the script is abandoned with its memory") != std::string::npos;
    EXPECT_EQ(status, abandoned ? 1 : 0) << output;
    EXPECT_EQ(abandoned, output.find("script timed out while releasing the script") != std::string::npos) << output;
    EXPECT_NE(output.find("log: chain of 100000\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Rendered 4096 frames"), std::string::npos) << output;
}

#endif
