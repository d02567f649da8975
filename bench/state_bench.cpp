// What a host's save and load of a project cost when the plug-in's state is large: the built
// product, loaded through its VST3 entry, gets (setState) and gives (getState) states whose skin
// part holds N parameter entries, and states whose skin part holds a parameter mapping table of N
// entries (65536 is the most a table may hold). The skin's part is kept as read, with the editor
// closed, and written back by every getState. The summary sets the largest size against the one
// eight times smaller: reading and writing must grow linearly (at most 12 times the time for 8
// times the entries), and each call at the largest size must stay under a second.
//
// state_bench [--product-bundle=BUNDLE] [benchmark options]

#include "core/objects/ClassIds.h"
#include "support/BenchMain.h"
#include "support/RunSummary.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Corvel::Tools::VST3Host;

std::string g_productBundle = CORVEL_BENCH_PRODUCT_BUNDLE;

constexpr int kSkinEntriesSmall = 5000;
constexpr int kSkinEntriesLarge = 40000;
constexpr int kMappingEntriesSmall = 8192;
constexpr int kMappingEntriesLarge = 65536;

enum class EStateKind { kSkinEntries, kMappingTable };

// The skin's part of a state: its model state with N parameter entries, or with one custom
// property that is a mapping table of N entries.
std::string SkinPart(EStateKind kind, int count)
{
    std::string part = "<skin version=\"2\"><state version=\"5\">";
    if (kind == EStateKind::kSkinEntries) {
        part += "<params pCount=\"" + std::to_string(count) + "\">";
        for (int i = 0; i < count; ++i)
            part += "<p" + std::to_string(i) + " name=\"knob" + std::to_string(i) + "\" value=\"0.25\"/>";
        part += "</params>";
    } else {
        part += "<properties pCount=\"1\"><p0 name=\"plugin.mapping\"><value isNull=\"0\" type=\"";
        part += Corvel::Guids::kCParamsMappingTable;
        part += "\"><content><map mCount=\"" + std::to_string(count) + "\">";
        for (int i = 0; i < count; ++i)
            part += "<m" + std::to_string(i) + " pluginPropIndex=\"" + std::to_string(i) + "\" paramIndex=\"" +
                    std::to_string(i % 48) + "\"/>";
        part += "</map></content></value></p0></properties>";
    }
    return part + "</state></skin>";
}

// A state chunk as the product writes it: the length (4 bytes, little end first) and the text
// with its terminating zero.
std::vector<unsigned char> MakeChunk(const std::string& text)
{
    const std::uint32_t size = static_cast<std::uint32_t>(text.size() + 1);
    std::vector<unsigned char> chunk(4 + text.size() + 1, 0);
    for (std::size_t i = 0; i < 4; ++i)
        chunk[i] = static_cast<unsigned char>((size >> (8 * i)) & 0xFF);
    std::copy(text.begin(), text.end(), chunk.begin() + 4);
    return chunk;
}

// One instance of the product with the state of that kind and size set.
class CStatefulPlugin {
public:
    bool Open(EStateKind kind, int count, std::string& error)
    {
        if (!OpenPlugin(g_productBundle, m_module, m_plugin, error))
            return false;
        CPluginInstance::SState initial;
        if (!m_plugin.SaveState(initial, error))
            return false;
        // The fresh instance's state, its (empty) skin part replaced.
        std::string text(initial.component.begin() + 4, initial.component.end());
        text.resize(std::strlen(text.c_str()));
        const std::size_t skin = text.find("<skin");
        const std::size_t closing = text.find("</skin>", skin);
        const std::size_t end = closing != std::string::npos ? closing + std::strlen("</skin>") : text.find("/>", skin) + 2;
        if (skin == std::string::npos || end < skin + 2) {
            error = "the product's state has no skin part";
            return false;
        }
        text.replace(skin, end - skin, SkinPart(kind, count));
        m_state.component = MakeChunk(text);
        m_state.controller = initial.controller;
        if (!Set(error))
            return false;
        // The part must come back whole, or the benchmark would time something smaller.
        CPluginInstance::SState saved;
        if (!Get(saved, error))
            return false;
        const std::string marker = kind == EStateKind::kSkinEntries ? "<p" + std::to_string(count - 1) + " "
                                                                    : "<m" + std::to_string(count - 1) + " ";
        if (std::string(saved.component.begin(), saved.component.end()).find(marker) == std::string::npos) {
            error = "the state given back lost entries";
            return false;
        }
        return true;
    }

