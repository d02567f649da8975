// Native script functions on inputs as large as a script may hold: the string search and the
// utf8 repair as they run now, next to what they were (std::string::find, the library's
// utf8::replace_invalid into a script string), and the large calls run through a script under a
// time limit of 500 ms (a call that cannot finish stops at about that limit), with one call the
// limit does not reach: parseFloat.

#include "scripting/engine/ASEngine.h"
#include "scripting/memory/ScriptMemory.h"
#include "scripting/limits/ScriptNativeWork.h"
#include "scripting/types/ScriptString.h"
#include "scripting/limits/ScriptTimeLimit.h"
#include "scripting/types/ScriptUTF8.h"

#include "core/diagnostics/MessageLog.h"
#include "platform/threads/Clock.h"

#include "support/GrowingMapSizes.h"

#include <benchmark/benchmark.h>
#include <utf8.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>

namespace {

using namespace Corvel::AngelScriptEngine;

constexpr std::size_t kHaystackBytes = std::size_t{16} << 20;
constexpr std::size_t kNeedleBytes = std::size_t{64} << 10;

// 16 MiB of 'a' and a needle of 'a's ending in 'b': every place matches all but the needle's end.
struct SSearch {
    SSearch() : haystack(kHaystackBytes, 'a'), needle(kNeedleBytes, 'a') { needle.back() = 'b'; }
    std::string haystack;
    std::string needle;
};

void BM_FindFirst_16MiB_64KiBNeedle(benchmark::State& state)
{
    const SSearch search;
    for (auto _ : state) {
        CNativeWork work;
        benchmark::DoNotOptimize(FindText(search.haystack, search.needle, 0, work));
    }
}
BENCHMARK(BM_FindFirst_16MiB_64KiBNeedle)->Unit(benchmark::kMillisecond);

void BM_FindFirstFormerStdFind_16MiB_64KiBNeedle(benchmark::State& state)
{
    const SSearch search;
    for (auto _ : state)
        benchmark::DoNotOptimize(search.haystack.find(search.needle));
}
BENCHMARK(BM_FindFirstFormerStdFind_16MiB_64KiBNeedle)->Unit(benchmark::kMillisecond)->Iterations(1);

// 32 MiB of mixed text, an invalid byte in every 64.
CScriptString MixedText()
{
    const std::string piece = "caf\xC3\xA9 \xE2\x82\xAC 10 \xF0\x9F\x98\x80 and some plain ASCII words here.\x80";
    CScriptString text;
    while (text.size() < (std::size_t{32} << 20))
        text.append(piece.data(), piece.size());
    return text;
}

// 16 MiB of bytes that are never valid: a U+FFFD for each.
CScriptString InvalidText()
{
    return CScriptString(std::size_t{16} << 20, '\x80');
}

template <CScriptString (*Text)()>
void BM_ReplaceInvalid(benchmark::State& state)
{
    const CScriptString text = Text();
    for (auto _ : state)
        benchmark::DoNotOptimize(ReplaceInvalidUtf8(text));
}
BENCHMARK_TEMPLATE(BM_ReplaceInvalid, MixedText)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ReplaceInvalid, InvalidText)->Unit(benchmark::kMillisecond);

template <CScriptString (*Text)()>
void BM_ReplaceInvalidFormerLibrary(benchmark::State& state)
{
    const CScriptString text = Text();
    for (auto _ : state) {
        CScriptString result;
        result.reserve(text.size());
        utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(result), 0xFFFDu);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK_TEMPLATE(BM_ReplaceInvalidFormerLibrary, MixedText)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_TEMPLATE(BM_ReplaceInvalidFormerLibrary, InvalidText)->Unit(benchmark::kMillisecond)->Iterations(2);

// A script run under a limit of 500 ms; the time includes making its texts by doubling.
void RunScript(benchmark::State& state, const char* code)
{
    Corvel::CoreUtilities::CMemMessageLog log;
    CASEngine host;
    host.SetMessageLog(&log);
    if (!host.Setup()) {
        state.SkipWithError("no engine");
        return;
    }
    host.SetRunTimeLimit(std::chrono::milliseconds(500));
    bool timedOut = false;
    for (auto _ : state) {
        host.Execute(code);
        timedOut = host.TimedOut();
    }
    state.counters["timedOut"] = timedOut ? 1 : 0;
}

// s: 16 MiB of 'a'; n: 65535 'a' and a 'b' (grown to 2 MiB for the last findLast).
const std::string kSearchTexts = "string s = \"a\"; while (s.length() < 16777216) s += s;"
                                 "string n = \"a\"; while (n.length() < 65536) n += n; n[65535] = 98;";

void BM_Script(benchmark::State& state, const std::string& code)
{
    RunScript(state, code.c_str());
}
BENCHMARK_CAPTURE(BM_Script, Split_8MiBOfCommas,
                  std::string() + "string s = \",\"; while (s.length() < 8388608) s += s; s.split(\",\");")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Script, FindFirst_16MiB_64KiBNeedle, kSearchTexts + "s.findFirst(n);")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Script, FindLast_16MiB_64KiBNeedle, kSearchTexts + "s.findLast(n);")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
