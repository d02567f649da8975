// The compile bounds against what the compiler really does: each shape of script the compiler
// takes longest over (tests/scripting/compile/CompileShapes.h) at several sizes, compiled by an engine set
// up as the player's (or the skin's) is, the JIT's translation included. Each case prints the
// processor time the compile took on this thread (cpu_ms), what the bounds predict of it
// (predicted_ms, ScriptNesting.h), their ratio, whether the bounds refuse the text (refused: the
// prediction is past the bound; such a text is compiled here all the same, for the comparison)
// and the heap the compiled module holds (held_MB).
//
// The Load cases take the path of a load instead (the bounds, then the compile under its ceiling)
// with the shapes that held hosts for minutes: the time until the load ends, refused before the
// compile, stopped at the ceiling or loaded (outcome: 0 loaded, 1 refused, 2 stopped).
//
// The compiles measured here run outside the ceiling (the library's own Build), so that each shape
// is measured past the bound too; the sizes are those that end within some seconds each. The
// shape that doubles at each level stops at 16 levels (18 with --large): at 20 a count of references
// the library keeps passes the million it asserts, and the process ends.
//
//   script_compile_bench                          every shape at every size
//   script_compile_bench --benchmark_filter=Switch
//   script_compile_bench --large                  adds the sizes that take tens of seconds

#include "appengine/script/ASAppScriptEngine.h"
#include "platform/threads/Clock.h"
#include "scripting/engine/ASEngine.h"
#include "scripting/compile/ScriptCompileCeiling.h"
#include "scripting/compile/ScriptNesting.h"
#include "scripting/compile/CompileShapes.h"

#include "core/diagnostics/MessageLog.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <stdlib.h>

namespace {

using namespace Corvel::AngelScriptEngine;

enum class EHost { kPlayer, kSkin };

struct SCompiled {
    bool compiled = false;
    std::string problem;
    double cpuMilliseconds = 0;
    double heldMegabytes = 0;
};

// The processor time of the whole process: a load's watched compile runs on a thread of its own.
std::int64_t ProcessCpuNanoseconds()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return static_cast<std::int64_t>(used.tv_sec) * 1'000'000'000 + used.tv_nsec;
}

// The library's own compile of text in engine, outside the bounds and the ceiling.
SCompiled CompileRaw(AngelScript::asIScriptEngine* engine, const std::string& text)
{
    SCompiled result;
    AngelScript::asIScriptModule* module = engine->GetModule("bench", AngelScript::asGM_ALWAYS_CREATE);
    const std::size_t heldBefore = mallinfo2().uordblks;
    const std::int64_t start = Corvel::Platform::GetCurrentThreadCpuNanoseconds();
    const bool added = module->AddScriptSection("bench.cxx", text.c_str(), text.size()) >= 0;
    result.compiled = added && module->Build() >= 0;
    result.cpuMilliseconds = static_cast<double>(Corvel::Platform::GetCurrentThreadCpuNanoseconds() - start) / 1e6;
    result.heldMegabytes = (static_cast<double>(mallinfo2().uordblks) - static_cast<double>(heldBefore)) / (1 << 20);
    module->Discard();
    return result;
}

SCompiled Compile(EHost kind, const std::string& text)
{
    Corvel::CoreUtilities::CMemMessageLog log;
    SCompiled result;
    if (kind == EHost::kPlayer) {
        CASEngine host;
        host.SetMessageLog(&log);
        if (!host.Setup())
            return {false, "no engine"};
        result = CompileRaw(host.GetEngine(), text);
    } else {
        Corvel::AppEngineAngelScript::CASAppScriptEngine skin;
        if (!skin.Init())
            return {false, "no engine"};
        skin.GetHost().SetMessageLog(&log);
        result = CompileRaw(skin.GetHost().GetEngine(), text);
    }
    if (!result.compiled) {
        for (const auto& message : log.GetMessages())
            if (message.type == 0) {
                result.problem = message.text.GetString();
                break;
            }
        if (result.problem.empty())
            result.problem = "did not compile";
    }
    return result;
}

