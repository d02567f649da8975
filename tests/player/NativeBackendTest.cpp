// The native-module back-end, driven directly with a script context, against modules compiled
// from the C sources in native/.

#include "audio/dsp/AudioStream.h"
#include "audio/dsp/Filter.h"
#include "audio/dsp/FilterProperties.h"
#include "audio/dsp/ValueVectors.h"
#include "audio/dsp/MIDITarget.h"
#include "audio/dsp/TransportInfo.h"
#include "core/diagnostics/MessageLog.h"
#include "player/ASBackend.h"
#include "player/NativeBackend.h"

#include "ScriptContextFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace PluginsFilters;
using Corvel::CoreUtilities::CMemMessageLog;

namespace {

// The suffix is added here, so callers give the bare name. Nothing checks that the file exists,
// and FailedLoads relies on that to name a module that is not there.
std::string Module(const char* name)
{
    return std::string(CORVEL_TEST_NATIVE_DIR) + "/" + name + ".x64";
}

// Unlike Module, this takes the name with its extension. FailedLoads also hands such a script to
// the native back-end as a file that is no module.
std::string ScriptPath(const char* name)
{
    return std::string(CORVEL_TEST_DATA_DIR) + "/" + name;
}

// A context as the filter prepares it, under the loader's name.
struct CContext : PlayerTests::CScriptContextFixture {
    // A recognisable name, so that a test can tell a module that exports its own name (gain gives
    // "Gain") from one that does not (features leaves this one in place).
    CContext() { context.name = "loader's name"; }
};

// Copies the message texts in the order of the log. Tests rely on that order when they look at
// front() for the first error and at back() for the last message.
std::vector<std::string> Texts(const CMemMessageLog& log)
{
    std::vector<std::string> texts;
    for (const auto& message : log.GetMessages())
        texts.emplace_back(message.text.GetString());
    return texts;
}

// Compares whole texts, so a message that merely contains the wanted words does not count.
bool Contains(const std::vector<std::string>& texts, const std::string& text)
{
    for (const auto& t : texts)
        if (t == text)
            return true;
    return false;
}

// Runs one stereo block through a back-end.
struct CBlock {
    // The input is a sine of amplitude 0.9, shifted by one radian on the second channel so that
    // swapped channels would show: sample 0 is 0 on channel 0 and about 0.757 on channel 1. The
    // output starts at -7, far outside that range, which marks samples nobody wrote. Two blocks of
    // the same length have identical input, and the comparison of two back-ends depends on that.
    explicit CBlock(int count) : n(count)
    {
        for (int c = 0; c < 2; ++c) {
            input[c].resize(static_cast<std::size_t>(n));
            output[c].assign(static_cast<std::size_t>(n), -7.0f);
            for (int i = 0; i < n; ++i)
                input[c][static_cast<std::size_t>(i)] = static_cast<float>(0.9 * std::sin(0.05 * i + c));
        }
    }
    // Puts the two channels of each direction into the process data and calls ProcessBlock once;
    // results are then read from output. MIDI input, MIDI target and transport may each be left
    // null. The stream objects and the process data live on this stack frame, so they are valid
    // just for the duration of the call.
    void Run(ScriptBackend::IDSPScriptImpl& script, const Corvel::Audio::MIDI::IConstMIDIEvents* midi = nullptr,
             Corvel::Audio::MIDI::IMIDITarget* target = nullptr, const Corvel::Audio::DSP::ITransportInfo* transport = nullptr)
    {
        Corvel::Audio::DSP::CAudioStream ins[2] = {Corvel::Audio::DSP::CAudioStream(input[0].data(), n),
                                                   Corvel::Audio::DSP::CAudioStream(input[1].data(), n)};
        Corvel::Audio::DSP::CAudioStream outs[2] = {Corvel::Audio::DSP::CAudioStream(output[0].data(), n),
                                                    Corvel::Audio::DSP::CAudioStream(output[1].data(), n)};
        Corvel::Audio::DSP::CAudioStreams inputs(2, ins);
        Corvel::Audio::DSP::CAudioStreams outputs(2, outs);
        Corvel::Audio::DSP::FilterProcessData data;
        data.inputs = &inputs;
        data.outputs = &outputs;
        data.samplesCount = n;
        data.midiInput = midi;
        data.midiOutput = target;
        data.transport = transport;
        // A failed block is recorded without ending the test, so the checks that follow in the
        // caller still run and report.
        EXPECT_TRUE(script.ProcessBlock(data));
    }
    int n;
    std::vector<float> input[2];
    std::vector<float> output[2];
};

// A transport at a fixed place, with figures that agree: 4800 samples in 0.1 s is 48000 samples a
// second, and 0.1 s at 96 beats a minute is 0.1 * 96 / 60 = 0.16 quarter notes.
// BlockMidiAndTransport looks for the 96 in an event the module sends, so changing the tempo means
// changing that check too.
class CPlayingTransport : public Corvel::Audio::DSP::ITransportInfo {
public:
    double GetBPM() const override { return 96.0; }
    std::int32_t GetTimeSigTop() const override { return 3; }
    std::int32_t GetTimeSigBottom() const override { return 4; }
    bool IsPlaying() const override { return true; }
    bool IsLooping() const override { return false; }
    bool IsRecording() const override { return false; }
    std::int64_t GetPositionInSamples() const override { return 4800; }
    double GetPositionInSeconds() const override { return 0.1; }
    double GetPositionInQuarterNotes() const override { return 0.16; }
    double GetCurrentMeasureDownBeat() const override { return 0.0; }
    double GetLoopStart() const override { return 0.0; }
    double GetLoopEnd() const override { return 0.0; }
    std::int32_t GetSMPTEFrameRate() const override { return 0; }
    double GetSMPTEOffset() const override { return 0.0; }
};

} // namespace

