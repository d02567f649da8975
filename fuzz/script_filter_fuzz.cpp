// AngelScript sources from the fuzzer through the script filter: the text is the script of a
// fresh filter, which loads it, takes parameter and string changes, runs blocks with MIDI and
// refreshes its outputs. Use with script_filter_fuzz.dict (the names of the script interface).
//
// With CORVEL_SCRIPT_FUZZ_DIFFERENTIAL=1 in the environment each input runs once per script JIT
// mode instead (interpreter, compiled, every instruction handed back), and the program aborts when
// the audio, MIDI, outputs or DSP log of a mode differ from the interpreter's. A script that ran out
// of time in one mode is not compared: the compiled code may finish within a budget that the
// interpreter passes.
#define CORVEL_TEST_DATA_DIR "/nonexistent"
#include "../tests/player/ScriptFilterHarness.h"
#include "../tests/player/jit/ScriptFilterJITRun.h"

#include "audio/dsp/MIDIEvent.h"
#include "audio/dsp/MIDITarget.h"

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>

using namespace ScriptFilterTesting;

namespace {

constexpr int kMaxBlock = 128;

const std::string& ScriptFolder()
{
    static const std::string folder = [] {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("corvel-script-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path.string();
    }();
    return folder;
}

bool Differential()
{
    static const bool differential = [] {
        const char* value = std::getenv("CORVEL_SCRIPT_FUZZ_DIFFERENTIAL");
        return value && std::strcmp(value, "1") == 0;
    }();
    return differential;
}

void CompareModes(const std::string& path, std::size_t size)
{
    using namespace ScriptFilterJITTesting;
    const SFilterScript script{path, ScriptFolder(), (size & 1) != 0, (size & 2) != 0};
    const std::string reference = RunThroughFilter(EScriptJITMode::Interpreter, script);
    if (reference.find("timed out") != std::string::npos)
        return;
    for (EScriptJITMode mode : {EScriptJITMode::Compiled, EScriptJITMode::HandBackEverything}) {
        const std::string other = RunThroughFilter(mode, script);
        if (other != reference && other.find("timed out") == std::string::npos) {
            std::fprintf(stderr, "script_filter_fuzz: the %s mode differs from the interpreter at %s\n",
                         ScriptJITTesting::ModeName(mode), ScriptJITTesting::FirstDifference(reference, other).c_str());
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string source(reinterpret_cast<const char*>(data), size);
    const std::string path = ScriptFolder() + "/fuzz.cxx";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << source;
    if (Differential()) {
        CompareModes(path, size);
        return 0;
    }

    CFilterHarness h(MakeSetup("fuzz.cxx", (size & 1) != 0, (size & 2) != 0, ScriptFolder()), kMaxBlock);
    h.SetScript(path);
    h.Apply();
    // Within the parameters the properties were made for (a custom layout follows the script).
    auto setParam = [&h](int index, double value) {
        if (index < h.properties.Params().GetCount())
            h.SetParam(index, value);
    };
    for (int i = 0; i < 4; ++i)
        setParam(h.ScriptParam(i), i == 3 ? 1e300 : 0.25 * i);
    if (h.properties.Strings().GetCount() > 1)
        h.SetString(1, "fuzz");
    h.Apply();

    const Corvel::Audio::MIDI::CMIDIEventArray midi = MakeMIDIEvents({{0x90, 60, 100}, {0xB0, 7, 127}, {0x80, 60, 0}}, 20.0);
    Corvel::Audio::MIDI::CConstMIDIEventsView events(midi);
    Corvel::Audio::MIDI::CBufferMIDITarget target(16);
    h.FillSine(kMaxBlock);
    h.Process(kMaxBlock, &events, &target);
    h.Refresh();
    setParam(h.ScriptParam(0), -1.0);
    h.Apply();
    h.Process(kMaxBlock / 2);
    h.Process(0);
    h.Refresh();
    return 0;
}
