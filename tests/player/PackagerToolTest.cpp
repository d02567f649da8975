// corvel-packager as authors run it: a description or a script with a mistake is refused with a
// message that says where the mistake is and what would be right; nothing is written.

#include "ExamplePackageTestSupport.h"
#include "support/CommandOutput.h"
#include "support/MarkdownDoc.h"

#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <sstream>

using CorvelTest::ShellQuoted;

namespace fs = std::filesystem;

namespace {

// What one packager process left behind: how it ended, and everything it printed on both streams.
// The tests stream the text into their failure messages, so a failed check shows what the tool
// said.
struct SPackagerRun {
    int code = -1; // -1: did not exit normally
    std::string output;
};

// Runs the real executable through the shell on a description and a script written into folder,
// and returns once it has ended. The output argument is joined to folder, so "out" means
// folder/out; the tool gets that path as it is, even when nothing exists there yet.
SPackagerRun RunPackager(const fs::path& folder, const std::string& description, const std::string& script,
                         const std::string& output = "out")
{
    // The unnamed stream closes at the end of its statement, so the text is on disk before the
    // tool starts. Truncating matters because the loops below call this again and again in one
    // folder.
    std::ofstream(folder / "description.xml", std::ios::trunc) << description;
    std::ofstream(folder / "script.cxx", std::ios::trunc) << script;
    const fs::path log = folder / "log.txt";
    // Each path is quoted by itself because some hold a space, such as "Crusher data". The 2>&1
    // has to follow the redirection into the log; placed before it, the error stream would miss
    // the file.
    const std::string command = ShellQuoted(CORVEL_PACKAGER_EXE) + " --description " +
                                ShellQuoted((folder / "description.xml").string()) + " --script " +
                                ShellQuoted((folder / "script.cxx").string()) + " --output " +
                                ShellQuoted((folder / output).string()) + " >" + ShellQuoted(log.string()) + " 2>&1";
    // This waits for the process to end, so the log is complete when it is read below.
    const int status = std::system(command.c_str());
    std::ifstream file(log);
    SPackagerRun run;
    // std::system gives a wait status and not the exit code, so the code has to be taken out with
    // the macros. A status of -1 means that no process could be run and is ruled out first; a
    // process ended by a signal also gives -1.
    run.code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return run;
}

// A file that cannot be read gives an empty text and no failure here; a Replaced on that text then
// reports the part it did not find.
std::string ExampleText(const char* name)
{
    std::ifstream file(std::string(CORVEL_EXAMPLE_PACKAGE_DIR) + "/" + name);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// text with its first from replaced by to.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    // An EXPECT, since an ASSERT would need a function that returns void. A missing part therefore
    // fails the test, but the text comes back unchanged and the caller carries on.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Each test gets a new fixture object, so the example texts are read afresh and the folder starts
// empty. The tests change copies of the texts, never the example files.
class PackagerTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears what an interrupted run may have left. The tests check that "out" does not exist,
        // so an old one would fail them.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    const fs::path folder = ExamplePackageTesting::ProcessFolder("packager-tool");
    const std::string description = ExampleText("description.xml");
    const std::string script = ExampleText("default.cxx");
};

} // namespace

TEST_F(PackagerTool, PackagesTheExample)
{
    const SPackagerRun run = RunPackager(folder, description, script);
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_TRUE(fs::is_regular_file(folder / "out" / "Resources" / "plugin.dat")) << run.output;
    // The packager is no plug-in: it never looks for a data folder of its own.
    EXPECT_EQ(run.output.find("data folder"), std::string::npos) << run.output;
}

// The description file's reference (docs/description-file.md) shows a description that packages
// as it is, without a mistake or a warning.
TEST_F(PackagerTool, TheReferencesExampleDescriptionPackages)
{
    const CorvelTest::CMarkdownDoc doc(CORVEL_DESCRIPTION_REFERENCE);
    ASSERT_FALSE(doc.IsEmpty()) << "cannot read " << CORVEL_DESCRIPTION_REFERENCE;
    const auto examples = doc.Blocks("## Example", "xml");
    // Has to stop the test on a mismatch, because the first block is indexed next. Exactly one is
    // asked for, so a second xml block in that section needs a change here.
    ASSERT_EQ(examples.size(), 1u);
    // The reference's description is packaged with the example's script, so the two have to go on
    // fitting each other.
    const SPackagerRun run = RunPackager(folder, examples[0].text, script);
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
}