// The C twin of gain.cxx renders, sample for sample, what the AngelScript script renders.
TEST(NativeBackend, GainMatchesTheAngelScriptGain)
{
    // Each back-end has a context of its own, since loading writes names and ranges into it and
    // the two sets of declarations are compared afterwards. The contexts and logs are declared
    // before the back-ends, so they outlive them.
    CContext nativeContext;
    CContext scriptContext;
    CMemMessageLog nativeLog;
    CMemMessageLog scriptLog;
    CNativeImpl native(&nativeContext.context);
    CASImpl script(&scriptContext.context, "");
    ASSERT_TRUE(native.Load(Module("gain").c_str(), &nativeLog));
    ASSERT_TRUE(script.Load(ScriptPath("gain.cxx").c_str(), &scriptLog));
    EXPECT_TRUE(native.HasProcessBlock());
    EXPECT_FALSE(native.HasProcessSample());
    EXPECT_FALSE(native.RunsOnCommandThread());
    // Compared between the two back-ends rather than with a number, so both sources may gain a
    // parameter together.
    EXPECT_EQ(native.GetInputParametersCount(), script.GetInputParametersCount());

    // The same declarations.
    const auto& n = nativeContext.context.inputParameters[0];
    const auto& s = scriptContext.context.inputParameters[0];
    EXPECT_EQ(n.name, s.name);
    EXPECT_EQ(n.unit, s.unit);
    EXPECT_EQ(n.format, s.format);
    EXPECT_EQ(n.min, s.min);
    EXPECT_EQ(n.max, s.max);
    EXPECT_EQ(n.customRange, s.customRange);
    EXPECT_EQ(nativeContext.context.name, "Gain");
    EXPECT_EQ(nativeContext.context.author, "Test Suite");

    // The gain is in decibels: 0 leaves the signal alone, 6 multiplies by about 1.995 and -13.5 by
    // about 0.211. Setting values changes just the context; UpdateInputs has to follow before the
    // block is run.
    for (double gain : {0.0, 6.0, -13.5}) {
        nativeContext.values[0] = scriptContext.values[0] = gain;
        ASSERT_TRUE(native.UpdateInputs());
        ASSERT_TRUE(script.UpdateInputs());
        // New blocks for each gain, so that the output is back at -7 and a result of the previous
        // round cannot pass for this one.
        CBlock nativeBlock(64);
        CBlock scriptBlock(64);
        nativeBlock.Run(native);
        scriptBlock.Run(script);
        for (int c = 0; c < 2; ++c) {
            // Exact equality of the two vectors, with no tolerance: both back-ends must arrive at
            // the same float for each sample.
            EXPECT_EQ(nativeBlock.output[c], scriptBlock.output[c]) << "gain " << gain << " channel " << c;
            // Two outputs that were both left unwritten would compare equal above; this check
            // rules that out.
            EXPECT_NE(nativeBlock.output[c][10], -7.0f);
        }
    }
}

