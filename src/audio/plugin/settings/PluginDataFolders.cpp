/*
 * Works out where the module's installed files and the user's own files are, once for each package
 * identity. The constructor settles the data folder and the maker's name first, then derives the
 * preferences paths, the installed files and finally the per-user folders, which it also creates
 * on disk. GetPluginDataPaths keeps the finished objects in a process-wide map behind a lock, so
 * callers with the same key share one object and the texts it returns.
 */
#include "audio/plugin/settings/PluginDataFolders.h"

#include "core/files/FilePath.h"
#include "core/files/FileSystem.h"
#include "core/files/Module.h"
#include "core/text/StringFunctions.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Corvel::Audio::Plugin {

namespace {

System::CFilePath Join(const Core::CCharString& folder, const char* first, const char* second = nullptr)
{
    System::CFilePath path(folder);
    path.Append(first);
    if (second)
        path.Append(second);
    return path;
}

// The separator goes on last, after normalising, because callers append file names to the result
// as plain text.
void MakeFolderPath(System::CFilePath& path)
{
    path.Normalize();
    path.AddTrailingSeparator();
}

// A name from the package becomes one path component: it never climbs out of its parent.
std::string SingleComponent(const char* text)
{
    std::string name = Core::OrEmpty(text);
    for (char& c : name) {
        if (c == '/' || c == '\\')
            c = '_';
    }
    // With the separators gone, only these two names still have a special meaning in a path: ".."
    // becomes "__", while "../x" has already become ".._x".
    if (name == "." || name == "..")
        name.assign(name.size(), '_');
    return name;
}

} // namespace

CAudioPluginDllFilePaths::CAudioPluginDllFilePaths(const IPackageInfo* source)
{
    // Comes first because every installed path below is joined onto m_dataFolder.
    char* dataFolder = nullptr;
    System::GetModuleDataFolder(dataFolder);
    m_dataFolder.Attach(dataFolder);

    std::string maker = kDefaultPluginMaker;
    if (source && !Core::IsStringEmpty(source->GetManufacturer()))
        maker = source->GetManufacturer();

    {
        System::CFilePath preferences(Core::TakeString([&] {
            char* folder = nullptr;
            System::GetModuleAppDataFolder(maker.c_str(), folder);
            return folder;
        }()).c_str());
        MakeFolderPath(preferences);
        m_userPreferencesFolder = preferences;
        m_globalPreferencesFile = Core::CCharString(preferences);
        m_globalPreferencesFile.Append("global.pref");
    }

    m_modelFile = Join(m_dataFolder, "Model", "model.model");
    m_sharedModelFile = Join(m_dataFolder, "Model", "shared.model");
    m_globalModelFile = Join(m_dataFolder, "Model", "global.model");
    m_manualFile = Join(m_dataFolder, "manual.pdf");
    m_aboutFile = Join(m_dataFolder, "About", "about.xml");
    System::CFilePath legal = Join(m_dataFolder, "Legal");
    MakeFolderPath(legal);
    m_legalFolder = legal;
    System::CFilePath skins = Join(m_dataFolder, "Skins");
    MakeFolderPath(skins);
    m_skinsFolder = skins;
    m_defaultSkinFile = Core::CCharString(skins);
    m_defaultSkinFile.Append("default.xml");
    System::CFilePath presets = Join(m_dataFolder, "Presets");
    MakeFolderPath(presets);
    m_factoryPresetsFolder = presets;

    const std::string packageName = source ? Core::OrEmpty(source->GetName()) : "";
    const std::string componentName = source ? SingleComponent(source->GetComponentName()) : "";
    char* base = nullptr;
    // A package without a name, or no package at all, uses the module's own documents folder
    // instead of a subfolder named after the package.
    if (!packageName.empty())
        System::GetDocumentsSubfolder(maker.c_str(), packageName.c_str(), base);
    else
        System::GetModuleDocumentsFolder(maker.c_str(), base);
    const std::string userBase = Core::TakeString(base);
    // Without a documents folder the user data, skins and presets paths stay empty and nothing is
    // created.
    if (!userBase.empty()) {
        System::CFilePath userData(userBase.c_str());
        userData.Append(componentName.c_str());
        MakeFolderPath(userData);
        // The parent has to exist before Skins and Presets are created inside it.
        System::CreateFolderTree(userData.GetString());
        m_userDataFolder = userData;
        System::CFilePath userSkins(userData);
        userSkins.Append("Skins");
        userSkins.AddTrailingSeparator();
        System::CreateFolder(userSkins.GetString());
        m_userSkinsFolder = userSkins;
        System::CFilePath userPresets(userData);
        userPresets.Append("Presets");
        userPresets.AddTrailingSeparator();
        System::CreateFolder(userPresets.GetString());
        m_userPresetsFolder = userPresets;
    }

    // Literally, empty parts included.
    const std::string identifier = maker + "_" + packageName + "_" + (source ? Core::OrEmpty(source->GetComponentName()) : "");
    // A component called "A/B" keeps its slash here, although its folder is named "A_B".
    m_pluginIdentifier = identifier.c_str();
}

const IAudioPluginDataPath& GetPluginDataPaths(const IPackageInfo* source)
{
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<const CAudioPluginDllFilePaths>> paths;
    const std::string key = PackageIdentityKey(source);
    const std::lock_guard<std::mutex> guard(lock);
    // A new key gets a null entry first. If the constructor throws, that entry stays null and the
    // next call tries again. The lock is held throughout, so simultaneous first calls build one
    // object, and the reference outlives the lock because entries are never erased.
    std::unique_ptr<const CAudioPluginDllFilePaths>& entry = paths[key];
    if (!entry)
        entry = std::make_unique<const CAudioPluginDllFilePaths>(source);
    return *entry;
}

} // namespace Corvel::Audio::Plugin
