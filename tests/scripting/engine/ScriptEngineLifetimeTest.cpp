// An engine host's engine from its set-up to its release: the compiled script is the compile's and
// not counted against the bound of the runs' engine memory, a run past that bound is told with what
// it needed, the engine's own memory holds about what it uses once a compile is done, separate
// hosts compile side by side, and a release runs the script's destructors and then lets the engine
// go whole with its memory.

#include "core/memory/RealTimePool.h"
#include "scripting/engine/ASEngine.h"
#include "scripting/compile/CompileShapes.h"

#include "support/HangLimit.h"
#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

using namespace Corvel::AngelScriptEngine;
using Corvel::CoreUtilities::CMemMessageLog;
using CompileShapes::Numbered;
using TestSupport::AllMessages;

namespace {

constexpr std::size_t kMB = std::size_t{1} << 20;

// Classes of many small methods: compiled code of some megabytes, and little for a run to make.
std::string ManyMethods(int classes, int methods)
{
    std::string text;
    for (int c = 0; c < classes; ++c) {
        text += "class K" + std::to_string(c) + " {\n";
        text += Numbered("    double m#(double x) { return x + #; }\n", methods);
        text += "}\n";
    }
    return text + "double Probe() { K0 k; return k.m1(1); }\n";
}

} // namespace

TEST(ScriptEngineLifetime, TheCompiledScriptIsNotCountedAgainstTheRunsEngineMemory)
{
    CMemMessageLog log;
    CASEngine host;
    host.SetMessageLog(&log);
    ASSERT_TRUE(host.Setup() && host.AddScriptSection("methods.cxx", ManyMethods(40, 50).c_str()) && host.Build())
        << AllMessages(log);
    // Megabytes of compiled code in the engine's memory; none of it the runs'.
    EXPECT_GT(host.GetEngineReservedBytes(), 2 * kMB);
    EXPECT_LT(host.GetEngineMemoryUsed(), static_cast<std::int64_t>(kMB));
    double probe = 0;
    ASSERT_TRUE(host.Evaluate("return Probe();", &probe, AngelScript::asTYPEID_DOUBLE)) << AllMessages(log);
    EXPECT_EQ(probe, 2.0);
}

// A run that makes more of the engine's memory than the bound is stopped, and its line says what
// it needed, as the script's first call or as its calls.
TEST(ScriptEngineLifetime, ARunPastTheEngineMemoryBoundSaysWhatItNeeded)
{
    const std::string nodes = R"(
class Node { )" + Numbered("double v#; ", 32) + R"(}
array<Node@>@ Fill(int count) { array<Node@> made; for (int i = 0; i < count; i++) made.insertLast(Node()); return made; }
)";
    CMemMessageLog log;
    CASEngine host;
    host.SetMessageLog(&log);
    ASSERT_TRUE(host.Setup() && host.AddScriptSection("nodes.cxx", (nodes + "array<Node@>@ kept = Fill(200000);\n").c_str()));
    EXPECT_FALSE(host.Build());
    EXPECT_TRUE(host.RanPastItsMemoryBound());
    EXPECT_NE(AllMessages(log).find("Error: script ran out of memory: the script's first call needed "), std::string::npos)
        << AllMessages(log);
    EXPECT_NE(AllMessages(log).find(" MB of the engine's memory, past the 24 MB the script's calls may hold"),
              std::string::npos)
        << AllMessages(log);

    log.Clear();
    ASSERT_TRUE(host.Setup() && host.AddScriptSection("nodes.cxx", nodes.c_str()) && host.Build()) << AllMessages(log);
    EXPECT_FALSE(host.Execute("Fill(200000);"));
    EXPECT_TRUE(host.RanPastItsMemoryBound());
    EXPECT_NE(AllMessages(log).find("Error: script ran out of memory: the script's calls held "), std::string::npos)
        << AllMessages(log);
}

// Once a load is done, the engine's own memory holds what the engine keeps, not the room the
// compile had (hundreds of megabytes of address space).
TEST(ScriptEngineLifetime, TheEnginesMemoryHoldsAboutWhatItKeeps)
{
    CMemMessageLog log;
    CASEngine host;
    host.SetMessageLog(&log);
    ASSERT_TRUE(host.Setup() && host.AddScriptSection("small.cxx", "int answer = 42;\n") && host.Build())
        << AllMessages(log);
    EXPECT_GT(host.GetEngineReservedBytes(), 0u);
    EXPECT_LE(host.GetEngineReservedBytes(), 8 * kMB);
    // A snippet's compile reserves its room and gives it back too.
    int answer = 0;
    ASSERT_TRUE(host.Evaluate("return answer;", &answer, AngelScript::asTYPEID_INT32));
    EXPECT_EQ(answer, 42);
    EXPECT_LE(host.GetEngineReservedBytes(), 8 * kMB);
    host.Shutdown();
    EXPECT_EQ(host.GetEngineReservedBytes(), 0u);
}

