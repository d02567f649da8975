#include "scripting/engine/ASEngine.h"
#include "scripting/types/ScriptString.h"

#include "platform/threads/Clock.h"

#include "support/HangLimit.h"
#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <angelscript/scriptany.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace Corvel::AngelScriptEngine;
using Corvel::CoreUtilities::CMemMessageLog;
using TestSupport::AllMessages;

namespace {


class ASEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.SetMessageLog(&log);
        ASSERT_TRUE(host.Setup());
    }

    double EvaluateDouble(const std::string& code)
    {
        double value = -12345.0;
        EXPECT_TRUE(host.Evaluate(code.c_str(), &value, AngelScript::asTYPEID_DOUBLE)) << AllMessages(log);
        return value;
    }

    CMemMessageLog log;
    CASEngine host;
};

} // namespace

TEST(MersenneTwister, DrawsTheReferenceSequence)
{
    CMersenneTwister generator(5489u);
    EXPECT_EQ(generator.Next(), 3499211612u);
    EXPECT_EQ(generator.Next(), 581869302u);
    EXPECT_EQ(generator.Next(), 3890346734u);
    generator.Seed(5489u);
    EXPECT_EQ(generator.Next(), 3499211612u);
}

TEST(ASEngine, OperationsWithoutSetupFail)
{
    CASEngine host;
    EXPECT_EQ(host.GetEngine(), nullptr);
    EXPECT_FALSE(host.Execute("int x = 1;"));
    EXPECT_FALSE(host.Build());
    EXPECT_FALSE(host.AddScriptSection("s", "void f() {}"));
    EXPECT_EQ(host.CompileFunction("int x = 1;"), nullptr);
    EXPECT_FALSE(host.RegisterGlobalProperty("int g", nullptr));
    EXPECT_FALSE(host.ImportNamespace("OpenGL"));
    host.CollectGarbage();
    host.CollectAllGarbage();
}

TEST_F(ASEngineTest, SyntaxErrorIsLoggedWithItsPlace)
{
    EXPECT_TRUE(host.AddScriptSection("dsp.cxx", "void f()\n{\n  int x = ;\n}\n"));
    EXPECT_FALSE(host.Build());
    ASSERT_GE(log.GetMessagesCount(0), 1);
    const std::string text = AllMessages(log);
    // The place first, in the form editors jump to, then the compiler's text.
    EXPECT_NE(text.find("\ndsp.cxx:3:11: Error: Expected expression value\n"), std::string::npos) << text;
}

TEST_F(ASEngineTest, CompileErrorRowsIncludeTheLineOffset)
{
    struct Case {
        const char* section;
        int offset;
        const char* expected;
    };
    const Case cases[] = {
        {"skin.xml", 10, "skin.xml:12:"},
        {nullptr, 0, "_LocalScript_:2:"},
        {"", 4, "_LocalScript_:6:"},
        // The second script of a skin file is a place in that file.
        {"skin.xml#2", 20, "skin.xml:22:"},
    };
    for (const Case& c : cases) {
        log.Clear();
        IASScript* script = host.CompileFunction("int a = 1;\nint b = ;", nullptr, c.section, c.offset);
        EXPECT_EQ(script, nullptr);
        const std::string text = AllMessages(log);
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    }
}

TEST_F(ASEngineTest, ModuleFunctionsAndSnippetsWorkTogether)
{
    ASSERT_TRUE(host.AddScriptSection("main", "int counter = 0;\nint twice(int v) { return 2 * v; }\n"));
    ASSERT_TRUE(host.Build()) << AllMessages(log);
    IASScript* increment = host.CompileFunction("counter += twice(3);");
    ASSERT_NE(increment, nullptr);
    EXPECT_TRUE(increment->Execute(nullptr));
    EXPECT_TRUE(increment->Execute(nullptr));
    IASScript* read = host.CompileFunctionReturning("return counter;", AngelScript::asTYPEID_INT32);
    ASSERT_NE(read, nullptr);
    int value = 0;
    EXPECT_TRUE(read->Evaluate(&value, AngelScript::asTYPEID_INT32, nullptr));
    EXPECT_EQ(value, 12);
    // A mismatching type is refused and leaves the location alone.
    double untouched = 7.5;
    EXPECT_FALSE(read->Evaluate(&untouched, AngelScript::asTYPEID_DOUBLE, nullptr));
    EXPECT_EQ(untouched, 7.5);
    delete increment;
    delete read;
}