// Follows one module through its whole life: load, declarations, inputs and outputs, single
// frames, reset and shutdown. The order matters, because the output values checked here come from
// the inputs set just before, and the last log message is read after the back-end is gone.
TEST(NativeBackend, DeclarationsAndPerSampleForm)
{
    CContext c;
    CMemMessageLog log;
    // Held by pointer so that the test can destroy the back-end while the log is still there to be
    // read.
    auto native = std::make_unique<CNativeImpl>(&c.context);
    ASSERT_TRUE(native->Load(Module("features").c_str(), &log));
    // Both forms exported: only the per-sample form is used.
    EXPECT_TRUE(native->HasProcessSample());
    EXPECT_FALSE(native->HasProcessBlock());
    EXPECT_TRUE(Contains(Texts(log), "initialized at 44100 or more"));
    // No name exported: the loader's stays; no description: empty.
    EXPECT_EQ(c.context.name, "loader's name");
    EXPECT_EQ(c.context.description, "");

    const auto& params = c.context.inputParameters;
    // min = max = 10: no range of its own.
    EXPECT_EQ(params[0].name, "First");
    EXPECT_FALSE(params[0].customRange);
    // With no range of its own, the parameter is left with 0 to 1, and the 10 that the module gave
    // as both ends appears nowhere.
    EXPECT_EQ(params[0].min, 0.0);
    EXPECT_EQ(params[0].max, 1.0);
    EXPECT_EQ(params[0].defaultValue, 0.0);
    EXPECT_EQ(params[0].unit, "%");
    EXPECT_EQ(params[0].format, ""); // "abc" is refused
    // Only a default given.
    EXPECT_EQ(params[1].name, "Second");
    EXPECT_FALSE(params[1].customRange);
    EXPECT_EQ(params[1].defaultValue, 0.25);
    EXPECT_EQ(params[1].format, ".3");
    // Two names for four parameters.
    EXPECT_EQ(params[2].name, "C 2");
    // The name filled in ends with the parameter's index counted from 0, so the fourth parameter
    // is "C 3". Output parameters and input strings follow the same pattern with "V" and "S".
    EXPECT_EQ(params[3].name, "C 3");
    EXPECT_EQ(c.context.outputParameters[0].name, "V 0");
    EXPECT_EQ(c.context.inputStringNames[1], "S 1");

    // These are the module's own counts. The context has room for more parameters than the module
    // declares, as FailedLoads shows by reading the one at index 5.
    EXPECT_EQ(native->GetInputParametersCount(), 4);
    EXPECT_EQ(native->GetInputStringsCount(), 2);
    EXPECT_EQ(native->GetOutputParametersCount(), 2);
    EXPECT_EQ(native->GetOutputStringsCount(), 1);
    // Starting from 0 makes sure that both numbers checked below were really delivered by the
    // calls.
    std::int32_t latency = 0;
    std::int32_t tail = 0;
    EXPECT_TRUE(native->GetLatency(latency));
    EXPECT_TRUE(native->GetTailSize(tail));
    EXPECT_EQ(latency, 32);
    // The negative tail comes through as it is; the back-end does not clamp it to 0.
    EXPECT_EQ(tail, -1);

    // Inputs reach the module; outputs come back.
    c.context.inputStrings[0] = Corvel::Core::RefCountItemPtr<const char*>(Corvel::Audio::DSP::NewStringItem("hello module"));
    c.values[1] = 0.75;
    // UpdateInputs hands the values and strings of the context to the module, and
    // ComputeOutputData lets it work out its results; the getters below read what that produced.
    // Input 1, set to 0.75, comes back as output 0.
    ASSERT_TRUE(native->UpdateInputs());
    ASSERT_TRUE(native->ComputeOutputData());
    double value = 0.0;
    ASSERT_TRUE(native->GetOutputParameter(0, value));
    EXPECT_EQ(value, 0.75);
    ASSERT_TRUE(native->GetOutputParameter(1, value));
    EXPECT_EQ(value, 2.0);
    // The module has two output parameters, so index 2 is the first one past the end and is
    // refused.
    EXPECT_FALSE(native->GetOutputParameter(2, value));
    const char* output = nullptr;
    ASSERT_TRUE(native->GetOutputString(0, output));
    EXPECT_STREQ(output, "hello module");
    std::int32_t room = 0;
    ASSERT_TRUE(native->GetOutputStringMaxLength(0, room));
    // A negative length is also passed on unchanged, so callers of this getter must be ready for
    // one.
    EXPECT_EQ(room, -5);

    // One frame: NaN passes, a subnormal becomes 0, others are scaled.
    float in[2] = {0.25f, 0.75f};
    float out[2] = {-1.0f, -1.0f};
    const float* inputs[2] = {&in[0], &in[1]};
    float* outputs[2] = {&out[0], &out[1]};
    // Each channel here is a single float. With position and stride both 0, the frame refers to
    // exactly the float its channel pointer names.
    const std::int32_t zeros[2] = {0, 0};
    ScriptBackend::SampleFrame frame;
    frame.inputs = inputs;
    frame.inputCount = 2;
    frame.inputStrides = zeros;
    frame.inputPositions = zeros;
    frame.outputs = outputs;
    frame.outputCount = 2;
    frame.outputStrides = zeros;
    frame.outputPositions = zeros;
    ASSERT_TRUE(native->ProcessSample(frame));
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_EQ(out[1], 0.0f);
    // The frame holds pointers to in and out, so new input values are enough for a second call and
    // the frame need not be filled again.
    in[0] = 0.9f;
    in[1] = 0.125f;
    ASSERT_TRUE(native->ProcessSample(frame));
    // NaN compares unequal even to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_EQ(out[1], 0.25f);

    ASSERT_TRUE(native->Reset());
    // Destroying the back-end makes the module log "shutdown", which must be the last message of
    // all. The texts are therefore collected after this line.
    native.reset();
    const auto texts = Texts(log);
    EXPECT_TRUE(Contains(texts, "reset"));
    EXPECT_EQ(texts.back(), "shutdown");
}

