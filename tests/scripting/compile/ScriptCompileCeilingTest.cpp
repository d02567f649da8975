// A compile that passes its ceiling (processor time, memory) is stopped wherever it is, whatever
// the shape of the script: the load fails with a line at the script, the half-made engine goes
// whole with its memory (or, for a host that asked to keep it, is kept and never touched again: the
// leak checker of the sanitizer build sees it held), no lock of the process stays taken, and a
// fresh engine serves the next load. The tests lower the ceiling to nothing, stop the compile at a
// chosen allocation, or judge by the thread's own processor time, so that nothing here depends on
// how fast or busy the machine is.

#include "platform/threads/Clock.h"
#include "scripting/engine/ASEngine.h"
#include "scripting/compile/CompileCeilingScope.h"
#include "scripting/compile/CompileShapes.h"
#include "scripting/compile/ScriptCompileCeiling.h"
#include "scripting/memory/ScriptMemory.h"

#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace Corvel::AngelScriptEngine;
using Corvel::CoreUtilities::CMemMessageLog;
using CompileShapes::CCeiling;
using CompileShapes::Numbered;
using TestSupport::AllMessages;

namespace {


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
            // As the player loads: the engine goes whole with its memory, wherever it was stopped.
            host.SetDiscardedWhole(true);
            ASSERT_TRUE(host.Setup() && host.AddScriptSection("sweep.cxx", shape.text.c_str()));
            {
                CCeiling ceiling(StopAtAllocation(k));
                ASSERT_FALSE(host.Compile()) << "stopped at allocation " << k;
            }
            ASSERT_NE(AllMessages(log).find("sweep.cxx:1:1: Error: compiling the script took more than"),
                      std::string::npos)
                << k << "\n" << AllMessages(log);
            ASSERT_EQ(host.GetEngine(), nullptr) << k;
            ASSERT_EQ(host.GetLastCompileStop(), ECompileStop::kTime) << k;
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
    const auto memory = CScriptRealTimeMemory::Create(std::size_t{64} << 20, 0);
    ASSERT_NE(memory, nullptr);
    EXPECT_THROW(RunWatchedCompile([](void*) { throw std::bad_alloc(); }, nullptr, *memory), std::bad_alloc);
    ASSERT_EQ(CompileWatchDetail::t_watch, nullptr);
    const auto twoAllocations = [](void*) {
        NoteCompileAllocation(8);
        NoteCompileAllocation(8);
    };
    EXPECT_EQ(RunWatchedCompile(twoAllocations, nullptr, *memory), ECompileStop::kTime);
}

namespace {

// Work that never allocates, as the compiler's comparisons of names between two allocations: it
// ends by itself only after far more processor time than the ceiling the tests give it.
constexpr std::int64_t kCeilingNanoseconds = 50'000'000;
constexpr std::int64_t kEndlessNanoseconds = 30'000'000'000;

// until: on the processor clock of the thread the compile runs on.
struct SSpin {
    std::int64_t until = 0;
    volatile std::uint64_t sum = 0;
    std::vector<char> from = std::vector<char>(std::size_t{64} << 10, 'a');
    std::vector<char> to = std::vector<char>(std::size_t{64} << 10);
    // For the stop deferred out of code of ours: it came only after the spin left that code.
    bool leftOurCode = false;
};

__attribute__((noinline)) void SpinInOwnCode(SSpin& spin, std::int64_t until)
{
    while (Corvel::Platform::GetCurrentThreadCpuNanoseconds() < until)
        for (int i = 0; i < 100000; ++i)
            spin.sum = spin.sum + static_cast<std::uint64_t>(i);
}

using CompileShapes::CpuCeiling;

} // namespace

