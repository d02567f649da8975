// A compile that passes its ceiling (processor time, memory) is stopped wherever it is, whatever
// the shape of the script: the load fails with a line at the script, the half-made engine is
// abandoned (kept, never touched again: the leak checker of the sanitizer build sees it held), no
// lock of the process stays taken, and a fresh engine serves the next load. The tests lower the
// ceiling to nothing or stop the compile at a chosen allocation, so that nothing here depends on
// how fast the machine compiles.

#include "scripting/ASEngine.h"
#include "scripting/CompileShapes.h"
#include "scripting/ScriptCompileCeiling.h"

#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <vector>

using namespace Corvel::AngelScriptEngine;
using Corvel::CoreUtilities::CMemMessageLog;
using CompileShapes::Numbered;
using TestSupport::AllMessages;

namespace {

// The ceiling for the scope of a test.
class CCeiling {
public:
    explicit CCeiling(const SScriptCompileCeiling& ceiling) : m_previous(GetScriptCompileCeiling())
    {
        SetScriptCompileCeiling(ceiling);
    }
    ~CCeiling() { SetScriptCompileCeiling(m_previous); }
    CCeiling(const CCeiling&) = delete;
    CCeiling& operator=(const CCeiling&) = delete;

private:
    SScriptCompileCeiling m_previous;
};

SScriptCompileCeiling StopAtAllocation(std::int64_t allocation)
{
    SScriptCompileCeiling ceiling;
    ceiling.allocations = allocation;
    return ceiling;
}

constexpr const char* kSmallScript = "int base = 40;\nint Answer() { return base + 2; }\n";

// A host loads the small script and runs it: what a load after a stopped one must still do.
void ExpectLoadsAndRuns(CASEngine& host, const char* where)
{
    CMemMessageLog log;
    host.SetMessageLog(&log);
    int answer = 0;
    ASSERT_TRUE(host.Setup() && host.AddScriptSection("small.cxx", kSmallScript) && host.Build() &&
                host.Evaluate("return Answer();", &answer, AngelScript::asTYPEID_INT32))
        << where << "\n" << AllMessages(log);
    EXPECT_EQ(answer, 42) << where;
}

void ExpectLoadsOnAnotherThread(const char* where)
{
    std::thread other([where] {
        CASEngine host;
        ExpectLoadsAndRuns(host, where);
    });
    other.join();
}

// Scripts whose compiles go through every stage of the library: globals tried over several passes,
// classes with methods and bases, template instances, strings, lambdas, a switch, enums, messages
// (a warning), and the JIT compiler's translation of each function.
std::string EveryStage()
{
    return CompileShapes::GlobalsReversed(12) + CompileShapes::Classes(3) + CompileShapes::DerivedClasses(2) +
           CompileShapes::TemplateInstances(3) + CompileShapes::EnumReversed(4) +
           "string title = \"stages\";\nfuncdef int F(int);\nint apply(F@ f) { return f(2); }\n"
           "int lambdas() { return apply(function(x) { return x * 3; }); }\n"
           "int pick(int k) { switch (k) { case 1: return 10; case 2: return 20; default: return 0; } }\n"
           "int unused() { int shadowed = 1; { int shadowed = 2; } return shadowed; }\n" +
           CompileShapes::Horner(20);
}

} // namespace

TEST(ScriptCompileCeiling, ACompilePastItsTimeOrMemoryIsStoppedWithItsLineAndTheNextLoadGetsAFreshEngine)
{
    struct Case {
        const char* what;
        SScriptCompileCeiling ceiling;
        const char* line;
    };
    SScriptCompileCeiling noTime;
    noTime.cpuNanoseconds = 0;
    SScriptCompileCeiling noMemory;
    noMemory.bytes = 0;
    const Case cases[] = {
        {"time", noTime,
         "ceiling.cxx:1:1: Error: compiling the script took more than 0 s of processor time, the ceiling of a "
         "compile: the compile was stopped and the script is not loaded"},
        {"memory", noMemory, "ceiling.cxx:1:1: Error: compiling the script took more than 0 MB of memory"},
    };
    const std::string text = CompileShapes::GlobalsReversed(200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t abandoned = AbandonedCompileCount();
        CMemMessageLog log;
        CASEngine host;
        host.SetMessageLog(&log);
        ASSERT_TRUE(host.Setup());
        ASSERT_TRUE(host.AddScriptSection("ceiling.cxx", text.c_str()));
        {
            CCeiling ceiling(c.ceiling);
            EXPECT_FALSE(host.Build());
        }
        EXPECT_NE(AllMessages(log).find(c.line), std::string::npos) << AllMessages(log);
        EXPECT_EQ(host.GetEngine(), nullptr);
        EXPECT_EQ(host.GetModule(), nullptr);
        EXPECT_EQ(AbandonedCompileCount(), abandoned + 1);
        // The host without an engine refuses what needs one, and says nothing it should not.
        EXPECT_FALSE(host.AddScriptSection("more.cxx", kSmallScript));
        EXPECT_EQ(host.CompileFunction("int x = 1;"), nullptr);
        ExpectLoadsAndRuns(host, c.what);
        ExpectLoadsOnAnotherThread(c.what);
    }
}