    bool Set(std::string& error) { return m_plugin.RestoreState(m_state, error); }
    bool Get(CPluginInstance::SState& state, std::string& error) const { return m_plugin.SaveState(state, error); }
    std::size_t StateSize() const { return m_state.component.size(); }

private:
    CVST3Module m_module;
    CPluginInstance m_plugin;
    CPluginInstance::SState m_state;
};

void RunStateCalls(benchmark::State& state, EStateKind kind, bool set)
{
    const int count = static_cast<int>(state.range(0));
    std::string error;
    CStatefulPlugin plugin;
    if (!plugin.Open(kind, count, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    CPluginInstance::SState saved;
    for (auto _ : state) {
        const bool done = set ? plugin.Set(error) : plugin.Get(saved, error);
        if (!done) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.counters["entries"] = count;
    state.counters["stateBytes"] = static_cast<double>(plugin.StateSize());
}

void BM_SetStateSkinEntries(benchmark::State& state) { RunStateCalls(state, EStateKind::kSkinEntries, true); }
void BM_GetStateSkinEntries(benchmark::State& state) { RunStateCalls(state, EStateKind::kSkinEntries, false); }
void BM_SetStateMappingTable(benchmark::State& state) { RunStateCalls(state, EStateKind::kMappingTable, true); }
void BM_GetStateMappingTable(benchmark::State& state) { RunStateCalls(state, EStateKind::kMappingTable, false); }

BENCHMARK(BM_SetStateSkinEntries)->Arg(kSkinEntriesSmall)->Arg(kSkinEntriesLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetStateSkinEntries)->Arg(kSkinEntriesSmall)->Arg(kSkinEntriesLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetStateMappingTable)->Arg(kMappingEntriesSmall)->Arg(kMappingEntriesLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetStateMappingTable)->Arg(kMappingEntriesSmall)->Arg(kMappingEntriesLarge)->Unit(benchmark::kMillisecond);

// Keeps each run's time per call for the summary.
class CTimes : public BenchSupport::CSummarizingReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (!run.error_occurred && (run.run_type != Run::RT_Aggregate || run.aggregate_name == "median"))
                m_seconds[run.run_name.str()] = run.GetAdjustedRealTime() / 1000.0; // milliseconds
        BenchSupport::CSummarizingReporter::ReportRuns(runs);
    }

    // False when a pair breaks the growth or time limit.
    bool PrintSummary() const
    {
        bool ok = true;
        std::printf("\nLarge states (each call at the larger size must stay under 1 s; 8 times the entries at most "
                    "12 times the time):\n");
        for (const char* name : {"BM_SetStateSkinEntries", "BM_GetStateSkinEntries", "BM_SetStateMappingTable",
                                 "BM_GetStateMappingTable"}) {
            const bool mapping = std::strstr(name, "Mapping") != nullptr;
            const int small = mapping ? kMappingEntriesSmall : kSkinEntriesSmall;
            const int large = mapping ? kMappingEntriesLarge : kSkinEntriesLarge;
            const auto smallRun = m_seconds.find(std::string(name) + "/" + std::to_string(small));
            const auto largeRun = m_seconds.find(std::string(name) + "/" + std::to_string(large));
            if (smallRun == m_seconds.end() || largeRun == m_seconds.end() || smallRun->second <= 0)
                continue;
            const double growth = largeRun->second / smallRun->second;
            const bool fine = growth <= 12.0 && largeRun->second < 1.0;
            ok = ok && fine;
            std::printf("  %-24s %6d entries %9.1f ms, %6d entries %9.1f ms: x%.1f  %s\n", name, small,
                        smallRun->second * 1000.0, large, largeRun->second * 1000.0, growth, fine ? "ok" : "TOO SLOW");
        }
        return ok;
    }

private:
    std::map<std::string, double> m_seconds;
};

} // namespace

int main(int argc, char** argv)
{
    CTimes reporter;
    BenchSupport::RunBenchmarksWithOptions(argc, argv, [](const char* argument) {
        if (std::strncmp(argument, "--product-bundle=", 17) != 0)
            return false;
        g_productBundle = argument + 17;
        return true;
    }, &reporter);
    return reporter.PrintSummary() ? 0 : 1;
}
