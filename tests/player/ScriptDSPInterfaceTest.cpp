/*
 * Tests the interface between the filter and its AngelScript code: the registered types and
 * globals, and the native objects behind them. Most tests use a fixture that registers everything
 * on a fresh engine, then add native objects as global properties, build a script that uses them
 * and compare what both sides see. Global properties have to be registered before the script that
 * names them is built. The tests at the end need no engine and check unit scaling, sample
 * flushing, the transport cache and string lookup directly.
 */
#include "scripting/engine/ASEngine.h"
#include "player/ScriptBackend.h"
#include "player/ScriptDSPInterface.h"

#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <angelscript/scriptarray.h>

#include <cmath>
#include <limits>
#include <string>

using namespace PluginsFilters;
using namespace PluginsFilters::ScriptBackend;
using Corvel::AngelScriptEngine::CASEngine;
using Corvel::AngelScriptEngine::IASScript;
using Corvel::CoreUtilities::CMemMessageLog;
using TestSupport::AllMessages;
namespace D = PluginsFilters::ScriptDeclarations;

namespace {


// A host transport with fixed answers. The numeric ones differ from one another, so a property
// wired to the wrong getter gives a wrong number; bpm and playing can be changed by a test to
// simulate a host whose state moves.
class CFakeTransport : public Corvel::Audio::DSP::ITransportInfo {
public:
    double GetBPM() const override { return bpm; }
    std::int32_t GetTimeSigTop() const override { return 7; }
    std::int32_t GetTimeSigBottom() const override { return 8; }
    bool IsPlaying() const override { return playing; }
    bool IsLooping() const override { return true; }
    bool IsRecording() const override { return false; }
    // Too large for 32 bits, so a position narrowed on its way to the script would no longer
    // match.
    std::int64_t GetPositionInSamples() const override { return 1234567890123ll; }
    // This and the other fractional answers are exact in binary, which lets scripts compare them
    // with == and !=.
    double GetPositionInSeconds() const override { return 2.5; }
    double GetPositionInQuarterNotes() const override { return 16.25; }
    double GetCurrentMeasureDownBeat() const override { return 14.0; }
    double GetLoopStart() const override { return 4.0; }
    double GetLoopEnd() const override { return 12.0; }
    std::int32_t GetSMPTEFrameRate() const override { return 3; }
    double GetSMPTEOffset() const override { return 0.125; }

    double bpm = 120.0;
    bool playing = true;
};

// An engine set up as the filter's back-end does: the script types, then the nine globals.
class ScriptDSPInterfaceTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on a fully
    // registered engine. The context is filled in before its values are registered.
    void SetUp() override
    {
        host.SetMessageLog(&log);
        ASSERT_TRUE(host.Setup());
        ASSERT_TRUE(RegisterScriptDSPTypes(host.GetEngine())) << AllMessages(log);
        context.audioInputsCount = 2;
        context.audioOutputsCount = 2;
        context.auxAudioInputsCount = 1;
        context.auxAudioOutputsCount = 3;
        context.maxBlockSize = 512;
        context.sampleRate = 48000.0;
        context.scriptFilePath = "/data/dsp/gain.cxx";
        context.scriptDataPath = "/data/dsp/gain-data";
        context.userDocumentsPath = "/home/u/Documents/";
        ASSERT_TRUE(RegisterScriptDSPGlobals(host, context.GetScriptValues()));
    }

    // Returns false when either step fails, and does not build if the section was refused. The
    // reasons are then in log, which callers print with AllMessages.
    bool Build(const char* code)
    {
        return host.AddScriptSection("dsp.cxx", code) && host.Build();
    }

    // Runs a snippet that must return a 32-bit int, matching the type id passed along with the
    // address of value. A failed evaluation is reported as a test failure and starts from -1, a
    // result none of the callers expects.
    int EvaluateInt(const char* code)
    {
        int value = -1;
        EXPECT_TRUE(host.Evaluate(code, &value, AngelScript::asTYPEID_INT32)) << code << "\n" << AllMessages(log);
        return value;
    }

