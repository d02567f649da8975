// Where hosted plug-ins are looked for, and which module paths a stored reference may make us
// load: only those inside the plug-in folders of either format, the folders the user picked
// plug-ins from or the value's root folders, with links resolved.

#include "audio/pluginhost/PluginLocations.h"

#include "audio/plugin/settings/UserPluginFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace Corvel;
using Audio::PluginHost::EPluginFormat;

// Sets a variable for the scope of a test and puts the previous value back.
class CScopedPluginPathVariable {
public:
    // The old value is copied before setenv, which may invalidate the pointer getenv returned. An
    // empty optional means the variable was not set at all, which differs from set to an empty
    // string. Only the pointer to the name is kept, so the name must outlive the object; the tests
    // pass literals.
    CScopedPluginPathVariable(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* previous = std::getenv(name))
            m_previous = previous;
        setenv(name, value.c_str(), 1);
    }
    ~CScopedPluginPathVariable() { m_previous ? setenv(m_name, m_previous->c_str(), 1) : unsetenv(m_name); }
    // A copy would restore the variable a second time, possibly after another object had changed
    // it.
    CScopedPluginPathVariable(const CScopedPluginPathVariable&) = delete;
    CScopedPluginPathVariable& operator=(const CScopedPluginPathVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_previous;
};

// Plug-in folders under the test's own HOME, and folders of the variables and of a root.
struct CPluginFoldersFixture {
    // HOME must be set. The process id in base keeps test processes that run at the same time out
    // of each other's folders.
    CPluginFoldersFixture()
        : home(std::getenv("HOME")), base(std::filesystem::temp_directory_path() / ("corvel-locations-" + std::to_string(getpid())))
    {
        for (const char* folder : {"/.vst3", "/.vst", "/.lxvst"})
            std::filesystem::create_directories(home + folder);
        std::filesystem::create_directories(base + "/vst3-path");
        std::filesystem::create_directories(base + "/vst-path");
        std::filesystem::create_directories(base + "/root");
    }
    // Deletes the three plug-in folders under HOME with all they hold, so these tests must run
    // with a HOME that contains nothing worth keeping.
    ~CPluginFoldersFixture()
    {
        // The overloads that take an error code do not throw on a file system error, which matters
        // in a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
        for (const char* folder : {"/.vst3", "/.vst", "/.lxvst"})
            std::filesystem::remove_all(home + folder, ignored);
    }

    std::string home;
    std::string base;
};

TEST(PluginLocations, FoldersOfTheVariableComeFirstThenTheUsersThenTheSystems)
{
    CPluginFoldersFixture fixture;
    // Five entries separated by colons: a real folder, an empty one, a missing one, a relative
    // one, and the first again with a trailing slash. Only the real folder may come out, and only
    // once.
    CScopedPluginPathVariable vst3(
        "VST3_PATH", fixture.base + "/vst3-path::/no/such/folder:relative/folder:" + fixture.base + "/vst3-path/");
    CScopedPluginPathVariable vst2("VST_PATH", fixture.base + "/vst-path");

    const std::vector<std::string> vst3Folders = Audio::PluginHost::GetPluginFolders(EPluginFormat::kVST3);
    // Stops the test here if the list is too short, as the lines below index into it.
    ASSERT_GE(vst3Folders.size(), 2u);
    EXPECT_EQ(vst3Folders[0], fixture.base + "/vst3-path");
    EXPECT_EQ(vst3Folders[1], fixture.home + "/.vst3");
    EXPECT_EQ(std::count(vst3Folders.begin(), vst3Folders.end(), fixture.base + "/vst3-path"), 1);
    // Which system folders exist depends on the machine, so they are allowed but not demanded; any
    // other folder in the list fails.
    for (const std::string& folder : vst3Folders)
        EXPECT_TRUE(folder == fixture.base + "/vst3-path" || folder == fixture.home + "/.vst3" ||
                    folder == "/usr/lib/vst3" || folder == "/usr/lib64/vst3" || folder == "/usr/local/lib/vst3")
            << folder;

    const std::vector<std::string> vst2Folders = Audio::PluginHost::GetPluginFolders(EPluginFormat::kVST2);
    ASSERT_GE(vst2Folders.size(), 3u);
    EXPECT_EQ(vst2Folders[0], fixture.base + "/vst-path");
    EXPECT_EQ(vst2Folders[1], fixture.home + "/.vst");
    EXPECT_EQ(vst2Folders[2], fixture.home + "/.lxvst");
    EXPECT_EQ(std::count(vst2Folders.begin(), vst2Folders.end(), fixture.home + "/.vst3"), 0);
    // Each system folder is expected exactly once if the machine has it and not at all otherwise,
    // so the test holds with or without installed plug-ins.
    for (const char* system : {"/usr/lib/vst", "/usr/lib/lxvst", "/usr/lib64/vst", "/usr/lib64/lxvst", "/usr/local/lib/vst",
                               "/usr/local/lib/lxvst"})
        EXPECT_EQ(std::count(vst2Folders.begin(), vst2Folders.end(), std::string(system)),
                  std::filesystem::is_directory(system) ? 1 : 0)
            << system;

    // The root paths keep the order of the folder list, with the variable's folder at index 0.
    System::CRootPaths roots = Audio::PluginHost::GetPluginRootPaths(EPluginFormat::kVST3);
    EXPECT_STREQ(roots.GetPath(0), (fixture.base + "/vst3-path").c_str());
}