TEST_F(ASEngineTest, ExceptionsAreLoggedAndFailTheRun)
{
    CMemMessageLog callLog;
    EXPECT_FALSE(host.Execute("int a = 0; int b = 5 / a;", &callLog));
    ASSERT_EQ(callLog.GetMessagesCount(0), 1);
    const std::string text = callLog.GetMessages()[0].text.GetString();
    EXPECT_EQ(text.rfind("_LocalScript_:1:", 0), 0u) << text;
    EXPECT_NE(text.find(": Exception: Divide by zero in function '"), std::string::npos) << text;
    // The per-call log replaced the standing one only for that call.
    EXPECT_EQ(log.GetMessagesCount(0), 0);
    EXPECT_EQ(host.GetMessageLog(), &log);
}

// An array's factory raises in a stub of the library, which has no place: the line names the
// script's call of it.
TEST_F(ASEngineTest, ExceptionsOfAnArraysFactoryAreLoggedWhereTheScriptMadeIt)
{
    ASSERT_TRUE(host.AddScriptSection("make.cxx", "class Knot { Knot@ next; }\nvoid make()\n{\n"
                                                  "    array<Knot@> a(uint(-1));\n}\n"));
    ASSERT_TRUE(host.Build()) << AllMessages(log);
    EXPECT_FALSE(host.Execute("make();"));
    ASSERT_EQ(log.GetMessagesCount(0), 1) << AllMessages(log);
    EXPECT_EQ(std::string(log.GetMessages()[0].text.GetString()),
              "make.cxx:4:5: Exception: Too large array size in function 'void make()'");
}

TEST_F(ASEngineTest, EvaluateToTextAndPrint)
{
    char* text = nullptr;
    ASSERT_TRUE(host.EvaluateToText("return \"a\" + 1;", text));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "a1");
    delete[] text;
    EXPECT_FALSE(host.EvaluateToText("return undefinedName;", text));
    EXPECT_EQ(text, nullptr);

    log.Clear();
    EXPECT_TRUE(host.Execute("print(\"hello\"); print(\"\");"));
    ASSERT_EQ(log.GetMessagesCount(2), 2);
    EXPECT_STREQ(log.GetMessages()[0].text.GetString(), "hello");
    EXPECT_STREQ(log.GetMessages()[1].text.GetString(), "");
}

TEST_F(ASEngineTest, RandStaysInItsRange)
{
    for (int i = 0; i < 200; ++i) {
        const double u = EvaluateDouble("return rand();");
        EXPECT_GE(u, 0.0);
        EXPECT_LE(u, 1.0);
        const double reversed = EvaluateDouble("return rand(10, -10);");
        EXPECT_GE(reversed, -10.0);
        EXPECT_LE(reversed, 10.0);
    }
    EXPECT_EQ(EvaluateDouble("return rand(3.5, 3.5);"), 3.5);
}

TEST_F(ASEngineTest, MathRunsInDoublePrecision)
{
    volatile double base = 2.0;
    volatile double exponent = 0.5;
    EXPECT_EQ(EvaluateDouble("return sin(1.0);"), std::sin(1.0));
    EXPECT_EQ(EvaluateDouble("return sqrt(2.0);"), std::sqrt(2.0));
    EXPECT_EQ(EvaluateDouble("return pow(2.0, 0.5);"), std::pow(base, exponent));
    EXPECT_EQ(EvaluateDouble("return log(3);"), std::log(3.0));
    EXPECT_EQ(EvaluateDouble("return fraction(2.25);"), 0.25);
}

