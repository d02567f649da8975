// Native functions whose work grows with their input stop within a chunk of work once the script
// is to stop, and leave what they changed valid; a dictionary's growth on the script's pool stops
// before its table, leaving the dictionary as it was; a container a stopped run was releasing is
// kept with the rest of it and released with the script; objects a native call makes stop at the
// engine's memory bound.

#include "scripting/engine/ASEngine.h"
#include "scripting/memory/ScriptMemory.h"

#include "support/GrowingMapSizes.h"
#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using Corvel::AngelScriptEngine::CASEngine;
using Corvel::AngelScriptEngine::kScriptEngineMemoryLimit;
using Corvel::CoreUtilities::CMemMessageLog;
using TestSupport::AllMessages;

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::nanoseconds kStopHangLimit = 120s;

// The containers the cases work on, made in a run without a limit (numbered: numbers[i] == i).
constexpr const char* kStopGlobals = R"(
array<int> numbers;
array<int> grown;
array<string> words;
array<string> copied;
array<string>@ dropped;
array<array<int>> nested;
array<array<int>> nestedSource;
dictionary keyed;
dictionary copy;
int reached = 0;
void addKeys(int count)
{
    for (int i = 0; i < count; ++i) copy.set("n" + i, i);
}
void makeAll()
{
    numbers.resize(200000); for (uint i = 0; i < numbers.length(); ++i) numbers[i] = int(i);
    words.resize(20000); for (uint i = 0; i < words.length(); ++i) words[i] = "w";
    @dropped = array<string>(100000, "d");
    for (int i = 0; i < 20000; ++i) keyed.set("k" + i, i);
}
)";

// A host with the containers made. Each run ends with a few hundred loop steps, the last of which
// reads the clock, so that the next run reads it first in a native call.
struct SStopHost {
    SStopHost()
    {
        host.SetMessageLog(&log);
        EXPECT_TRUE(host.Setup());
        EXPECT_TRUE(host.AddScriptSection("stop.cxx", kStopGlobals));
        EXPECT_TRUE(host.Build()) << AllMessages(log);
        EXPECT_TRUE(Run("makeAll();", kStopHangLimit)) << AllMessages(log);
    }
    bool Run(const std::string& code, std::chrono::nanoseconds limit)
    {
        log.Clear();
        host.SetRunTimeLimit(limit);
        return host.Execute((code + " for (int i = 0; i < 300; ++i) {}").c_str());
    }
    std::string Messages() const { return AllMessages(log); }

    CMemMessageLog log;
    CASEngine host;
};

} // namespace

// Each call runs past a limit that passed before it began (1 ns): its first look at the clock,
// after its first chunk, stops it. A number's chunk is 16384 of them, an object's 1024.
TEST(ScriptNativeStop, CallsPastTheLimitStopWithinAChunkAndLeaveValidContainers)
{
    struct SStopCase {
        const char* setup;
        const char* call;
        const char* check; // prints "valid" when the container is whole and the call stopped early
    };
    const SStopCase cases[] = {
        {"", "grown.resize(50000000);", "if (grown.length() > 0 && grown.length() <= 32768) print(\"valid\");"},
        {"", "copied.resize(2000000);", "if (copied.length() > 0 && copied.length() <= 2048) print(\"valid\");"},
        {"", "words.resize(0);",
         "uint w = 0; for (uint i = 0; i < words.length(); ++i) if (words[i] == \"w\") ++w;"
         " if (w == words.length() && w >= 20000 - 2048 && w < 20000) print(\"valid\");"},
        {"", "words.removeRange(10, 19980);",
         "uint w = 0; for (uint i = 0; i < words.length(); ++i) if (words[i] == \"w\") ++w;"
         " if (w == words.length() && w >= 20000 - 2048 && w < 20000) print(\"valid\");"},
        {"", "copied = words;", "if (copied.length() > 0 && copied.length() <= 2048 && copied[0] == \"\") print(\"valid\");"},
        {"array<int> three = {-1, -2, -3}; grown = three;", "grown.insertAt(1, numbers);",
         "uint n = grown.length(); if (n > 3 && n <= 3 + 32768 && grown[0] == -1 && grown[1] == 0"
         " && grown[n - 3] == int(n) - 4 && grown[n - 2] == -2 && grown[n - 1] == -3) print(\"valid\");"},
        {"numbers.reserve(300000);", "numbers.insertAt(0, -5);",
         "uint n = numbers.length(); int k = numbers.find(-5); if (n == 200001 && k >= 200000 - 16384 && k < 200000"
         " && numbers[k - 1] == k - 1 && numbers[k + 1] == k && numbers[n - 1] == 199999) print(\"valid\");"},
        {"words.reserve(30000);", "words.insertAt(0, \"new\");",
         "uint w = 0; for (uint i = 0; i < words.length(); ++i) if (words[i] == \"w\") ++w;"
         " int k = words.find(\"new\"); if (words.length() == 20001 && w == 20000 && k >= 20000 - 8192) print(\"valid\");"},
        {"", "numbers.reverse();",
         "int64 sum = 0; for (uint i = 0; i < numbers.length(); ++i) sum += numbers[i];"
         " if (numbers[0] == 199999 && numbers[100000] == 100000 && sum == int64(199999) * 200000 / 2) print(\"valid\");"},
        {"", "copy = keyed;", "if (copy.getSize() == 0 && keyed.getSize() == 20000) print(\"valid\");"},
        // A copy of an array of arrays stops after the element whose copy saw the stop: the
        // elements are containers whose own work each copy counts.
        {"nestedSource.resize(300); for (uint i = 0; i < 300; ++i) { nestedSource[i].resize(20000); }",
         "nested = nestedSource;",
         "uint made = 0; for (uint i = 0; i < nested.length(); ++i) if (nested[i].length() > 0) ++made;"
         " if (made == 1) print(\"valid\");"},
        // Many calls of a little work each count as one call's work (a key as an object), in a
        // compiled loop too, which reads the clock only every tens of thousands of steps itself; the
        // growths of a dictionary this small would first read it at five thousand keys.
        {"", "addKeys(1000000);",
         "uint n = copy.getSize(); if (n > 0 && n <= 1024 && copy.exists(\"n0\")) print(\"valid\");"},
    };
    for (const SStopCase& c : cases) {
        SCOPED_TRACE(c.call);
        SStopHost stop;
        EXPECT_TRUE(stop.Run(c.setup, kStopHangLimit)) << stop.Messages();
        EXPECT_FALSE(stop.Run(c.call, 1ns));
        EXPECT_NE(stop.Messages().find("script timed out"), std::string::npos) << stop.Messages();
        EXPECT_TRUE(stop.Run(c.check, kStopHangLimit)) << stop.Messages();
        EXPECT_NE(stop.Messages().find("valid"), std::string::npos) << stop.Messages();
    }
}