// Past 1 MiB a pattern is looked for place by place: this one would take hours.
BENCHMARK_CAPTURE(BM_Script, FindLastStopped_16MiB_2MiBNeedle,
                  kSearchTexts + "while (n.length() < 2097152) n += n; n[2097151] = 98; s.findLast(n);")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Script, ReplaceInvalid_32MiB,
                  std::string() + "string s = \"a\\x80\"; while (s.length() < 33554432) s += s; utf8::replaceInvalid(s);")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Script, ParseFloat_64MiBOfDigits,
                  std::string() + "string s = \"1\"; while (s.length() < 67108864) s += s; parseFloat(s);")
    ->Unit(benchmark::kMillisecond)->Iterations(3);

// Numbers sort by merging, in time n log n (the add-on's insertion sort took 16 s for 40000
// reversed ints and 268 s for 160000), by a script's comparison with a call into the script per
// comparison; the largest arrays stop at the limit.
void BM_ScriptArraySortReversed(benchmark::State& state, const char* sort)
{
    const std::string code = "array<int> a(" + std::to_string(state.range(0)) + ");"
                             "for (uint i = 0; i < a.length(); i++) a[i] = -int(i);" + sort;
    RunScript(state, code.c_str());
}
BENCHMARK_CAPTURE(BM_ScriptArraySortReversed, Asc, "a.sortAsc();")
    ->Arg(40000)->Arg(160000)->Arg(4000000)->Arg(40000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ScriptArraySortReversed, ByComparison, "a.sort(function(x, y) { return x < y; });")
    ->Arg(40000)->Arg(4000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Strings sort with std::sort, each comparison a call through the engine, the limit checked
// every 1024 comparisons.
void BM_ScriptArrayOfStringsSortAscReversed(benchmark::State& state)
{
    const std::string code = "array<string> a(" + std::to_string(state.range(0)) + ");"
                             "for (uint i = 0; i < a.length(); i++) a[i] = formatUInt(a.length() - i, \"0\", 9);"
                             "a.sortAsc();";
    RunScript(state, code.c_str());
}
BENCHMARK(BM_ScriptArrayOfStringsSortAscReversed)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond)->Iterations(1);


// A script's block on the audio thread's pool under the block limit (250 ms), the cases made costly
// past it by orders of magnitude: the milliseconds past the limit at which the block ended, on the
// steady clock and in the thread's processor time, which the limit counts (pastLimitMs,
// cpuPastLimitMs, the most of the iterations), and whether it was stopped. The globals' initialisers
// (built without a limit) and the stopped block's leftovers (released between iterations) are not
// timed.
constexpr auto kBlockLimit = std::chrono::milliseconds(250);

void BlockPastLimit(benchmark::State& state, const std::string& globals, const std::string& code,
                    std::chrono::milliseconds limit)
{
    Corvel::CoreUtilities::CMemMessageLog log;
    CASEngine host;
    host.SetMessageLog(&log);
    const std::string script = globals + "\nvoid block() {\n" + code + "\n}\n";
    if (!host.Setup() || !host.EnableRealTimeMemory() || !host.AddScriptSection("block", script.c_str()) ||
        !host.Build()) {
        state.SkipWithError("the script does not build");
        return;
    }
    IASScript* block = host.CompileFunction("block();");
    IASScript* nothing = host.CompileFunction("");
    double pastLimit = -1e9;
    double cpuPastLimit = -1e9;
    bool timedOut = true;
    for (auto _ : state) {
        {
            CRealTimeMemoryScope memory(host.GetRealTimeMemory());
            CRealTimeRunScope audioThread;
            const auto start = std::chrono::steady_clock::now();
            const std::int64_t cpuStart = Corvel::Platform::GetCurrentThreadCpuNanoseconds();
            host.SetTimeLimit(limit);
            block->Execute(nullptr);
            const auto elapsed = std::chrono::steady_clock::now() - start;
            const auto cpu = std::chrono::nanoseconds(Corvel::Platform::GetCurrentThreadCpuNanoseconds() - cpuStart);
            pastLimit = std::max(pastLimit, std::chrono::duration<double, std::milli>(elapsed - limit).count());
            cpuPastLimit = std::max(cpuPastLimit, std::chrono::duration<double, std::milli>(cpu - limit).count());
            timedOut = timedOut && host.TimedOut();
        }
        state.PauseTiming();
        host.ClearDeadline();
        nothing->Execute(nullptr);
        host.ResetGlobals();
        state.ResumeTiming();
    }
    state.counters["pastLimitMs"] = pastLimit;
    state.counters["cpuPastLimitMs"] = cpuPastLimit;
    state.counters["timedOut"] = timedOut ? 1 : 0;
    delete block;
    delete nothing;
}

void BM_BlockPastLimit(benchmark::State& state, const std::string& globals, const std::string& code)
{
    BlockPastLimit(state, globals, code, kBlockLimit);
}