void BM_Compile(benchmark::State& state, const CompileShapes::SShape* shape, int size, EHost host)
{
    const std::string text = shape->make(size);
    CScriptCompileTally tally;
    SScriptTextExcess excess = tally.AddSection("bench.cxx", text);
    if (excess.bound == EScriptTextBound::kNone)
        excess = tally.Finish();
    SCompiled compiled;
    for (auto _ : state) {
        compiled = Compile(host, text);
        state.SetIterationTime(compiled.cpuMilliseconds / 1e3);
    }
    if (!compiled.compiled) {
        state.SkipWithError(compiled.problem.c_str());
        return;
    }
    const double predicted = tally.GetPredictedMilliseconds();
    state.counters["size"] = size;
    state.counters["textKB"] = static_cast<double>(text.size()) / 1024.0;
    state.counters["cpu_ms"] = compiled.cpuMilliseconds;
    state.counters["predicted_ms"] = predicted;
    state.counters["ratio"] = predicted > 0 ? compiled.cpuMilliseconds / predicted : 0;
    state.counters["refused"] = excess.bound == EScriptTextBound::kNone ? 0 : 1;
    state.counters["held_MB"] = compiled.heldMegabytes;
}

// A script that includes files, each of small functions: loaded as a player loads it (the bounds
// count the files with the script), the script's time and the prediction for all of them.
void BM_LoadIncludes(benchmark::State& state, int files, int functionsEach)
{
    char pattern[] = "/tmp/corvel-compile-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        state.SkipWithError("no folder");
        return;
    }
    const std::filesystem::path folder = pattern;
    std::string main;
    for (int f = 0; f < files; ++f) {
        const std::string name = "part" + std::to_string(f) + ".cxx";
        std::ofstream(folder / name) << CompileShapes::Numbered(
            "double f" + std::to_string(f) + "_#(double x)\n{\n    double a = x * 0.5;\n    if (a > 1)\n"
            "        a -= 1;\n    return a * #;\n}\n",
            functionsEach);
        main += "#include \"" + name + "\"\n";
    }
    main += "double total = 0;\n";
    std::ofstream(folder / "main.cxx") << main;
    double cpuMilliseconds = 0;
    bool loaded = false;
    for (auto _ : state) {
        Corvel::CoreUtilities::CMemMessageLog log;
        CASEngine host;
        host.SetMessageLog(&log);
        const std::int64_t start = ProcessCpuNanoseconds();
        loaded = host.Setup() && host.AddScriptFile((folder / "main.cxx").c_str()) && host.Compile();
        cpuMilliseconds = static_cast<double>(ProcessCpuNanoseconds() - start) / 1e6;
        state.SetIterationTime(cpuMilliseconds / 1e3);
    }
    CScriptCompileTally tally;
    for (int f = 0; f < files; ++f) {
        std::ifstream part(folder / ("part" + std::to_string(f) + ".cxx"));
        const std::string text((std::istreambuf_iterator<char>(part)), std::istreambuf_iterator<char>());
        tally.AddSection("part.cxx", text);
    }
    tally.AddSection("main.cxx", main);
    tally.Finish();
    std::filesystem::remove_all(folder);
    state.counters["cpu_ms"] = cpuMilliseconds;
    state.counters["predicted_ms"] = tally.GetPredictedMilliseconds();
    state.counters["outcome"] = loaded ? 0 : 1;
}