TEST(NativeBackend, BlockMidiAndTransport)
{
    CContext c;
    CMemMessageLog log;
    CNativeImpl native(&c.context);
    ASSERT_TRUE(native.Load(Module("midi").c_str(), &log));
    Corvel::Audio::MIDI::CMIDIEventArray events;
    // Three note-on events, for the notes 60, 61 and 62, at the times 0, 5 and 10. Different notes
    // and times show whether the module's output keeps the order and the time stamps.
    for (int i = 0; i < 3; ++i) {
        Corvel::Audio::MIDI::CMIDIEvent event;
        const unsigned char bytes[3] = {0x90, static_cast<unsigned char>(60 + i), 100};
        std::memcpy(event.GetData(), bytes, 3);
        event.SetTimeStamp(i * 5.0);
        events.Append(event);
    }
    Corvel::Audio::MIDI::CConstMIDIEventsView view(events);
    Corvel::Audio::MIDI::CBufferMIDITarget target(4096);
    CPlayingTransport transport;
    CBlock block(32);
    block.Run(native, &view, &target, &transport);
    const auto& sent = target.GetEvents();
    // An assertion that ends the test, because the items are read by index below. The four are the
    // three notes, each raised by one, and one further event that the module adds when it is given
    // a transport.
    ASSERT_EQ(sent.GetCount(), 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sent.GetItem(i)->GetData()[1], 61 + i);
        EXPECT_EQ(sent.GetItem(i)->GetSize(), 3);
        EXPECT_EQ(sent.GetItem(i)->GetTimeStamp(), i * 5.0);
    }
    // The third byte of the added event equals the tempo of CPlayingTransport, which shows that
    // the transport reached the module.
    EXPECT_EQ(sent.GetItem(3)->GetData()[2], 96);
    // The time is that of the last sample in a block of 32, counted from 0.
    EXPECT_EQ(sent.GetItem(3)->GetTimeStamp(), 31.0);
    // Without processing, the module left the samples as they came in.
    EXPECT_EQ(block.output[0], block.input[0]);

    // Queues start empty at every block, and pushing beyond the reserve still works.
    Corvel::Audio::MIDI::CMIDIEventArray many;
    for (int i = 0; i < 3000; ++i)
        many.Append(Corvel::Audio::MIDI::CMIDIEvent());
    Corvel::Audio::MIDI::CConstMIDIEventsView manyView(many);
    // The target keeps what it received until it is cleared, so without this the four events of
    // the first run would be counted again.
    target.Clear();
    block.Run(native, &manyView, &target, nullptr);
    // Exactly 3000, not 3001: with a null transport the module does not add its own event.
    EXPECT_EQ(target.GetEvents().GetCount(), 3000);
    target.Clear();
    // With no MIDI input at all, a single event here would have to be left over from the 3000 of
    // the run before.
    block.Run(native, nullptr, &target, nullptr);
    EXPECT_EQ(target.GetEvents().GetCount(), 0);
}

