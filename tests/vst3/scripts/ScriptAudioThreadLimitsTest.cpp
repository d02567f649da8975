// The script's calls that a host's process() makes on its audio thread, through the component as
// a host drives it: the block with its parameter changes and MIDI events, the input updates the
// changes bring, and computeOutputData in the output step. Well within their limits they read no
// processor clock (a system call each); one that never ends is stopped within a block's budget of
// its thread's processor time, not the second a control call off the audio thread gets.

#include "vst3/VST3PlugTestSupport.h"

#include "platform/threads/Clock.h"
#include "player/QuenvoFilter.h"
#include "scripting/limits/ScriptTimeLimit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace AudioThreadLimitsTesting {

using namespace VST3PlugTesting;
using Corvel::AngelScriptEngine::CScriptTimeLimit;
using PluginsFilters::CQuenvoFilter;

constexpr double kRate = 44100.0;
constexpr int kFrames = 512;

// The component over a scripting filter that runs text, from a folder of its own, set up and
// started as a host starts its engine for blocks of kFrames.
class CScriptPlug {
public:
    CScriptPlug(const char* name, const std::string& text, std::chrono::nanoseconds blockTimeLimit)
        : m_folder(std::filesystem::temp_directory_path() / ("audio-thread-limits-" + std::string(name)))
    {
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        std::ofstream(m_folder / "script.cxx") << text;
        CQuenvoFilter::FilterSetup setup;
        setup.factoryScriptsFolder = m_folder.string();
        setup.defaultScript = "script.cxx";
        setup.scriptBlockTimeLimit = blockTimeLimit;
        filter = new CQuenvoFilter(setup, 2, 2);
        Corvel::Audio::Plugin::CAudioPluginCreateParams params;
        params.filter = filter;
        // Settings of its own: an instance of another package in this process made the shared
        // ones for its parameters.
        static const Corvel::Audio::Plugin::CPackageInfo package("Corvel Tests", "Audio Thread Limits");
        params.packageInfo = &package;
        plug = new CVST3Plug(params);
        ProcessSetup processSetup{kRealtime, kSample32, kFrames, kRate};
        EXPECT_EQ(plug->setupProcessing(processSetup), kResultOk);
        EXPECT_EQ(plug->setActive(kTBoolTrue), kResultOk);
        EXPECT_EQ(plug->setProcessing(kTBoolTrue), kResultOk);
    }
    ~CScriptPlug()
    {
        plug->setProcessing(kTBoolFalse);
        plug->setActive(kTBoolFalse);
        EXPECT_EQ(plug->release(), 0u);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    CScriptPlug(const CScriptPlug&) = delete;
    CScriptPlug& operator=(const CScriptPlug&) = delete;

    // The host's id of the script's input parameter i: the bypass, the filter's reserved ones, then
    // the script's.
    ParamID ScriptParam(int i) const { return static_cast<ParamID>(1 + filter->GetReservedCount() + i); }
    // A count the script puts out as output parameter i, whose range is 0 to 10,000 (the host's
    // is 0 to 100).
    long Count(int i) const { return std::lround(100.0 * filter->GetOutputParamsValues().GetValue(i)); }
    std::string Log() const
    {
        filter->GetLog().GetLog().Flush();
        std::ifstream file(filter->GetLogFilePath());
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    CQuenvoFilter* filter; // owned by the component
    CVST3Plug* plug;

private:
    std::filesystem::path m_folder;
};

// Each block moves the script's parameter and brings two notes.
void NextBlock(CBlock& block, const CScriptPlug& script, int index)
{
    block.NewBlock();
    block.AddPoint(script.ScriptParam(0), 0, 0.1 + 0.001 * (index % 100));
    for (const int offset : {10, 300}) {
        Event note{};
        note.type = Event::kNoteOnEvent;
        note.sampleOffset = offset;
        note.noteOn.pitch = static_cast<int16>(48 + offset % 24);
        note.noteOn.velocity = 0.5f;
        block.events->addEvent(note);
    }
}


// The counts a script puts out in its computeOutputData: its input updates, the notes it was given
// and its output steps.
constexpr const char* kCountingScript = "array<double> inputParameters(1);\n"
                                        "array<double> outputParameters(3);\n"
                                        "array<double> outputParametersMax = {10000, 10000, 10000};\n"
                                        "double updates = 0, notes = 0, outputs = 0;\n"
                                        "void updateInputParameters() { updates += 1; }\n"
                                        "void computeOutputData() {\n"
                                        "    outputs += 1;\n"
                                        "    outputParameters[0] = updates;\n"
                                        "    outputParameters[1] = notes;\n"
                                        "    outputParameters[2] = outputs;\n"
                                        "}\n";

struct SQuietCase {
    const char* name;
    // What the script processes with, after kCountingScript.
    const char* processing;
    int notesPerBlock;
};

class ScriptAudioThreadQuietCalls : public ::testing::TestWithParam<SQuietCase> {};

// The blocks of a second with every kind of call the audio thread makes into a script read no
// processor clock: the first look comes an eighth of a block's limit into a call (a limit of a
// minute here, so that a busy machine that holds a block up a while leaves it far from that look).
TEST_P(ScriptAudioThreadQuietCalls, ReadNoProcessorClock)
{
    const SQuietCase& c = GetParam();
    CScriptPlug script(c.name, std::string(kCountingScript) + c.processing, std::chrono::seconds(60));
    ASSERT_TRUE(script.filter->IsRunning()) << script.Log();
    CBlock block(2, 2, kFrames);
    block.FillInput(0.5f);
    // The first blocks are the script's first calls on this thread.
    for (int index = 0; index < 4; ++index) {
        NextBlock(block, script, index);
        ASSERT_EQ(script.plug->process(block.data), kResultOk);
    }
    const long updatesBefore = script.Count(0);
    const long notesBefore = script.Count(1);
    const long outputsBefore = script.Count(2);
    const std::uint64_t before = CScriptTimeLimit::ProcessorClockReads();
    constexpr int kBlocks = 86;
    for (int index = 0; index < kBlocks; ++index) {
        NextBlock(block, script, index);
        ASSERT_EQ(script.plug->process(block.data), kResultOk);
    }
    EXPECT_EQ(CScriptTimeLimit::ProcessorClockReads(), before);
    EXPECT_TRUE(script.filter->IsRunning()) << script.Log();
    EXPECT_FLOAT_EQ(block.Out(0, 100), 0.25f);
    // Each kind of call ran on this thread meanwhile (the counts are those of the last output step,
    // which may come a block before the last block).
    EXPECT_GE(script.Count(0) - updatesBefore, kBlocks - 2);
    EXPECT_GE(script.Count(1) - notesBefore, c.notesPerBlock * (kBlocks - 2));
    EXPECT_GE(script.Count(2) - outputsBefore, kBlocks / 4);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptAudioThreadQuietCalls,
    ::testing::Values(SQuietCase{"Block",
                                 "void processBlock(BlockData& data) {\n"
                                 "    notes += data.inputMidiEvents.length;\n"
                                 "    for (uint c = 0; c < data.samples.length(); c++)\n"
                                 "        for (uint i = 0; i < data.samplesToProcess; i++) data.samples[c][i] *= 0.5;\n"
                                 "}\n",
                                 2},
                      // Frame by frame, with the parameter's steps between the frames.
                      SQuietCase{"Frames",
                                 "void processSample(array<double>& io) {\n"
                                 "    for (uint c = 0; c < io.length(); c++) io[c] *= 0.5;\n"
                                 "}\n",
                                 0}),
    [](const ::testing::TestParamInfo<SQuietCase>& info) { return std::string(info.param.name); });

struct SEndlessCase {
    const char* name;
    const char* source;
    // What the log names as the call stopped.
    const char* stopped;
};

class ScriptAudioThreadEndlessCalls : public ::testing::TestWithParam<SEndlessCase> {};

// A call that never ends once the host's parameter passes a half holds the process() call it runs
// in for a block's limit of its thread's processor time at most (the product's budget of a block
// of 512 at 44.1 kHz), then the script stops and says where.
TEST_P(ScriptAudioThreadEndlessCalls, StopWithinABlocksBudget)
{
    const SEndlessCase& c = GetParam();
    CScriptPlug script(c.name, c.source, std::chrono::nanoseconds::zero());
    ASSERT_TRUE(script.filter->IsRunning()) << script.Log();
    const std::chrono::nanoseconds limit = PluginsFilters::ScriptBlockTimeLimit(kFrames, kRate);
    CBlock block(2, 2, kFrames);
    block.FillInput(0.5f);
    std::int64_t longest = 0;
    for (int index = 0; index < 20 && script.filter->IsRunning(); ++index) {
        block.NewBlock();
        block.AddPoint(script.ScriptParam(0), 0, index < 2 ? 0.0 : 1.0);
        const std::int64_t start = Corvel::Platform::GetCurrentThreadCpuNanoseconds();
        ASSERT_EQ(script.plug->process(block.data), kResultOk);
        longest = std::max(longest, Corvel::Platform::GetCurrentThreadCpuNanoseconds() - start);
    }
    const std::string log = script.Log();
    EXPECT_FALSE(script.filter->IsRunning()) << log;
    EXPECT_NE(log.find(std::string("Error: script timed out in ") + c.stopped), std::string::npos) << log;
    // A look an eighth of the limit in (the processor time is at most the time passed), then the
    // rest of the limit; a little more for the block around it.
    EXPECT_LT(longest, limit.count() + limit.count() / 8) << "processor time of the longest process() call";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ScriptAudioThreadEndlessCalls,
    ::testing::Values(
        SEndlessCase{"ComputeOutputData",
                     "array<double> inputParameters(1);\n"
                     "array<double> outputParameters(1);\n"
                     "void processBlock(BlockData& data) {}\n"
                     "void computeOutputData() { if (inputParameters[0] > 0.5) while (true) {} }\n",
                     "computeOutputData"},
        SEndlessCase{"UpdateInputParameters",
                     "array<double> inputParameters(1);\n"
                     "void updateInputParameters() { if (inputParameters[0] > 0.5) while (true) {} }\n"
                     "void processBlock(BlockData& data) {}\n",
                     "updateInputParameters"}),
    [](const ::testing::TestParamInfo<SEndlessCase>& info) { return std::string(info.param.name); });

} // namespace AudioThreadLimitsTesting
