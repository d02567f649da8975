// Scripts the compiler would take seconds over, or past what it can handle at all, run by the built
// bundle through the command-line host: each is refused before it is compiled, so that the host's
// load never waits for the compiler, and the line names the file, the place and the bound. The
// cases: generated sums and ternary chains, thousands of variables in scope, megabytes of
// statements or of functions, a file a script includes, a skin's script, and a name and a
// parameter list with which the library aborted or crashed the host.

#include "platform/processes/Process.h"
#include "vst3/BundleCopyTestSupport.h"
#include "support/CommandOutput.h"
#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_VST3HOST_EXE)

// Named: the unity build puts this file beside others with helpers of their own.
namespace Bounds {

using TestSupport::Repeat;

std::string Block(const std::string& globals, const std::string& body)
{
    return globals + "void processBlock(BlockData& data)\n{\n" + body + "}\n";
}

// Statements until the text holds bytes.
std::string Statements(std::size_t bytes)
{
    std::string text = "double x = 1;\nvoid processBlock(BlockData& data)\n{\n";
    while (text.size() < bytes)
        text += "    x = x * 0.5 + 1;\n";
    return text + "}\n";
}

std::string SmallFunctions(std::size_t bytes)
{
    std::string text = "double x = 1;\nvoid processBlock(BlockData& data) {}\n";
    for (int i = 0; text.size() < bytes; ++i)
        text += "void f" + std::to_string(i) + "() { x = x + 1; }\n";
    return text;
}

std::string Sum(int terms)
{
    return Block("double g = 1;\n", "    double x = g" + Repeat(" + g", static_cast<std::size_t>(terms) - 1) + ";\n");
}

struct SBundleCase {
    const char* name;
    std::string script;
    std::string included; // big.cxx beside the script, when not empty
    std::string line;     // in the log, a regular expression
};

// The line of a text the compiler would take more than the bound over, at a line of file.
std::string TooLong(const std::string& file, const std::string& line)
{
    return file + ":" + line +
           ":[0-9]+: Error: the script and the files it includes would take the compiler more than 3 s, the bound of a "
           "compile";
}

std::string RunHost(const std::string& command)
{
    std::string output;
    const int status = Corvel::Platform::RunShellCommand(command.c_str(), &output);
    return "status " + std::to_string(status) + "\n" + output;
}

} // namespace Bounds

