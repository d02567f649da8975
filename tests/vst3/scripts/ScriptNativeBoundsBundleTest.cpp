// Scripts that hand native functions inputs as large as a script may hold, run by the built bundle
// through the command-line host's render: the host returns without a crash, the render fails as a
// failing script makes it, and the DSP log says why, the script's "Out of memory" exception or
// "script timed out" (which of its bounds a script reaches first depends on the machine, so either
// line will do where both stop it). A search in a load finishes with its result: a linear search
// takes a small share of the load's budget, where one that compared the needle at every place
// would take it many times over. A script nested past what the compiler can follow is refused
// before it is compiled.

#include "vst3/ScriptRenderTestSupport.h"
#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <string>

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_VST3HOST_EXE)

namespace {

// s: length bytes of 'a' (a power of two); needle: 65535 'a' and a 'b', found nowhere in s and
// matching all but its end at every place.
std::string SearchTexts(const char* length)
{
    return std::string("string s = \"a\"; while (s.length() < ") + length + ") s += s;" +
           "string needle = \"a\"; while (needle.length() < 65536) needle += needle; needle[65535] = 98;";
}

// The code runs in initialize, or in the first block.
std::string Script(const std::string& code, bool inLoad)
{
    if (inLoad)
        return "void initialize()\n{\n" + code + "\n}\nvoid processBlock(BlockData& data) {}\n";
    return "bool done = false;\nvoid processBlock(BlockData& data)\n{\n    if (done)\n        return;\n"
           "    done = true;\n" + code + "\n}\n";
}

struct SBundleCase {
    const char* name;
    std::string script;
    int status; // of the render: 1 when the script failed
    const char* lines; // one of them, separated by '|', in the log
};

} // namespace

TEST(ScriptNativeBoundsBundle, LargeInputsToNativeFunctionsNeverCrashOrHoldTheHost)
{
    const SBundleCase cases[] = {
        {"split of 8 MiB of commas",
         Script("string s = \",\"; while (s.length() < 8388608) s += s; print(\"pieces \" + s.split(\",\").length());", false),
         1,
         "Exception: Out of memory in function 'void processBlock(BlockData&inout)'|log: Error: script timed out"},
        {"findFirst of a 64 KiB needle in 1 MiB",
         Script(SearchTexts("1048576") + "print(\"found at \" + s.findFirst(needle));", true), 0,
         "log: found at -1\n"},
        {"findLast of a 2 MiB needle in 16 MiB",
         Script(SearchTexts("16777216") + "while (needle.length() < 2097152) needle += needle; needle[2097151] = 98;"
                         "print(\"found at \" + s.findLast(needle));",
                false),
         1, "log: Error: script timed out in processBlock at "},
        {"replaceInvalid of 32 MiB",
         Script("string s = \"\\x80\"; while (s.length() < 33554432) s += s;"
                "print(\"length \" + utf8::replaceInvalid(s).length());",
                true),
         1, "Exception: Out of memory in function 'void initialize()'|log: Error: script timed out"},
        // The compiler would follow these by recursion on the host's thread until its stack ran out.
        {"a hundred thousand nested parentheses",
         "int deep = " + std::string(100000, '(') + "1" + std::string(100000, ')') + ";\n" +
             Script("print(\"deep \" + deep);", true),
         1, ":1:268: Error: brackets nested more than 256 deep, past what the compiler can follow"},
    };
    for (const SBundleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [status, output] = ScriptRenderTesting::RenderScript(CORVEL_BUNDLE_DIR, CORVEL_VST3HOST_EXE,
                                                                       "script-native-bounds", c.script);
        EXPECT_EQ(status, c.status) << output;
        EXPECT_TRUE(TestSupport::ContainsOneOf(output, c.lines)) << output;
        EXPECT_NE(output.find("Rendered 4096 frames"), std::string::npos) << output;
    }
}

#endif