TEST(PluginLocations, AStoredModulePathIsFollowedOnlyInsidePluginAndRootFolders)
{
    CPluginFoldersFixture fixture;
    CScopedPluginPathVariable vst3("VST3_PATH", fixture.base + "/vst3-path");
    CScopedPluginPathVariable vst2("VST_PATH", fixture.base + "/vst-path");
    System::CRootPaths roots;
    // Two roots, split at the semicolon. The file system's own root is added on purpose: if it
    // counted, every absolute path would be allowed, which the last case rules out.
    roots.AddPaths((fixture.base + "/root;/").c_str(), ';');
    const std::string& home = fixture.home;
    // Each row gives a path, whether the roots are passed, the expected verdict and the text the
    // path must have after the call. That text is checked for refused paths too.
    const struct {
        const char* name;
        std::string path;
        bool withRoots;
        bool allowed;
        std::string normalized;
    } cases[] = {
        {"a bundle in the user's VST3 folder", home + "/.vst3/A/Foo.vst3", false, true, home + "/.vst3/A/Foo.vst3"},
        {"a VST2 module in the user's folder", home + "/.lxvst/Delay.so", false, true, home + "/.lxvst/Delay.so"},
        {"a module of $VST3_PATH", fixture.base + "/vst3-path/Bar.vst3", false, true, fixture.base + "/vst3-path/Bar.vst3"},
        {"a module of $VST_PATH", fixture.base + "/vst-path/x/y.so", false, true, fixture.base + "/vst-path/x/y.so"},
        {"dots and doubled separators are taken out", home + "/.vst3/./A//B/../Foo.vst3", false, true, home + "/.vst3/A/Foo.vst3"},
        {"'..' leads out of the folder", home + "/.vst3/../Downloads/evil.so", false, false, home + "/Downloads/evil.so"},
        {"the plug-in folder itself", home + "/.vst3", false, false, home + "/.vst3"},
        {"a folder that only begins like one", home + "/.vst3x/evil.so", false, false, home + "/.vst3x/evil.so"},
        {"a relative path", "A/Foo.vst3", false, false, "A/Foo.vst3"},
        {"anywhere else", "/tmp/evil.so", false, false, "/tmp/evil.so"},
        {"inside a root folder", fixture.base + "/root/Sub/m.so", true, true, fixture.base + "/root/Sub/m.so"},
        {"a root folder is only one when given", fixture.base + "/root/Sub/m.so", false, false, fixture.base + "/root/Sub/m.so"},
        {"the file system's root is never one", "/tmp/evil.so", true, false, "/tmp/evil.so"},
    };
    for (const auto& c : cases) {
        // A fresh string for each case, because the call rewrites the path it is given.
        Core::CCharString path(c.path.c_str());
        // The verdict is about the normalized path. ".vst3/../Downloads/evil.so" starts with the
        // plug-in folder's name but becomes "Downloads/evil.so" under HOME, and is refused.
        EXPECT_EQ(Audio::PluginHost::IsStoredModulePathAllowed(path, c.withRoots ? &roots : nullptr), c.allowed) << c.name;
        // For example ".vst3/./A//B/../Foo.vst3" loses the dot, the doubled separator and the pair
        // "B/..", and ends as ".vst3/A/Foo.vst3". A relative path stays as it was.
        EXPECT_STREQ(path.GetString(), c.normalized.c_str()) << c.name;
    }
}