// Two hosts compile at the same time: each compile reaches its message (a warning the compiler
// gives halfway) while the other is inside its own, which a lock over the process's compiles would
// not let happen (the first would wait for the second for good).
TEST(ScriptEngineLifetimeThreads, SeparateHostsCompileSideBySide)
{
    struct CMeetingLog : CMemMessageLog {
        std::atomic<int>* inside;
        void LogMessage(int type, const char* text, int level) override
        {
            CMemMessageLog::LogMessage(type, text, level);
            if (type == 1 && inside->fetch_add(1) < 2)
                met = TestSupport::WaitFor([this] { return inside->load() >= 2; });
        }
        bool met = false;
    };
    std::atomic<int> inside{0};
    const char* script = "void f() { int whole = 2.5; }\n";
    bool built[2] = {false, false};
    CMeetingLog logs[2];
    std::thread compiles[2];
    for (int i = 0; i < 2; ++i) {
        logs[i].inside = &inside;
        compiles[i] = std::thread([&, i] {
            CASEngine host;
            host.SetMessageLog(&logs[i]);
            host.SetDiscardedWhole(true);
            built[i] = host.Setup() && host.AddScriptSection("warned.cxx", script) && host.Build();
        });
    }
    for (std::thread& compile : compiles)
        compile.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(built[i]) << AllMessages(logs[i]);
        EXPECT_TRUE(logs[i].met) << AllMessages(logs[i]);
    }
}

// A release runs the destructors of the script's objects, globals (a value, a handle, an object in
// an array) and the cycles they leave alike, then lets the engine go whole: its memory is gone at
// once. A destructor that reads a global released before it finds it cleared, as the library's
// own release leaves it.
TEST(ScriptEngineLifetime, AReleaseRunsTheDestructorsAndLetsTheEngineGoWhole)
{
    const std::string script = R"(
class Told { string name; Told(const string &in n) { name = n; } ~Told() { print("gone " + name); } }
class Cycle { Cycle@ other; Told told("cycle"); }
Told@ first = Told("first");
class Reader { ~Reader() { print(first is null ? "first cleared" : "first still there"); } }
Reader reader;
Told valued("valued");
array<Told@> listed = {Told("listed")};
bool MakeCycle() { Cycle a; Cycle b; @a.other = b; @b.other = a; return true; }
bool made = MakeCycle();
)" + ManyMethods(20, 20);
    const std::size_t wholeBefore = CASEngine::ReleasedWholeCount();
    CMemMessageLog log;
    {
        CASEngine host;
        host.SetMessageLog(&log);
        host.SetDiscardedWhole(true);
        ASSERT_TRUE(host.Setup() && host.AddScriptSection("told.cxx", script.c_str()) && host.Build()) << AllMessages(log);
        host.Shutdown();
        EXPECT_EQ(host.GetEngineReservedBytes(), 0u);
        EXPECT_EQ(host.GetEngine(), nullptr);
    }
    EXPECT_EQ(CASEngine::ReleasedWholeCount(), wholeBefore + 1);
    const std::string said = AllMessages(log);
    for (const char* line : {"gone first", "gone valued", "gone listed", "gone cycle", "first cleared"})
        EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
    EXPECT_EQ(said.find("did not end in time"), std::string::npos) << said;

    // A host that did not ask for it has the library take its engine apart, as before.
    CMemMessageLog other;
    CASEngine kept;
    kept.SetMessageLog(&other);
    ASSERT_TRUE(kept.Setup() && kept.AddScriptSection("told.cxx", script.c_str()) && kept.Build()) << AllMessages(other);
    kept.Shutdown();
    EXPECT_EQ(CASEngine::ReleasedWholeCount(), wholeBefore + 1);
    EXPECT_NE(AllMessages(other).find("gone listed"), std::string::npos) << AllMessages(other);
}