// Each mistake of the description: the line it is on and what would be right.
TEST_F(PackagerTool, DescriptionMistakesNameTheirLineAndTheValidChoices)
{
    // Each case changes one spot of the example description and looks for the message as a part of
    // the output. The line numbers are those of the example file, and no replacement adds or
    // removes a line; a line inserted near the top of description.xml shifts the expected numbers.
    const struct {
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {"enable_meters=", "enable_meter=",
         "line 3: <Root> has no attribute \"enable_meter\"; the valid ones are default_output_data_rate, "
         "use_custom_parameters, hide_unused_parameters, enable_meters, cypherKey128"},
        {"inputs=\"2\"", "inputs=\"two\"", "line 9: <audio_config> inputs=\"two\" must be a whole number"},
        {"enable_meters=\"1\"", "enable_meters=\"yes\"", "line 3: <Root> enable_meters=\"yes\" must be 0 or 1"},
        {"<bus0 name=\"Input\"", "<bus name=\"Input\"",
         "line 10: <bus> is not read inside <input_busses>; the valid elements there are bus0, bus1 ..."},
        {"<package ", "<pakage ",
         "line 4: <pakage> is not read inside <Root>; the valid elements there are package, plugin, identifiers, "
         "audio_config"},
        {"component_name=", "componentname=", "line 4: <package> has no attribute \"componentname\""},
        {"</input_busses>", "</input_buses>", "line 10: the description is not well-formed XML"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        const SPackagerRun run = RunPackager(folder, Replaced(description, c.from, c.to), script);
        // Code 1 stands for a mistake in the description or the script; an output folder that is
        // refused gives 2, as the bundle test below expects.
        EXPECT_EQ(run.code, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        // The cases share one folder, so an "out" written by one of them would fail the later ones
        // as well.
        EXPECT_FALSE(fs::exists(folder / "out")) << run.output;
    }
}

// Each inconsistency of the script's parameter arrays, by array and parameter.
TEST_F(PackagerTool, ParameterArrayMistakesAreRefused)
{
    // Only the script changes here. In the first case a name is dropped while inputParameters
    // keeps its 3 entries, so 2 stands against 3. In the second the maximum becomes -48 under a
    // minimum of -24, which leaves an empty range.
    const struct {
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {"{\"Gain\", \"Cutoff\", \"Filter\"}", "{\"Gain\", \"Cutoff\"}",
         "inputParametersNames has 2 entries for 3 parameters (the size of inputParameters)"},
        {"inputParametersMax = {24,", "inputParametersMax = {-48,",
         "inputParameters[0]: the minimum -24 is not below the maximum -48"},
        {"inputParametersDefault = {0, 100, 1}", "inputParametersDefault = {0, 120, 1}",
         "inputParameters[1]: the default 120 is outside 0 to 100"},
        {"inputParametersSteps = {0, 0, 2}", "inputParametersSteps = {0, -1, 2}",
         "inputParameters[1]: the step count -1 is negative"},
        {"outputParametersMin = {-60}", "outputParametersMin = {-60, 0}",
         "outputParametersMin has 2 entries for 1 parameters (the size of outputParameters)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        const SPackagerRun run = RunPackager(folder, description, Replaced(script, c.from, c.to));
        EXPECT_EQ(run.code, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(folder / "out")) << run.output;
    }
}

// An --output in a bundle that is not its data folder would write a package the plug-in never
// reads: it is refused, naming the data folder, and nothing is written into the bundle.
TEST_F(PackagerTool, AnOutputInABundleMustBeItsDataFolder)
{
    const fs::path bundle = folder / "Crusher.vst3";
    // The one accepted place in this bundle: the platform folder under Contents, then the bundle's
    // name without its extension followed by " data".
    const fs::path data = bundle / "Contents" / "x86_64-linux" / "Crusher data";
    fs::create_directories(data);
    // Wrong in both directions: the bundle itself with and without a trailing slash, the folder
    // above the data folder, and a folder inside it. Being below the data folder is not enough;
    // the path must be that folder.
    for (const char* output : {"Crusher.vst3", "Crusher.vst3/", "Crusher.vst3/Contents/x86_64-linux",
                               "Crusher.vst3/Contents/x86_64-linux/Crusher data/Resources"}) {
        SCOPED_TRACE(output);
        const SPackagerRun run = RunPackager(folder, description, script, output);
        EXPECT_EQ(run.code, 2) << run.output;
        EXPECT_NE(run.output.find("not its data folder"), std::string::npos) << run.output;
        // The advice is the same full path for each of the wrong folders, so it has to be worked
        // out from the bundle and not from the output given.
        EXPECT_NE(run.output.find("give --output '" + data.string() + "'"), std::string::npos) << run.output;
        // Walks the whole bundle and not just the folder that was asked for, so a package written
        // anywhere in it is found.
        for (const auto& entry : fs::recursive_directory_iterator(bundle))
            EXPECT_NE(entry.path().filename(), "plugin.dat") << entry.path();
    }
    // Has to come after the loop: this run does write plugin.dat, which the walk above would
    // report.
    const SPackagerRun run = RunPackager(folder, description, script, "Crusher.vst3/Contents/x86_64-linux/Crusher data");
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_TRUE(fs::is_regular_file(data / "Resources" / "plugin.dat")) << run.output;
}