TEST(NativeBackend, FailedLoads)
{
    // A null firstError means that the load must fail without logging anything, as for a file that
    // does not exist.
    struct Case {
        std::string path;
        const char* firstError;
    };
    const std::string notAModule = ScriptPath("gain.cxx");
    const Case cases[] = {
        {Module("failinit"), "'initialize' function returned false"},
        {notAModule, "Error: Failed to load module:"},
        {Module("no-such-module"), nullptr},
    };
    // The folder searched at the end of each case. No entry whose name begins with "Tav" may
    // remain there.
    const std::string temporary = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    for (const Case& k : cases) {
        CContext c;
        CMemMessageLog log;
        {
            // The inner scope ends the back-end's life before the temporary folder is searched,
            // while the context and the log live on outside it.
            CNativeImpl native(&c.context);
            EXPECT_FALSE(native.Load(k.path.c_str(), &log)) << k.path;
            EXPECT_FALSE(native.HasProcessBlock()) << k.path;
            // Defaults reach the context all the same.
            EXPECT_EQ(c.context.inputParameters[5].name, "C 5") << k.path;
            // The defaults in the context are no sign of a loaded module: the back-end itself
            // still reports no parameters.
            EXPECT_EQ(native.GetInputParametersCount(), 0);
            const auto texts = Texts(log);
            if (k.firstError) {
                ASSERT_FALSE(texts.empty()) << k.path;
                EXPECT_EQ(texts.front(), k.firstError) << k.path;
            } else {
                EXPECT_TRUE(texts.empty()) << k.path;
            }
            // A null firstError is replaced by an empty text first, since a std::string must not
            // be built from a null pointer. A file that cannot be loaded as a module logs two
            // messages, the fixed heading and one more.
            if (std::string(k.firstError ? k.firstError : "").find("Failed to load") != std::string::npos) {
                EXPECT_EQ(texts.size(), 2u);
            }
        }
        // The private copy is gone with the back-end.
        for (const auto& entry : std::filesystem::directory_iterator(temporary))
            EXPECT_NE(entry.path().filename().string().rfind("Tav", 0), 0u) << entry.path();
    }
}

