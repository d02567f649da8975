/*
 * Runs four short scripts in the compiled and the hand-back mode and holds each outcome against an
 * interpreter run of the same source, then checks that an engine keeps the mode it was set up in.
 * Each RunScript call makes a fresh host, so globals changed by one run cannot reach the next.
 */
#include "ScriptJITRun.h"

#include <gtest/gtest.h>

using namespace Corvel::AngelScriptEngine;
using ScriptJITTest::RunScript;

namespace {

// Scripts that use what DSP scripts use (arithmetic, loops, calls, arrays, math) and the faults
// the machine raises; every mode must leave the same value, log and globals.
const char* const kModeScripts[] = {
    "double g = 0.5;\n"
    "double twice(double v) { return 2 * v; }\n"
    "double run() { double s = 0; for (int i = 0; i < 100; i++) s += twice(g) * sin(i); g = s; return s; }\n",

    "array<double> a(8);\n"
    "double run() { for (uint i = 0; i < a.length(); i++) a[i] = i * 0.25; return a[7] + a[0]; }\n",

    "int n = 3;\n"
    "double run() { int z = n - 3; n = 10 / z; return n; }\n",

    "array<int> b(2);\n"
    "double run() { int k = 0;\n while (true) { b[k] = k; k++; }\n return 0; }\n",
};

} // namespace

TEST(ScriptJITMode, EveryModeLeavesWhatTheInterpreterLeaves)
{
    for (const EScriptJITMode mode : {EScriptJITMode::Compiled, EScriptJITMode::HandBackEverything}) {
        for (const char* source : kModeScripts) {
            const auto expected = RunScript(EScriptJITMode::Interpreter, source);
            const auto actual = RunScript(mode, source);
            // A script that fails to build in both modes would compare equal below and prove
            // nothing, so the interpreter's build is required.
            ASSERT_TRUE(expected.built) << expected.log;
            const auto where = ::testing::Message() << "mode " << static_cast<int>(mode) << ":\n" << source;
            EXPECT_EQ(actual.built, expected.built) << where;
            EXPECT_EQ(actual.finished, expected.finished) << where;
            EXPECT_EQ(actual.value, expected.value) << where;
            EXPECT_EQ(actual.log, expected.log) << where;
            EXPECT_EQ(actual.globals, expected.globals) << where;
        }
    }
}

TEST(ScriptJITMode, TheSwitchNamesTheModeOfEnginesMadeAfterIt)
{
    ScriptJITTest::CModeScope scope(EScriptJITMode::Interpreter);
    CASEngine interpreted;
    ASSERT_TRUE(interpreted.Setup());
    EXPECT_EQ(interpreted.GetEngine()->GetJITCompiler(), nullptr);
    // The scope still restores the mode it saved when it was made, whatever is set in between.
    SetScriptJITMode(EScriptJITMode::HandBackEverything);
    EXPECT_EQ(GetScriptJITMode(), EScriptJITMode::HandBackEverything);
    CASEngine compiled;
    ASSERT_TRUE(compiled.Setup());
    EXPECT_NE(compiled.GetEngine()->GetJITCompiler(), nullptr);
    // Asked again because the switch must not give a compiler to an engine that is already set up.
    EXPECT_EQ(interpreted.GetEngine()->GetJITCompiler(), nullptr);
}