    // Declared before host because members are destroyed in reverse order: the engine was given
    // this log's address and goes away first.
    CMemMessageLog log;
    CASEngine host;
    ScriptContext context;
};

} // namespace

TEST_F(ScriptDSPInterfaceTest, ScriptSeesEveryDeclaredGlobalTypeAndEntryPoint)
{
    // Declares everything a script may offer to the filter. The lookups below use the full
    // declarations from ScriptDeclarations, so a changed parameter type, const or return type
    // fails even if the name still matches.
    const char* script =
        "array<double> inputParameters(2);\n"
        "array<string> inputStrings(1);\n"
        "array<double> outputParameters(1);\n"
        "array<string> outputStrings(1);\n"
        "array<int> outputStringsMaxLengths = {0};\n"
        "string name = \"Gain\";\n"
        "string description;\n"
        "string author;\n"
        "bool initialize() { return true; }\n"
        "void processSample(array<double>& ioSample) {}\n"
        "void processBlock(BlockData& data) {\n"
        "  array<array<double>>@ s = data.samples; uint n = data.samplesToProcess;\n"
        "  const MidiQueue@ q = data.inputMidiEvents; MidiQueue@ o = data.outputMidiEvents;\n"
        "  const array<double>@ b = data.beginParamValues; const array<double>@ e = data.endParamValues;\n"
        "  const TransportInfo@ t = data.transport;\n"
        "}\n"
        "void reset() {}\n"
        "void updateInputParameters() {}\n"
        "void updateInputParametersForBlock(const TransportInfo@ t) {}\n"
        "void computeOutputData() {}\n"
        "int getTailSize() { return 0; }\n"
        "int getLatency() { return 0; }\n"
        "bool wantSilence() { return false; }\n"
        "void shutdown() {}\n";
    ASSERT_TRUE(Build(script)) << AllMessages(log);
    AngelScript::asIScriptModule* module = host.GetModule();
    // The lookup gives null when no function has exactly this declaration; the variable and
    // property lookups further down give a negative index instead.
    for (const char* entry : {D::kInitializeBool, D::kProcessSample, D::kProcessBlock, D::kReset,
                              D::kUpdateInputParameters, D::kUpdateInputParametersForBlock, D::kComputeOutputData,
                              D::kGetTailSize, D::kGetLatency, D::kWantSilence, D::kShutdown})
        EXPECT_NE(module->GetFunctionByDecl(entry), nullptr) << entry;
    for (const char* variable : {D::kInputParameters, D::kInputStrings, D::kOutputParameters, D::kOutputStrings,
                                 D::kOutputStringsMaxLengths, D::kName, D::kDescription, D::kAuthor})
        EXPECT_GE(module->GetGlobalVarIndexByDecl(variable), 0) << variable;

    AngelScript::asIScriptEngine* engine = host.GetEngine();
    for (const char* global : {D::kAudioInputsCount, D::kAuxAudioInputsCount, D::kAudioOutputsCount,
                               D::kAuxAudioOutputsCount, D::kMaxBlockSize, D::kSampleRate, D::kScriptFilePath,
                               D::kScriptDataPath, D::kUserDocumentsPath})
        EXPECT_GE(engine->GetGlobalPropertyIndexByDecl(global), 0) << global;
    // Each count gets a decimal digit of its own: 2 * 1000 + 1 * 100 + 2 * 10 + 3 = 2123. Two
    // different counts exchanged by mistake would change the number.
    EXPECT_EQ(EvaluateInt("return audioInputsCount * 1000 + auxAudioInputsCount * 100 + audioOutputsCount * 10 + "
                          "auxAudioOutputsCount;"),
              2123);
    EXPECT_EQ(EvaluateInt("return maxBlockSize;"), 512);
    EXPECT_EQ(EvaluateInt("return sampleRate == 48000.0 ? 1 : 0;"), 1);
    EXPECT_EQ(EvaluateInt("return scriptFilePath == \"/data/dsp/gain.cxx\" && scriptDataPath == \"/data/dsp/gain-data\""
                          " && userDocumentsPath == \"/home/u/Documents/\" ? 1 : 0;"),
              1);
    // The globals follow the filter's storage and cannot be written by scripts.
    context.sampleRate = 44100.0;
    EXPECT_EQ(EvaluateInt("return int(sampleRate);"), 44100);
    EXPECT_EQ(host.CompileFunction("sampleRate = 1;"), nullptr);
}

