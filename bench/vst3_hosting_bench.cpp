// A hosted VST3 plug-in (Debian's ZamEQ2 and ZamDelay) run through the hosting module as our
// audio thread runs it: blocks of 64 and 512 samples, a block of 4096 served in slices of the
// set-up's 512, and a parameter change before every block. In the timed region the calls of
// malloc, calloc, realloc, free (and so new and delete) and the blocking lock calls (every wait on a
// futex of a mutex or condition goes through one) are counted on this thread; there must be none.
//
// BM_HostedProcessor goes the way the player goes: through the framework's processor, with the
// framework's streams (interleaved, so strided, in the "Strided" runs) and a parameter moved
// through its observable value.
//
// Run pinned, e.g. taskset -c 6 build/release/bench/vst3_hosting_bench

#include "audio/dsp/AudioStream.h"
#include "audio/pluginhost/vst3/VST3AudioProcessor.h"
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
    std::unique_ptr<CVST3AudioProcessor> processor;
    ~SHosted()
    {
        processor.reset();
        core.reset();
    }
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

// Loaded once per plug-in and way for the whole run: the core alone, or behind the processor (one
// set-up each, as a plug-in is never set up by two owners).
SHosted* Hosted(const std::string& name, bool throughProcessor = false)
{
    static std::map<std::pair<std::string, bool>, SHosted> hosted;
    SHosted& slot = hosted[{name, throughProcessor}];
    if (!slot.parts) {
        const std::string bundle = "/usr/lib/vst3/" + name + ".vst3";
        std::string error;
        slot.parts = LoadVST3PluginParts(bundle, FirstAudioClass(bundle), error);
        if (!slot.parts) {
            std::fprintf(stderr, "%s: %s (zam-plugins installed?)\n", name.c_str(), error.c_str());
            return nullptr;
        }
        if (!throughProcessor) {
            slot.core = std::make_unique<CVST3ProcessingCore>(slot.parts->component.Get(),
                                                              slot.parts->processor.Get(), slot.parts->controller.Get());
            slot.core->SetUp(48000.0, kSetUpBlock);
        } else {
            slot.processor = std::make_unique<CVST3AudioProcessor>(
                slot.parts->component.Get(), slot.parts->processor.Get(), slot.parts->controller.Get());
            Corvel::Audio::DSP::FilterInitSettings settings;
            settings.maxBlockSize = kSetUpBlock;
            slot.processor->Init(48000.0, settings);
        }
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

void BM_HostedProcessor(benchmark::State& state, const char* name, ParamID changedParameter, bool strided)
{
    SHosted* hosted = Hosted(name, true);
    if (!hosted) {
        state.SkipWithError("the plug-in does not load");
        return;
    }
    CVST3AudioProcessor& processor = *hosted->processor;
    const int frames = static_cast<int>(state.range(0));
    const int stride = strided ? 2 : 1;
    std::vector<float> input(static_cast<std::size_t>(frames * stride));
    for (int i = 0; i < frames; ++i)
        input[static_cast<std::size_t>(i * stride)] = 0.25f * static_cast<float>(std::sin(0.01 * i));
    std::vector<float> output(static_cast<std::size_t>(frames * 2));
    Corvel::Audio::CAudioData inputs;
    Corvel::Audio::CAudioData outputs;
    using Corvel::Audio::DSP::CAudioStream;
    for (int c = 0; c < 2; ++c) {
        inputs.GetStreamArray().Append(strided ? CAudioStream(input.data() + c, frames, 0, 2)
                                               : CAudioStream(input.data(), frames, 0, 1));
        outputs.GetStreamArray().Append(strided ? CAudioStream(output.data() + c, frames, 0, 2)
                                                : CAudioStream(output.data() + c * frames, frames, 0, 1));
    }
    Corvel::Audio::DSP::FilterProcessData data;
    data.inputs = &inputs.GetStreams();
    data.outputs = &outputs.GetStreams();
    data.samplesCount = frames;
    auto* parameter = processor.GetParamsAdapter().GetAdapter(processor.GetParamsAdapter().FindAutomatableIndex(changedParameter));
    if (!parameter) {
        state.SkipWithError("no such parameter");
        return;
    }
    const double minimum = parameter->GetInfo().GetMin();
    const double range = parameter->GetInfo().GetMax() - minimum;
    for (int i = 0; i < 8; ++i)
        processor.Process(data);

    double position = 0.0;
    const auto block = [&] {
        position = position > 0.9 ? 0.1 : position + 0.01;
        // Moved from the GUI side: the audio thread only reads the hand-over.
        parameter->SetValueSilently(minimum + position * range);
        processor.Process(data);
    };
    long heapCalls = 0;
    long locks = 0;
    // The parameter's own controller call belongs to the GUI thread: only the blocks are counted.
    for (int i = 0; i < 1000; ++i) {
        position = position > 0.9 ? 0.1 : position + 0.01;
        parameter->SetValueSilently(minimum + position * range);
        TestSupport::StartCountingHeapCalls(TestSupport::EHeapCallsScope::kThisThread, true);
        TestSupport::StartCountingLocks();
        processor.Process(data);
        locks += TestSupport::StopCountingLocks();
        heapCalls += TestSupport::StopCountingHeapCalls();
    }
    for (auto _ : state) {
        block();
        benchmark::DoNotOptimize(output.data());
    }
    state.counters["heap_calls"] = static_cast<double>(heapCalls);
    state.counters["locks"] = static_cast<double>(locks);
    state.counters["passed_through"] = static_cast<double>(processor.GetCore().GetPassedThroughBlocks());
}

// ZamEQ2's master gain and ZamDelay's time move every block.
BENCHMARK_CAPTURE(BM_HostedProcess, ZamEQ2, "ZamEQ2", 13)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_HostedProcess, ZamDelay, "ZamDelay", 4)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_HostedProcessor, ZamEQ2, "ZamEQ2", 13, false)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_HostedProcessor, ZamEQ2Strided, "ZamEQ2", 13, true)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_HostedProcessor, ZamDelayStrided, "ZamDelay", 4, true)->Arg(64)->Arg(512)->Arg(4096);

} // namespace

BENCHMARK_MAIN();