// The ceiling's alarm stops a compile wherever its thread is, not only where it allocates: in code
// that never allocates at once, in a shared library (the C library's copies) as soon as it is back
// in the module's code, and in code of ours the library called (marked as such) only once it
// returns. Judged by the compile thread's own processor time: a stop within a second of the ceiling.
TEST(ScriptCompileCeiling, TheAlarmStopsACompileWhereverItIsButNeverInsideOurOwnCode)
{
    struct Case {
        const char* what;
        void (*compile)(void* data);
    };
    const Case cases[] = {
        {"arithmetic that never allocates",
         [](void* data) {
             auto& spin = *static_cast<SSpin*>(data);
             SpinInOwnCode(spin, Corvel::Platform::GetCurrentThreadCpuNanoseconds() + spin.until);
         }},
        {"copies in the C library",
         [](void* data) {
             auto& spin = *static_cast<SSpin*>(data);
             const std::int64_t until = Corvel::Platform::GetCurrentThreadCpuNanoseconds() + spin.until;
             while (Corvel::Platform::GetCurrentThreadCpuNanoseconds() < until)
                 std::memmove(spin.to.data(), spin.from.data(), spin.from.size());
         }},
        {"code of ours the library called",
         [](void* data) {
             auto& spin = *static_cast<SSpin*>(data);
             {
                 CCompileCallbackScope ours;
                 SpinInOwnCode(spin, Corvel::Platform::GetCurrentThreadCpuNanoseconds() + 3 * kCeilingNanoseconds);
                 spin.leftOurCode = true;
             }
             SpinInOwnCode(spin, Corvel::Platform::GetCurrentThreadCpuNanoseconds() + spin.until);
         }},
    };
    const auto memory = CScriptRealTimeMemory::Create(std::size_t{64} << 20, 0);
    ASSERT_NE(memory, nullptr);
    CCeiling ceiling(CpuCeiling(kCeilingNanoseconds));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SSpin spin;
        spin.until = kEndlessNanoseconds;
        EXPECT_EQ(RunWatchedCompile(c.compile, &spin, *memory), ECompileStop::kTime);
        const std::int64_t used = LastWatchedCompileCpuNanoseconds();
        EXPECT_GE(used, kCeilingNanoseconds);
        EXPECT_LT(used, kCeilingNanoseconds + 1'000'000'000) << "processor time used: " << used;
        EXPECT_EQ(CompileWatchDetail::t_watch, nullptr);
        EXPECT_EQ(CompileWatchDetail::t_ourCode, 0);
        if (std::strcmp(c.what, "code of ours the library called") == 0) {
            EXPECT_TRUE(spin.leftOurCode);
        }
    }
    // A compile that ends before its ceiling is left alone, and the alarm does not outlive it.
    SSpin brief;
    brief.until = kCeilingNanoseconds / 5;
    const auto briefThenOn = [](void* data) {
        auto& spin = *static_cast<SSpin*>(data);
        SpinInOwnCode(spin, Corvel::Platform::GetCurrentThreadCpuNanoseconds() + spin.until);
    };
    EXPECT_EQ(RunWatchedCompile(briefThenOn, &brief, *memory), ECompileStop::kNone);
    SpinInOwnCode(brief, Corvel::Platform::GetCurrentThreadCpuNanoseconds() + 2 * kCeilingNanoseconds);
}

namespace {

// The process's address space and resident memory in bytes (Linux).
std::pair<std::int64_t, std::int64_t> ProcessMemory()
{
    std::ifstream statm("/proc/self/statm");
    std::int64_t pages = 0;
    std::int64_t resident = 0;
    statm >> pages >> resident;
    const std::int64_t page = sysconf(_SC_PAGESIZE);
    return {pages * page, resident * page};
}

} // namespace

// Refusals in a row cost the process nothing that stays: each stopped compile, stopped at its time
// or at its memory, goes whole with its engine's memory, its real-time pool, its JIT compiler and
// its builder (the sanitizer build's leak checker sees every block), and a load after them works.
TEST(ScriptCompileCeiling, StoppedCompilesInARowLeaveNothingBehind)
{
    const std::string text = CompileShapes::Classes(40) + CompileShapes::ArrayGlobalsReversed(400);
    const std::size_t kept = AbandonedCompileCount();
    const std::size_t discarded = DiscardedCompileCount();
    std::pair<std::int64_t, std::int64_t> afterFirst;
    constexpr int kRefusals = 24;
    for (int i = 0; i < kRefusals; ++i) {
        CMemMessageLog log;
        CASEngine host;
        host.SetMessageLog(&log);
        host.SetDiscardedWhole(true);
        ASSERT_TRUE(host.Setup() && host.EnableRealTimeMemory() && host.AddScriptSection("row.cxx", text.c_str()))
            << AllMessages(log);
        SScriptCompileCeiling stop = i % 2 == 0 ? CpuCeiling(0) : SScriptCompileCeiling();
        if (i % 2 != 0)
            stop.bytes = std::int64_t{256} << 10;
        {
            CCeiling ceiling(stop);
            ASSERT_FALSE(host.Build());
        }
        EXPECT_TRUE(host.WasCompileRefused());
        EXPECT_NE(AllMessages(log).find(i % 2 == 0 ? "of processor time, the ceiling of a compile"
                                                   : "MB of memory, the ceiling of a compile"),
                  std::string::npos)
            << AllMessages(log);
        if (i == 0)
            afterFirst = ProcessMemory();
    }
    const auto afterLast = ProcessMemory();
    EXPECT_EQ(AbandonedCompileCount(), kept);
    EXPECT_EQ(DiscardedCompileCount(), discarded + kRefusals);
    constexpr std::int64_t kSlack = std::int64_t{64} << 20;
    EXPECT_LT(afterLast.first - afterFirst.first, kSlack) << "address space";
    EXPECT_LT(afterLast.second - afterFirst.second, kSlack) << "resident memory";
    CASEngine host;
    ExpectLoadsAndRuns(host, "after the refusals");
}