TEST_F(ScriptDSPInterfaceTest, TypesAreDeclaredAsTheContractSays)
{
    AngelScript::asIScriptEngine* engine = host.GetEngine();
    AngelScript::asITypeInfo* block = engine->GetTypeInfoByName("BlockData");
    ASSERT_NE(block, nullptr);
    // The engine prints the default array type in its short form.
    const char* expected[] = {"double[][]@ samples",          "uint samplesToProcess",
                              "const MidiQueue@ inputMidiEvents", "MidiQueue@ outputMidiEvents",
                              "const double[]@ beginParamValues", "const double[]@ endParamValues",
                              "const TransportInfo@ transport"};
    // Fatal, because the loop below asks for seven properties by index. The list also fixes their
    // order.
    ASSERT_EQ(block->GetPropertyCount(), 7u);
    for (AngelScript::asUINT i = 0; i < 7; ++i)
        EXPECT_STREQ(block->GetPropertyDeclaration(i), expected[i]);
    // Filter-owned types have no factory: scripts cannot create them.
    for (const char* owned : {"MidiQueue", "TransportInfo", "BlockData"}) {
        EXPECT_EQ(engine->GetTypeInfoByName(owned)->GetFactoryCount(), 0u) << owned;
        EXPECT_EQ(host.CompileFunction((std::string(owned) + " x;").c_str()), nullptr) << owned;
    }
    // One factory makes a cleared event and the other copies an event, as in MidiEvent(e).
    EXPECT_EQ(engine->GetTypeInfoByName("MidiEvent")->GetFactoryCount(), 2u);
}

TEST_F(ScriptDSPInterfaceTest, MidiEventsAreCountedObjectsScriptsMayCreate)
{
    // e.byte1 is cleared after the copies were made, so d must still hold 60. The sum is 144 + 60
    // + 100 + 7 + 25 = 336, the last term being int(12.5 * 2). A handle c sharing the record of e
    // would lose the 60.
    ASSERT_TRUE(Build("int f() { MidiEvent e; e.byte0 = 0x90; e.byte1 = 60; e.byte2 = 100; e.byte3 = 7;"
                      " e.timeStamp = 12.5; MidiEvent@ c = MidiEvent(e); MidiEvent d; d = c; e.byte1 = 0;"
                      " return d.byte0 + d.byte1 + d.byte2 + d.byte3 + int(d.timeStamp * 2); }"))
        << AllMessages(log);
    EXPECT_EQ(EvaluateInt("return f();"), 0x90 + 60 + 100 + 7 + 25);
}

TEST_F(ScriptDSPInterfaceTest, MidiQueueIndexOutOfRangeRaisesAnException)
{
    CScriptMidiQueue queue;
    ASSERT_TRUE(host.RegisterGlobalProperty("MidiQueue queue", &queue));
    ASSERT_TRUE(Build("void touch(uint i) { queue[i].byte0 = 1; }"));
    // Two events make 0 and 1 the valid indices. The largest index tried, 4000000000, would turn
    // negative if it were handled as a signed 32-bit number, and must be refused like index 2.
    queue.SetLength(2);
    struct Case {
        const char* code;
        bool ok;
    };
    const Case cases[] = {{"touch(1);", true}, {"touch(2);", false}, {"touch(4000000000);", false}};
    for (const Case& c : cases) {
        // Empties the log so that the single message expected below can only come from this case.
        log.Clear();
        EXPECT_EQ(host.Execute(c.code), c.ok) << c.code;
        if (!c.ok) {
            ASSERT_EQ(log.GetMessagesCount(0), 1) << c.code;
            EXPECT_NE(std::string(log.GetMessages()[0].text.GetString()).find(": Exception: Index out of bounds"), std::string::npos)
                << AllMessages(log);
        }
    }
    // The successful call wrote through the index operator into the queue's own record, and the
    // refused calls did not disturb it.
    EXPECT_EQ(queue[1].bytes[0], 1);
}