// On the script's pool an array that moves to larger storage first gives that storage's pages their
// memory, a page at a time, where the run may stop: stopped there, the array keeps its storage and
// the pool holds no more than before; the next run moves it.
TEST(ScriptNativeStop, AnArrayStoppedBeforeItsNewStorageKeepsItsOwn)
{
    SStopHost stop;
    ASSERT_TRUE(stop.host.EnableRealTimeMemory(std::size_t{64} << 20, 256 << 10));
    Corvel::AngelScriptEngine::CRealTimeMemoryScope memory(stop.host.GetRealTimeMemory());
    const std::size_t before = stop.host.GetRealTimeMemory()->GetUsedBytes();
    EXPECT_FALSE(stop.Run("reached = 1; numbers.reserve(8000000); reached = 2;", 1ns));
    EXPECT_NE(stop.Messages().find("script timed out"), std::string::npos) << stop.Messages();
    EXPECT_LT(stop.host.GetRealTimeMemory()->GetUsedBytes(), before + (std::size_t{8} << 20));
    EXPECT_TRUE(stop.Run("if (reached == 1 && numbers.length() == 200000 && numbers[199999] == 199999)"
                         " print(\"valid\");",
                         kStopHangLimit));
    EXPECT_NE(stop.Messages().find("valid"), std::string::npos) << stop.Messages();
    EXPECT_TRUE(stop.Run("numbers.reserve(8000000); numbers.insertLast(5); if (numbers[200000] == 5) print(\"moved\");",
                         kStopHangLimit));
    EXPECT_NE(stop.Messages().find("moved"), std::string::npos) << stop.Messages();
    EXPECT_GT(stop.host.GetRealTimeMemory()->GetUsedBytes(), before + (std::size_t{30} << 20));
}

// An array past the script's memory budget is refused with the script's exception before any of
// its storage is asked of the pool, which stays usable: the script catches it and runs on.
TEST(ScriptNativeStop, AnArrayPastTheBudgetLeavesThePoolAsItWas)
{
    SStopHost stop;
    ASSERT_TRUE(stop.host.EnableRealTimeMemory(std::size_t{64} << 20, 256 << 10));
    Corvel::AngelScriptEngine::CRealTimeMemoryScope memory(stop.host.GetRealTimeMemory());
    EXPECT_TRUE(stop.Run("try { array<int> a(1 << 30); } catch { print(\"caught \" + getExceptionInfo()); }"
                         " numbers.reserve(1000000); print(\"ran on\");",
                         kStopHangLimit))
        << stop.Messages();
    EXPECT_NE(stop.Messages().find("caught Too large array size"), std::string::npos) << stop.Messages();
    EXPECT_NE(stop.Messages().find("ran on"), std::string::npos) << stop.Messages();
    EXPECT_FALSE(stop.host.RanOutOfRealTimeMemory());
}

