// The corvel-vst3host program as users run it: its output, the files it writes and its exit codes.

#include "ToolRun.h"

#include <filesystem>
#include <fstream>

using CorvelTest::ShellQuoted;
using namespace VST3HostTests;

namespace {

// Runs the built host program with these arguments through RunTool and hands back what the tests
// judge: whether it exited, its exit code and its two output texts. The tests below reach the
// program only through here, so they see it as a shell user would, and whatever passes from one
// run to the next passes through files.
SRun RunHost(const std::vector<std::string>& args)
{
    return RunTool(CORVEL_VST3HOST_EXE, args);
}

// gtest makes a new fixture object for each test, so each one has its own temporary folder. A test
// may reuse names such as out.wav without meeting another test's files, and the folder goes when
// the fixture is destroyed.
class VST3HostTool : public ::testing::Test {
protected:
    // A failed ASSERT here keeps gtest from running the test's body, so no test goes on without
    // its input file.
    void SetUp() override
    {
        // 2000 frames at 48000 Hz, about 42 ms. The second channel has half the level of the
        // first, so swapped or doubled channels show up in a comparison. The peak of 0.5 stays
        // within 1.0 even at the test plug-in's highest gain of 2.
        sine = MakeSine(2, 2000);
        ASSERT_TRUE(WriteWav(folder / "sine.wav", sine));
    }

    CTempFolder folder;
    // Kept in memory beside the file written from it, as the reference that rendered output is
    // compared with.
    SAudio sine;
};

} // namespace

TEST_F(VST3HostTool, InfoListsTheClassesBusesAndParameters)
{
    // The info command needs only the bundle: no audio file is read or written.
    const SRun run = RunHost({"info", kBundle});
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.code, 0) << run.err;
    // Each text is looked for by itself, so neither the order of the lines nor the text between
    // them matters. The default shows both scales of a parameter: 0.5 is the normalized value, and
    // on the gain's plain range of 0 to 2 it reads "1.00".
    for (const char* expected : {"vendor: \"Corvel Tests\"", "flags: unicode", "Classes: 2", "[0] \"Corvel Test Gain\"",
                                 "category: \"Audio Module Class\"", "class id: 5A3C1E017B2D4F608E9A1B2C3D4E5F61",
                                 "sub-categories: \"Fx|Tools\"", "version: \"1.2.3\"", "SDK version: \"VST 3.7.1\"",
                                 "[1] \"Corvel Test Gain Controller\"", "Controller: separate, connected",
                                 "audio input 0: \"Stereo In\", 2 channels, main, flags: default active",
                                 "audio output 0: \"Stereo Out\", 2 channels",
                                 "event input 0: \"Notes\", 16 channels", "Parameters: 1", "id 7: \"Gain\"",
                                 "short title: \"Gn\"", "units: \"x\"", "step count: 0", "default: 0.5 (\"1.00\")",
                                 "flags: automatable"})
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
    // A successful run leaves the error output empty, so a stray warning fails the test as well.
    EXPECT_TRUE(run.err.empty()) << run.err;
}