TEST_F(ScriptDSPInterfaceTest, MidiQueueGrowsCopiesAndClears)
{
    CScriptMidiQueue input;
    CScriptMidiQueue output;
    ASSERT_TRUE(host.RegisterGlobalProperty("const MidiQueue input", &input));
    ASSERT_TRUE(host.RegisterGlobalProperty("MidiQueue output", &output));
    ASSERT_TRUE(Build("void pushMany(uint n) { MidiEvent e; for (uint i = 0; i < n; i++) { e.byte1 = uint8(i);"
                      " e.timeStamp = i; output.push(e); } }\n"
                      "void copyInput() { output = input; }\n"
                      "int lengthAfterGrow() { output.length = 3; return output.length; }\n"))
        << AllMessages(log);
    // Room for 2048 events is there before the first push, so the 3000 pushes below must make the
    // queue grow while it is in use.
    EXPECT_EQ(output.GetReservedCount(), 2048u);
    ASSERT_TRUE(host.Execute("pushMany(3000);"));
    ASSERT_EQ(output.GetLength(), 3000u);
    EXPECT_EQ(output[2999].timeStamp, 2999.0);
    // byte1 holds only the low eight bits of the counter: 2999 is 11 * 256 + 183, so 183 is
    // expected.
    EXPECT_EQ(output[2999].bytes[1], static_cast<std::uint8_t>(2999 & 0xff));

    const std::uint8_t bytes[4] = {0x80, 1, 2, 3};
    // Fills the input from the native side. The script's assignment must then replace all 3000
    // events of the output with this single one, not append to them.
    input.SetLength(0);
    input.Push(bytes, 4.0);
    ASSERT_TRUE(host.Execute("copyInput();"));
    ASSERT_EQ(output.GetLength(), 1u);
    EXPECT_EQ(output[0].bytes[0], 0x80);
    EXPECT_EQ(output[0].bytes[3], 3);
    EXPECT_EQ(output[0].timeStamp, 4.0);
    // Growing the length adds cleared events, also over records used before.
    EXPECT_EQ(EvaluateInt("return lengthAfterGrow();"), 3);
    // Record 1 held byte1 = 1 and record 2 the time stamp 2.0 from pushMany. Zeros here show that
    // records coming back into use are cleared.
    EXPECT_EQ(output[1].bytes[1], 0);
    EXPECT_EQ(output[2].timeStamp, 0.0);
}

TEST_F(ScriptDSPInterfaceTest, HandlesOnQueueRecordsOutliveTheQueue)
{
    // Made on the heap so that the test can destroy the queue while a script handle to one of its
    // records is still held.
    auto* queue = new CScriptMidiQueue(4);
    ASSERT_TRUE(host.RegisterGlobalProperty("MidiQueue queue", queue));
    ASSERT_TRUE(Build("MidiEvent@ kept;\nvoid keep() { queue.length = 1; @kept = queue[0]; }\n"
                      "int read() { return kept.byte2; }"));
    // Sets the length to 1 first, since index 0 of an empty queue would raise an exception. The
    // native write that follows shows that kept refers to the record itself and not to a copy.
    ASSERT_TRUE(host.Execute("keep();"));
    (*queue)[0].bytes[2] = 42;
    delete queue;
    // read() uses only kept. The script's queue global must not be touched any more, because its
    // object is gone.
    EXPECT_EQ(EvaluateInt("return read();"), 42);
}

