// A set-up between the load that reads a script's declarations and its first block: the script
// loaded then is initialised for the host's set-up, and what the log and the status say is what a
// load at that set-up says; a script file changed meanwhile is the one that runs.

#include "ScriptFilterHarness.h"
#include "scripting/compile/CompileCeilingScope.h"
#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace ScriptFilterTesting;
using PluginsFilters::CQuenvoFilter;

namespace {

// A sign change the compiler warns about, and the rate the global initialisers and initialize saw
// in the script's name.
constexpr const char* kSetUpWarnedScript = R"(uint wrapped = -1;
string name = "at " + formatFloat(sampleRate, "", 0, 0);
void initialize()
{
    name += " then " + formatFloat(sampleRate, "", 0, 0);
    print("initialised");
}
void processBlock(BlockData& data) {}
)";

} // namespace

TEST(ScriptFilterSetUp, TheLogAndStatusAreThoseOfALoadAtTheHostsSetUp)
{
    CTempFolder folder("setup-log");
    folder.Write("warned.cxx", kSetUpWarnedScript);
    CFilterHarness h(MakeSetup("warned.cxx", true, false, folder.Path()), 256, 96000.0);
    ASSERT_TRUE(h.Apply());
    h.Refresh();
    EXPECT_EQ(h.OutputString(CQuenvoFilter::kNameString), "at 96000 then 96000");
    EXPECT_EQ(h.Status(), "Script successfully loaded with warnings");
    const std::string log = h.FlushedLog();
    EXPECT_EQ(TestSupport::CountOf(log, "Loading script file: "), 1u) << log;
    EXPECT_EQ(TestSupport::CountOf(log, "Warning"), 1u) << log;
    EXPECT_EQ(TestSupport::CountOf(log, "initialised"), 1u) << log;
    EXPECT_EQ(TestSupport::CountOf(log, "Script successfully loaded with warnings"), 1u) << log;
    EXPECT_LT(log.find("Warning"), log.find("initialised")) << log;
}

// The first properties name the file the preload loaded by a text of their own (its placeholder
// form): as any other text, it loads the script again, its globals and initialize run again and the
// log is that load's, but the unchanged file is not compiled again (a compile here would be stopped
// at once, and say so).
TEST(ScriptFilterSetUp, FirstPropertiesNamingThePreloadedFileLoadItAgainWithoutACompile)
{
    CTempFolder folder("setup-repeat");
    folder.Write("warned.cxx", kSetUpWarnedScript);
    CFilterHarness h(MakeSetup("warned.cxx", true, false, folder.Path()), 64, 44100.0);
    Corvel::AngelScriptEngine::SScriptCompileCeiling atOnce = Corvel::AngelScriptEngine::GetScriptCompileCeiling();
    atOnce.allocations = 1;
    {
        CompileShapes::CCeiling ceiling(atOnce);
        ASSERT_TRUE(h.Apply());
    }
    EXPECT_TRUE(h.filter->IsRunning());
    const std::string log = h.FlushedLog();
    EXPECT_EQ(TestSupport::CountOf(log, "Loading script file: "), 1u) << log;
    EXPECT_EQ(TestSupport::CountOf(log, "Warning"), 1u) << log;
    EXPECT_EQ(TestSupport::CountOf(log, "initialised"), 1u) << log;
    EXPECT_EQ(TestSupport::CountOf(log, "compiling the script took more than"), 0u) << log;
}

// The script's own file or a file it includes.
TEST(ScriptFilterSetUp, AScriptFileChangedBeforeTheSetUpIsCompiledAgain)
{
    for (const char* changed : {"changing.cxx", "part.as"}) {
        SCOPED_TRACE(changed);
        CTempFolder folder("setup-changed");
        folder.Write("changing.cxx", "#include \"part.as\"\nstring name = part;\n");
        folder.Write("part.as", "string part = \"first\";\n");
        CFilterHarness h(MakeSetup("changing.cxx", true, false, folder.Path()), 256, 48000.0);
        if (std::string(changed) == "part.as")
            folder.Write("part.as", "string part = \"second, longer\";\n");
        else
            folder.Write("changing.cxx", "#include \"part.as\"\nstring name = part + \", second\";\n");
        ASSERT_TRUE(h.Apply());
        h.Refresh();
        EXPECT_NE(h.OutputString(CQuenvoFilter::kNameString).find("second"), std::string::npos)
            << h.OutputString(CQuenvoFilter::kNameString);
        EXPECT_EQ(h.Status(), "Script successfully loaded");
    }
}

// A native module has nothing compiled to keep: the set-up loads it again, at the host's rate.
TEST(ScriptFilterSetUp, ANativeModuleIsInitialisedAtTheHostsRate)
{
    CFilterHarness h(MakeSetup("features.x64", true, false, CORVEL_TEST_NATIVE_DIR), 256, 22050.0);
    ASSERT_TRUE(h.Apply());
    h.Refresh();
    const std::string log = h.FlushedLog();
    EXPECT_NE(log.find("initialized at less"), std::string::npos) << log;
    EXPECT_EQ(log.find("initialized at 44100 or more"), std::string::npos) << log;
}

// Each initialize the script sees is ended by a shutdown before the next, as loads of the same file
// would end it: the script writes both to a file.
TEST(ScriptFilterSetUp, EveryInitializeIsEndedByAShutdown)
{
    CTempFolder folder("setup-shutdown");
    const std::string trace = folder.Path() + "/trace.txt";
    const std::string append = "{ file f; if (f.open(\"" + trace + "\", \"a\") >= 0) { f.writeString(\"";
    folder.Write("paired.cxx", "void initialize() " + append + "i\"); f.close(); } }\n" + "void shutdown() " +
                                   append + "s\"); f.close(); } }\nvoid processBlock(BlockData& data) {}\n");
    {
        CFilterHarness h(MakeSetup("paired.cxx", true, false, folder.Path()), 256, 96000.0);
        ASSERT_TRUE(h.Apply());
    }
    std::ifstream file(trace);
    const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "isis");
}
