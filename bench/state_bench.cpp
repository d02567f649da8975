// What a host's save and load of a project cost when the plug-in's state is large: the built
// product, loaded through its VST3 entry, gets (setState) and gives (getState) states whose skin
// part holds N parameter entries, a parameter mapping table of N entries (65536 is the most a
// table may hold), N entries whose names share one value of the standard library's string hash
// (which a file could choose if the name index used it), one element of N attributes, or the N
// stored values of a hosted VST2 plug-in that is missing. The skin's part is kept as read, with
// the editor closed, and written back by every getState. The summary sets the largest size
// against the one eight times smaller: reading and writing must grow linearly (at most 12 times
// the time for 8 times the entries), and each call at the largest size must stay under half a second.
//
// state_bench [--product-bundle=BUNDLE] [benchmark options]

#include "core/objects/ClassIds.h"
#include "support/BenchMain.h"
#include "support/RunSummary.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace Corvel::Tools::VST3Host;

std::string g_productBundle = CORVEL_BENCH_PRODUCT_BUNDLE;

constexpr int kSkinEntriesSmall = 5000;
constexpr int kSkinEntriesLarge = 40000;
constexpr int kMappingEntriesSmall = 8192;
constexpr int kMappingEntriesLarge = 65536;

constexpr int kVST2PluginID = 1234;

enum class EStateKind { kSkinEntries, kMappingTable, kCollidingNames, kManyAttributes, kVST2Values };

// ---- names of one hash under libstdc++'s std::hash<std::string_view>, which hashes 8 bytes at a
// time (h = (h ^ F(block)) * m, F(b) = mix(b * m) * m, mix(x) = x ^ x >> 47) from a fixed seed:
// F and the multiplication can be undone, so the second block of a 16-byte name can be chosen to
// bring any first block to one state.

constexpr std::uint64_t kMurmurMul = 0xc6a4a7935bd1e995ULL;
constexpr std::uint64_t kStdHashSeed = 0xc70f6907ULL;

constexpr std::uint64_t ShiftMix(std::uint64_t v)
{
    return v ^ (v >> 47);
}

constexpr std::uint64_t Inverse(std::uint64_t odd)
{
    std::uint64_t x = odd; // Newton's steps double the bits that are right
    for (int i = 0; i < 6; ++i)
        x *= 2 - odd * x;
    return x;
}

bool IsXmlNameByte(unsigned char c)
{
    return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
}

// count XML names of 16 bytes with one std::hash value; empty when this library hashes otherwise.
std::vector<std::string> CollidingNames(int count)
{
    constexpr std::uint64_t inverse = Inverse(kMurmurMul);
    const auto block = [](std::uint64_t b) { return ShiftMix(b * kMurmurMul) * kMurmurMul; };
    const std::uint64_t start = kStdHashSeed ^ (16 * kMurmurMul);
    const std::uint64_t target = 0x5bd1e9955bd1e995ULL; // the state after both blocks
    std::vector<std::string> names;
    char first[9] = "kaaaaaaa";
    while (static_cast<int>(names.size()) < count) {
        for (int i = 7; i > 0 && ++first[i] > 'z'; --i)
            first[i] = 'a';
        std::uint64_t b1 = 0;
        std::memcpy(&b1, first, 8);
        const std::uint64_t wanted = target ^ ((start ^ block(b1)) * kMurmurMul);
        const std::uint64_t b2 = ShiftMix(wanted * inverse) * inverse;
        char second[8];
        std::memcpy(second, &b2, 8);
        if (std::all_of(second, second + 8, [](char c) { return IsXmlNameByte(static_cast<unsigned char>(c)); }))
            names.push_back(std::string(first, 8) + std::string(second, 8));
    }
    const std::size_t hash = std::hash<std::string_view>{}(names.front());
    for (const std::string& name : names)
        if (std::hash<std::string_view>{}(name) != hash)
            return {};
    return names;
}