TEST_F(ScriptDSPInterfaceTest, TransportInfoReadsTheHostTransport)
{
    CFakeTransport transport;
    const Corvel::Audio::DSP::ITransportInfo* handle = &transport;
    // What is registered is the address of the handle variable, not of the transport. Setting
    // handle to null later is therefore visible to the script already built.
    ASSERT_TRUE(host.RegisterGlobalProperty("const TransportInfo@ transport", &handle));
    // Each group of properties has its own return code, so a failing check() tells which group is
    // wrong; 0 means that all of them matched.
    ASSERT_TRUE(Build(
        "int check() {\n"
        "  if (transport.bpm != 120.0 || transport.timeSigTop != 7 || transport.timeSigBottom != 8) return 1;\n"
        "  if (!transport.isPlaying || !transport.isLooping || transport.isRecording) return 2;\n"
        "  if (transport.positionInSamples != 1234567890123) return 3;\n"
        "  if (transport.positionInQuarterNotes != 16.25 || transport.positionInSeconds != 2.5) return 4;\n"
        "  if (transport.currentMeasureDownBeat != 14.0 || transport.loopStart != 4 || transport.loopEnd != 12) return 5;\n"
        "  return 0;\n"
        "}\n"
        "bool hasTransport() { return transport !is null; }\n"))
        << AllMessages(log);
    EXPECT_EQ(EvaluateInt("return check();"), 0);
    handle = nullptr;
    // Only the null test is run now, since check() would read through the null handle.
    EXPECT_EQ(EvaluateInt("return hasTransport() ? 1 : 0;"), 0);
}

TEST_F(ScriptDSPInterfaceTest, BlockDataChannelsAndHandles)
{
    // Makes three channels of 64 samples. The block is registered by address and stays owned by
    // the test, which deletes it at the end.
    CScriptBlockData* block = CScriptBlockData::Create(host.GetEngine(), 3, 64);
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(host.RegisterGlobalProperty(D::kBlockDataGlobal, block));
    ASSERT_TRUE(Build("void processBlock(BlockData& data) {\n"
                      "  for (uint c = 0; c < data.samples.length(); c++)\n"
                      "    for (uint i = 0; i < data.samplesToProcess; i++) data.samples[c][i] *= 2;\n"
                      "  MidiEvent e; e.byte0 = 0xB0; data.outputMidiEvents.push(e);\n"
                      "}\n"
                      "void vandal(BlockData& data) { @data.outputMidiEvents = null; @data.samples = null; }\n"))
        << AllMessages(log);
    EXPECT_EQ(block->GetSamples().GetSize(), 3u);
    ASSERT_EQ(block->GetChannel(2)->GetSize(), 64u);
    // Asking for a channel past the last one gives null, so callers can test the result.
    EXPECT_EQ(block->GetChannel(3), nullptr);

    block->samplesToProcess = 4;
    for (std::uint32_t c = 0; c < 3; ++c) {
        // Shortens each array to match samplesToProcess. Sample i of channel c starts as c + i *
        // 0.5, so a mix-up between channels or positions shows in the result.
        block->GetChannel(c)->Resize(4);
        for (AngelScript::asUINT i = 0; i < 4; ++i)
            *static_cast<double*>(block->GetChannel(c)->At(i)) = c + i * 0.5;
    }
    // Compiled once and run twice, before and after the handles are dropped. The test owns the
    // compiled call and deletes it.
    IASScript* call = host.CompileFunction("processBlock(__ioBlockData);");
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(call->Execute(nullptr)) << AllMessages(log);
    // Channel 2 starts with 2 + 3 * 0.5 = 3.5 at sample 3, which the script doubles to 7.
    EXPECT_EQ(*static_cast<double*>(block->GetChannel(2)->At(3)), 2 * (2 + 1.5));
    ASSERT_EQ(block->GetOutputQueue().GetLength(), 1u);
    EXPECT_EQ(block->GetOutputQueue()[0].bytes[0], 0xB0);

    // A script that drops the handles does not take the host's storage with it.
    ASSERT_TRUE(host.Execute("vandal(__ioBlockData);"));
    EXPECT_EQ(block->outputMidiEvents, nullptr);
    // Points the handles at the block's own storage again. Without this, the next processBlock
    // would find null in samples and outputMidiEvents.
    block->RestoreHandles();
    EXPECT_EQ(block->outputMidiEvents, &block->GetOutputQueue());
    EXPECT_EQ(block->samples, &block->GetSamples());
    ASSERT_TRUE(call->Execute(nullptr)) << AllMessages(log);
    // The queue still holds the event of the first run, as neither RestoreHandles nor a new run
    // empties it, so the second push makes two.
    EXPECT_EQ(block->GetOutputQueue().GetLength(), 2u);
    delete call;
    delete block;
}