TEST(ScriptCompileBoundsBundle, ScriptsPastTheCompileBoundsAreRefusedAtOnceWithTheBound)
{
    using Bounds::Block;
    using Bounds::Repeat;
    using Bounds::Statements;
    using Bounds::Sum;
    using Bounds::TooLong;
    const std::string text = ": Error: the script and the files it includes pass 1 MB of text";
    std::string locals;
    for (int i = 0; i < 9000; ++i)
        locals += "    double v" + std::to_string(i) + " = 1;\n";
    const Bounds::SBundleCase cases[] = {
        // The operators of one expression cost the cube of their count: past a thousand, seconds.
        {"a sum of 2000 terms", Sum(2000), "", TooLong("default.cxx", "4")},
        {"a sum of 5000 terms", Sum(5000), "", TooLong("default.cxx", "4")},
        {"a ternary chain 1000 deep", Block("int a = 1;\n", "    int x = a" + Repeat(" == 1 ? 1 : a", 1000) + ";\n"),
         "", TooLong("default.cxx", "4")},
        // The variables in scope together the square of their count.
        {"9000 variables in scope", Block("", locals), "", TooLong("default.cxx", "[0-9]+")},
        // The compiler took 39 s for this one, and then its code took more than the engine's memory
        // for a script, so that its first global's initialiser was stopped ("Failed to initialize
        // global variable 'kPi'"). Now it is refused where the text passes 1 MiB.
        {"4 MB of statements after a constant", "const double kPi = 3.141592653589793;\n" + Statements(4000000), "",
         "default.cxx:49932:21" + text},
        {"10 MB of statements", Statements(10000000), "", "default.cxx:49933:17" + text},
        {"4.5 MB of small functions", Bounds::SmallFunctions(4500000), "", "default.cxx:36542:4" + text},
        {"a file included past the bounds", "#include \"big.cxx\"\n" + Block("", ""), Sum(2000),
         TooLong("big.cxx", "4")},
        // The library asserts that a type's name is shorter than 100 characters.
        {"a class of a 120 character name", "class " + std::string(120, 'C') + " {}\n" + Block("", ""), "",
         "default.cxx:1:7: Error: a name longer than 96 characters with its scope, past what the compiler can handle"},
        // The library crashed writing the declaration into its message of what it compiles.
        // "(" and 11 for each "int& a," ("&" as "&inout"): passed at the 47th "&".
        {"a function of 100 parameters", "void f(" + Repeat("int& a, ", 99) + "int& b) {}\n" + Block("", ""), "",
         "default.cxx:1:379: Error: a function's parameters longer than 512 characters"},
    };
    for (const Bounds::SBundleCase& c : cases) {
        SCOPED_TRACE(c.name);
        BundleCopyTesting::CBundleCopy bundle(CORVEL_BUNDLE_DIR, "script-compile-bounds");
        std::ofstream(bundle.Script(), std::ios::trunc) << c.script;
        if (!c.included.empty())
            std::ofstream(bundle.Script().parent_path() / "big.cxx") << c.included;
        const std::string output = Bounds::RunHost(CorvelTest::ShellQuoted(CORVEL_VST3HOST_EXE) + " render " +
                                                   CorvelTest::ShellQuoted(bundle.Bundle().string()) +
                                                   " --duration 0.1 --log 2>&1");
        // The render fails as a script that fails to load makes it, and passes the audio through.
        EXPECT_EQ(output.rfind("status 1\n", 0), 0u) << output.substr(0, 4000);
        EXPECT_TRUE(std::regex_search(output, std::regex(c.line))) << c.line << "\n" << output.substr(0, 4000);
        EXPECT_EQ(output.find("kPi"), std::string::npos) << output.substr(0, 4000);
        EXPECT_NE(output.find("Rendered 4410 frames"), std::string::npos) << output.substr(0, 4000);
    }
}

// A skin's script is measured the same: the editor shows the skin without it and says why.
TEST(ScriptCompileBoundsBundle, ASkinScriptPastTheBoundsIsRefusedWithTheBound)
{
    BundleCopyTesting::CBundleCopy bundle(CORVEL_BUNDLE_DIR, "script-compile-bounds-skin");
    std::string skin = BundleCopyTesting::ReadWholeFile(bundle.Skin());
    const std::size_t open = skin.find('>', skin.find("<SKIN "));
    ASSERT_NE(open, std::string::npos);
    skin.insert(open + 1, "\n  <SCRIPT src=\"big.cxx\"/>");
    std::ofstream(bundle.Skin(), std::ios::trunc) << skin;
    std::ofstream(bundle.Skin().parent_path() / "big.cxx")
        << "double g = 1;\nvoid Sum()\n{\n    double x = g" + Bounds::Repeat(" + g", 1999) + ";\n}\n";
    const std::string output =
        Bounds::RunHost("env -u DISPLAY " + CorvelTest::ShellQuoted(CORVEL_VST3HOST_EXE) + " editor " +
                        CorvelTest::ShellQuoted(bundle.Bundle().string()) + " --snapshot " +
                        CorvelTest::ShellQuoted((bundle.Folder() / "editor.png").string()) + " 2>&1");
    EXPECT_TRUE(std::regex_search(output, std::regex(Bounds::TooLong("big.cxx", "4")))) << output.substr(0, 4000);
    EXPECT_TRUE(std::filesystem::exists(bundle.Folder() / "editor.png")) << output.substr(0, 4000);
}

#endif
