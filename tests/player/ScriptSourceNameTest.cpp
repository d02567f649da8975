// Messages about a packaged script name the author's file, as the packager found it, while the
// installed copy still holds the text that was packaged: what the author sees is where to look in
// their own file. Includes are still found beside the installed copy.

#include "ExamplePackageTestSupport.h"
#include "player/QuenvoPlayer.h"
#include "player/SourceNameLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

using namespace PluginsFilters;
namespace fs = std::filesystem;

namespace ScriptSourceNameTesting {

// history[i] in reset() is out of range, at line 7, column 5.
constexpr const char* kCrusher = "array<double> inputParameters(1);\n"
                                 "array<double> history(4);\n"
                                 "\n"
                                 "void reset()\n"
                                 "{\n"
                                 "    int i = 7;\n"
                                 "    history[i] = 0;\n"
                                 "}\n"
                                 "\n"
                                 "void processSample(array<double>& ioSample)\n"
                                 "{\n"
                                 "}\n";
constexpr const char* kResetException = ":7:5: Exception: Index out of bounds in function 'void reset()'";

// The author's folder and the plug-in's data folder, both of this test and process.
class CAuthorFolders {
public:
    explicit CAuthorFolders(const std::string& test) : m_root(ExamplePackageTesting::ProcessFolder(test))
    {
        fs::remove_all(m_root);
        fs::create_directories(Authors());
    }
    ~CAuthorFolders()
    {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    CAuthorFolders(const CAuthorFolders&) = delete;
    CAuthorFolders& operator=(const CAuthorFolders&) = delete;

    fs::path Authors() const { return m_root / "my dsp"; }
    fs::path Data() const { return m_root / "Crusher data"; }
    fs::path Scripts() const { return Data() / "Resources" / "dsp-scripts"; }
    // The installed copy, as the player names it.
    std::string Installed(const char* name = "default.cxx") const { return (Scripts() / name).string(); }

    // Packages the author's file name with the packager's writer.
    ::testing::AssertionResult Package(const std::string& name, const std::string& text, bool encrypt = false) const
    {
        std::ofstream(Authors() / name, std::ios::trunc) << text;
        char key[kPackageKeyTextLength + 1];
        if (!GetPackageKeyText(key))
            return ::testing::AssertionFailure() << "no package key";
        Packager::CPackageJob job;
        std::string error;
        if (!Packager::ReadDescriptionFile((std::string(CORVEL_EXAMPLE_PACKAGE_DIR) + "/description.xml").c_str(),
                                           job.project, error))
            return ::testing::AssertionFailure() << error;
        job.project.configuration.SetKeyText("00112233445566778899aabbccddeeff");
        job.scriptPath = (Authors() / name).string();
        job.encryptScript = encrypt;
        job.outputFolder = Data().string();
        job.packageKey = key;
        if (!Packager::WritePackage(job, error))
            return ::testing::AssertionFailure() << error;
        return ::testing::AssertionSuccess();
    }

private:
    fs::path m_root;
};

// A player of the package in folder, with its script loaded as at the plug-in's start.
class CLoadedPlayer {
public:
    explicit CLoadedPlayer(const fs::path& folder)
    {
        CTavPlayerProject project;
        project.SetDataFolder(folder.string().c_str());
        EXPECT_TRUE(project.LoadPackage());
        player = std::make_unique<CQuenvoPlayer>(project);
        Corvel::Audio::DSP::FilterInitSettings settings;
        settings.maxBlockSize = 256;
        player->Init(48000.0, settings);
        Reload();
    }
    // As the plug-in does when the script is loaded again: the package is read again first.
    void Reload() { player->RequestScriptLoad(player->GetScriptFilePath().c_str(), true); }
    std::string Log()
    {
        player->GetLog().GetLog().Flush();
        std::ifstream file(player->GetLogFilePath());
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    std::unique_ptr<CQuenvoPlayer> player;
};

} // namespace ScriptSourceNameTesting

using namespace ScriptSourceNameTesting;

// Only a message placed in the installed copy is renamed: the path must be all of the place.
TEST(ScriptSourceName, OnlyPlacesInTheInstalledCopyAreRenamed)
{
    const std::string copy = "/data/dsp-scripts/default.cxx";
    const std::string longText(CSourceNameLog::kMaxRenamedLength, 'x');
    const struct {
        std::string logged;
        std::string handedOn;
    } cases[] = {
        {copy + ":3:19: Error: Expected expression value", "Crusher.cxx:3:19: Error: Expected expression value"},
        {copy + ":7:5: Exception: Index out of bounds in function 'void reset()'",
         "Crusher.cxx:7:5: Exception: Index out of bounds in function 'void reset()'"},
        {"/data/dsp-scripts/indices.cxx:2:1: Error: No matching signatures",
         "/data/dsp-scripts/indices.cxx:2:1: Error: No matching signatures"},
        {copy + ".bak:1:1: Error: a file beside it", copy + ".bak:1:1: Error: a file beside it"},
        {"print: " + copy + ":1:1:", "print: " + copy + ":1:1:"},
        {"Script successfully loaded", "Script successfully loaded"},
        // Too long to rename without allocating: handed on as it came.
        {copy + ":1:1: " + longText, copy + ":1:1: " + longText},
    };
    Corvel::CoreUtilities::CMemMessageLog target;
    CSourceNameLog log;
    log.SetTarget(&target);
    log.Rename(copy, "Crusher.cxx");
    for (const auto& c : cases)
        log.LogMessage(Corvel::Core::IMessageLog::kError, c.logged.c_str(), 0);
    ASSERT_EQ(target.GetMessages().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_STREQ(target.GetMessages()[i].text.GetString(), cases[i].handedOn.c_str()) << i;

    // Without a name, nothing is renamed.
    target.Clear();
    log.Rename(copy, "");
    log.LogMessage(Corvel::Core::IMessageLog::kError, cases[0].logged.c_str(), 0);
    ASSERT_EQ(target.GetMessages().size(), 1u);
    EXPECT_STREQ(target.GetMessages()[0].text.GetString(), cases[0].logged.c_str());
}

// A script's exception: named by the author's file, plain or encrypted, until the installed copy is
// edited; a package made before the name was stored keeps naming the installed copy.
TEST(ScriptSourceName, ExceptionsNameTheAuthorsFileWhileTheInstalledCopyIsUnchanged)
{
    const struct {
        const char* title;
        bool encrypt;
        bool editInstalled;
        bool dropSource;
        const char* installedName; // null: the author's "Crusher.cxx" is named
    } cases[] = {
        {"packaged", false, false, false, nullptr},
        {"encrypted", true, false, false, nullptr},
        {"installed copy edited", false, true, false, "default.cxx"},
        {"package without the source's name", false, false, true, "default.cxx"},
        {"encrypted package without the source's name", true, false, true, "default.czz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        CAuthorFolders folders("script-source-name");
        ASSERT_TRUE(folders.Package("Crusher.cxx", kCrusher, c.encrypt));
        if (c.editInstalled)
            std::ofstream(folders.Installed(), std::ios::app) << "// tried a fix here\n";
        if (c.dropSource) {
            // What the packager wrote before it stored the name.
            CTavPlayerProject project;
            project.SetDataFolder(folders.Data().string().c_str());
            ASSERT_TRUE(project.LoadPackage());
            project.scriptSource = CTavScriptSource();
            std::string document;
            std::string cipherText;
            char key[kPackageKeyTextLength + 1];
            ASSERT_TRUE(GetPackageKeyText(key));
            ASSERT_TRUE(Packager::WriteDescriptionText(project, document));
            ASSERT_TRUE(Packager::Encrypt(document, key, cipherText));
            std::ofstream(project.GetPackageFilePath(), std::ios::binary | std::ios::trunc) << cipherText;
        }
        CLoadedPlayer loaded(folders.Data());
        const std::string log = loaded.Log();
        if (c.installedName) {
            EXPECT_NE(log.find(folders.Installed(c.installedName) + kResetException), std::string::npos) << log;
            EXPECT_EQ(log.find("Crusher.cxx"), std::string::npos) << log;
        } else {
            EXPECT_NE(log.find("\nCrusher.cxx" + std::string(kResetException) + "\n"), std::string::npos) << log;
            EXPECT_NE(log.find("Script packaged from Crusher.cxx"), std::string::npos) << log;
            EXPECT_EQ(log.find(folders.Installed(c.encrypt ? "default.czz" : "default.cxx") + ":"), std::string::npos)
                << log;
        }
    }
}

// A package whose script does not compile in the player (the packager refuses such a script, so the
// package is written by hand as the packager would): the compiler's first error, which the editor's
// host is told and the kept log holds, names the author's file.
TEST(ScriptSourceName, CompileErrorsNameTheAuthorsFile)
{
    CAuthorFolders folders("script-source-compile");
    ASSERT_NO_FATAL_FAILURE(ExamplePackageTesting::WritePackageOfSource(
        folders.Data(), "Crusher.cxx", "void processSample(array<double>& ioSample)\n{\n    ioSample[0] = ;\n}\n"));
    CLoadedPlayer loaded(folders.Data());
    EXPECT_FALSE(loaded.player->IsRunning());
    const std::string firstError = loaded.player->GetLog().GetFirstError();
    EXPECT_EQ(firstError.rfind("Crusher.cxx:3:", 0), 0u) << firstError;
    EXPECT_NE(firstError.find(": Error: "), std::string::npos) << firstError;
    const std::string log = loaded.Log();
    EXPECT_NE(log.find(firstError), std::string::npos) << log;
    EXPECT_EQ(log.find(folders.Installed() + ":"), std::string::npos) << log;
}

// An include is read from beside the installed copy (the author installs it there) and named by its
// own path; the packaged file keeps the author's name, also when the script is loaded again.
TEST(ScriptSourceName, IncludesAreFoundBesideTheInstalledCopyAndReloadsKeepTheName)
{
    CAuthorFolders folders("script-source-include");
    const std::string helper = "int historyIndex()\n{\n    return 7;\n}\n";
    std::ofstream(folders.Authors() / "indices.cxx") << helper;
    const std::string crusher = "#include \"indices.cxx\"\n"
                                "array<double> history(4);\n"
                                "void reset()\n"
                                "{\n"
                                "    history[historyIndex()] = 0;\n"
                                "}\n"
                                "void processSample(array<double>& ioSample) {}\n";
    ASSERT_TRUE(folders.Package("Crusher.cxx", crusher));
    std::ofstream(folders.Scripts() / "indices.cxx") << helper;
    CLoadedPlayer loaded(folders.Data());
    const std::string exception = "Crusher.cxx:5:5: Exception: Index out of bounds in function 'void reset()'\n";
    std::string log = loaded.Log();
    EXPECT_NE(log.find("\n" + exception), std::string::npos) << log;

    loaded.Reload();
    log = loaded.Log();
    EXPECT_NE(log.find("\n" + exception), std::string::npos) << log;

    // Without the include beside the copy, the include's own path is named.
    fs::remove(folders.Scripts() / "indices.cxx");
    loaded.Reload();
    log = loaded.Log();
    EXPECT_NE(log.find(folders.Installed("indices.cxx") + ":0:0: Error: script file not found"), std::string::npos)
        << log;
}