TEST(ScriptBackend, ParameterValuesInScriptUnits)
{
    ScriptParamInfo ranged;
    ranged.min = -24.0;
    ranged.max = 24.0;
    // Not exactly zero: the percent factor is 0.01f widened to double, slightly below 0.01, so 50
    // percent lands about 5.4e-7 under the middle of the range. The full-range check repeats the
    // same arithmetic and can compare exactly.
    EXPECT_NEAR(ToScriptUnits(50.0, ranged, false), 0.0, 1e-6);
    EXPECT_EQ(ToScriptUnits(100.0, ranged, false), -24.0 + 48.0 * 100.0 * static_cast<double>(0.01f));
    ranged.customRange = true;
    EXPECT_NEAR(ToScriptUnits(50.0, ranged, false), 0.0, 1e-6);
    EXPECT_EQ(ToScriptUnits(7.25, ranged, true), 7.25);
    EXPECT_EQ(kPercentFactor, 0.009999999776482582);
}

// The two flush rules agree on ordinary values and turn results too small for a normal float, such
// as 1e-40, into zero. They differ on what is not finite as a float: the script rule gives zero,
// the native rule lets infinity and NaN through. 1e300 counts as infinite because it overflows
// float.
TEST(ScriptBackend, OutputSamplesAreFlushed)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        float script;
        float native;
    };
    const Case cases[] = {
        {0.5, 0.5f, 0.5f},
        {-1.0, -1.0f, -1.0f},
        {1e-40, 0.0f, 0.0f},
        {0.0, 0.0f, 0.0f},
        {inf, 0.0f, std::numeric_limits<float>::infinity()},
        {-inf, 0.0f, -std::numeric_limits<float>::infinity()},
        {1e300, 0.0f, std::numeric_limits<float>::infinity()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FlushScriptSample(c.value), c.script) << c.value;
        EXPECT_EQ(FlushNativeSample(c.value), c.native) << c.value;
    }
    // Kept out of the table because NaN compares unequal even to itself, so the native result
    // needs isnan.
    EXPECT_EQ(FlushScriptSample(nan), 0.0f);
    EXPECT_TRUE(std::isnan(FlushNativeSample(nan)));
}

// Update returns true when the state differs from the previous call: a host appearing or going
// away, a new tempo, or playback stopping. Repeating the same state, or null after null, returns
// false.
TEST(ScriptBackend, TransportCacheReportsStateChanges)
{
    TransportCache cache;
    CFakeTransport host;
    EXPECT_FALSE(cache.Update(nullptr));
    EXPECT_EQ(cache.GetHandle(), nullptr);
    EXPECT_TRUE(cache.Update(&host));
    // With a host present the handle is the cache itself, not the host's object, so readers get
    // the values copied at the last Update. Without a host it is null.
    EXPECT_EQ(cache.GetHandle(), &cache);
    EXPECT_FALSE(cache.Update(&host));
    host.bpm = 90.0;
    EXPECT_TRUE(cache.Update(&host));
    EXPECT_EQ(cache.GetBPM(), 90.0);
    host.playing = false;
    EXPECT_TRUE(cache.Update(&host));
    EXPECT_EQ(cache.GetPositionInSamples(), 1234567890123ll);
    EXPECT_EQ(cache.GetTimeSigTop(), 7);
    EXPECT_TRUE(cache.Update(nullptr));
    EXPECT_EQ(cache.GetHandle(), nullptr);
    EXPECT_FALSE(cache.Update(nullptr));
}

// A context that was never linked to input strings answers each of these indices, the negative one
// included, with an empty string and not null, which EXPECT_STREQ would tell apart.
TEST(ScriptBackend, ContextInputStringsReadEmptyWithoutLink)
{
    ScriptContext context;
    EXPECT_STREQ(context.GetInputString(0), "");
    EXPECT_STREQ(context.GetInputString(16), "");
    EXPECT_STREQ(context.GetInputString(-1), "");
}
