// Compiled scripts against the interpreter through the script filter: the DSP scripts of the tests
// and benchmarks, the example package, the fuzzer's seeds and generated DSP scripts each run once
// per script JIT mode, and the audio, MIDI, outputs, status and DSP log must be the same, bit for bit.

#include "ScriptFilterJITRun.h"
#include "../../scripting/jit/ScriptJITGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

using namespace ScriptFilterJITTesting;
using ScriptJITTesting::FirstDifference;
using ScriptJITTesting::ModeName;

namespace {

constexpr EScriptJITMode kComparedModes[] = {EScriptJITMode::Compiled, EScriptJITMode::HandBackEverything};

struct SCorpusScript {
    std::string name; // a test name: the folder's tag and the file's stem
    SFilterScript script;
};

std::filesystem::path SourceRoot()
{
    return std::filesystem::path(CORVEL_EXAMPLE_PACKAGE_DIR).parent_path();
}

// The scripts of a folder with one of the extensions, in name order.
void AddFolder(std::vector<SCorpusScript>& list, const char* tag, const std::filesystem::path& folder,
               std::initializer_list<const char*> extensions)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        for (const char* extension : extensions)
            if (entry.path().extension() == extension)
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::string name = std::string(tag) + "_" + file.stem().string() + "_" + file.extension().string().substr(1);
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        list.push_back({name, {file.string(), folder.string(), false, false}});
    }
}

std::vector<SCorpusScript> CorpusScripts()
{
    const std::filesystem::path root = SourceRoot();
    std::vector<SCorpusScript> list;
    AddFolder(list, "tests", root / "tests/player/data", {".cxx", ".czz"});
    AddFolder(list, "bench", root / "bench/fixtures", {".cxx"});
    AddFolder(list, "package", root / "package", {".cxx"});
    AddFolder(list, "fuzz", root / "fuzz/corpus/script_filter_fuzz", {".cxx"});
    return list;
}

// The interpreter's transcript.
std::string ExpectSameInEveryMode(const SFilterScript& script, const std::string& what, int notes = 3)
{
    const std::string reference = RunThroughFilter(EScriptJITMode::Interpreter, script, notes);
    for (EScriptJITMode mode : kComparedModes) {
        const std::string other = RunThroughFilter(mode, script, notes);
        EXPECT_TRUE(reference == other) << what << ", " << ModeName(mode) << ": " << FirstDifference(reference, other);
    }
    return reference;
}

void PrintTo(const SCorpusScript& script, std::ostream* out)
{
    *out << script.script.path;
}

class ScriptFilterJITCorpus : public ::testing::TestWithParam<SCorpusScript> {};

// A generated program as a DSP script: each block calls run() once, scales the audio by what it
// returned and shows every global in an output string.
std::string GeneratedDSPScript(std::uint32_t seed)
{
    ScriptJITTesting::CScriptGenerator generator(seed);
    return generator.Program() + ScriptJITTesting::CScriptGenerator::DumpGlobals() +
           "array<double> inputParameters(2);\n"
           "array<double> outputParameters(2);\n"
           "array<double> outputParametersMin = {-1e308, -1e308};\n"
           "array<double> outputParametersMax = {1e308, 1e308};\n"
           "array<string> outputStrings(1);\n"
           "array<int> outputStringsMaxLengths = {2000};\n"
           "int gk = 0;\nint gr = 0;\n"
           "void processBlock(BlockData& data)\n{\n"
           "    gr = run(gk++);\n"
           "    double level = double(gr % 7) * 0.125 + inputParameters[0];\n"
           "    for (uint ch = 0; ch < audioOutputsCount; ch++)\n"
           "        for (uint i = 0; i < data.samplesToProcess; i++)\n"
           "            data.samples[ch][i] = data.samples[ch][i] * level + double(i % 3) * 1e-3;\n"
           "    outputParameters[0] = gd1;\n"
           "    outputParameters[1] = double(gr);\n"
           "}\n"
           "void computeOutputData()\n{\n    outputStrings[0] = dumpGlobals();\n}\n";
}

} // namespace

TEST_P(ScriptFilterJITCorpus, SameAudioOutputsAndLogInEveryMode)
{
    ExpectSameInEveryMode(GetParam().script, GetParam().script.path, GetParam().name.find("synth") != std::string::npos ? 8 : 3);
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptFilterJITCorpus, ::testing::ValuesIn(CorpusScripts()),
                         [](const ::testing::TestParamInfo<SCorpusScript>& info) { return info.param.name; });

TEST(ScriptFilterJITGenerated, SameAudioOutputsAndLogInEveryMode)
{
    constexpr int kScripts = 12;
    ScriptFilterTesting::CTempFolder folder("jit-generated");
    for (int seed = 1; seed <= kScripts; ++seed) {
        const std::string source = GeneratedDSPScript(static_cast<std::uint32_t>(1000 + seed));
        const std::string path = folder.Write(("generated-" + std::to_string(seed) + ".cxx").c_str(), source);
        const std::string reference =
            ExpectSameInEveryMode({path, folder.Path(), false, false}, "seed " + std::to_string(1000 + seed));
        // The script loaded and showed its globals at least once.
        EXPECT_NE(reference.find(" gi0="), std::string::npos) << reference;
        if (HasFailure()) {
            ADD_FAILURE() << "the script:\n" << source;
            break;
        }
    }
}
