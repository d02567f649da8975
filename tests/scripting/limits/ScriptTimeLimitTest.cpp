#include "scripting/engine/ASEngine.h"
#include "scripting/memory/ScriptMemory.h"
#include "scripting/limits/ScriptTimeLimit.h"

#include "platform/threads/Clock.h"

#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

using namespace Corvel::AngelScriptEngine;
using Corvel::CoreUtilities::CMemMessageLog;
using TestSupport::AllMessages;
using namespace std::chrono_literals;

namespace {

using Clock = CScriptTimeLimit::Clock;

// Each look of a limit in the processor time of its thread: the steady clock and the processor
// clock at that look (ms since the start), and what the limit answers.
struct SLook {
    int wallMs;
    int cpuMs;
    bool reached;
};

struct SLimitCase {
    const char* name;
    int limitMs;
    // Whether the processor clock is read at the start (at 1000 ms); else first at a look.
    bool readAtStart;
    std::vector<SLook> looks;
};

constexpr std::int64_t kCpuAtStart = std::int64_t{1000} * 1000000;

class ScriptTimeLimitLooks : public ::testing::TestWithParam<SLimitCase> {};

} // namespace

// The limit judges the processor time alone: a look at the steady clock before the limit can have
// passed reads nothing, a look that finds time left puts the next one off by what is left, and a
// limit started without a read gives from its first look on what remains after an eighth.
TEST_P(ScriptTimeLimitLooks, StopOnlyOnceTheThreadUsedItsLimit)
{
    const SLimitCase& c = GetParam();
    const Clock::time_point start{std::chrono::hours(1)};
    CScriptTimeLimit limit;
    if (c.readAtStart)
        limit.StartAt(std::chrono::milliseconds(c.limitMs), kCpuAtStart, start);
    else
        limit.Start(std::chrono::milliseconds(c.limitMs), false, start);
    for (const SLook& look : c.looks) {
        const Clock::time_point now = start + std::chrono::milliseconds(look.wallMs);
        std::int64_t cpu = kCpuAtStart + std::int64_t{look.cpuMs} * 1000000;
        const bool due = now >= limit.NextLook();
        const std::int64_t given = cpu;
        EXPECT_EQ(limit.Reached(now, cpu), look.reached) << "look at " << look.wallMs << " ms";
        EXPECT_EQ(cpu, given);
        if (!due) {
            EXPECT_FALSE(look.reached) << "a look before the next one answers before the processor clock is read";
        }
        if (!look.reached) {
            EXPECT_GT(limit.NextLook(), now) << "look at " << look.wallMs << " ms";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptTimeLimitLooks,
    ::testing::Values(
        // The thread was stopped for most of the steady clock's time: the limit is put off twice.
        SLimitCase{"StoppedThread", 100, true, {{50, 50, false}, {100, 30, false}, {150, 60, false}, {170, 99, false},
                                                 {171, 100, true}}},
        SLimitCase{"BusyThread", 100, true, {{100, 100, true}}},
        // The first look comes at 10 ms: the 70 ms left count from the processor time read there.
        SLimitCase{"FirstLookAtAnEighth", 80, false, {{5, 5, false}, {10, 4, false}, {60, 40, false}, {74, 73, false},
                                                       {80, 74, true}}},
        SLimitCase{"NoTimeAtAll", 0, true, {{0, 0, true}}},
        SLimitCase{"NoTimeAtAllUnread", 0, false, {{0, 0, true}}}),
    [](const ::testing::TestParamInfo<SLimitCase>& info) { return std::string(info.param.name); });

TEST(ScriptTimeLimit, WithoutAProcessorClockTheSteadyClockDecides)
{
    const Clock::time_point start{std::chrono::hours(1)};
    CScriptTimeLimit limit;
    limit.StartAt(100ms, 0, start);
    std::int64_t none = 0;
    EXPECT_FALSE(limit.Reached(start + 99ms, none));
    EXPECT_TRUE(limit.Reached(start + 100ms, none));
}

TEST(ScriptTimeLimit, WhatIsLeftNeverPassesWhatTheSteadyClockLeaves)
{
    const Clock::time_point start = Clock::now();
    CScriptTimeLimit unread;
    unread.Start(80ms, false, start);
    EXPECT_EQ(unread.Left(start + 30ms), 50ms);
    EXPECT_EQ(unread.Left(start + 90ms), 0ms);
    // Read at the start, it is the thread's own: nearly all of it is left here.
    CScriptTimeLimit read;
    read.Start(10s, true, Clock::now());
    EXPECT_GT(read.Left(Clock::now() + 1h), 9s);
}

// Scripts whose thread is held up (a native that sleeps stands in for a stopped process or a
// thread the system gives no time) run to their end whatever their limit on the steady clock,
// while a script that uses its limit is stopped, on the audio thread (its pool, and its limits
// started without a read of the processor clock) as elsewhere.
namespace {

// The thread sleeps: its processor time stands still.
void HeldUp(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The thread works for microseconds of its own processor time, then asks about the limit as a
// native's bounded work does.
void Works(int microseconds)
{
    const std::int64_t until = Corvel::Platform::GetCurrentThreadCpuNanoseconds() + std::int64_t{microseconds} * 1000;
    while (Corvel::Platform::GetCurrentThreadCpuNanoseconds() < until) {
    }
    CASEngine::PastTimeLimit(AngelScript::asGetActiveContext());
}

enum class ELimit { kCall, kRun, kBudget, kCollection };

struct SHeldUpCase {
    const char* name;
    ELimit limit;
    bool realTime;
    // Run under a limit of 60 ms: held up for 200 ms with 2 ms of work, or 10 s of work. The
    // work of a held-up run stays far below the limit: the calls around it cost processor time too
    // (the sanitizers' and the clock reads'), more of it on a busy machine.
    const char* code;
    bool timesOut;
};

class ScriptHeldUp : public ::testing::TestWithParam<SHeldUpCase> {};

} // namespace

TEST_P(ScriptHeldUp, RunsWhatUsesLessThanItsLimit)
{
    const SHeldUpCase& c = GetParam();
    CMemMessageLog log;
    CASEngine host;
    host.SetMessageLog(&log);
    ASSERT_TRUE(host.Setup());
    ASSERT_TRUE(host.EnableRealTimeMemory(std::size_t{16} << 20));
    auto* engine = host.GetEngine();
    constexpr auto kCdecl = AngelScript::asCALL_CDECL;
    ASSERT_GE(engine->RegisterGlobalFunction("void heldUp(int)", AngelScript::asFUNCTION(HeldUp), kCdecl), 0);
    ASSERT_GE(engine->RegisterGlobalFunction("void works(int)", AngelScript::asFUNCTION(Works), kCdecl), 0);
    ASSERT_TRUE(host.AddScriptSection(
        "held.as", "int destroyed = 0;\n"
                   "void heldUpThenWorks() { heldUp(200); for (int i = 0; i < 200; i++) works(10); }\n"
                   "void worksLong() { for (int i = 0; i < 100000; i++) works(100); }\n"
                   "class Knot { Knot@ self; ~Knot() { heldUpThenWorks(); destroyed++; } }\n"
                   "class Hard { Hard@ self; ~Hard() { worksLong(); destroyed++; } }\n"));
    ASSERT_TRUE(host.Build()) << AllMessages(log);
    constexpr auto kLimit = 60ms;
    bool ran = false;
    {
        CRealTimeMemoryScope memory(c.realTime ? host.GetRealTimeMemory() : nullptr);
        std::optional<CRealTimeRunScope> audioThread;
        if (c.realTime)
            audioThread.emplace();
        switch (c.limit) {
        case ELimit::kCall:
            host.SetTimeLimit(kLimit);
            ran = host.Execute(c.code);
            host.ClearDeadline();
            break;
        case ELimit::kRun:
            host.SetRunTimeLimit(kLimit);
            ran = host.Execute(c.code);
            host.SetRunTimeLimit(0ns);
            break;
        case ELimit::kBudget:
            // Three runs share it.
            host.SetRunBudget(kLimit);
            ran = host.Execute(c.code) && host.Execute(c.code) && host.Execute(c.code);
            host.ClearRunBudget();
            break;
        case ELimit::kCollection:
            ASSERT_TRUE(host.Execute(c.code)) << AllMessages(log);
            host.CollectGarbageFor(kLimit);
            ran = host.GetEngine() != nullptr;
            break;
        }
    }
    const std::string messages = AllMessages(log);
    EXPECT_EQ(messages.find("timed out") != std::string::npos, c.timesOut) << messages;
    if (c.limit != ELimit::kCollection) {
        EXPECT_EQ(ran, !c.timesOut) << messages;
        EXPECT_EQ(host.TimedOut(), c.timesOut);
    } else {
        double destroyed = -1;
        ASSERT_TRUE(host.Evaluate("return double(destroyed);", &destroyed, AngelScript::asTYPEID_DOUBLE)) << messages;
        EXPECT_EQ(destroyed, c.timesOut ? 0.0 : 1.0) << messages;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptHeldUp,
    ::testing::Values(SHeldUpCase{"CallHeldUp", ELimit::kCall, false, "heldUpThenWorks();", false},
                      SHeldUpCase{"CallHeldUpOnTheAudioThread", ELimit::kCall, true, "heldUpThenWorks();", false},
                      SHeldUpCase{"CallWorks", ELimit::kCall, false, "worksLong();", true},
                      SHeldUpCase{"CallWorksOnTheAudioThread", ELimit::kCall, true, "worksLong();", true},
                      SHeldUpCase{"RunHeldUp", ELimit::kRun, false, "heldUpThenWorks();", false},
                      SHeldUpCase{"RunWorks", ELimit::kRun, false, "worksLong();", true},
                      // 1 ms and 40 ms of work a run.
                      SHeldUpCase{"BudgetHeldUp", ELimit::kBudget, false,
                                  "heldUp(100); for (int i = 0; i < 200; i++) works(5);", false},
                      SHeldUpCase{"BudgetWorks", ELimit::kBudget, false,
                                  "for (int i = 0; i < 1000; i++) works(40);", true},
                      SHeldUpCase{"CollectionHeldUp", ELimit::kCollection, true, "Knot k; @k.self = k;", false},
                      SHeldUpCase{"CollectionWorks", ELimit::kCollection, true, "Hard h; @h.self = h;", true}),
    [](const ::testing::TestParamInfo<SHeldUpCase>& info) { return std::string(info.param.name); });

// The native work of a destructor the collector runs counts against the collection's limit: a
// destructor that grows an array of 160 MB is stopped within a chunk of the growth, not once the
// array is whole.
TEST(ScriptTimeLimit, ADestructorsNativeWorkStopsWithTheCollection)
{
    CMemMessageLog log;
    CASEngine host;
    host.SetMessageLog(&log);
    ASSERT_TRUE(host.Setup());
    ASSERT_TRUE(host.AddScriptSection("grow.as", "array<double>@ kept;\n"
                                                 "class Big { Big@ self;"
                                                 " ~Big() { @kept = array<double>(); kept.resize(20000000); } }\n"));
    ASSERT_TRUE(host.Build()) << AllMessages(log);
    ASSERT_TRUE(host.Execute("Big b; @b.self = b;")) << AllMessages(log);
    host.CollectGarbageFor(50ms);
    const std::string messages = AllMessages(log);
    EXPECT_NE(messages.find("Error: script timed out in Big::~Big at grow.as:2 while collecting garbage"),
              std::string::npos)
        << messages;
    double length = -1;
    ASSERT_TRUE(host.Evaluate("return kept is null ? -1.0 : double(kept.length());", &length,
                              AngelScript::asTYPEID_DOUBLE))
        << messages;
    EXPECT_GE(length, 0.0);
    EXPECT_LT(length, 20000000.0);
}
