// Native script functions on inputs as large as a script may hold: the string search and the
// utf8 repair as they run now, next to what they were (std::string::find, the library's
// utf8::replace_invalid into a script string), and the large calls run through a script under a
// time limit of 500 ms (a call that cannot finish stops at about that limit), with one call the
// limit does not reach: parseFloat.

#include "scripting/ASEngine.h"
#include "scripting/ScriptNativeWork.h"
#include "scripting/ScriptString.h"
#include "scripting/ScriptUTF8.h"

#include "core/diagnostics/MessageLog.h"

#include <benchmark/benchmark.h>
#include <utf8.h>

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

} // namespace

BENCHMARK_MAIN();