TEST(PluginLocations, LinksCountWhereTheyLeadAndFoldersTheUserPickedFromAreAccepted)
{
    namespace fs = std::filesystem;
    CPluginFoldersFixture fixture;
    CScopedPluginPathVariable vst3("VST3_PATH", fixture.base + "/vst3-path");
    const std::string& home = fixture.home;
    // The link targets are real folders, so that resolving the links leads somewhere.
    fs::create_directories(fixture.base + "/outside/Real.vst3");
    fs::create_directories(fixture.base + "/vst3-path/Other.vst3");
    // Three kinds of link inside the user's folder: to a bundle outside all plug-in folders, to a
    // bundle in another plug-in folder, and a linked folder whose contents lie outside.
    fs::create_symlink(fixture.base + "/outside/Real.vst3", home + "/.vst3/Out.vst3");
    fs::create_symlink(fixture.base + "/vst3-path/Other.vst3", home + "/.vst3/In.vst3");
    fs::create_symlink(fixture.base + "/outside", home + "/.vst3/OutFolder");
    // A link to itself can never be resolved, and the check has to answer with a refusal rather
    // than hang or throw.
    fs::create_symlink(home + "/.vst3/Loop", home + "/.vst3/Loop");
    // mkdtemp replaces the six X in place, so the string must be writable; afterwards it holds the
    // name of the folder made.
    std::string picked = (fs::temp_directory_path() / "corvel-picked-XXXXXX").string();
    ASSERT_NE(mkdtemp(picked.data()), nullptr);
    std::string notPicked = (fs::temp_directory_path() / "corvel-not-picked-XXXXXX").string();
    ASSERT_NE(mkdtemp(notPicked.data()), nullptr);

    // What the user picked, once, as written; nothing relative, nothing that is the whole disk.
    for (const std::string& folder : {picked + "/", picked, std::string("relative/folder"), std::string("/"), std::string("/tmp/..")})
        Audio::Plugin::AcceptUserPluginFolder(folder);
    const std::vector<std::string> accepted = Audio::Plugin::GetUserPluginFolders();
    // The folder was offered with and without a trailing slash and must be listed once, in the
    // form without it. Other entries in the list are tolerated.
    EXPECT_EQ(std::count(accepted.begin(), accepted.end(), picked), 1);
    // "/tmp/.." is the whole disk in another spelling, so neither that text nor "/" may have been
    // stored.
    for (const std::string& folder : accepted)
        EXPECT_TRUE(folder != "/" && folder != "relative/folder" && folder != "/tmp/..") << folder;

    // The modules in the picked folder are never created, yet they are expected to be allowed: the
    // verdict depends on where a path leads, not on whether the file exists.
    const struct {
        const char* name;
        std::string path;
        bool allowed;
    } cases[] = {
        {"a link to a bundle outside", home + "/.vst3/Out.vst3", false},
        {"a link to a bundle of another plug-in folder", home + "/.vst3/In.vst3", true},
        {"below a linked folder that leads out", home + "/.vst3/OutFolder/Real.vst3", false},
        {"a link that loops", home + "/.vst3/Loop", false},
        {"in a folder the user picked from", picked + "/Mine.vst3", true},
        {"below it", picked + "/Sub/Mine.so", true},
        {"in a folder nobody picked", notPicked + "/Mine.vst3", false},
    };
    // No roots are passed, so a path can be allowed only by a plug-in folder or a picked one.
    for (const auto& c : cases) {
        Core::CCharString path(c.path.c_str());
        EXPECT_EQ(Audio::PluginHost::IsStoredModulePathAllowed(path, nullptr), c.allowed) << c.name;
    }

    // The folder is the parent of the cleaned path: "/a/b/Foo.vst3/" drops its last slash and
    // gives "/a/b", and "/a/b/./c/../Delay.so" is first reduced to "/a/b/Delay.so". A module
    // directly under the file system's root gives an empty string, as the whole disk is no folder
    // to accept.
    for (const auto& [module, folder] : {std::pair<std::string, std::string>{"/a/b/Foo.vst3/", "/a/b"},
                                         {"/a/b/./c/../Delay.so", "/a/b"},
                                         {"/Top.so", ""}})
        EXPECT_EQ(Audio::PluginHost::GetPickedPluginFolder(module), folder) << module;
    // These two folders lie outside the fixture's base, so its destructor would leave them behind.
    std::error_code ignored;
    fs::remove_all(picked, ignored);
    fs::remove_all(notPicked, ignored);
}

} // namespace