// The parameter by its number or by its title: the same gain.
TEST_F(VST3HostTool, RendersTheInputThroughTheGain)
{
    // Both forms set the plain value. 0.5 on the range 0 to 2 is 0.25 normalized, and the output
    // is the input times 0.5. Had the host taken 0.5 as normalized, the gain would be 1 and the
    // comparison below would fail.
    for (const char* parameter : {"7=0.5", "Gain=0.5"}) {
        SCOPED_TRACE(parameter);
        // Blocks of 100 split the 2000 frames into 20 whole blocks. Both rounds write the same
        // out.wav, so the exit code is asserted before the file is read: a failed second run must
        // not be judged by the first one's output.
        const SRun run = RunHost({"render", kBundle, "--in", folder / "sine.wav", "--out", folder / "out.wav", "--block",
                                  "100", "--set-plain", parameter, "--mode", "offline"});
        ASSERT_TRUE(run.exited);
        ASSERT_EQ(run.code, 0) << run.err;
        int format = 0;
        const SAudio out = ReadWav(folder / "out.wav", &format);
        // Container and sample type are compared together, so a WAV of integer samples would fail
        // here.
        EXPECT_EQ(format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        ASSERT_EQ(out.channels, 2);
        EXPECT_EQ(out.rate, kRate);
        // The frame counts must agree before the loop, which indexes both recordings by the
        // input's length.
        ASSERT_EQ(out.Frames(), sine.Frames());
        for (std::size_t i = 0; i < sine.Frames(); ++i) {
            for (int c = 0; c < 2; ++c)
                ASSERT_FLOAT_EQ(out.At(i, c), 0.5f * sine.At(i, c)) << "frame " << i;
        }
    }
}

// Float samples need a format chunk with its extension size (none) and a fact chunk with the
// frame count for readers such as sox to take them without a warning.
TEST_F(VST3HostTool, WritesAFloatHeaderSoxReadsWithoutAWarning)
{
    const SRun run = RunHost({"render", kBundle, "--in", folder / "sine.wav", "--out", folder / "out.wav"});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string wav = ReadText(folder / "out.wav");
    // The fixed offsets below need the whole header: 12 bytes of RIFF and WAVE, 8 + 18 of the
    // format chunk, 12 of the fact chunk and 8 that open the data chunk, 58 in all. A shorter file
    // stops here rather than being read past its end.
    ASSERT_GE(wav.size(), 58u);
    // Reads a little-endian number of 2 or 4 bytes, from its highest byte down: the bytes 18, 0,
    // 0, 0 give 18. The cast to unsigned char keeps a byte of 0x80 or more from being
    // sign-extended over the bytes already gathered.
    auto word = [&](std::size_t at, int bytes) {
        unsigned value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(wav[at + static_cast<std::size_t>(i)]);
        return value;
    };
    // 2000 frames of 2 channels of 4 bytes: 16000 bytes.
    const std::size_t dataBytes = sine.Frames() * 2 * sizeof(float);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own 8 bytes of tag and length: 58 - 8 = 50 of header plus the
    // data, here 16050 in a file of 16058 bytes.
    EXPECT_EQ(word(4, 4), 50 + dataBytes);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(word(16, 4), 18u); // format chunk size
    EXPECT_EQ(word(20, 2), 3u); // IEEE float
    EXPECT_EQ(word(22, 2), 2u); // channels
    EXPECT_EQ(word(24, 4), static_cast<unsigned>(kRate));
    EXPECT_EQ(word(32, 2), 8u); // block align
    EXPECT_EQ(word(34, 2), 32u); // bits per sample
    EXPECT_EQ(word(36, 2), 0u); // extension size
    EXPECT_EQ(wav.substr(38, 4), "fact");
    // The fact chunk counts frames, not single samples: 2000 here, not 4000.
    EXPECT_EQ(word(46, 4), sine.Frames());
    EXPECT_EQ(wav.substr(50, 4), "data");
    EXPECT_EQ(word(54, 4), dataBytes);
    EXPECT_EQ(wav.size(), 58 + dataBytes);
    // The header is already checked byte by byte at this point, so a machine without sox skips
    // only the second opinion.
    if (std::system("command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed";
    // With -n sox writes no audio, and stat prints its figures to the error output, where warnings
    // go too; the redirection catches both in one file.
    const std::string command = "sox " + ShellQuoted(folder / "out.wav") + " -n stat 2>" + ShellQuoted(folder / "sox.txt");
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadText(folder / "sox.txt");
    // The file holds the figures of stat even when all is well, so the test looks for the
    // warning's mark instead of expecting an empty text.
    EXPECT_EQ(ReadText(folder / "sox.txt").find("sox WARN"), std::string::npos) << ReadText(folder / "sox.txt");
}

TEST_F(VST3HostTool, FeedsAMonoInputToBothChannelsAndPlaysNotesOverSilence)
{
    // One channel of 500 frames, fed to a plug-in whose input and output buses are stereo.
    const SAudio mono = MakeSine(1, 500);
    ASSERT_TRUE(WriteWav(folder / "mono.wav", mono));
    SRun run = RunHost({"render", kBundle, "--in", folder / "mono.wav", "--out", folder / "mono-out.wav"});
    ASSERT_EQ(run.code, 0) << run.err;
    SAudio out = ReadWav(folder / "mono-out.wav");
    ASSERT_EQ(out.channels, 2);
    // Frame 77 lies well away from a zero crossing (about -0.48), so a silent channel cannot pass.
    // Both outputs are held against the one input channel, unscaled because the gain is left at
    // its default of 1.
    EXPECT_FLOAT_EQ(out.At(77, 0), mono.At(77, 0));
    EXPECT_FLOAT_EQ(out.At(77, 1), mono.At(77, 0));

    // Without input: the duration and rate given; a note from 0.01 s for 48 samples.
    run = RunHost({"render", kBundle, "--out", folder / "notes.wav", "--rate", "4800", "--duration", "0.1", "--block", "32",
                   "--note", "0.01:60:127:48smp"});
    ASSERT_EQ(run.code, 0) << run.err;
    out = ReadWav(folder / "notes.wav");
    EXPECT_EQ(out.rate, 4800);
    // 0.1 s at 4800 Hz is 480 frames, or 15 blocks of 32.
    ASSERT_EQ(out.Frames(), 480u);
    // The test plug-in puts out 1.0 while the note of velocity 127 sounds and 0 otherwise. The
    // note starts at 0.01 x 4800 = frame 48 and ends 48 samples later at 96. Frame 48 is in the
    // middle of the second block (32 to 63), so a note moved to a block's edge would fail.
    for (std::size_t i = 0; i < out.Frames(); ++i)
        ASSERT_FLOAT_EQ(out.At(i, 0), i >= 48 && i < 96 ? 1.0f : 0.0f) << "frame " << i;
}

TEST_F(VST3HostTool, SavedStateRestoresTheSameOutput)
{
    // --set takes the normalized value: 0.3 on the plain range of 0 to 2 is a gain of 0.6. The run
    // saves the component's and the controller's states separately.
    SRun run = RunHost({"render", kBundle, "--in", folder / "sine.wav", "--out", folder / "first.wav", "--set", "7=0.3",
                        "--save-state", folder / "state", "--save-controller-state", folder / "controller"});
    ASSERT_EQ(run.code, 0) << run.err;
    // No --set here, so the gain can only come from the loaded states. Blocks of 7 do not divide
    // 2000: 285 of them make 1995 frames and a short block of 5 ends the render, which must not
    // alter the samples.
    run = RunHost({"render", kBundle, "--in", folder / "sine.wav", "--out", folder / "second.wav", "--load-state",
                   folder / "state", "--load-controller-state", folder / "controller", "--block", "7"});
    ASSERT_EQ(run.code, 0) << run.err;
    const SAudio first = ReadWav(folder / "first.wav");
    const SAudio second = ReadWav(folder / "second.wav");
    // Without this check two empty recordings would count as equal below.
    ASSERT_EQ(first.samples.size(), sine.samples.size());
    // Exact equality, not nearly equal: the same gain on the same input must give the same floats
    // whatever the block size.
    EXPECT_EQ(first.samples, second.samples);
    // The comparison above would also hold if both runs had ignored the gain; this ties it to 0.6.
    EXPECT_FLOAT_EQ(second.At(50, 0), 0.6f * sine.At(50, 0));

    // Without the state: the default gain of 1.
    run = RunHost({"render", kBundle, "--in", folder / "sine.wav", "--out", folder / "third.wav"});
    ASSERT_EQ(run.code, 0) << run.err;
    // Exact as well: a gain of 1 leaves each float as it is, and a float WAV stores it without
    // rounding.
    EXPECT_EQ(ReadWav(folder / "third.wav").samples, sine.samples);
}

TEST_F(VST3HostTool, BadInputFailsWithAMessageAndNoCrash)
{
    {
        // The stream lives in a block of its own, so that it is closed and the text is in the file
        // before a run reads it.
        std::ofstream broken(folder / "broken-state");
        broken << "junk";
    }
    const std::string in = folder / "sine.wav";
    const std::string out = folder / "out.wav";
    // One command line, the exit code it must end with and a piece of the message it must print to
    // the error output.
    struct SCase {
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    // The codes keep two kinds of failure apart: 2 for a mistake in the command line, 1 for a
    // file, module, state or processing that fails. A message is only a part of the output, so it
    // can be cut short. Where one ends in a newline, as for "Gain=x", nothing may follow on that
    // line: the hint about titles is for a value that is a number, as in "Gain=0.5".
    const SCase cases[] = {
        {{}, 2, "Usage: corvel-vst3host info <module>"},
        {{"play", kBundle}, 2, "unknown command"},
        {{"info"}, 2, "no module given"},
        {{"info", folder / "missing.vst3"}, 1, "no such file"},
        {{"info", kFaultyDir + "/fault1.so"}, 1, "exports no ModuleEntry"},
        {{"info", kFaultyDir + "/fault2.so"}, 1, "ModuleEntry failed"},
        {{"info", kFaultyDir + "/fault3.so"}, 1, "no factory"},
        {{"info", kFaultyDir + "/fault4.so"}, 1, "could not create the component"},
        {{"info", kBundle, "--class", "Other"}, 2, "no class named \"Other\" (the classes are listed above)"},
        {{"render", kBundle, "--class", "Other"}, 2, "no class named \"Other\""},
        {{"editor", kBundle, "--class", "7", "--snapshot", out}, 2, "no class of index 7"},
        {{"render", kBundle, "--in", folder / "missing.wav", "--out", out}, 1, "cannot read the audio file"},
        {{"render", kBundle, "--in", in, "--out", folder / "no-folder/out.wav"}, 1, "cannot create the audio file"},
        {{"render", kFaultyDir + "/fault5.so", "--in", in, "--out", out}, 1, "failed to process the block at sample 0"},
        {{"render", kBundle, "--in", in, "--set", "8=0.5"}, 2, "no parameter of id 8"},
        {{"render", kBundle, "--in", in, "--set", "7=1.5"}, 2, "outside 0 to 1"},
        {{"render", kBundle, "--in", in, "--set", "7"}, 2, "--set needs <id>=<value>"},
        {{"render", kBundle, "--in", in, "--set", "Gain=0.5"}, 2, "its title \"Gain\", give its plain value (as its control shows it) with --set-plain \"Gain=<value>\""},
        {{"render", kBundle, "--in", in, "--set", "Gain=x"}, 2, "--set needs <id>=<value>\n"},
        {{"render", kBundle, "--in", in, "--set-plain", "Level=0.5"}, 2, "no parameter named \"Level\""},
        {{"render", kBundle, "--in", in, "--set-plain", "=0.5"}, 2, "--set-plain needs <id or name>=<value>"},
        {{"render", kBundle, "--in", in, "--set-plain", "Gain="}, 2, "--set-plain needs <id or name>=<value>"},
        {{"render", kBundle, "--in", in, "--set-plain", "Gain=2.5"}, 2, "the plain value 2.5 of parameter \"Gain\" (7) is outside 0 to 2"},
        {{"render", kBundle, "--in", in, "--set-plain", "7=-1"}, 2, "is outside 0 to 2"},
        {{"render", kBundle, "--in", in, "--set-plain", "Gain=loud"}, 2, "parameter \"Gain\" (7) has no value that reads \"loud\""},
        {{"render", kBundle, "--in", in, "--set-plain", "Gain=3 x"}, 2, "the plain value 3 of parameter \"Gain\" (7) is outside 0 to 2"},
        {{"render", kBundle, "--in", in, "--block", "0"}, 2, "block size"},
        {{"render", kBundle, "--in", in, "--block", "x"}, 2, "--block needs"},
        {{"render", kBundle, "--in", in, "--rate", "44100"}, 2, "only without --in"},
        {{"render", kBundle, "--duration", "-1"}, 2, "--duration needs a time"},
        {{"render", kBundle, "--duration", "4000"}, 2, "duration 0 to 3600 s"},
        {{"render", kBundle, "--note", "0:60:1"}, 2, "--note needs"},
        {{"render", kBundle, "--note", "0:200:1:1"}, 2, "pitch of 0 to 127"},
        {{"render", kBundle, "--mode", "fast"}, 2, "realtime or offline"},
        {{"render", kBundle, "--tempo", "fast"}, 2, "--tempo needs a number"},
        {{"render", kBundle, "--tempo", "0"}, 2, "the tempo must be 1 to 999"},
        {{"render", kBundle, "--tempo", "1000"}, 2, "the tempo must be 1 to 999"},
        {{"render", kBundle, "--time-signature", "4"}, 2, "--time-signature needs <beats>/<note value>"},
        {{"render", kBundle, "--time-signature", "4/"}, 2, "--time-signature needs <beats>/<note value>"},
        {{"render", kBundle, "--time-signature", "5/6"}, 2, "note value 1, 2, 4, 8, 16, 32 or 64"},
        {{"render", kBundle, "--time-signature", "0/4"}, 2, "1 to 99 beats"},
        {{"render", kBundle, "--time-signature", "3/128"}, 2, "note value 1, 2, 4, 8, 16, 32 or 64"},
        {{"editor", kBundle, "--tempo", "90"}, 2, "unknown option --tempo for editor"},
        {{"render", kBundle, "--in"}, 2, "--in needs a value"},
        {{"render", kBundle, "--bogus", "1"}, 2, "unknown option --bogus"},
        {{"render", kBundle, "--bogus"}, 2, "unknown option --bogus"},
        {{"editor", kBundle, "--block"}, 2, "unknown option --block for editor"},
        {{"render", kBundle, "--all-parameters"}, 2, "--all-parameters belongs to the info command"},
        {{"render", kBundle, "--load-state", folder / "missing-state"}, 1, "cannot open"},
        {{"render", kBundle, "--load-state", folder / "broken-state"}, 1, "the component refused the state"},
        {{"render", kBundle, "--load-controller-state", folder / "broken-state"}, 1, "the controller refused the state"},
    };
    for (const SCase& test : cases) {
        // The arguments joined into one line, to name the case when an expectation fails.
        std::string line;
        for (const std::string& arg : test.args)
            line += arg + " ";
        const SRun run = RunHost(test.args);
        // Expectations, not assertions, so that one failing case does not keep the later ones from
        // running.
        EXPECT_TRUE(run.exited) << line;
        EXPECT_EQ(run.code, test.code) << line << "\n" << run.err;
        EXPECT_NE(run.err.find(test.message), std::string::npos) << line << "\n" << run.err;
        // A wrong command line is told as every tool tells it, wherever it is found out.
        if (test.code == 2 && !test.args.empty()) {
            // rfind with position 0 tests only the very start of the text, so the message must
            // open with the program's name. The run without arguments is left out of this: it
            // prints the usage instead.
            EXPECT_EQ(run.err.rfind("corvel-vst3host: ", 0), 0u) << line << "\n" << run.err;
            EXPECT_NE(run.err.find("\n(see corvel-vst3host --help)\n"), std::string::npos) << line << "\n" << run.err;
        }
    }
}

TEST_F(VST3HostTool, HelpDocumentsTheOptions)
{
    // Help that was asked for goes to the standard output with code 0, while the run without
    // arguments in the test above gets its usage on the error output with code 2.
    const SRun run = RunHost({"--help"});
    ASSERT_EQ(run.code, 0);
    for (const char* option : {"info", "render", "--in", "--out", "--block", "--mode", "--set", "--set-plain", "--note",
                               "--save-state", "--load-state", "--save-controller-state", "--load-controller-state",
                               "--rate", "--duration", "--class", "--all-parameters", "--tempo", "--time-signature", "default 120", "default 4/4"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

#ifdef CORVEL_PLAYER_BUNDLE

// The player's factory preset list by its plain value, the preset's index, or by its name, from the
// command line: the saved state names the preset and holds its values (gain p1 in dB, filter p3).
TEST_F(VST3HostTool, SetPlainSelectsTheFactoryPresetOfThatIndexOrName)
{
    // Gain and filter are both needed to tell the presets apart: Clean and Warm share a gain of 0,
    // Dark and Warm share a filter of 1.
    const struct {
        const char* plain;
        const char* name;
        const char* gain;
        const char* filter;
    } cases[] = {
        {"0", "Clean", "p1=\"0\"", "p3=\"0\""},
        {"1", "Dark", "p1=\"3\"", "p3=\"1\""},
        {"2", "Warm", "p1=\"0\"", "p3=\"1\""},
    };
    for (const auto& test : cases) {
        for (const char* selector : {test.plain, test.name}) {
            SCOPED_TRACE(selector);
            // A state file for each selector, such as state-0 and state-Clean, so that no round
            // can read what another one saved.
            const std::string state = folder / (std::string("state-") + selector);
            const SRun run = RunHost({"render", CORVEL_PLAYER_BUNDLE, "--duration", "0.02", "--set-plain",
                                      std::string("Factory Preset=") + selector, "--save-state", state});
            ASSERT_TRUE(run.exited);
            ASSERT_EQ(run.code, 0) << run.err;
            const std::string text = ReadText(state);
            EXPECT_NE(text.find(std::string("progName=\"") + test.name + "\""), std::string::npos) << text;
            const std::size_t params = text.find("<inputParams ");
            ASSERT_NE(params, std::string::npos) << text;
            // Only the attributes of the inputParams tag, up to its closing bracket, so that a
            // like-named attribute elsewhere in the state cannot match.
            const std::string values = text.substr(params, text.find('>', params) - params);
            // The leading space makes the match begin at an attribute's name, and the closing
            // quote in the expected text ends its value, so a gain of 3 is not found in one of 30.
            EXPECT_NE(values.find(std::string(" ") + test.gain), std::string::npos) << values;
            EXPECT_NE(values.find(std::string(" ") + test.filter), std::string::npos) << values;
        }
    }
    const SRun unknown = RunHost({"render", CORVEL_PLAYER_BUNDLE, "--duration", "0.02", "--set-plain", "Factory Preset=Bright"});
    // A preset name that does not exist counts as a mistake in the command line, hence code 2 and
    // the program's name at the start of the message.
    EXPECT_EQ(unknown.code, 2);
    EXPECT_NE(unknown.err.find("has no value that reads \"Bright\""), std::string::npos) << unknown.err;
    EXPECT_EQ(unknown.err.rfind("corvel-vst3host: ", 0), 0u) << unknown.err;
    // Out of range is refused, not clamped: the last preset is 2.
    const SRun beyond = RunHost({"render", CORVEL_PLAYER_BUNDLE, "--duration", "0.02", "--set-plain", "Factory Preset=3"});
    EXPECT_EQ(beyond.code, 2);
    EXPECT_NE(beyond.err.find("is outside 0 to 2"), std::string::npos) << beyond.err;
}

// --set-plain on the example: a list parameter (Filter, the factory presets) takes its entries'
// texts, in another letter case only where the controller reads them so (the script's lists, not
// the presets' names), and its plain numbers exactly (no number between two entries), never a
// text a controller would read leniently as another entry; a numeric one (Cutoff, Gain) takes a
// number, with or without its units after one space or none, or the text its control shows. Anything else is the command line's mistake, told as every one is. The state
// saved holds the values taken (gain p1 in dB, cutoff p2 in %, filter p3).
TEST_F(VST3HostTool, SetPlainReadsAListsEntriesAndANumbersTextsExactly)
{
    // Settings such as "1x" and "1/64" begin with a valid number and are still refused: the whole
    // text has to be read, not just its start. An accepted number is saved in its short form, so
    // "-3.0" is found as p1="-3".
    const struct {
        const char* setting;
        int code;
        const char* told; // the value saved, or the problem
    } cases[] = {
        {"Filter=Off", 0, "p3=\"0\""},
        {"Filter=On", 0, "p3=\"1\""},
        {"Filter=0", 0, "p3=\"0\""},
        {"Filter=1.0", 0, "p3=\"1\""},
        {"Cutoff=50", 0, "p2=\"50\""},
        {"Cutoff=50 %", 0, "p2=\"50\""},
        {"Cutoff=25%", 0, "p2=\"25\""},
        {"Gain=-3 dB", 0, "p1=\"-3\""},
        {"Gain=-3.0", 0, "p1=\"-3\""},
        {"Filter=1x", 2, "parameter \"Filter\" (3) has no value that reads \"1x\": its entries read \"Off\", \"On\""},
        {"Filter=on", 0, "p3=\"1\""},
        {"Factory Preset=dark", 2, "has no value that reads \"dark\""},
        {"Gain=-3  dB", 2, "has no value that reads \"-3  dB\""},
        {"Factory Preset=1/64", 2, "its entries read \"Clean\", \"Dark\", \"Warm\""},
        {"Filter=0.5", 2, "parameter \"Filter\" (3) has no value that reads \"0.5\": its entries read \"Off\", \"On\""},
        {"Factory Preset=1.5", 2, "parameter \"Factory Preset\" (5) has no value that reads \"1.5\": its entries read \"Clean\""},
        {"Cutoff=2x", 2, "parameter \"Cutoff\" (2) has no value that reads \"2x\": give a number from 0 to 100, with or without "
                         "its units \"%\""},
        {"Cutoff=50 dB", 2, "has no value that reads \"50 dB\""},
        {"Cutoff=150 %", 2, "the plain value 150 of parameter \"Cutoff\" (2) is outside 0 to 100"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.setting);
        const std::string state = folder / "state";
        // All cases share one state file. It is removed first, so a run that saves nothing cannot
        // pass on the state of the case before; removing a file that is not there is no error.
        std::filesystem::remove(state);
        const SRun run = RunHost({"render", CORVEL_PLAYER_BUNDLE, "--duration", "0.02", "--set-plain", test.setting, "--save-state", state});
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.code, test.code) << run.err;
        // An accepted setting is judged by the saved state and a refused one by its message, so
        // this branch ends with continue.
        if (test.code == 0) {
            const std::string text = ReadText(state);
            const std::size_t params = text.find("<inputParams ");
            ASSERT_NE(params, std::string::npos) << text;
            EXPECT_NE(text.substr(params, text.find('>', params) - params).find(std::string(" ") + test.told), std::string::npos)
                << text;
            continue;
        }
        EXPECT_EQ(run.err.rfind("corvel-vst3host: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(test.told), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("\n(see corvel-vst3host --help)\n"), std::string::npos) << run.err;
    }
}

// "info" gives the factory preset parameter the default a new instance really starts with: with a
// factory preset named Default, which an instance loads as it starts, that preset (the example's
// own, which starts with the script's defaults, is the bundle test's). The bundle is the player's
// module with a data folder of its own.
TEST_F(VST3HostTool, InfoGivesTheFactoryPresetANewInstanceStartsWith)
{
    // Cuts a parameter's default out of the printed text: the heading that ends in "Factory
    // Preset", then the first default line after it, from behind the label to the line's end. The
    // 13 is the length of that label with its four leading spaces. When either is absent the
    // result is empty, which fails the comparison and prints the whole output.
    const auto presetDefault = [](const std::string& out) {
        const std::size_t preset = out.find(": \"Factory Preset\"\n");
        const std::size_t line = out.find("    default: ", preset);
        return preset == std::string::npos || line == std::string::npos ? std::string()
                                                                         : out.substr(line + 13, out.find('\n', line) - line - 13);
    };
    // The copy gets a fourth preset without touching the built bundle. Four presets have the
    // indices 0 to 3, so index 2 is 2/3 normalized, printed as 0.666667.
    const SRun run = RunHost({"info", CopyPlayerWithDefaultPreset(folder)});
    ASSERT_EQ(run.code, 0) << run.err;
    // Clean, Dark, Default, Warm: the third of four.
    EXPECT_EQ(presetDefault(run.out), "0.666667 (\"Default\")") << run.out;
}

// The player's controller keeps nothing of its own: its state saves, empty, and loads again.
TEST_F(VST3HostTool, ThePlayersControllerStateSavesAndLoads)
{
    SRun run = RunHost({"render", CORVEL_PLAYER_BUNDLE, "--duration", "0.02", "--save-controller-state", folder / "controller"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(ReadText(folder / "controller"), "");
    // A second process, which has nothing from the first but the empty file: loading no bytes must
    // succeed rather than count as a refused state.
    run = RunHost({"render", CORVEL_PLAYER_BUNDLE, "--duration", "0.02", "--load-controller-state", folder / "controller"});
    EXPECT_EQ(run.code, 0) << run.err;
}

#endif
