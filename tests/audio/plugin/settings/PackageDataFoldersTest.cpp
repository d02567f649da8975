// The plug-in's data folder beside the module and the per-user folders named after the package.

#include "core/files/Module.h"
#include "audio/plugin/settings/PluginDataFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace Corvel::Audio::Plugin;

namespace {

// Root under which the user folders are expected. It is read from the environment on each call, so
// XDG_DOCUMENTS_DIR has to be set for the run, and it carries no trailing slash: the expectations
// add "/M/N/C/" themselves.
std::string Documents()
{
    return std::getenv("XDG_DOCUMENTS_DIR");
}

std::string ModuleFolderAndName()
{
    // This program is the module here: "<folder>/test_audio_plugin".
    Corvel::System::CModule module(nullptr);
    // The path ends in the program's name without an extension, so a program in "/opt/t" gives
    // "/opt/t/test_audio_plugin" and the data folder becomes "/opt/t/test_audio_plugin data".
    return module.GetPath();
}

} // namespace

TEST(PackageDataFolders, FilesBesideTheModule)
{
    // None of the three package parts appears in the paths expected below: the data folder follows
    // the module alone.
    const CPackageInfo package("M", "N", "C");
    const CAudioPluginDllFilePaths paths(&package);
    const std::string data = ModuleFolderAndName() + " data";
    EXPECT_EQ(paths.GetDataFolder(), data);
    EXPECT_EQ(paths.GetModelFile(), data + "/Model/model.model");
    EXPECT_EQ(paths.GetSharedModelFile(), data + "/Model/shared.model");
    EXPECT_EQ(paths.GetGlobalModelFile(), data + "/Model/global.model");
    EXPECT_EQ(paths.GetManualFile(), data + "/manual.pdf");
    EXPECT_EQ(paths.GetAboutFile(), data + "/About/about.xml");
    // The getters for folders inside the data folder end in a slash, so a file name can be
    // appended directly; GetDataFolder itself does not.
    EXPECT_EQ(paths.GetSkinsFolder(), data + "/Skins/");
    EXPECT_EQ(paths.GetDefaultSkinFile(), data + "/Skins/default.xml");
    EXPECT_EQ(paths.GetFactoryPresetsFolder(), data + "/Presets/");
    EXPECT_EQ(paths.GetLegalFolder(), data + "/Legal/");
    // The data folder is never created.
    EXPECT_FALSE(std::filesystem::exists(data));
}

TEST(PackageDataFolders, UserFoldersOfAPackage)
{
    const CPackageInfo package("M", "N", "C");
    const CAudioPluginDllFilePaths paths(&package);
    EXPECT_EQ(paths.GetUserDataFolder(), Documents() + "/M/N/C/");
    EXPECT_EQ(paths.GetUserPresetsFolder(), Documents() + "/M/N/C/Presets/");
    EXPECT_EQ(paths.GetUserSkinsFolder(), Documents() + "/M/N/C/Skins/");
    // Unlike the data folder, the per-user folders do exist on disk once their paths have been
    // asked for.
    EXPECT_TRUE(std::filesystem::is_directory(paths.GetUserPresetsFolder()));
    EXPECT_TRUE(std::filesystem::is_directory(paths.GetUserSkinsFolder()));
    // Preferences are kept per manufacturer and module, so the package's name and component, "N"
    // and "C", play no part here.
    const std::string preferences = std::string(std::getenv("XDG_CONFIG_HOME")) + "/M/test_audio_plugin/";
    EXPECT_EQ(paths.GetUserPreferencesFolder(), preferences);
    EXPECT_EQ(paths.GetGlobalPreferencesFile(), preferences + "global.pref");
    EXPECT_TRUE(std::filesystem::is_directory(preferences));
    EXPECT_STREQ(paths.GetPluginIdentifier(), "M_N_C");
}

TEST(PackageDataFolders, MissingPackageParts)
{
    // An empty name is replaced by the module's name in the folder, but the identifier keeps the
    // gap: "M", "" and "C" joined by underscores give "M__C".
    const CPackageInfo noName("M", "", "C");
    const CAudioPluginDllFilePaths paths(&noName);
    EXPECT_EQ(paths.GetUserDataFolder(), Documents() + "/M/test_audio_plugin/C/");
    EXPECT_STREQ(paths.GetPluginIdentifier(), "M__C");

    // Without a package a built-in manufacturer name is used and the component level is left out
    // of the folder; the identifier still has both underscores.
    const CAudioPluginDllFilePaths none(nullptr);
    EXPECT_EQ(none.GetUserDataFolder(), Documents() + "/Ostrel Audio/test_audio_plugin/");
    EXPECT_STREQ(none.GetPluginIdentifier(), "Ostrel Audio__");
}

// Names from a package never lead out of the user's folders.
TEST(PackageDataFolders, PackageNamesStayOneFolderLevel)
{
    const CPackageInfo package("../M", "..", "../../C");
    const CAudioPluginDllFilePaths paths(&package);
    const std::string data = paths.GetUserDataFolder();
    // Searching backwards from position 0 can only match at the start, so a result of 0 means that
    // the path begins with the documents folder.
    EXPECT_EQ(data.rfind(Documents() + "/", 0), 0u) << data;
    EXPECT_EQ(data.find("/../"), std::string::npos) << data;
    // The search above would miss a ".." at the very end of the path. Normalising resolves every
    // such step in the text first, and the result must still begin with the documents folder.
    EXPECT_EQ(std::filesystem::path(data).lexically_normal().string().rfind(Documents(), 0), 0u) << data;
}

TEST(PackageDataFolders, ProcessWidePathsBelongToTheirPackage)
{
    const CPackageInfo first("A", "B", "C");
    const CPackageInfo same("A", "B", "C");
    const CPackageInfo second("X", "Y", "Z");
    const CPackageInfo shifted("A", "BC", "");
    const IAudioPluginDataPath& paths = GetPluginDataPaths(&first);
    // The lookup goes by the contents of the package, not by its address: a second object with
    // equal parts gets the same paths object.
    EXPECT_EQ(&GetPluginDataPaths(&same), &paths);
    EXPECT_STREQ(paths.GetPluginIdentifier(), "A_B_C");
    EXPECT_NE(&GetPluginDataPaths(&second), &paths);
    EXPECT_STREQ(GetPluginDataPaths(&second).GetPluginIdentifier(), "X_Y_Z");
    // "A", "B", "C" and "A", "BC", "" both run together to "ABC", so the lookup has to keep the
    // parts apart to tell these two packages from each other.
    EXPECT_NE(&GetPluginDataPaths(&shifted), &paths);
}

TEST(PackageDataFolders, PackageInfoCopies)
{
    // Parts given as null read back as empty strings, never as null.
    CPackageInfo info(nullptr, "Name", nullptr);
    EXPECT_STREQ(info.GetManufacturer(), "");
    EXPECT_STREQ(info.GetName(), "Name");
    const CPackageInfo source("M", "N", "C");
    info.SetFrom(source);
    EXPECT_STREQ(info.GetComponentName(), "C");
    // Copying from itself must keep the strings, which would be lost if the old ones were released
    // before being read.
    info.SetFrom(info);
    EXPECT_STREQ(info.GetManufacturer(), "M");
}
