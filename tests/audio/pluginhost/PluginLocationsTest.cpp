// Where hosted plug-ins are looked for, and which module paths a stored reference may make us
// load: only those inside the plug-in folders of either format or the value's root folders.

#include "audio/pluginhost/PluginLocations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using namespace Corvel;
using Audio::PluginHost::EPluginFormat;

// Sets a variable for the scope of a test and puts the previous value back.
class CScopedPluginPathVariable {
public:
    CScopedPluginPathVariable(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* previous = std::getenv(name))
            m_previous = previous;
        setenv(name, value.c_str(), 1);
    }
    ~CScopedPluginPathVariable() { m_previous ? setenv(m_name, m_previous->c_str(), 1) : unsetenv(m_name); }
    CScopedPluginPathVariable(const CScopedPluginPathVariable&) = delete;
    CScopedPluginPathVariable& operator=(const CScopedPluginPathVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_previous;
};

// Plug-in folders under the test's own HOME, and folders of the variables and of a root.
struct CPluginFoldersFixture {
    CPluginFoldersFixture()
        : home(std::getenv("HOME")), base(std::filesystem::temp_directory_path() / ("corvel-locations-" + std::to_string(getpid())))
    {
        for (const char* folder : {"/.vst3", "/.vst", "/.lxvst"})
            std::filesystem::create_directories(home + folder);
        std::filesystem::create_directories(base + "/vst3-path");
        std::filesystem::create_directories(base + "/vst-path");
        std::filesystem::create_directories(base + "/root");
    }
    ~CPluginFoldersFixture()
    {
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
    CScopedPluginPathVariable vst3(
        "VST3_PATH", fixture.base + "/vst3-path::/no/such/folder:relative/folder:" + fixture.base + "/vst3-path/");
    CScopedPluginPathVariable vst2("VST_PATH", fixture.base + "/vst-path");

    const std::vector<std::string> vst3Folders = Audio::PluginHost::GetPluginFolders(EPluginFormat::kVST3);
    ASSERT_GE(vst3Folders.size(), 2u);
    EXPECT_EQ(vst3Folders[0], fixture.base + "/vst3-path");
    EXPECT_EQ(vst3Folders[1], fixture.home + "/.vst3");
    EXPECT_EQ(std::count(vst3Folders.begin(), vst3Folders.end(), fixture.base + "/vst3-path"), 1);
    for (const std::string& folder : vst3Folders)
        EXPECT_TRUE(folder == fixture.base + "/vst3-path" || folder == fixture.home + "/.vst3" ||
                    folder == "/usr/lib/vst3" || folder == "/usr/local/lib/vst3")
            << folder;

    const std::vector<std::string> vst2Folders = Audio::PluginHost::GetPluginFolders(EPluginFormat::kVST2);
    ASSERT_GE(vst2Folders.size(), 3u);
    EXPECT_EQ(vst2Folders[0], fixture.base + "/vst-path");
    EXPECT_EQ(vst2Folders[1], fixture.home + "/.vst");
    EXPECT_EQ(vst2Folders[2], fixture.home + "/.lxvst");
    EXPECT_EQ(std::count(vst2Folders.begin(), vst2Folders.end(), fixture.home + "/.vst3"), 0);
    for (const char* system : {"/usr/lib/vst", "/usr/lib/lxvst", "/usr/local/lib/vst", "/usr/local/lib/lxvst"})
        EXPECT_EQ(std::count(vst2Folders.begin(), vst2Folders.end(), std::string(system)),
                  std::filesystem::is_directory(system) ? 1 : 0)
            << system;

    System::CRootPaths roots = Audio::PluginHost::GetPluginRootPaths(EPluginFormat::kVST3);
    EXPECT_STREQ(roots.GetPath(0), (fixture.base + "/vst3-path").c_str());
}

TEST(PluginLocations, AStoredModulePathIsFollowedOnlyInsidePluginAndRootFolders)
{
    CPluginFoldersFixture fixture;
    CScopedPluginPathVariable vst3("VST3_PATH", fixture.base + "/vst3-path");
    CScopedPluginPathVariable vst2("VST_PATH", fixture.base + "/vst-path");
    System::CRootPaths roots;
    roots.AddPaths((fixture.base + "/root;/").c_str(), ';');
    const std::string& home = fixture.home;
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
        Core::CCharString path(c.path.c_str());
        EXPECT_EQ(Audio::PluginHost::IsStoredModulePathAllowed(path, c.withRoots ? &roots : nullptr), c.allowed) << c.name;
        EXPECT_STREQ(path.GetString(), c.normalized.c_str()) << c.name;
    }
}

} // namespace