// A load as a player or a skin takes it: the bounds, then the compile under its ceiling.
void BM_Load(benchmark::State& state, const CompileShapes::SShape* shape, int size, EHost kind)
{
    const std::string text = shape->make(size);
    double cpuMilliseconds = 0;
    int outcome = 0;
    std::string said;
    for (auto _ : state) {
        Corvel::CoreUtilities::CMemMessageLog log;
        const std::size_t abandoned = AbandonedCompileCount();
        const std::int64_t start = ProcessCpuNanoseconds();
        bool loaded = false;
        if (kind == EHost::kPlayer) {
            CASEngine host;
            host.SetMessageLog(&log);
            loaded = host.Setup() && host.AddScriptSection("bench.cxx", text.c_str()) && host.Compile();
        } else {
            Corvel::AppEngineAngelScript::CASAppScriptEngine skin;
            loaded = skin.Init() && skin.AddScriptSection("skin.xml#1", text.c_str(), &log, 0) && skin.BuildScripts(&log);
        }
        cpuMilliseconds = static_cast<double>(ProcessCpuNanoseconds() - start) / 1e6;
        state.SetIterationTime(cpuMilliseconds / 1e3);
        outcome = loaded ? 0 : AbandonedCompileCount() != abandoned ? 2 : 1;
        for (const auto& message : log.GetMessages())
            if (message.type == 0 && said.empty())
                said = message.text.GetString();
    }
    state.counters["size"] = size;
    state.counters["cpu_ms"] = cpuMilliseconds;
    state.counters["outcome"] = outcome;
    if (!said.empty())
        state.SetLabel(said.substr(0, 90));
}

} // namespace

int main(int argc, char** argv)
{
    bool large = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--large") == 0)
            large = true;
    for (const CompileShapes::SShape& shape : CompileShapes::Table()) {
        std::vector<int> sizes = shape.sizes;
        if (large)
            sizes.push_back(shape.larger > 0 ? shape.larger : sizes.back() * 2);
        for (int size : sizes) {
            const std::string name = std::string("Compile/") + shape.name + "/" + std::to_string(size);
            benchmark::RegisterBenchmark(name.c_str(), BM_Compile, &shape, size, EHost::kPlayer)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    }
    // A skin's scripts compile on an engine that knows the skin's types too.
    static const std::vector<CompileShapes::SShape> skinShapes = {
        {"GlobalsReversed", &CompileShapes::GlobalsReversed, {125, 250, 500}},
        {"Synth", &CompileShapes::Synth, {110, 220}},
        {"Statements", &CompileShapes::Statements, {4000, 16000}},
        {"Switch", &CompileShapes::Switch, {1000, 3000}},
        {"Locals", &CompileShapes::Locals, {1000, 4000}},
        {"Loops", &CompileShapes::Loops, {1000, 2000}},
        {"FlatSum", &CompileShapes::FlatSum, {300, 600}},
    };
    for (const CompileShapes::SShape& shape : skinShapes) {
        for (int size : shape.sizes) {
            const std::string name = std::string("CompileSkin/") + shape.name + "/" + std::to_string(size);
            benchmark::RegisterBenchmark(name.c_str(), BM_Compile, &shape, size, EHost::kSkin)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    }
    // The shapes that held hosts for seconds to minutes, loaded as hosts load them.
    static const std::vector<CompileShapes::SShape> loads = {
        {"GlobalsReversed", &CompileShapes::GlobalsReversed, {1000, 2000, 4000}},
        {"ArrayGlobalsReversed", &CompileShapes::ArrayGlobalsReversed, {2000}},
        {"DerivedChain", &CompileShapes::DerivedChain, {900}},
        {"NestedDefaults", &CompileShapes::NestedDefaults, {20}},
        {"ConstructedGlobalsReversed", &CompileShapes::ConstructedGlobalsReversed, {1500}},
    };
    for (const CompileShapes::SShape& shape : loads) {
        for (int size : shape.sizes) {
            const std::string name = std::string("Load/") + shape.name + "/" + std::to_string(size);
            benchmark::RegisterBenchmark(name.c_str(), BM_Load, &shape, size, EHost::kPlayer)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    }
    for (int files : {10, 40, 160})
        benchmark::RegisterBenchmark(("LoadIncludes/" + std::to_string(files) + "x25").c_str(), BM_LoadIncludes, files, 25)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    benchmark::RegisterBenchmark("LoadSkin/GlobalsReversed/1000", BM_Load, &loads[0], 1000, EHost::kSkin)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