// The skin's part of a state: its model state with N parameter entries, with one custom property
// that is a mapping table of N entries or a hosted VST2 plug-in (missing here) whose stored state
// holds N values, with one parameter beside N empty elements of colliding names, or with one
// parameter in an element of N attributes.
std::string SkinPart(EStateKind kind, int count)
{
    std::string part = "<skin version=\"2\"><state version=\"5\">";
    if (kind == EStateKind::kCollidingNames || kind == EStateKind::kManyAttributes) {
        part += "<params pCount=\"1\"";
        if (kind == EStateKind::kManyAttributes)
            for (int i = 0; i < count; ++i)
                part += " a" + std::to_string(i) + "=\"0.5\"";
        part += "><p0 name=\"knob0\" value=\"0.25\"/>";
        if (kind == EStateKind::kCollidingNames)
            for (const std::string& name : CollidingNames(count))
                part += "<" + name + "/>";
        part += "</params>";
    } else if (kind == EStateKind::kVST2Values) {
        const std::string id = std::to_string(kVST2PluginID);
        part += "<properties pCount=\"1\"><p0 name=\"plugin.hosted\"><value isNull=\"0\" type=\"";
        part += Corvel::Guids::kCVSTPluginPropertyValue;
        part += "\"><content type=\"vst\" path=\"Missing/Stored Plugin\" pluginID=\"" + id +
                "\" savedState=\"1\" pluginName=\"Stored\"><plugin" + id + " version=\"2\" bypassed=\"0\" uniqueID=\"" +
                id + "\" programNumber=\"0\" programName=\"Init\"";
        for (int i = 0; i < count; ++i)
            part += " p" + std::to_string(i) + "=\"0.5\"";
        part += "/></content></value></p0></properties>";
    } else if (kind == EStateKind::kSkinEntries) {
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
        if (kind == EStateKind::kCollidingNames && CollidingNames(2).empty()) {
            error = "this standard library hashes names otherwise: no colliding names";
            return false;
        }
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
        std::string marker;
        switch (kind) {
        case EStateKind::kSkinEntries: marker = "<p" + std::to_string(count - 1) + " "; break;
        case EStateKind::kMappingTable: marker = "<m" + std::to_string(count - 1) + " "; break;
        case EStateKind::kVST2Values: marker = " p" + std::to_string(count - 1) + "=\"0.5\""; break;
        default: marker = "name=\"knob0\""; break; // what the reader keeps of it
        }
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
void BM_SetStateCollidingNames(benchmark::State& state) { RunStateCalls(state, EStateKind::kCollidingNames, true); }
void BM_GetStateCollidingNames(benchmark::State& state) { RunStateCalls(state, EStateKind::kCollidingNames, false); }
void BM_SetStateManyAttributes(benchmark::State& state) { RunStateCalls(state, EStateKind::kManyAttributes, true); }
void BM_GetStateManyAttributes(benchmark::State& state) { RunStateCalls(state, EStateKind::kManyAttributes, false); }
void BM_SetStateVST2Values(benchmark::State& state) { RunStateCalls(state, EStateKind::kVST2Values, true); }
void BM_GetStateVST2Values(benchmark::State& state) { RunStateCalls(state, EStateKind::kVST2Values, false); }

BENCHMARK(BM_SetStateSkinEntries)->Arg(kSkinEntriesSmall)->Arg(kSkinEntriesLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetStateSkinEntries)->Arg(kSkinEntriesSmall)->Arg(kSkinEntriesLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetStateMappingTable)->Arg(kMappingEntriesSmall)->Arg(kMappingEntriesLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetStateMappingTable)->Arg(kMappingEntriesSmall)->Arg(kMappingEntriesLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetStateCollidingNames)->Arg(kSkinEntriesSmall)->Arg(kSkinEntriesLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetStateCollidingNames)->Arg(kSkinEntriesSmall)->Arg(kSkinEntriesLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetStateManyAttributes)->Arg(kSkinEntriesSmall)->Arg(kSkinEntriesLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetStateManyAttributes)->Arg(kSkinEntriesSmall)->Arg(kSkinEntriesLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetStateVST2Values)->Arg(kSkinEntriesSmall)->Arg(kSkinEntriesLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetStateVST2Values)->Arg(kSkinEntriesSmall)->Arg(kSkinEntriesLarge)->Unit(benchmark::kMillisecond);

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
        std::printf("\nLarge states (each call at the larger size must stay under 0.5 s; 8 times the entries at most "
                    "12 times the time):\n");
        for (const char* name : {"BM_SetStateSkinEntries", "BM_GetStateSkinEntries", "BM_SetStateMappingTable",
                                 "BM_GetStateMappingTable", "BM_SetStateCollidingNames", "BM_GetStateCollidingNames",
                                 "BM_SetStateManyAttributes", "BM_GetStateManyAttributes", "BM_SetStateVST2Values",
                                 "BM_GetStateVST2Values"}) {
            const bool mapping = std::strstr(name, "Mapping") != nullptr;
            const int small = mapping ? kMappingEntriesSmall : kSkinEntriesSmall;
            const int large = mapping ? kMappingEntriesLarge : kSkinEntriesLarge;
            const auto smallRun = m_seconds.find(std::string(name) + "/" + std::to_string(small));
            const auto largeRun = m_seconds.find(std::string(name) + "/" + std::to_string(large));
            if (smallRun == m_seconds.end() || largeRun == m_seconds.end() || smallRun->second <= 0)
                continue;
            const double growth = largeRun->second / smallRun->second;
            const bool fine = growth <= 12.0 && largeRun->second < 0.5;
            ok = ok && fine;
            std::printf("  %-26s %6d entries %9.1f ms, %6d entries %9.1f ms: x%.1f  %s\n", name, small,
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
