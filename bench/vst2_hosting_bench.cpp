// Hosted VST2 plug-ins (Debian's Kars synth and MaFreeverb) run through the hosting module as our
// audio thread runs it: blocks of 64 and 512 samples and a block of 4096 served in slices of the
// set-up's 512, with a note on or off in every block, a MIDI output and a parameter written from
// the benchmark's side between blocks. In the timed region the calls of malloc, calloc, realloc,
// free (and so new and delete) and the blocking lock calls (every wait on a futex of a mutex or
// condition goes through one) are counted on this thread; there must be none.
//
// Run pinned, e.g. taskset -c 6 build/release/bench/vst2_hosting_bench

#include "audio/pluginhost/vst2/HostedVST2.h" // the tests' own assembly of a hosted plug-in
#include "support/HeapCalls.h"
#include "support/LockCalls.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace Corvel::Audio::VSTHost;
using CorvelTest::VST2::CHostedVST2;
using CorvelTest::VST2::SBlock;

constexpr int kSetUpBlock = 512;

// Loaded once per plug-in for the whole run.
CHostedVST2* Hosted(const std::string& path)
{
    static std::map<std::string, std::unique_ptr<CHostedVST2>> hosted;
    std::unique_ptr<CHostedVST2>& slot = hosted[path];
    if (!slot) {
        auto plugin = std::make_unique<CHostedVST2>();
        std::string error;
        if (!plugin->Open(path, 0, error)) {
            std::fprintf(stderr, "%s: %s (dpf-plugins-vst installed?)\n", path.c_str(), error.c_str());
            return nullptr;
        }
        plugin->Processor().Init(48000.0, CorvelTest::VST2::BlockSettings(kSetUpBlock));
        slot = std::move(plugin);
    }
    return slot.get();
}

void BM_HostedVST2Process(benchmark::State& state, const char* path, int parameter)
{
    CHostedVST2* hosted = Hosted(path);
    if (!hosted) {
        state.SkipWithError("the plug-in does not load");
        return;
    }
    CVST2AudioProcessor& processor = hosted->Processor();
    const int frames = static_cast<int>(state.range(0));
    const int inputs = processor.GetProcessInfo().GetInputs().GetCount();
    const int outputs = processor.GetProcessInfo().GetOutputs().GetCount();
    SBlock on(inputs, outputs, frames);
    SBlock off(inputs, outputs, frames);
    for (auto& channel : on.inputs.buffers)
        for (std::size_t i = 0; i < channel.size(); ++i)
            channel[i] = 0.25f * static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    off.inputs.buffers = on.inputs.buffers;
    on.AddEvent(0x90, 60, 100, 0.0);
    off.AddEvent(0x80, 60, 0, frames / 2.0);
    Corvel::Audio::MIDI::CBufferMIDITarget midiOutput(256);
    on.data.midiOutput = &midiOutput;
    off.data.midiOutput = &midiOutput;
    // A few blocks first: the plug-in's first blocks may prepare it.
    for (int i = 0; i < 8; ++i)
        processor.Process((i % 2 ? off : on).data);

    int count = 0;
    double value = 0.0;
    const auto block = [&] {
        value = value > 0.9 ? 0.1 : value + 0.01;
        processor.SetParameter(parameter, value);
        processor.Process((++count % 2 ? off : on).data);
        midiOutput.Clear();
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
        benchmark::DoNotOptimize(on.outputs.buffers[0].data());
    }
    state.counters["heap_calls"] = static_cast<double>(heapCalls);
    state.counters["locks"] = static_cast<double>(locks);
    state.counters["passed_through"] = static_cast<double>(processor.GetPassedThroughBlocks());
}

// Kars's release and MaFreeverb's room size move every block.
BENCHMARK_CAPTURE(BM_HostedVST2Process, Kars, "/usr/lib/vst/Kars-vst.so", 1)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_HostedVST2Process, MaFreeverb, "/usr/lib/vst/MaFreeverb-vst.so", 0)->Arg(64)->Arg(512)->Arg(4096);

} // namespace

BENCHMARK_MAIN();