// Wherever in the library's compile the ceiling falls (each allocation is a place it can fall, and
// the start of each function's translation by the JIT compiler), the process goes on whole: no
// crash, no lock left taken, the abandoned engine held.
TEST(ScriptCompileCeiling, AStopAtAnyAllocationOfTheCompileLeavesTheProcessWhole)
{
    struct Shape {
        const char* what;
        std::string text;
    };
    const Shape shapes[] = {
        {"every stage", EveryStage()},
        {"globals tried over many passes", CompileShapes::ArrayGlobalsReversed(40)},
        {"an error the compiler reports", "int f() { return undeclared + 1; }\n" + CompileShapes::SmallFunctions(2)},
    };
    long stops = 0;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        std::int64_t allocations = 0;
        {
            CMemMessageLog log;
            CASEngine host;
            host.SetMessageLog(&log);
            ASSERT_TRUE(host.Setup() && host.AddScriptSection("sweep.cxx", shape.text.c_str()));
            host.Compile();
            allocations = LastWatchedCompileAllocations();
        }
        ASSERT_GT(allocations, 100);
        // The first allocations one by one, points spread over the whole compile, and the last
        // ones one by one (the JIT compiler's translations, each begun at a checkpoint of its own).
        std::vector<std::int64_t> points;
        for (std::int64_t k = 1; k <= 6; ++k)
            points.push_back(k);
        for (std::int64_t step = 1; step <= 24; ++step)
            points.push_back(allocations * step / 25);
        for (std::int64_t k = allocations - 12; k < allocations; ++k)
            points.push_back(k);
        for (std::int64_t k : points) {
            CMemMessageLog log;
            CASEngine host;
            host.SetMessageLog(&log);
            ASSERT_TRUE(host.Setup() && host.AddScriptSection("sweep.cxx", shape.text.c_str()));
            {
                CCeiling ceiling(StopAtAllocation(k));
                ASSERT_FALSE(host.Compile()) << "stopped at allocation " << k;
            }
            ASSERT_NE(AllMessages(log).find("sweep.cxx:1:1: Error: compiling the script took more than"),
                      std::string::npos)
                << k << "\n" << AllMessages(log);
            ASSERT_EQ(host.GetEngine(), nullptr) << k;
            ExpectLoadsAndRuns(host, shape.what);
            ++stops;
        }
        ExpectLoadsOnAnotherThread(shape.what);
    }
    RecordProperty("stops", static_cast<int>(stops));
}

// A snippet compiled into a loaded module stops the same way; snippets compiled before it from the
// same engine are kept with it when they are destroyed.
TEST(ScriptCompileCeiling, ASnippetPastTheCeilingAbandonsItsEngineWithTheSnippetsMadeBefore)
{
    CMemMessageLog log;
    CASEngine host;
    host.SetMessageLog(&log);
    ASSERT_TRUE(host.Setup() && host.AddScriptSection("module.cxx", kSmallScript) && host.Build()) << AllMessages(log);
    IASScript* before = host.CompileFunction("Answer();", nullptr, "before.cxx");
    ASSERT_NE(before, nullptr) << AllMessages(log);
    {
        CCeiling ceiling(StopAtAllocation(50));
        EXPECT_EQ(host.CompileFunction(Numbered("double v# = #;\n", 200).c_str(), nullptr, "snippet.cxx", 10), nullptr);
    }
    EXPECT_NE(AllMessages(log).find("snippet.cxx:11:1: Error: compiling the script took more than"), std::string::npos)
        << AllMessages(log);
    EXPECT_EQ(host.GetEngine(), nullptr);
    EXPECT_FALSE(before->Execute(nullptr));
    delete before;
    ExpectLoadsAndRuns(host, "after the snippet");
}

// A compile a running script asked for is not stopped: the engine would go from under the script.
TEST(ScriptCompileCeiling, ACompileARunningScriptAskedForIsLeftToTheScriptsOwnBounds)
{
    CMemMessageLog log;
    CASEngine host;
    host.SetMessageLog(&log);
    const std::string module = std::string(kSmallScript) +
                               "bool CompileAndRun() { bytecode@ code = compile(\"base = base + 1;\"); "
                               "return code !is null && exec(code); }\n";
    ASSERT_TRUE(host.Setup() && host.AddScriptSection("module.cxx", module.c_str()) && host.Build())
        << AllMessages(log);
    IASScript* run = host.CompileFunctionReturning("return CompileAndRun();", AngelScript::asTYPEID_BOOL);
    ASSERT_NE(run, nullptr) << AllMessages(log);
    SScriptCompileCeiling noTime;
    noTime.cpuNanoseconds = 0;
    noTime.allocations = 1;
    CCeiling ceiling(noTime);
    bool ran = false;
    int answer = 0;
    EXPECT_TRUE(run->Evaluate(&ran, AngelScript::asTYPEID_BOOL, nullptr)) << AllMessages(log);
    delete run;
    EXPECT_TRUE(ran);
    EXPECT_TRUE(host.Evaluate("return Answer();", &answer, AngelScript::asTYPEID_INT32)) << AllMessages(log);
    EXPECT_EQ(answer, 43);
    EXPECT_NE(host.GetEngine(), nullptr);
}

// A compile that throws (the system out of memory) leaves the thread unwatched: the next
// allocation on it reads no watch of a frame that is gone, and the next compile is watched anew.
TEST(ScriptCompileCeiling, ACompileThatThrowsLeavesNoWatchOnItsThread)
{
    CCeiling ceiling(StopAtAllocation(1));
    std::atomic<std::int64_t> bytes{0};
    SKeptCompileStack stack;
    EXPECT_THROW(RunWatchedCompile([](void*) { throw std::bad_alloc(); }, nullptr, bytes, stack), std::bad_alloc);
    ASSERT_EQ(CompileWatchDetail::t_watch, nullptr);
    const auto twoAllocations = [](void*) {
        NoteCompileAllocation(8);
        NoteCompileAllocation(8);
    };
    EXPECT_EQ(RunWatchedCompile(twoAllocations, nullptr, bytes, stack), ECompileStop::kTime);
}