// A host that has the library take its engine apart does so only where that fits in the release's
// time (the library's way grows with the square of the script's functions): a larger script's
// destructors still run, and its engine is kept with its memory, which a line says.
TEST(ScriptEngineLifetime, TheLibraryTakesAnEngineApartOnlyWithinTheReleasesTime)
{
    const std::string script = "class Told { ~Told() { print(\"gone\"); } }\nTold kept;\n" + ManyMethods(100, 60);
    CMemMessageLog log;
    CASEngine host;
    host.SetMessageLog(&log);
    ASSERT_TRUE(host.Setup() && host.AddScriptSection("large.cxx", script.c_str()) && host.Build()) << AllMessages(log);
    host.Shutdown();
    EXPECT_EQ(host.GetEngine(), nullptr);
    const std::string said = AllMessages(log);
    EXPECT_NE(said.find("gone"), std::string::npos) << said;
    EXPECT_NE(said.find("functions would take the script library longer than the release's time to take apart: the "
                        "script is kept with its memory"),
              std::string::npos)
        << said;
    // The host serves the next script all the same.
    int answer = 0;
    ASSERT_TRUE(host.Setup() && host.AddScriptSection("small.cxx", "int answer = 42;\n") && host.Build() &&
                host.Evaluate("return answer;", &answer, AngelScript::asTYPEID_INT32))
        << AllMessages(log);
    EXPECT_EQ(answer, 42);
}

// A release whose destructors had to be stopped runs nothing of the script again and keeps its
// engine with the memory it uses (its objects may hold blocks of the system's heap that only they
// point at), but no more: the real-time pool goes, and a host that releases such scripts again
// and again serves the next one.
TEST(ScriptEngineLifetime, AReleaseStoppedInADestructorKeepsOnlyTheMemoryTheEngineUses)
{
    const char* script = "class Holder { ~Holder() { while (true) {} } }\nHolder held;\n";
    constexpr int kReleases = 2;
    const std::size_t wholeBefore = CASEngine::ReleasedWholeCount();
    CMemMessageLog log;
    CASEngine host;
    host.SetMessageLog(&log);
    host.SetDiscardedWhole(true);
    for (int release = 0; release < kReleases; ++release) {
        ASSERT_TRUE(host.Setup() && host.EnableRealTimeMemory() && host.AddScriptSection("held.cxx", script) &&
                    host.Build())
            << AllMessages(log);
        // A block of the real-time pool, to find it by after the release.
        void* block = nullptr;
        {
            CRealTimeMemoryScope scope(host.GetRealTimeMemory());
            block = AllocateScriptMemory(64, 16, EScriptSystemHeap::kMalloc, EScriptPoolUse::kRefusable);
            ASSERT_NE(block, nullptr);
            FreeScriptMemory(block, EScriptSystemHeap::kMalloc);
        }
        ASSERT_NE(Corvel::Core::CRealTimePool::Owning(block), nullptr);
        host.Shutdown();
        EXPECT_EQ(Corvel::Core::CRealTimePool::Owning(block), nullptr) << "release " << release;
        EXPECT_EQ(host.GetRealTimeMemory(), nullptr);
    }
    EXPECT_EQ(CASEngine::ReleasedWholeCount(), wholeBefore);
    const std::string said = AllMessages(log);
    EXPECT_EQ(TestSupport::Occurrences(said, "Error: the script's destructors did not end in time (stopped in "
                                             "Holder::~Holder at held.cxx:1): the script is abandoned with its memory"),
              std::size_t{kReleases})
        << said;
    int answer = 0;
    ASSERT_TRUE(host.Setup() && host.AddScriptSection("small.cxx", "int answer = 42;\n") && host.Build() &&
                host.Evaluate("return answer;", &answer, AngelScript::asTYPEID_INT32))
        << AllMessages(log);
    EXPECT_EQ(answer, 42);
}

// A full collection made as one of the host's runs spends the caller's budget (a load's) once:
// a thousand cycles whose destructors never end cost the first its time, and the others are
// stopped at once, with one line for them all.
TEST(ScriptEngineLifetime, ACollectionAsARunSpendsTheCallersBudgetOnce)
{
    const char* script = "class Knot { Knot@ self; ~Knot() { while (true) {} } }\n"
                         "void drop() { for (int i = 0; i < 1000; i++) { Knot k; @k.self = k; } }\n";
    CMemMessageLog log;
    CASEngine host;
    host.SetMessageLog(&log);
    host.SetDiscardedWhole(true);
    ASSERT_TRUE(host.Setup() && host.AddScriptSection("knots.cxx", script) && host.Build() && host.Execute("drop();"))
        << AllMessages(log);
    host.SetRunBudget(std::chrono::milliseconds(200));
    EXPECT_FALSE(host.CollectAllGarbageAsRun());
    EXPECT_TRUE(host.TimedOut());
    host.ClearRunBudget();
    const std::string said = AllMessages(log);
    EXPECT_EQ(TestSupport::Occurrences(said, "Error: script timed out in Knot::~Knot at knots.cxx:1 while collecting "
                                             "garbage"),
              1u)
        << said;
    host.Shutdown();
    EXPECT_EQ(host.GetEngine(), nullptr);
}
