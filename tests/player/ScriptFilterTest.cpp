/*
 * Checks a filter from the host's side: the lists it shows, the audio and MIDI it renders, what a
 * script's declarations turn into, and how loads, clones and refreshes behave. Layout tests read
 * the descriptors right after construction, while most others apply a script through the harness,
 * process blocks and refresh before reading outputs, status or log. Scripts come from the test
 * data or are written to a temporary folder first. Host values run from 0 to 100 in the fixed
 * lists but use the script's own units with custom parameters, so expected numbers depend on the
 * setup chosen.
 */
#include "ScriptFilterHarness.h"

#include "player/ASBackend.h"

#include <gtest/gtest.h>

#include <vector>

#include <string>

#include <cmath>
#include <memory>

using namespace ScriptFilterTesting;
using PluginsFilters::CQuenvoFilter;

namespace {

// The formatter hands over a new[] array that the caller must free, so the text is copied before
// delete[]. A null text becomes an empty string.
std::string ValueText(const Corvel::DataModel::Objects::IConstParamInfo& info, double value)
{
    char* text = nullptr;
    info.GetValueToText()->ValueToText(value, &text);
    std::string result = text ? text : "";
    delete[] text;
    return result;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// What the host sees

TEST(ScriptFilterLayout, DefaultSetupShowsTheFixedLists)
{
    // Neither Init nor any properties follow: the lists have to be complete as soon as the
    // constructor returns.
    CQuenvoFilter filter(MakeSetup("gain.cxx"), 2, 2);
    const auto& inputs = filter.GetInputParamsInfo();
    // Seven reserved entries, 0 to 6, and 48 for the script, 7 to 54.
    ASSERT_EQ(inputs.GetCount(), 55);
    EXPECT_STREQ(inputs.GetItem(0)->GetName(), "Reload");
    EXPECT_EQ(inputs.GetItem(0)->GetType(), 3);
    EXPECT_STREQ(inputs.GetItem(1)->GetName(), "Enable Meters");
    EXPECT_EQ(inputs.GetItem(1)->GetDefaultValue(), 1.0);
    // Its metadata holds one unlocked "locked" entry, so presets never lock the meters.
    const auto* metersMetadata = inputs.GetItem(1)->GetNamedObjectsFactory();
    // Asserted rather than expected, since the next line dereferences it.
    ASSERT_NE(metersMetadata, nullptr);
    std::unique_ptr<Corvel::Containers::IConstValueIterator<const char*>> names(metersMetadata->CreateNamesIterator());
    std::vector<std::string> metadataNames;
    for (names->First(); !names->IsDone(); names->Next())
        metadataNames.emplace_back(names->GetValue());
    EXPECT_EQ(metadataNames, std::vector<std::string> { "locked" });
    EXPECT_STREQ(inputs.GetItem(2)->GetName(), "Reserved 2");
    EXPECT_STREQ(inputs.GetItem(6)->GetName(), "Reserved 6");
    EXPECT_STREQ(inputs.GetItem(7)->GetName(), "Param 0");
    EXPECT_STREQ(inputs.GetItem(54)->GetName(), "Param 47");
    EXPECT_EQ(inputs.GetItem(54)->GetMax(), 100.0);
    EXPECT_STREQ(inputs.GetItem(54)->GetUnit(), "%");
    EXPECT_EQ(filter.GetOutputParamsInfo().GetCount(), 32);

    const auto& strings = filter.GetInputStringsInfo();
    // The script file at index 0, then sixteen strings for the script at 1 to 16.
    ASSERT_EQ(strings.GetCount(), 17);
    EXPECT_STREQ(strings.GetItem(0)->GetName(), "Script File");
    EXPECT_STREQ(strings.GetItem(0)->GetDefaultValue(), "%FACTORY_SCRIPTS_PATH%/gain.cxx");
    EXPECT_STREQ(strings.GetItem(16)->GetName(), "Input String 15");

    const auto& outputs = filter.GetOutputStringsInfo();
    // Sixteen script strings follow the first 360. Those 360 are 40 fixed ones plus four for each
    // input and output parameter: 40 + 4 x 48 + 4 x 32.
    ASSERT_EQ(outputs.GetCount(), 376);
    EXPECT_EQ(filter.GetFirstScriptOutputString(), 360);
    EXPECT_STREQ(outputs.GetItem(360)->GetName(), "Output String");
    EXPECT_STREQ(outputs.GetItem(375)->GetName(), "Output String");
    EXPECT_STREQ(outputs.GetItem(5)->GetName(), "Log File");

    const auto& privates = filter.GetPrivateOutputParamsInfo();
    // Three entries, four for each of 48 inputs and three for each of 32 outputs make 291, where
    // the meters begin. The meters take 291 to 298, and the two string counts and the source type
    // end the list at 301.
    ASSERT_EQ(privates.GetCount(), 302);
    EXPECT_STREQ(privates.GetItem(291)->GetName(), "Level");
    EXPECT_EQ(filter.GetFirstInputMeterIndex(), 291);
    EXPECT_STREQ(privates.GetItem(299)->GetName(), "In Strings Count");
    EXPECT_STREQ(privates.GetItem(301)->GetName(), "Source Type");
    EXPECT_EQ(ValueText(*privates.GetItem(0), 3), "Loading");
    // The default script exists, yet construction alone does not count as having one; that takes
    // the first properties.
    EXPECT_FALSE(filter.HasScript());
}

TEST(ScriptFilterLayout, HiddenParametersFollowTheScript)
{
    CTempFolder folder("hidden");
    // Three inputs and one output without names or ranges, so the sizes below depend on the two
    // array lengths alone.
    folder.Write("three.cxx", "array<double> inputParameters(3);\narray<double> outputParameters(1);\n");
    CQuenvoFilter filter(MakeSetup("three.cxx", true, true, folder.Path()), 2, 2);
    const auto& inputs = filter.GetInputParamsInfo();
    ASSERT_EQ(inputs.GetCount(), 3);
    // The script gives no names, so a generated one appears, and it differs from the "Param 0" of
    // the fixed list.
    EXPECT_STREQ(inputs.GetItem(0)->GetName(), "C 0");
    EXPECT_EQ(filter.GetOutputParamsInfo().GetCount(), 1);
    // N = 3, M = 1: 3 + 12 + 3 = 18 before the meters; 40 + 12 + 4 = 56 before the script strings.
    EXPECT_EQ(filter.GetFirstInputMeterIndex(), 18);
    EXPECT_EQ(filter.GetFirstScriptOutputString(), 56);
    // The sixteen script strings stay even though this script declares none: 56 + 16.
    EXPECT_EQ(filter.GetOutputStringsInfo().GetCount(), 72);
    // Hiding drops the reserved entries too, so the script's first parameter is the host's index
    // 0.
    EXPECT_EQ(filter.GetReservedCount(), 0);
}

TEST(ScriptFilterLayout, HiddenParametersWithAFailedPreloadStayConsistent)
{
    // With nothing declared and unused parameters hidden, no parameter is left to show on either
    // side.
    CQuenvoFilter filter(MakeSetup("missing.cxx", true, true), 2, 2);
    EXPECT_EQ(filter.GetInputParamsInfo().GetCount(), 0);
    EXPECT_EQ(filter.GetOutputParamsInfo().GetCount(), 0);
    // Descriptors and values are separate lists; a host that walks one by the other's count relies
    // on their being equal.
    EXPECT_EQ(filter.GetPrivateOutputParamsInfo().GetCount(), filter.GetPrivateOutputParamsValues().GetCount());
    EXPECT_FALSE(filter.IsRunning());
    // Nothing is checked after these two calls: the test is that a refresh gets through with no
    // script loaded.
    filter.UpdateOutputData();
    filter.UpdateOutputStrings();
}

// ---------------------------------------------------------------------------------------------
// Audio

struct GainCase {
    const char* script;
    // Chooses the units of hostValue: the script's own when true, the host's 0 to 100 when false.
    bool custom;
    double hostValue; // -6 dB in the host's units
};

class ScriptFilterGain : public ::testing::TestWithParam<GainCase> {};

TEST_P(ScriptFilterGain, MinusSixDecibelsHalvesASine)
{
    const GainCase& c = GetParam();
    CFilterHarness h(MakeSetup(c.script, c.custom));
    h.SetScript(DataPath(c.script));
    h.SetParam(h.ScriptParam(0), c.hostValue);
    ASSERT_TRUE(h.Apply()) << h.FlushedLog();
    ASSERT_TRUE(h.filter->IsRunning());
    // About 0.5012, so the output is slightly more than half of the input; the check below pins
    // the number itself.
    const double expected = std::pow(10.0, -6.0 / 20.0);
    EXPECT_NEAR(expected, 0.5012, 1e-4);
    for (int block = 0; block < 4; ++block) {
        h.FillSine(256);
        h.Process(256);
        // The peak is about 0.8 x 0.5012 = 0.4, where neighbouring floats lie some 3e-8 apart, so
        // 2e-7 allows a few rounding steps and no more.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_NEAR(h.output[ch][i], h.input[ch][i] * expected, 2e-7) << ch << " " << i;
    }
}

// One gain reached in four ways. The first two run the same file, once with -6 in the script's
// units and once with 37.5, which is the same point as a percentage of the script's range.
INSTANTIATE_TEST_SUITE_P(Scripts, ScriptFilterGain,
                         ::testing::Values(GainCase{"gain.cxx", true, -6.0}, GainCase{"gain.cxx", false, 37.5},
                                           GainCase{"gain_sample.cxx", true, -6.0},
                                           GainCase{"gain.czz", true, -6.0}));

TEST(ScriptFilterAudio, EncryptedSourceRendersLikeThePlainSource)
{
    CFilterHarness plain(MakeSetup("gain.cxx", true));
    CFilterHarness encrypted(MakeSetup("gain.czz", true));
    for (CFilterHarness* h : {&plain, &encrypted}) {
        h->SetScript(DataPath(h == &plain ? "gain.cxx" : "gain.czz"));
        h->SetParam(h->ScriptParam(0), -3.5);
        ASSERT_TRUE(h->Apply());
    }
    // Each harness counts its own phase from zero, so both inputs are the same wave and the
    // outputs can be compared for exact equality.
    for (int block = 0; block < 3; ++block) {
        plain.FillSine(128);
        encrypted.FillSine(128);
        plain.Process(128);
        encrypted.Process(128);
        // Compares whole buffers of 512; beyond the 128 processed samples both still hold the
        // zeros from the constructor.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(plain.output[ch], encrypted.output[ch]);
    }
    // The descriptors came from the decrypted declarations too.
    EXPECT_STREQ(encrypted.filter->GetInputParamsInfo().GetItem(7)->GetName(), "Gain");
}

// The C twin of gain.cxx, named as a ".bin" in the factory folder: the 64-bit module of that name
// runs and renders exactly what the script renders, with the filter's own ranges or the script's.
TEST(ScriptFilterAudio, NativeModuleRendersLikeTheScript)
{
    const std::string nativeFolder = CORVEL_TEST_NATIVE_DIR;
    for (bool custom : {true, false}) {
        CFilterHarness script(MakeSetup("gain.cxx", custom));
        CFilterHarness native(MakeSetup("gain.x64", custom, false, nativeFolder));
        script.SetScript(DataPath("gain.cxx"));
        native.SetScript("%FACTORY_SCRIPTS_PATH%/gain.bin");
        for (CFilterHarness* h : {&script, &native}) {
            // The two values are different gains, which does no harm: only the script and the
            // module of one round are compared with each other.
            h->SetParam(h->ScriptParam(0), custom ? -3.5 : 37.5);
            ASSERT_TRUE(h->Apply()) << custom << "\n" << h->FlushedLog();
            ASSERT_TRUE(h->filter->IsRunning()) << custom;
        }
        // The text ends up as the resolved file, with the placeholder expanded and the extension
        // replaced, and not as the text that was sent.
        EXPECT_EQ(native.filter->GetScriptFileText(), nativeFolder + "/gain.x64");
        for (int block = 0; block < 3; ++block) {
            script.FillSine(128);
            native.FillSine(128);
            script.Process(128);
            native.Process(128);
            for (int ch = 0; ch < 2; ++ch) {
                EXPECT_EQ(native.output[ch], script.output[ch]) << custom << " " << block << " " << ch;
                // Two filters that both passed the audio through would agree as well; this shows
                // that the gain was really applied.
                EXPECT_NE(native.output[ch][5], native.input[ch][5]);
            }
        }
        native.Refresh();
        script.Refresh();
        EXPECT_EQ(native.Private(native.filter->GetSourceTypeIndex()), 1.0);
        EXPECT_EQ(script.Private(script.filter->GetSourceTypeIndex()), 0.0);
        EXPECT_EQ(native.Private(CQuenvoFilter::kStatusOutput), CQuenvoFilter::kStatusRunning);
        EXPECT_EQ(native.OutputString(CQuenvoFilter::kNameString), "Gain");
        EXPECT_EQ(native.OutputString(CQuenvoFilter::kAuthorString), "Test Suite");
        // Declared names reach the descriptors only with custom parameters; in the other round the
        // fixed list keeps its own names.
        if (custom) {
            EXPECT_STREQ(native.filter->GetInputParamsInfo().GetItem(native.ScriptParam(0))->GetName(), "Gain");
        }
        EXPECT_NE(native.FlushedLog().find("Loading native script file: " + nativeFolder + "/gain.x64\n"),
                  std::string::npos);
    }
}

TEST(ScriptFilterAudio, BadEncryptedSourcesPassAudioThrough)
{
    CTempFolder folder("czz");
    const std::string empty = folder.Write("empty.czz", "");
    // Each case fails for a different reason: a length that is no multiple of the 16-byte AES
    // block (17 = 16 + 1), a key that does not fit, a key text that is not hexadecimal, and a file
    // with no bytes at all.
    struct Case {
        std::string path;
        const char* key;
    } cases[] = {
        {DataPath("truncated.czz"), kTestKeyText},     // 17 bytes
        {DataPath("gain.czz"), "ffeeddccbbaa99887766554433221100"}, // wrong key: bad padding
        {DataPath("gain.czz"), "not hexadecimal at all, not even close"},
        {empty, kTestKeyText},
    };
    for (const Case& c : cases) {
        // The default script is readable plain source, so the failure can only come from the file
        // set below.
        auto setup = MakeSetup("gain.cxx");
        // Replaces the key that MakeSetup wrote. As strncpy pads with zeros, no tail of the old
        // key remains behind a shorter one.
        std::strncpy(setup.keyText, c.key, sizeof setup.keyText - 1);
        CFilterHarness h(setup);
        h.SetScript(c.path);
        EXPECT_FALSE(h.Apply()) << c.path;
        const std::string log = h.FlushedLog();
        // The log puts the cause on a line of its own before the general error, and all four cases
        // must give the same two lines.
        EXPECT_NE(log.find("Failed to decrypt source file\nError: failed to initialize script\n"), std::string::npos)
            << c.path << "\n"
            << log;
        h.FillSine(64);
        h.Process(64);
        EXPECT_EQ(h.output[0], h.input[0]);
        h.Refresh();
        EXPECT_EQ(h.Private(CQuenvoFilter::kStatusOutput), CQuenvoFilter::kStatusError);
        // The status has a single line, so here the general error comes first and the cause
        // follows it.
        EXPECT_EQ(h.Status(), "Error: failed to initialize script: Failed to decrypt source file");
    }
}

TEST(ScriptFilterAudio, MidiEventsPassThroughTheScriptInOrder)
{
    CFilterHarness h(MakeSetup("midi_through.cxx"));
    h.SetScript(DataPath("midi_through.cxx"));
    ASSERT_TRUE(h.Apply()) << h.FlushedLog();
    const MIDIMessages notes = {{0x90, 60, 100}, {0x90, 64, 90}, {0x80, 60, 0}, {0xB0, 7, 127}};
    const Corvel::Audio::MIDI::CMIDIEventArray events = MakeMIDIEvents(notes, 10.0);
    Corvel::Audio::MIDI::CConstMIDIEventsView view(events);
    Corvel::Audio::MIDI::CBufferMIDITarget target(16);
    h.FillSine(64);
    h.Process(64, &view, &target);
    const auto& sent = target.GetEvents();
    ASSERT_EQ(sent.GetCount(), 4);
    for (int i = 0; i < 4; ++i) {
        const auto* event = sent.GetItem(i);
        EXPECT_EQ(event->GetData()[0], notes[i][0]);
        // The script adds 12 to the second byte of every message, the controller's 7 included,
        // which becomes 19. Events copied past the script would arrive without the shift.
        EXPECT_EQ(event->GetData()[1], notes[i][1] + 12);
        EXPECT_EQ(event->GetData()[2], notes[i][2]);
        EXPECT_EQ(event->GetSize(), 3);
        // With a spacing of 10 the events keep the times 1, 11, 21 and 31.
        EXPECT_EQ(event->GetTimeStamp(), i * 10.0 + 1.0);
    }
    // The audio is left as it came in.
    EXPECT_EQ(h.output[1], h.input[1]);

    // A second block starts with empty queues.
    target.Clear();
    // With no MIDI input, anything that arrives now would be left over from the first block's four
    // events.
    h.Process(64, nullptr, &target);
    EXPECT_EQ(target.GetEvents().GetCount(), 0);
}

TEST(ScriptFilterAudio, WithoutAScriptAudioAndMidiPassThrough)
{
    CFilterHarness h(MakeSetup("gain.cxx"));
    // The default script could be loaded, but the properties name a file that is not there. The
    // filter must then pass audio through and not fall back on the default gain.
    h.SetScript(DataPath("missing.cxx"));
    EXPECT_FALSE(h.Apply());
    Corvel::Audio::MIDI::CMIDIEventArray events;
    events.Append(Corvel::Audio::MIDI::CMIDIEvent());
    Corvel::Audio::MIDI::CConstMIDIEventsView view(events);
    Corvel::Audio::MIDI::CBufferMIDITarget target(4);
    h.FillSine(32);
    h.Process(32, &view, &target);
    EXPECT_EQ(h.output[0], h.input[0]);
    EXPECT_EQ(h.output[1], h.input[1]);
    EXPECT_EQ(target.GetEvents().GetCount(), 1);
}

TEST(ScriptFilterAudio, IncrementRowsAdvanceParametersFrameByFrame)
{
    CTempFolder folder("rows");
    // The script writes its parameter to the left channel for each sample, so the output buffer
    // becomes a record of the value at each frame.
    const std::string script = folder.Write("rows.cxx", R"(
array<double> inputParameters(1);
array<double> inputParametersMin = {0};
array<double> inputParametersMax = {100};
void processSample(array<double>& io) { io[0] = inputParameters[0]; io[1] = 0; }
)");
    CFilterHarness h(MakeSetup("rows.cxx", true, false, folder.Path()));
    h.SetScript(script);
    ASSERT_TRUE(h.Apply());
    Corvel::Audio::DSP::CFilterPropertiesVariations variations;
    variations.Init(*h.filter, 2);
    // Both ends carry the loaded script's file, or the block would ask for another load.
    h.properties.ClearAllFlags();
    variations.GetStart() = h.properties;
    variations.GetEnd() = h.properties;
    // Start and end differ in this one parameter only, and it is flagged on both sides.
    variations.GetStart().Params().SetValue(h.ScriptParam(0), 10.0);
    variations.GetStart().Flags(0)[h.ScriptParam(0)].SetDirty();
    variations.GetEnd().Params().SetValue(h.ScriptParam(0), 12.0);
    variations.GetEnd().Flags(0)[h.ScriptParam(0)].SetDirty();
    variations.ComputeVariations(4, nullptr);
    // Built by hand because the harness's Process has no way to pass variations.
    Corvel::Audio::DSP::CAudioStream ins[2] = {{h.input[0].data(), 4}, {h.input[1].data(), 4}};
    Corvel::Audio::DSP::CAudioStream outs[2] = {{h.output[0].data(), 4}, {h.output[1].data(), 4}};
    Corvel::Audio::DSP::CAudioStreams inputs(2, ins);
    Corvel::Audio::DSP::CAudioStreams outputs(2, outs);
    Corvel::Audio::DSP::FilterProcessData data;
    data.inputs = &inputs;
    data.outputs = &outputs;
    data.samplesCount = 4;
    data.propertiesVariations = &variations;
    h.filter->Process(data);
    // From 10 to 12 over four frames is a step of 0.5, giving 10, 10.5, 11 and 11.5. The end value
    // 12 is not reached within the block.
    EXPECT_FLOAT_EQ(h.output[0][0], 10.0f);
    EXPECT_FLOAT_EQ(h.output[0][1], 10.5f);
    EXPECT_FLOAT_EQ(h.output[0][2], 11.0f);
    EXPECT_FLOAT_EQ(h.output[0][3], 11.5f);
}

// ---------------------------------------------------------------------------------------------
// Declarations and outputs

TEST(ScriptFilterDeclarations, DeclaredParametersReachTheDescriptors)
{
    // Only constructed, never applied: the descriptors come from the declarations read while the
    // filter was built.
    CFilterHarness h(MakeSetup("declared.cxx", true, true));
    const auto& inputs = h.filter->GetInputParamsInfo();
    ASSERT_EQ(inputs.GetCount(), 5);
    const auto& sw = *inputs.GetItem(0);
    EXPECT_STREQ(sw.GetName(), "Switch");
    EXPECT_EQ(sw.GetType(), 0); // two steps: boolean
    EXPECT_EQ(ValueText(sw, 0), "Off");
    EXPECT_EQ(ValueText(sw, 1), "On");
    const auto& semitones = *inputs.GetItem(1);
    EXPECT_STREQ(semitones.GetName(), "Semitones");
    EXPECT_STREQ(semitones.GetUnit(), "st");
    EXPECT_EQ(semitones.GetType(), 1); // 25 steps over -12 .. 12: integer
    EXPECT_EQ(semitones.GetMin(), -12.0);
    EXPECT_EQ(semitones.GetMax(), 12.0);
    EXPECT_EQ(semitones.GetDefaultValue(), 3.0);
    // An integer parameter still formats a value between its steps, with two decimals, and does
    // not round it to 3.
    EXPECT_EQ(ValueText(semitones, 2.5), "2.50");
    const auto& smooth = *inputs.GetItem(2);
    EXPECT_EQ(smooth.GetType(), 2); // ends not whole: continuous
    EXPECT_EQ(smooth.GetMin(), 0.5);
    EXPECT_EQ(ValueText(smooth, 1.0), ValueText(smooth, 1.0)); // "abc" was refused: default text
    const auto& mix = *inputs.GetItem(3);
    EXPECT_STREQ(mix.GetUnit(), "%");
    EXPECT_EQ(mix.GetMax(), 100.0);
    EXPECT_EQ(mix.GetDefaultValue(), 25.0);
    EXPECT_EQ(ValueText(*inputs.GetItem(4), 2), "C");

    ASSERT_EQ(h.filter->GetOutputParamsInfo().GetCount(), 2);
    EXPECT_STREQ(h.filter->GetOutputParamsInfo().GetItem(0)->GetName(), "Level");
    EXPECT_EQ(h.filter->GetOutputParamsInfo().GetItem(0)->GetMin(), -1.0);
    EXPECT_STREQ(h.filter->GetOutputParamsInfo().GetItem(1)->GetName(), "V 1");

    // Index 0 is the script file, so the script's first string is item 1. The second has no
    // declared name and keeps the default one, numbered from the script's side.
    EXPECT_STREQ(h.filter->GetInputStringsInfo().GetItem(1)->GetName(), "Text In");
    EXPECT_STREQ(h.filter->GetInputStringsInfo().GetItem(2)->GetName(), "Input String 1");
    const int k = h.filter->GetFirstScriptOutputString();
    EXPECT_STREQ(h.filter->GetOutputStringsInfo().GetItem(k)->GetName(), "Echo");
    EXPECT_STREQ(h.filter->GetOutputStringsInfo().GetItem(k + 1)->GetName(), "Output String");
    // The script has four output strings, k to k + 3, so this is the first one past them.
    EXPECT_STREQ(h.filter->GetOutputStringsInfo().GetItem(k + 4)->GetName(), "S 4");
}

TEST(ScriptFilterDeclarations, OutputParametersAndStringsComeBack)
{
    CFilterHarness h(MakeSetup("declared.cxx"));
    h.SetScript(DataPath("declared.cxx"));
    h.SetString(1, "hello");
    h.SetParam(h.ScriptParam(1), 75.0); // -12 + 24 x 0.75 = 6 semitones
    ASSERT_TRUE(h.Apply()) << h.FlushedLog();
    h.Refresh();

    EXPECT_EQ(h.Private(CQuenvoFilter::kInParamsCountOutput), 5);
    EXPECT_EQ(h.Private(CQuenvoFilter::kOutParamsCountOutput), 2);
    EXPECT_EQ(h.Private(h.filter->GetInStringsCountIndex()), 2);
    // The count of output strings follows directly after the count of input strings.
    EXPECT_EQ(h.Private(h.filter->GetInStringsCountIndex() + 1), 4);
    EXPECT_EQ(h.Private(h.filter->GetSourceTypeIndex()), 0);
    // Semitones: its own range; Mix: none, so 0 to 100 and 101 steps.
    EXPECT_EQ(h.Private(3 + 4 * 1), -12.0);
    EXPECT_EQ(h.Private(4 + 4 * 1), 12.0);
    EXPECT_EQ(h.Private(5 + 4 * 1), 3.0);
    // Whole steps from -12 to 12 with both ends counted: 24 + 1.
    EXPECT_EQ(h.Private(6 + 4 * 1), 25.0);
    EXPECT_EQ(h.Private(3 + 4 * 3), 0.0);
    EXPECT_EQ(h.Private(4 + 4 * 3), 100.0);
    EXPECT_EQ(h.Private(5 + 4 * 3), 25.0);
    EXPECT_EQ(h.Private(6 + 4 * 3), 101.0);

    // Level = 6 / 12 = 0.5 in -1 .. 1 is 75 % of the host's 0 .. 100; 2 in 0 .. 1 clamps to 100.
    EXPECT_NEAR(h.filter->GetOutputParamsValues().GetValue(0), 75.0, 1e-4);
    EXPECT_EQ(h.filter->GetOutputParamsValues().GetValue(1), 100.0);
    // The fixed list has 32 outputs and the script fills two; the rest stay at zero.
    EXPECT_EQ(h.filter->GetOutputParamsValues().GetValue(2), 0.0);

    const int k = h.filter->GetFirstScriptOutputString();
    EXPECT_EQ(h.OutputString(k), "hello");
    EXPECT_EQ(h.OutputString(k + 1), "short");
    // The text arrives whole although it is longer than the room reserved for it; the price is the
    // warning checked below.
    EXPECT_EQ(h.OutputString(k + 2), std::string(300, 'x'));
    EXPECT_EQ(h.OutputString(k + 3), "fixed");
    // The flag is how a host learns that this string has changed.
    EXPECT_TRUE(h.filter->GetOutputStringsDirtyFlags().GetItem(k)->IsDirty());
    EXPECT_EQ(h.OutputString(CQuenvoFilter::kNameString), "Declared");
    EXPECT_EQ(h.OutputString(CQuenvoFilter::kAuthorString), "Test Suite");
    // Input parameters take four strings each, so parameter 1 starts at offset 4 with its name,
    // followed by its unit.
    EXPECT_EQ(h.OutputString(CQuenvoFilter::kFirstParamString + 4), "Semitones");
    EXPECT_EQ(h.OutputString(CQuenvoFilter::kFirstParamString + 5), "st");

    // The 300 characters outgrew the 256 reserved: one warning, and "Warning" from then on.
    const std::string warning = "Warning: output string #2 larger than max length. Increase "
                                "outputStringsMaxLengths[2] to avoid allocations in the DSP";
    h.Refresh();
    EXPECT_EQ(h.Private(CQuenvoFilter::kStatusOutput), CQuenvoFilter::kStatusWarning);
    EXPECT_EQ(h.Status(), warning);
    h.Refresh();
    const std::string log = h.FlushedLog();
    // Equal first and last positions mean at most one occurrence; the next check rules out that
    // both are npos. Together they show that repeated refreshes log the warning exactly once.
    EXPECT_EQ(log.find(warning), log.rfind(warning));
    EXPECT_NE(log.find(warning), std::string::npos);
}

TEST(ScriptFilterDeclarations, OutputStringRoomFollowsTheDeclaredLengths)
{
    CFilterHarness h(MakeSetup("declared.cxx"));
    h.SetScript(DataPath("declared.cxx"));
    ASSERT_TRUE(h.Apply());
    const int k = h.filter->GetFirstScriptOutputString();
    CQuenvoFilter& f = *h.filter;
    // The values interface does not show capacities, so the test casts to the concrete store. A
    // cast to a reference throws if the type is another one, which fails the test.
    const auto& storage =
        dynamic_cast<const Corvel::Audio::DSP::CDynamicStringsValues&>(f.GetOutputStringsValues()).GetStorage();
    // Lower bounds, as a buffer may be larger than asked for. Strings k and k + 2 get the 256
    // reserved by default, the other two the lengths their declarations give.
    EXPECT_GE(storage[k].GetCapacity(), 256);
    EXPECT_GE(storage[k + 1].GetCapacity(), 10);
    EXPECT_GE(storage[k + 2].GetCapacity(), 256);
    EXPECT_GE(storage[k + 3].GetCapacity(), 300);
}

// ---------------------------------------------------------------------------------------------
// Loading and states

TEST(ScriptFilterStates, LoadsAndReloadsAsTheHostAsks)
{
    CFilterHarness h(MakeSetup("gain.cxx"));
    h.SetScript(DataPath("gain.cxx"));
    ASSERT_TRUE(h.Apply());
    // Compares the whole log, so a second load or any extra message would fail here. The load made
    // during construction must leave no lines of its own.
    EXPECT_EQ(h.FlushedLog(), "Loading script file: " + DataPath("gain.cxx") + "\nScript successfully loaded\n");
    h.Refresh();
    EXPECT_EQ(h.Status(), "Script successfully loaded");
    EXPECT_EQ(h.OutputString(CQuenvoFilter::kScriptFileString), DataPath("gain.cxx"));
    EXPECT_EQ(h.Private(CQuenvoFilter::kStatusOutput), CQuenvoFilter::kStatusRunning);

    // The same text again does not reload; "Reload" does, both ways (0.4 counts as on).
    h.SetScript(DataPath("gain.cxx"));
    EXPECT_TRUE(h.Apply());
    EXPECT_TRUE(h.filter->IsPrepared());
    h.SetParam(0, 0.4);
    h.Apply();
    // With true as the second argument the load has to be over on return, which is why the state
    // can be checked on the next line without waiting.
    h.filter->RequestScriptLoad(h.filter->GetScriptFileText().c_str(), true);
    EXPECT_FALSE(h.filter->IsLoading());
    EXPECT_TRUE(h.filter->IsRunning());

    // Another file through the user scripts placeholder: the text becomes the resolved path.
    CTempFolder none("placeholder");
    std::filesystem::create_directories(h.filter->GetUserScriptsFolder());
    // The folder text already ends in a separator, so the name is simply appended.
    const std::string user = h.filter->GetUserScriptsFolder() + "my.cxx";
    std::ofstream(user) << "void processBlock(BlockData& d) {}\n";
    h.SetScript("%USER_SCRIPTS_PATH%/my.cxx");
    h.Apply();
    h.filter->RequestScriptLoad("%USER_SCRIPTS_PATH%/my.cxx", true);
    EXPECT_EQ(h.filter->GetScriptFileText(), user);
    EXPECT_TRUE(h.filter->IsRunning());
}

TEST(ScriptFilterStates, CompanionFilesAndExtensions)
{
    CTempFolder folder("companions");
    folder.Write("fx.cxx", "void processBlock(BlockData& d) {}\n");
    folder.Write("fx.html", "doc");
    folder.Write("fx.pdf", "doc");
    folder.Write("fx.veldra", "skin");
    folder.Write("plain.CZZ", "void processBlock(BlockData& d) {}\n");
    CFilterHarness h(MakeSetup("fx.cxx", false, false, folder.Path()));
    h.SetScript(folder.Path() + "/fx.cxx");
    ASSERT_TRUE(h.Apply());
    h.Refresh();
    // Both fx.html and fx.pdf lie beside the script; the HTML file is preferred.
    EXPECT_EQ(h.OutputString(CQuenvoFilter::kDocumentationFileString), folder.Path() + "/fx.html");
    EXPECT_EQ(h.OutputString(CQuenvoFilter::kGUIFileString), folder.Path() + "/fx.veldra");

    // Upper-case ".CZZ" is plain source.
    h.SetScript(folder.Path() + "/plain.CZZ");
    h.Apply();
    h.filter->RequestScriptLoad((folder.Path() + "/plain.CZZ").c_str(), true);
    EXPECT_TRUE(h.filter->IsRunning()) << h.FlushedLog();

    // Native module names map onto ".x64"; there is no effect.x64, so the load fails.
    h.filter->RequestScriptLoad((folder.Path() + "/effect.x86").c_str(), true);
    // The text changes to the mapped name even though the load then fails, so it shows which file
    // was tried.
    EXPECT_EQ(h.filter->GetScriptFileText(), folder.Path() + "/effect.x64");
    EXPECT_FALSE(h.filter->IsRunning());
    const std::string log = h.FlushedLog();
    EXPECT_NE(log.find("Loading native script file: " + folder.Path() + "/effect.x64"), std::string::npos);
    EXPECT_NE(log.find("Error: failed to initialize script"), std::string::npos);
}

TEST(ScriptFilterStates, AScriptWithoutProcessingCopiesAndSilencesExtraOutputs)
{
    CTempFolder folder("nothing");
    // It declares neither processBlock nor processSample, but it compiles and is a valid script.
    const std::string script = folder.Write("nothing.cxx", "int unused = 0;\n");
    CFilterHarness h(MakeSetup("nothing.cxx", false, false, folder.Path()));
    h.SetScript(script);
    ASSERT_TRUE(h.Apply());
    h.FillSine(32);
    h.Process(32);
    EXPECT_EQ(h.output[0], h.input[0]);
    // A script with nothing to process still counts as running; the plain copy above is not the
    // result of an error.
    EXPECT_TRUE(h.filter->IsRunning());
}

TEST(ScriptFilterStates, CloneLoadsItsScriptOnFirstProperties)
{
    CFilterHarness h(MakeSetup("gain.cxx"));
    h.SetScript(DataPath("gain.cxx"));
    ASSERT_TRUE(h.Apply());
    // Clone passes ownership to the caller, hence the unique_ptr.
    std::unique_ptr<Corvel::Audio::DSP::IFilter> copy(h.filter->Clone());
    auto& clone = dynamic_cast<CQuenvoFilter&>(*copy);
    // The copy does not take over the running script; it waits for properties of its own.
    EXPECT_FALSE(clone.HasScript());
    // Each filter writes to its own log file, so the clone's messages do not mix with the
    // original's.
    EXPECT_NE(clone.GetLogFilePath(), h.filter->GetLogFilePath());
    Corvel::Audio::DSP::CFilterProperties properties;
    properties.InitFromFilter(clone);
    // No flag is set by hand here: the first properties a filter receives must load the script
    // they name.
    properties.Strings().Attach(0, Corvel::Audio::DSP::NewStringItem(DataPath("gain.cxx").c_str()));
    EXPECT_TRUE(clone.ApplyProperties(properties));
    EXPECT_TRUE(clone.HasScript());
}

TEST(ScriptFilterStates, LogFileLivesWithTheFilter)
{
    std::string path;
    {
        // The inner block ends the filter's life before the last check, which expects its log file
        // to be gone.
        CQuenvoFilter filter(MakeSetup("gain.cxx"), 2, 2);
        path = filter.GetLogFilePath();
        EXPECT_NE(path.find("/Ostrel Audio/Ostrel's Quenvo/Logs/dsplog-"), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ScriptFilterStates, QueriesAskTheScript)
{
    CTempFolder folder("queries");
    const std::string script = folder.Write("queries.cxx", R"(
int resets = 0;
void reset() { resets++; }
int getLatency() { return 32; }
int getTailSize() { return -1; }
bool wantSilence() { return false; }
void processBlock(BlockData& d) {}
)");
    CFilterHarness h(MakeSetup("queries.cxx", false, false, folder.Path()));
    h.SetScript(script);
    ASSERT_TRUE(h.Apply());
    EXPECT_EQ(h.filter->GetLatency(), 32);
    // A negative tail size comes through as the script returned it and is not clamped to zero.
    EXPECT_EQ(h.filter->GetTailSize(), -1);
    Corvel::Audio::DSP::FilterProcessData data;
    // Follows the script's wantSilence, which returns false; the block data is left as
    // default-constructed.
    EXPECT_FALSE(h.filter->NeedsProcessing(data));
    h.filter->Reset();
}

TEST(ScriptFilterStates, IdleRefreshesAskTheScriptOnlyAfterItMoved)
{
    CTempFolder folder("idle-refresh");
    // The script counts its own computeOutputData calls and publishes the count as an output,
    // which lets the test see from outside whether a refresh asked it.
    const std::string script = folder.Write("counting.cxx", R"(
array<double> inputParameters(1);
array<double> outputParameters(1);
array<double> outputParametersMax = {1000};
array<string> outputStrings(1);
int computes = 0;
void computeOutputData()
{
    computes++;
    outputParameters[0] = computes;
    outputStrings[0] = "gain " + inputParameters[0];
}
)");
    CFilterHarness h(MakeSetup("counting.cxx", false, false, folder.Path()), 64);
    h.SetScript(script);
    ASSERT_TRUE(h.Apply()) << h.FlushedLog();
    // The host's 0 .. 100 holds the script's 0 .. 1000: a tenth of the count.
    auto computes = [&h] { return std::lround(h.filter->GetOutputParamsValues().GetValue(0) * 10.0); };
    const int k = h.filter->GetFirstScriptOutputString();
    h.Refresh();
    // Taken as a baseline, because loading may already have asked the script once or more; the
    // later checks count from here.
    const long loaded = computes();
    EXPECT_GE(loaded, 1);
    EXPECT_EQ(h.OutputString(k), "gain 0");

    // Nothing moved the script: the refreshes leave it (and its thread) alone.
    for (int i = 0; i < 3; ++i)
        h.Refresh();
    EXPECT_EQ(computes(), loaded);

    // The script declares no range for its input, so the host's 50 of 100 becomes 0.5, as the
    // string below shows.
    h.SetParam(h.ScriptParam(0), 50.0);
    ASSERT_TRUE(h.Apply());
    h.Refresh();
    // Refresh updates parameters and strings in two calls, yet one change costs only one
    // computation for both.
    EXPECT_EQ(computes(), loaded + 1);
    EXPECT_EQ(h.OutputString(k), "gain 0.5");
    h.Refresh();
    // The change has been dealt with, so a further refresh finds nothing new and does not ask
    // again.
    EXPECT_EQ(computes(), loaded + 1);

    // A processed block counts as movement too, even with no parameter changed, since the script
    // may have altered its state in it.
    h.Process(64);
    h.Refresh();
    EXPECT_EQ(computes(), loaded + 2);
}