TEST_F(ASEngineTest, SystemRunsShellCommands)
{
    int result = -1;
    ASSERT_TRUE(host.Evaluate("string o; int r = system(\"echo abc\", o); return r == 0 && o == \"abc\\n\" ? 1 : 0;",
                              &result, AngelScript::asTYPEID_INT32))
        << AllMessages(log);
    EXPECT_EQ(result, 1);
    ASSERT_TRUE(host.Evaluate("return system(\"exit 7\");", &result, AngelScript::asTYPEID_INT32));
    EXPECT_EQ(result, 7);
    ASSERT_TRUE(host.Evaluate("return system(\"\");", &result, AngelScript::asTYPEID_INT32));
    EXPECT_EQ(result, 0);
}

TEST_F(ASEngineTest, ScriptsCompileAndRunMoreScript)
{
    const char* code =
        "int total = 0;\n"
        "void add(int v) { total += v; }\n";
    ASSERT_TRUE(host.AddScriptSection("main", code));
    ASSERT_TRUE(host.Build());
    struct Case {
        const char* expression;
        int expected;
    };
    const Case cases[] = {
        {"return exec(\"add(2);\") ? total : -1;", 2},
        {"return exec(\"\") ? 1 : 0;", 1},
        {"return exec(\"add(;\") ? 1 : 0;", 0},
        {"bytecode@ b = compile(\"add(5);\"); exec(b); exec(b); return total;", 12},
        {"any@ a = eval(\"3 * 4;\"); int v = 0; a.retrieve(v); return v;", 12},
        {"any@ a = eval(\"int r = 6; return any(r + 1);\"); int v = 0; a.retrieve(v); return v;", 7},
        {"bytecode@ b = compileEval(\"total\"); any@ a = eval(b); int v = 0; a.retrieve(v); return v;", 12},
        {"bytecode@ b = compile(\"add(0);\"); return eval(b) is null ? 1 : 0;", 1},
        {"return compile(\"add(;\") is null ? 1 : 0;", 1},
        {"return compileEval(\"1; \") is null ? 1 : 0;", 1},
    };
    for (const Case& c : cases) {
        int value = -100;
        EXPECT_TRUE(host.Evaluate(c.expression, &value, AngelScript::asTYPEID_INT32)) << c.expression << AllMessages(log);
        EXPECT_EQ(value, c.expected) << c.expression;
    }
}