// On the script's pool a new key that grows a large dictionary first gives the new table's pages
// their memory, a page at a time (some eighty here), where the run may stop: stopped there, the
// dictionary holds what it held and nothing else, and the next run grows it.
TEST(ScriptNativeStop, AGrowthStoppedBeforeItsTableLeavesTheDictionaryAsItWas)
{
    SStopHost stop;
    ASSERT_TRUE(stop.host.EnableRealTimeMemory(std::size_t{32} << 20, 256 << 10));
    Corvel::AngelScriptEngine::CRealTimeMemoryScope memory(stop.host.GetRealTimeMemory());
    const std::string count = std::to_string(TestSupport::KeysBeforeGrowthPast(20000));
    // keyed holds "k0" ... "k19999" = 0 ... 19999: up to the growth past twenty thousand keys.
    EXPECT_TRUE(stop.Run("for (int i = 20000; i < " + count + "; ++i) keyed.set(\"k\" + i, i);", kStopHangLimit))
        << stop.Messages();
    EXPECT_FALSE(stop.Run("reached = 1; keyed.set(\"new\", -1); reached = 2;", 1ns));
    EXPECT_NE(stop.Messages().find("script timed out"), std::string::npos) << stop.Messages();
    const std::string whole = "bool whole = true; for (int i = 0; i < " + count +
                              "; ++i) { int64 v = -2; whole = whole && keyed.get(\"k\" + i, v) && v == i; }";
    EXPECT_TRUE(stop.Run(whole + " if (whole && reached == 1 && keyed.getSize() == " + count +
                             " && !keyed.exists(\"new\")) print(\"valid\");",
                         kStopHangLimit));
    EXPECT_NE(stop.Messages().find("valid"), std::string::npos) << stop.Messages();
    EXPECT_TRUE(stop.Run("keyed.set(\"new\", -1); " + whole + " if (whole && keyed.getSize() == " + count +
                             " + 1 && int(keyed[\"new\"]) == -1) print(\"grown\");",
                         kStopHangLimit));
    EXPECT_NE(stop.Messages().find("grown"), std::string::npos) << stop.Messages();
}

// A stopped run frees no more than a chunk of what it was releasing: the rest stays held (a hundred
// thousand strings of the engine's memory, the dictionary's keys on the script's heap) until the
// script is released, which frees it (a leak would show under the sanitizer).
TEST(ScriptNativeStop, WhatAStoppedRunWasReleasingIsKeptForTheScriptsRelease)
{
    struct SKeepCase {
        const char* call;
        std::chrono::nanoseconds limit;
        bool engineMemory; // held there, or on the script's heap
        std::int64_t held; // bytes held after the run, more or less than before it
    };
    constexpr std::int64_t kChunks = 256 << 10;
    const SKeepCase cases[] = {
        // The last handle dropped past the limit.
        {"@dropped = null;", 1ns, true, -kChunks},
        // The last handle held by the stopped run's stack (a local the loop outlives).
        {"array<string>@ local = dropped; @dropped = null; for (;;) {}", 1ns, true, -kChunks},
        {"keyed.deleteAll();", 1ns, false, -kChunks},
    };
    for (const SKeepCase& c : cases) {
        SCOPED_TRACE(c.call);
        SStopHost stop;
        const auto used = [&] { return c.engineMemory ? stop.host.GetEngineMemoryUsed() : stop.host.GetHeapMemoryUsed(); };
        const std::int64_t before = used();
        EXPECT_FALSE(stop.Run(c.call, c.limit));
        EXPECT_NE(stop.Messages().find("script timed out"), std::string::npos) << stop.Messages();
        EXPECT_GT(used(), before + c.held) << before;
        stop.host.Shutdown();
        EXPECT_EQ(stop.Messages().find("abandoned"), std::string::npos) << stop.Messages();
    }
}

// A native call that makes strings stops where the engine's memory passes its bound, as the
// script's next step would have; the add-on's made them all (4 million: 128 MB) first.
TEST(ScriptNativeStop, ObjectsANativeCallMakesStopAtTheEnginesMemoryBound)
{
    for (const char* call : {"array<string> many(4000000);", "string s = \",\"; while (s.length() < 4194304) s += s;"
                                                             " array<string>@ pieces = s.split(\",\");"}) {
        SCOPED_TRACE(call);
        SStopHost stop;
        EXPECT_FALSE(stop.Run(call, kStopHangLimit));
        EXPECT_NE(stop.Messages().find("Error: script ran out of memory"), std::string::npos) << stop.Messages();
        EXPECT_LT(stop.host.GetEngineMemoryUsed(), static_cast<std::int64_t>(kScriptEngineMemoryLimit) * 5 / 4);
    }
}
