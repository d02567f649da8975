// A hosted VST3 plug-in (Debian's ZamEQ2 and ZamDelay) run through the hosting module as our
// audio thread runs it: blocks of 64 and 512 samples, a block of 4096 served in slices of the
// set-up's 512, and a parameter change before every block. In the timed region the calls of
// malloc, calloc, realloc, free (and so new and delete) and the blocking lock calls (every wait on a
// futex of a mutex or condition goes through one) are counted on this thread; there must be none.
//
// Run pinned, e.g. taskset -c 6 build/release/bench/vst3_hosting_bench

#include "audio/pluginhost/vst3/VST3PluginLoader.h"
#include "audio/pluginhost/vst3/VST3ProcessingCore.h"
#include "support/HeapCalls.h"
#include "support/LockCalls.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Corvel::Audio::VST3Host;
using namespace CorvelExt::VST3Interfaces;

constexpr int kSetUpBlock = 512;

struct SHosted {
    std::unique_ptr<CVST3PluginParts> parts;
    std::unique_ptr<CVST3ProcessingCore> core;
};

CUniqueID FirstAudioClass(const std::string& bundle)
{
    CVST3ModuleReference module;
    std::string error;
    if (!module.Acquire(bundle, error))
        return {};
    auto factory = TInterfacePtr<IPluginFactory>::Adopt(module.CreateFactory());
    for (int32 i = 0; factory && i < factory->countClasses(); ++i) {
        PClassInfo record{};
        if (factory->getClassInfo(i, &record) == kResultOk &&
            VST3FieldText(record.category, sizeof(record.category)) == kVstAudioEffectClass)
            return CUniqueID::FromTUID(record.cid);
    }
    return {};
}

// Loaded once per plug-in for the whole run.
SHosted* Hosted(const std::string& name)
{
    static std::map<std::string, SHosted> hosted;
    SHosted& slot = hosted[name];
    if (!slot.core) {
        const std::string bundle = "/usr/lib/vst3/" + name + ".vst3";
        std::string error;
        slot.parts = LoadVST3PluginParts(bundle, FirstAudioClass(bundle), error);
        if (!slot.parts) {
            std::fprintf(stderr, "%s: %s (zam-plugins installed?)\n", name.c_str(), error.c_str());
            return nullptr;
        }
        slot.core = std::make_unique<CVST3ProcessingCore>(slot.parts->component.Get(), slot.parts->processor.Get(),
                                                          slot.parts->controller.Get());
        slot.core->SetUp(48000.0, kSetUpBlock);
    }
    return &slot;
}

void BM_HostedProcess(benchmark::State& state, const char* name, ParamID changedParameter)
{
    SHosted* hosted = Hosted(name);
    if (!hosted) {
        state.SkipWithError("the plug-in does not load");
        return;
    }
    CVST3ProcessingCore& core = *hosted->core;
    const int frames = static_cast<int>(state.range(0));
    std::vector<float> input(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        input[static_cast<std::size_t>(i)] = 0.25f * static_cast<float>(std::sin(0.01 * i));
    std::vector<float> left(input.size());
    std::vector<float> right(input.size());
    const float* in[] = {input.data(), input.data()};
    float* out[] = {left.data(), right.data()};
    const int parameter = core.FindParameterIndex(changedParameter);
    // A few blocks first: the plug-in's first blocks may prepare it.
    for (int i = 0; i < 8; ++i)
        core.Process(in, 2, out, 2, frames);

    double value = 0.0;
    const auto block = [&] {
        value = value > 0.9 ? 0.1 : value + 0.01;
        core.SetParameterNormalized(parameter, value);
        core.Process(in, 2, out, 2, frames);
    };
    // Counted apart from the timed loop, whose own start and end take the benchmark library's
    // locks: 1000 blocks as the audio thread runs them.
    TestSupport::StartCountingHeapCalls(TestSupport::EHeapCallsScope::kThisThread, true);
    TestSupport::StartCountingLocks();
    for (int i = 0; i < 1000; ++i)
        block();
    const long locks = TestSupport::StopCountingLocks();
    const long heapCalls = TestSupport::StopCountingHeapCalls();
    for (auto _ : state) {
        block();
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["heap_calls"] = static_cast<double>(heapCalls);
    state.counters["locks"] = static_cast<double>(locks);
    state.counters["passed_through"] = static_cast<double>(core.GetPassedThroughBlocks());
}

// ZamEQ2's master gain and ZamDelay's time move every block.
BENCHMARK_CAPTURE(BM_HostedProcess, ZamEQ2, "ZamEQ2", 13)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_HostedProcess, ZamDelay, "ZamDelay", 4)->Arg(64)->Arg(512)->Arg(4096);

} // namespace

BENCHMARK_MAIN();