const std::string kDictionaryOf200000 =
    "dictionary d = Keys(200000);\n"
    "dictionary Keys(int count) { dictionary k; for (int i = 0; i < count; ++i) k.set(\"key\" + i, i); return k; }";

BENCHMARK_CAPTURE(BM_BlockPastLimit, SplitInto4MPieces,
                  "string s = Commas();\nstring Commas() { string s = \",\"; while (s.length() < 4194304) s += s; return s; }",
                  "s.split(\",\");")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_BlockPastLimit, ArrayOf4MStrings, "", "array<string> a(4000000);")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_BlockPastLimit, Resize10MThenFinds, "",
                  "array<int> a; a.resize(10000000); for (int i = 0; i < 100000; ++i) a.find(7);")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_BlockPastLimit, Resize10MThenSorts, "",
                  "array<int> a; a.resize(10000000); for (uint i = 0; i < a.length(); i += 7) a[i] = int(i % 1000);"
                  " for (int i = 0; i < 1000; ++i) { a.sortAsc(); a.sortDesc(); }")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_BlockPastLimit, InsertAt0Into10M, "array<int> a(10000000);",
                  "for (int i = 0; i < 100000; ++i) a.insertAt(0, i);")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_BlockPastLimit, CopiesOfA200000KeyDictionary, kDictionaryOf200000,
                  "for (int i = 0; i < 1000; ++i) { dictionary e = d; }")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_BlockPastLimit, InsertLastOfA200000KeyDictionary, kDictionaryOf200000 + "\narray<dictionary> all;",
                  "for (int i = 0; i < 1000; ++i) all.insertLast(d);")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_BlockPastLimit, FindLastIn16MiB, std::string() +
                  "string s = Text(); string n = Needle();\n"
                  "string Text() { string s = \"a\"; while (s.length() < 16777216) s += s; return s; }\n"
                  "string Needle() { string n = \"a\"; while (n.length() < 65536) n += n; n[65535] = 98; return n; }",
                  "for (int i = 0; i < 100; ++i) s.findLast(n);")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_BlockPastLimit, ArrayOf2000ArraysOf5000, "",
                  "for (int i = 0; i < 100; ++i) { array<array<double>> a(2000, array<double>(5000)); }")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_BlockPastLimit, NewKeys, "dictionary d;", "for (int i = 0; i < 100000000; ++i) d.set(\"key\" + i, i);")
    ->Unit(benchmark::kMillisecond)->Iterations(3);

// A block whose limit (1 ms) passes while a new key grows a dictionary of a million and a half
// keys: a table of 23 MB on pages of the pool nothing has touched yet (the keys are on the system
// heap). Once: the next iteration's pages are no longer new.
void BM_GrowthPastLimit(benchmark::State& state)
{
    const std::string globals = "dictionary@ d = Filled(" + std::to_string(TestSupport::KeysBeforeGrowthPast(1400000)) +
                                ");\ndictionary@ Filled(int count) { dictionary k; for (int i = 0; i < count; ++i)"
                                " k.set(\"key\" + i, i); return k; }";
    BlockPastLimit(state, globals, "d.set(\"new\", 1);", std::chrono::milliseconds(1));
}
BENCHMARK(BM_GrowthPastLimit)->Unit(benchmark::kMillisecond)->Iterations(1);

// The release of a script whose global holds a chain of nested dictionaries (or of script objects),
// under the release limit (1 s): whether it had to be stopped (abandoned) and its time.
void BM_ReleaseOfChain(benchmark::State& state, const std::string& node, const std::string& chain)
{
    const std::string script = node + "@ head = Chain(" + std::to_string(state.range(0)) + ");\n" + chain;
    bool abandoned = false;
    for (auto _ : state) {
        state.PauseTiming();
        Corvel::CoreUtilities::CMemMessageLog log;
        CASEngine host;
        host.SetMessageLog(&log);
        if (!host.Setup() || !host.AddScriptSection("chain", script.c_str()) || !host.Build()) {
            state.SkipWithError("the script does not build");
            return;
        }
        state.ResumeTiming();
        host.Shutdown();
        state.PauseTiming();
        for (const auto& message : log.GetMessages())
            abandoned = abandoned || std::string(message.text.GetString()).find("abandoned") != std::string::npos;
        state.ResumeTiming();
    }
    state.counters["abandoned"] = abandoned ? 1 : 0;
}
BENCHMARK_CAPTURE(BM_ReleaseOfChain, NestedDictionaries, "dictionary",
                  "dictionary@ Chain(int count) { dictionary@ h; for (int i = 0; i < count; ++i) {"
                  " dictionary n; n.set(\"next\", @h); @h = n; } return h; }")
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ReleaseOfChain, ScriptObjects, "Node",
                  "class Node { Node@ next; }"
                  "Node@ Chain(int count) { Node@ h; for (int i = 0; i < count; ++i) {"
                  " Node n; @n.next = h; @h = n; } return h; }")
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