// The file itself is never loaded: it may be replaced while a copy runs.
TEST(NativeBackend, LoadsAPrivateCopy)
{
    const std::string temporary = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    const std::string path = temporary + "/replaceable.x64";
    std::filesystem::copy_file(Module("gain"), path, std::filesystem::copy_options::overwrite_existing);
    CContext c;
    CMemMessageLog log;
    CNativeImpl native(&c.context);
    ASSERT_TRUE(native.Load(path.c_str(), &log));
    // Overwrites the file with another module while the first is loaded. If the back-end ran from
    // this path, the block below would no longer be the gain's.
    std::filesystem::copy_file(Module("features"), path, std::filesystem::copy_options::overwrite_existing);
    c.values[0] = 6.0;
    ASSERT_TRUE(native.UpdateInputs());
    CBlock block(16);
    block.Run(native);
    // 6 dB is a factor of about 1.9953, so sample 3, about 0.1345, must become about 0.2684. The
    // tolerance covers the rounding to float.
    EXPECT_NEAR(block.output[0][3], block.input[0][3] * std::pow(10.0, 6.0 / 20.0), 1e-6);

    CContext other;
    // The same path now leads to the features module, although the gain loaded from it is still in
    // use. HasProcessSample tells them apart, since the gain module has just the block form.
    CNativeImpl replaced(&other.context);
    ASSERT_TRUE(replaced.Load(path.c_str(), &log));
    EXPECT_TRUE(replaced.HasProcessSample());
}

// Library services under the back-end.
TEST(NativeBackendLibrary, OwnSymbolsOnlyAndSharedLoads)
{
    const std::string path = Module("gain");
    bool loadedNow = false;
    // loadedNow says whether this call brought the library in or found it loaded already. Both
    // calls give the same handle, yet each needs a FreeDynamicLibrary of its own, which returns
    // nonzero on success.
    void* first = Corvel::Platform::LoadDynamicLibrary(path.c_str(), &loadedNow);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(loadedNow);
    void* second = Corvel::Platform::LoadDynamicLibrary(path.c_str(), &loadedNow);
    EXPECT_EQ(second, first);
    EXPECT_FALSE(loadedNow);
    EXPECT_NE(Corvel::Platform::GetDynamicLibraryOwnSymbol(first, "processBlock"), nullptr);
    // gain.x64 exports no "shutdown"; the C library it depends on does, and must not answer.
    EXPECT_NE(Corvel::Platform::GetDynamicLibrarySymbol(first, "shutdown"), nullptr);
    EXPECT_EQ(Corvel::Platform::GetDynamicLibraryOwnSymbol(first, "shutdown"), nullptr);
    EXPECT_NE(Corvel::Platform::FreeDynamicLibrary(second), 0);
    EXPECT_NE(Corvel::Platform::FreeDynamicLibrary(first), 0);

    EXPECT_EQ(Corvel::Platform::LoadDynamicLibrary((path + ".missing").c_str()), nullptr);
    char* message = nullptr;
    // Has to follow the failed load directly, because it reports the most recent system error. The
    // text is allocated for the caller, who releases it with delete[], and it is a single line
    // that names the file.
    Corvel::System::GetLastSystemErrorText(message);
    ASSERT_NE(message, nullptr);
    EXPECT_NE(std::string(message).find(".missing"), std::string::npos) << message;
    EXPECT_EQ(std::string(message).find('\n'), std::string::npos);
    delete[] message;
}

// Declared lengths are the module's word only: nothing is sized by them.
TEST(NativeBackend, HugeDeclaredLengthsAreBounded)
{
    CContext c;
    CMemMessageLog log;
    CNativeImpl native(&c.context);
    // The declared lengths do not make the load fail, and the block still runs and gives back its
    // input unchanged.
    ASSERT_TRUE(native.Load(Module("hugecounts").c_str(), &log));
    CBlock block(64);
    block.Run(native);
    EXPECT_EQ(block.output[0], block.input[0]);
}