TEST(ASEngineEval, WrapsTextAsTheScriptFunctionsDo)
{
    struct Case {
        const char* text;
        const char* wrapped;
    };
    const Case cases[] = {
        {"1 + 2;", "return any(1 + 2);"},
        {"1 + 2", "return any(1 + 2);"},
        {"1 + 2; ", "return any(1 + 2; );"},
        {"x = returned;", "x = returned;"},
        {"", "return any();"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WrapEvalText(c.text), c.wrapped) << c.text;
}

namespace {
std::atomic<int> g_openGLRegistrations{0};
void CountingRegistrar(AngelScript::asIScriptEngine*)
{
    ++g_openGLRegistrations;
}
} // namespace

TEST_F(ASEngineTest, NamespacesAreRegisteredOncePerEngine)
{
    EXPECT_FALSE(host.ImportNamespace("opengl"));
    EXPECT_FALSE(host.ImportNamespace(nullptr));
    EXPECT_FALSE(SetNamespaceRegistrar("Other", &CountingRegistrar));
    ASSERT_TRUE(SetNamespaceRegistrar("OpenGL", &CountingRegistrar));
    g_openGLRegistrations = 0;
    EXPECT_TRUE(host.ImportNamespace("OpenGL"));
    EXPECT_TRUE(host.ImportNamespace("OpenGL"));
    EXPECT_EQ(g_openGLRegistrations, 1);
    ASSERT_TRUE(host.Setup());
    EXPECT_TRUE(host.ImportNamespace("OpenGL"));
    EXPECT_EQ(g_openGLRegistrations, 2);
    SetNamespaceRegistrar("OpenGL", nullptr);
}

TEST_F(ASEngineTest, GlobalPropertiesAreBoundToHostStorage)
{
    int hostValue = 4;
    ASSERT_TRUE(host.RegisterGlobalProperty("int hostValue", &hostValue));
    EXPECT_TRUE(host.Execute("hostValue *= 3;"));
    EXPECT_EQ(hostValue, 12);
}

TEST(ASEngineThreads, AnEndlessLoopCanBeAbortedFromAnotherThread)
{
    CMemMessageLog log;
    CASEngine host;
    host.SetMessageLog(&log);
    ASSERT_TRUE(host.Setup());
    ASSERT_TRUE(host.AddScriptSection("loop", "int spins = 0;\nvoid spin() { while (true) { spins++; } }\n"));
    ASSERT_TRUE(host.Build());
    IASScript* spin = host.CompileFunction("spin();");
    ASSERT_NE(spin, nullptr);
    int* spins = static_cast<int*>(host.GetModule()->GetAddressOfGlobalVar(0));
    std::atomic<bool> finished{false};
    std::atomic<bool> result{true};
    std::thread runner([&] {
        result = spin->Execute(nullptr);
        finished = true;
    });
    // Wait until the loop really runs, then stop it.
    while (*static_cast<volatile int*>(spins) == 0)
        std::this_thread::yield();
    host.Abort();
    runner.join();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(result);
    // The engine keeps working afterwards.
    EXPECT_TRUE(host.Execute("spins = 0;"));
    delete spin;
}

namespace {

std::string Text(CASEngine& host, const std::string& expression)
{
    char* text = nullptr;
    if (!host.EvaluateToText(("return " + expression + ";").c_str(), text))
        return "<failed>";
    std::string value(text);
    delete[] text;
    return value;
}

} // namespace

TEST_F(ASEngineTest, StringFormattingIsBoundedAndUsesTheClassicLocale)
{
    struct Case {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"formatFloat(3.14159, \"\", 0, 2)", "3.14"},
        {"formatFloat(-2.5, \"+\", 8, 1)", "    -2.5"},
        {"formatFloat(1.5, \"e\", 0, 1)", "1.5e+00"},
        {"formatFloat(2, \"l\", 6)", "2     "},
        {"formatInt(-42, \"0\", 6)", "-00042"},
        {"formatInt(255, \"H\")", "FF"},
        {"formatUInt(18446744073709551615)", "18446744073709551615"},
        {"\"x\" + 1.5 + 2 + true", "x1.52true"},
        {"formatInt(parseInt(\"-12\")) + formatUInt(parseUInt(\"ff\", 16)) + parseFloat(\"2.25\")", "-122552.25"},
        {"\"abcdef\".substr(2, 3) + \"abcabc\".findLast(\"b\")", "cde4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(host, c.expression), c.expected) << c.expression;

    // A value far beyond any display width is written whole, into a buffer of its size.
    const std::string huge = Text(host, "formatFloat(1e308, \"\", 0, 2)");
    EXPECT_EQ(huge.size(), 312u);
    EXPECT_EQ(huge.substr(0, 16), "1000000000000000");
    EXPECT_EQ(huge.substr(huge.size() - 3), ".00");
    // Widths and precisions are bounded.
    EXPECT_EQ(Text(host, "formatInt(5, \"\", 4000000000)").size(), kMaxFormatWidth);
    EXPECT_EQ(Text(host, "formatFloat(-1e308, \"e\", 4294967295, 4294967295)").size(), kMaxFormatWidth);
    EXPECT_EQ(Text(host, "formatFloat(1e308, \"\", 0, 4294967295)").size(), 309u + 1u + kMaxFormatPrecision);
}

TEST_F(ASEngineTest, LongStringsRaiseOutOfMemory)
{
    EXPECT_FALSE(host.Execute("string s = \"x\"; s.resize(4000000000);"));
    EXPECT_FALSE(host.Execute("string s = \"xxxxxxxxxxxxxxxx\"; while (true) s += s;"));
    EXPECT_NE(AllMessages(log).find("Out of memory"), std::string::npos) << AllMessages(log);
    EXPECT_TRUE(host.Execute("string s = \"x\"; s.resize(1000);"));
}

// A double that straddles two pages makes every store to it several times slower, and compiled loops
// store their variables in the frame: the frame of a run sits at the top of a page-aligned stack.
TEST_F(ASEngineTest, ARunsVariablesLieAtTheTopOfAPageNeverAcrossTwo)
{
    static std::vector<std::uintptr_t> addresses;
    addresses.clear();
    struct SProbe {
        static void Frame()
        {
            AngelScript::asIScriptContext* context = AngelScript::asGetActiveContext();
            for (int i = 0; i < context->GetVarCount(0); ++i)
                addresses.push_back(reinterpret_cast<std::uintptr_t>(context->GetAddressOfVar(i, 0)));
        }
    };
    ASSERT_GE(host.GetEngine()->RegisterGlobalFunction("void probeFrame()", AngelScript::asFUNCTION(SProbe::Frame),
                                                       AngelScript::asCALL_CDECL),
              0);
    for (int run = 0; run < 3; ++run) {
        addresses.clear();
        ASSERT_TRUE(host.Execute("double a = 1; int b = 2; double c = a * b; double d = c + 1; probeFrame();"))
            << AllMessages(log);
        ASSERT_EQ(addresses.size(), 4u);
        for (const std::uintptr_t address : addresses) {
            const std::uintptr_t inPage = address % 4096;
            EXPECT_GE(inPage, 4096u - 256u) << std::hex << address;
            EXPECT_LE(inPage + 8, 4096u) << std::hex << address;
        }
    }
}

TEST_F(ASEngineTest, DeadlineStopsARunawayRun)
{
    host.SetDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    EXPECT_FALSE(host.Execute("while (true) {}"));
    EXPECT_TRUE(host.TimedOut());
    EXPECT_NE(AllMessages(log).find("Error: script timed out"), std::string::npos);
    host.ClearDeadline();
    EXPECT_TRUE(host.Execute("int spins = 0; for (int i = 0; i < 100000; i++) spins++;"));
    EXPECT_FALSE(host.TimedOut());
}

// A timed collection frees the cycles scripts dropped, and stops a destructor that never ends
// when its time is up.
TEST_F(ASEngineTest, TimedCollectionsFreeCyclesAndStopRunawayDestructors)
{
    ASSERT_TRUE(host.AddScriptSection("cycles", "class Pair { Pair@ other; }\n"
                                                "int destroyed = 0;\n"
                                                "class Counted { Counted@ self; ~Counted() { destroyed++; } }\n"
                                                "class Stuck { Stuck@ self; ~Stuck() { while (true) {} } }\n"));
    ASSERT_TRUE(host.Build());
    EXPECT_FALSE(host.HasGarbageCandidates());
    EXPECT_TRUE(host.Execute("for (int i = 0; i < 100; i++) { Counted c; @c.self = c; Pair a; Pair b;"
                             " @a.other = b; @b.other = a; }"));
    EXPECT_TRUE(host.HasGarbageCandidates());
    host.CollectGarbageFor(TestSupport::kHangLimit);
    EXPECT_EQ(EvaluateDouble("return double(destroyed);"), 100.0);
    EXPECT_FALSE(host.HasGarbageCandidates());

    EXPECT_TRUE(host.Execute("Stuck s; @s.self = s;"));
    host.CollectGarbageFor(std::chrono::milliseconds(100));
    EXPECT_NE(AllMessages(log).find("Error: script timed out"), std::string::npos) << AllMessages(log);
    EXPECT_FALSE(host.HasGarbageCandidates());
    EXPECT_EQ(EvaluateDouble("return double(destroyed) + 0.5;"), 100.5);
}

// Paced collections, whose work is counted in steps: nothing is owed while the scripts drop
// nothing (once the collector looked at what the load made), and the cycles they drop are all
// freed once they stop dropping, a few steps at a time.
TEST_F(ASEngineTest, PacedCollectionsFreeWhatWasDroppedAndOweNothingElse)
{
    ASSERT_TRUE(host.AddScriptSection("paced", "int destroyed = 0;\n"
                                               "class Counted { Counted@ self; ~Counted() { destroyed++; } }\n"
                                               "array<Counted@> kept;\n"
                                               "void Keep() { for (int i = 0; i < 200; i++) kept.insertLast(Counted()); }\n"));
    ASSERT_TRUE(host.Build());
    ASSERT_TRUE(host.Execute("Keep();"));
    // Looks until one that owes nothing follows sixteen in a row; -1 when that never comes.
    auto collectUntilQuiet = [this] {
        constexpr auto kPlenty = std::chrono::hours(1);
        int quiet = 0;
        for (int look = 0; look < 2000; ++look) {
            if (!host.IsGarbageCollectionDue()) {
                if (++quiet > 16)
                    return look;
                continue;
            }
            quiet = 0;
            EXPECT_LE(host.CollectDueGarbage(32, kPlenty), 32u);
        }
        return -1;
    };
    EXPECT_GE(collectUntilQuiet(), 0);
    for (int look = 0; look < 100; ++look)
        ASSERT_FALSE(host.IsGarbageCollectionDue()) << look;
    EXPECT_TRUE(host.Execute("for (int i = 0; i < 100; i++) { Counted c; @c.self = c; }"));
    EXPECT_GE(collectUntilQuiet(), 0);
    EXPECT_EQ(EvaluateDouble("return double(destroyed);"), 100.0);
}

TEST_F(ASEngineTest, EndlessRecursionEndsInAStackOverflow)
{
    // The depth bound alone ends the run, however long the machine takes to get there.
    ASSERT_TRUE(host.AddScriptSection("deep", "int deepest = 0;\n"
                                              "int deeper(int n) { deepest = n; return deeper(n + 1) + 1; }\n"));
    ASSERT_TRUE(host.Build());
    EXPECT_FALSE(host.Execute("deeper(0);"));
    EXPECT_FALSE(host.TimedOut());
    EXPECT_NE(AllMessages(log).find("Stack overflow"), std::string::npos) << AllMessages(log);
    const double deepest = EvaluateDouble("return double(deepest);");
    EXPECT_GT(deepest, 100.0);
    EXPECT_LT(deepest, static_cast<double>(kMaxScriptCallDepth));
}

// Destructors the host does not call itself: of the globals when they are made again and when the
// script is released, and of garbage. Each runs under a time limit and is stopped with a line that
// names the destructor and what the host did; a release that had to stop one abandons the script.
namespace {

std::atomic<int> s_slowCalls{0};
std::atomic<bool> s_sawTimeLimit{false};

// A native that takes long and never asks about the time: compiled loops hand back to the engine
// every 256 steps, so the script is stopped at the first of those past its time (the 256th call:
// they take longer than the limit). Each takes 5 ms of its thread's processor time, what the limit
// counts, however busy the machine.
void SlowNative()
{
    s_slowCalls.fetch_add(1);
    const std::int64_t until = Corvel::Platform::GetCurrentThreadCpuNanoseconds() + 5000000;
    while (Corvel::Platform::GetCurrentThreadCpuNanoseconds() < until) {
    }
}

// A native that waits for its script's time limit, as a long search does (a safety cap stops a hang).
void WaitForTheLimit()
{
    const auto cap = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
    while (std::chrono::steady_clock::now() < cap)
        if (CASEngine::PastTimeLimit(AngelScript::asGetActiveContext())) {
            s_sawTimeLimit = true;
            return;
        }
}

enum class EDestroyedBy { kReset, kCollection, kRelease };

struct SDestructorCase {
    const char* name;
    const char* script;
    // Run before the destruction: what makes the garbage.
    const char* before;
    EDestroyedBy by;
    // One of the lines separated by '|' (which bound stops it first depends on the build).
    const char* logged;
};

const char* const kLoopingGlobal = "class Holder { ~Holder() { while (true) {} } }\nHolder held;\n";
const char* const kLoopingCycle = "class Knot { Knot@ self; ~Knot() { while (true) {} } }\n"
                                  "void drop() { Knot k; @k.self = k; }\n";

class ASEngineDestructors : public ::testing::TestWithParam<SDestructorCase> {
protected:
    CMemMessageLog log;
    CASEngine host;
};

} // namespace

TEST_P(ASEngineDestructors, EndInTheirTimeWithALineThatSaysWhere)
{
    const SDestructorCase& c = GetParam();
    s_slowCalls = 0;
    s_sawTimeLimit = false;
    host.SetMessageLog(&log);
    ASSERT_TRUE(host.Setup());
    ASSERT_GE(host.GetEngine()->RegisterGlobalFunction("void slow()", AngelScript::asFUNCTION(SlowNative),
                                                       AngelScript::asCALL_CDECL), 0);
    ASSERT_GE(host.GetEngine()->RegisterGlobalFunction("void waitForTheLimit()", AngelScript::asFUNCTION(WaitForTheLimit),
                                                       AngelScript::asCALL_CDECL), 0);
    ASSERT_TRUE(host.AddScriptSection("dtor.as", c.script));
    ASSERT_TRUE(host.Build()) << AllMessages(log);
    if (*c.before) {
        ASSERT_TRUE(host.Execute(c.before)) << AllMessages(log);
    }
    switch (c.by) {
    case EDestroyedBy::kReset:
        // The caller's time: a load's budget.
        host.SetRunBudget(std::chrono::milliseconds(200));
        host.ResetGlobals();
        host.ClearRunBudget();
        break;
    case EDestroyedBy::kCollection: host.CollectAllGarbage(); break;
    case EDestroyedBy::kRelease: host.Shutdown(); break;
    }
    const std::string messages = AllMessages(log);
    EXPECT_TRUE(TestSupport::ContainsOneOf(messages, c.logged)) << messages;
    // One line for the stop, however many destructors it stopped.
    const bool stopped = messages.find("timed out") != std::string::npos;
    EXPECT_EQ(messages.find("timed out"), messages.rfind("timed out")) << messages;
    // A release that had to stop the script runs none of it again.
    const bool abandoned = messages.find("the script is abandoned with its memory") != std::string::npos;
    EXPECT_EQ(abandoned, stopped && c.by == EDestroyedBy::kRelease) << messages;
    EXPECT_LE(s_slowCalls.load(), 256);
    if (std::string(c.script).find("waitForTheLimit") != std::string::npos) {
        EXPECT_TRUE(s_sawTimeLimit.load());
    }
    // A host set up again runs scripts as before.
    ASSERT_TRUE(host.Setup());
    EXPECT_TRUE(host.Execute("int spins = 0; for (int i = 0; i < 1000; i++) spins++;")) << AllMessages(log);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ASEngineDestructors,
    ::testing::Values(
        SDestructorCase{"GlobalResetLoops", kLoopingGlobal, "", EDestroyedBy::kReset,
                        "Error: script timed out in Holder::~Holder at dtor.as:1 while resetting the globals"},
        // Stopped in what a destructor called: the destructor is named first, whatever stopped it.
        SDestructorCase{"GlobalResetCallsALoop",
                        "class Holder { ~Holder() { spin(); } }\nvoid spin() { while (true) {} }\nHolder held;\n", "",
                        EDestroyedBy::kReset,
                        "Error: script timed out in Holder::~Holder at dtor.as:1, calling spin at dtor.as:2 while "
                        "resetting the globals"},
        SDestructorCase{"GlobalResetCallsAFailingConstructor",
                        "class Part { Part(int i) { array<int> a(1); a[i] = 1; } }\n"
                        "class Holder { ~Holder() { Part p(5); } }\nHolder held;\n",
                        "", EDestroyedBy::kReset,
                        "Exception: Index out of bounds in Holder::~Holder at dtor.as:2, calling Part::Part at dtor.as:1 "
                        "while resetting the globals"},
        SDestructorCase{"GlobalReleaseLoops", kLoopingGlobal, "", EDestroyedBy::kRelease,
                        "Error: script timed out in Holder::~Holder at dtor.as:1 while releasing the script"},
        SDestructorCase{"CycleCollectionLoops", kLoopingCycle, "drop();", EDestroyedBy::kCollection,
                        "Error: script timed out in Knot::~Knot at dtor.as:1 while collecting garbage"},
        SDestructorCase{"CycleReleaseLoops", kLoopingCycle, "drop();", EDestroyedBy::kRelease,
                        "Error: script timed out in Knot::~Knot at dtor.as:1 while releasing the script"},
        SDestructorCase{"CycleAllocatesWithoutEnd",
                        "class Hog { Hog@ self; ~Hog() { array<array<double>> kept;"
                        " while (true) kept.insertLast(array<double>(1 << 20)); } }\n"
                        "void drop() { Hog h; @h.self = h; }\n",
                        "drop();", EDestroyedBy::kRelease,
                        "Exception: Out of memory in Hog::~Hog while releasing the script|timed out in Hog::~Hog"},
        SDestructorCase{"CycleCallsASlowNative",
                        "class Slow { Slow@ self; ~Slow() { while (true) slow(); } }\n"
                        "void drop() { Slow s; @s.self = s; }\n",
                        "drop();", EDestroyedBy::kCollection, "Error: script timed out in Slow::~Slow"},
        SDestructorCase{"CycleWaitsInANative",
                        "class Patient { Patient@ self; ~Patient() { waitForTheLimit(); } }\n"
                        "void drop() { Patient p; @p.self = p; }\n",
                        "drop();", EDestroyedBy::kRelease, "Error: script timed out in Patient::~Patient"}),
    [](const ::testing::TestParamInfo<SDestructorCase>& info) { return std::string(info.param.name); });

TEST_F(ASEngineTest, MemoryBoundStopsAllocationLoops)
{
    ASSERT_TRUE(host.AddScriptSection("cells", "class Cell { double a, b, c, d; }\nclass Empty {}\n"));
    ASSERT_TRUE(host.Build());
    // Arrays past the bound are refused in the script.
    EXPECT_FALSE(host.Execute("array<double> big(100000000);"));
    EXPECT_NE(AllMessages(log).find("Exception: Out of memory"), std::string::npos) << AllMessages(log);
    // Script objects are counted; the run stops at its next step past the bound, also for the
    // smallest objects, before the library's limit of references to one type.
    for (const char* type : {"Cell", "Empty"}) {
        const std::string loop = std::string("array<") + type + "@> kept(2000000); for (uint i = 0; ; i++) @kept[i] = " +
                                 type + "();";
        EXPECT_FALSE(host.Execute(loop.c_str())) << type;
        EXPECT_TRUE(host.RanOutOfMemory()) << type;
        // What the stopped run held is given back once collected.
        host.CollectAllGarbage();
        EXPECT_TRUE(host.Execute("Cell c; array<double> a(1000);")) << AllMessages(log);
        EXPECT_LT(host.GetEngineMemoryUsed(), static_cast<std::int64_t>(kScriptEngineMemoryLimit / 2)) << type;
    }
    EXPECT_NE(AllMessages(log).find("Error: script ran out of memory"), std::string::npos);
}

// Script files and their includes, read from a scratch folder: an include is found beside the file
// that names it, and a FIFO or a missing file fails the load with the file named, without blocking.
TEST_F(ASEngineTest, ScriptFilesAndTheirIncludesAreRegularFilesOnly)
{
    char pattern[] = "/tmp/corvel-script-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    const auto write = [&](const char* name, const char* text) {
        std::ofstream(folder / name) << text;
        return (folder / name).string();
    };
    write("helper.as", "int Twice(int x) { return 2 * x; }\n");
    ASSERT_EQ(0, ::mkfifo((folder / "pipe.as").c_str(), 0600));

    struct Case {
        const char* includes;
        bool builds;
        const char* message;
    };
    const Case cases[] = {
        {"#include \"helper.as\"\n", true, ""},
        {"#include \"pipe.as\"\n", false, "not a regular file"},
        {"#include \"absent.as\"\n", false, "script file not found"},
    };
    for (const Case& c : cases) {
        CASEngine engine;
        CMemMessageLog messages;
        engine.SetMessageLog(&messages);
        ASSERT_TRUE(engine.Setup());
        const std::string main =
            write("main.as", (std::string(c.includes) + "int Run() { return 1; }\n").c_str());
        const bool built = engine.AddScriptFile(main.c_str(), &messages) && engine.Build();
        EXPECT_EQ(built, c.builds) << c.includes << AllMessages(messages);
        EXPECT_NE(AllMessages(messages).find(c.message), std::string::npos) << AllMessages(messages);
    }
    CASEngine engine;
    ASSERT_TRUE(engine.Setup());
    EXPECT_FALSE(engine.AddScriptFile((folder / "pipe.as").c_str(), &log));
    EXPECT_NE(AllMessages(log).find("pipe.as"), std::string::npos) << AllMessages(log);
    std::filesystem::remove_all(folder);
}
