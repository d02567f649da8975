#pragma once

// Where the plug-in finds its files: the data folder installed beside the module (models, manual,
// about page, legal texts, skins, factory presets) and the per-user folders, created on demand
// (user skins and presets in the documents folder, preferences in the application data folder).
// Folder paths end with a separator.

#include "audio/dsp/ProductInfo.h"
#include "audio/plugin/settings/DefaultSettingsPaths.h"
#include "core/text/CharString.h"

namespace Corvel::Audio::Plugin {

// Holds the paths; every one empty until a derived class fills them.
class CAudioPluginFilePathsBase : public virtual IAudioPluginDataPath {
public:
    CAudioPluginFilePathsBase() = default;

    const char* GetModelFile() const override { return m_modelFile.GetString(); }
    const char* GetSharedModelFile() const override { return m_sharedModelFile.GetString(); }
    const char* GetGlobalModelFile() const override { return m_globalModelFile.GetString(); }
    const char* GetManualFile() const override { return m_manualFile.GetString(); }
    const char* GetAboutFile() const override { return m_aboutFile.GetString(); }
    const char* GetDefaultSkinFile() const override { return m_defaultSkinFile.GetString(); }
    const char* GetDataFolder() const override { return m_dataFolder.GetString(); }
    const char* GetFactoryPresetsFolder() const override { return m_factoryPresetsFolder.GetString(); }
    const char* GetSkinsFolder() const override { return m_skinsFolder.GetString(); }
    const char* GetLegalFolder() const override { return m_legalFolder.GetString(); }
    const char* GetGlobalPreferencesFile() const override { return m_globalPreferencesFile.GetString(); }
    const char* GetUserPreferencesFolder() const override { return m_userPreferencesFolder.GetString(); }
    const char* GetUserDataFolder() const override { return m_userDataFolder.GetString(); }
    const char* GetUserPresetsFolder() const override { return m_userPresetsFolder.GetString(); }
    const char* GetUserSkinsFolder() const override { return m_userSkinsFolder.GetString(); }
    const char* GetPluginIdentifier() const override { return m_pluginIdentifier.GetString(); }

protected:
    Core::CCharString m_modelFile;
    Core::CCharString m_sharedModelFile;
    Core::CCharString m_globalModelFile;
    Core::CCharString m_manualFile;
    Core::CCharString m_aboutFile;
    Core::CCharString m_defaultSkinFile;
    Core::CCharString m_skinsFolder;
    Core::CCharString m_factoryPresetsFolder;
    Core::CCharString m_dataFolder;
    Core::CCharString m_legalFolder;
    Core::CCharString m_globalPreferencesFile;
    Core::CCharString m_userPreferencesFolder;
    Core::CCharString m_userDataFolder;
    Core::CCharString m_userPresetsFolder;
    Core::CCharString m_userSkinsFolder;
    Core::CCharString m_pluginIdentifier;
};

// The paths of this module and of a package identity (null: none). Creates the per-user folders;
// a folder that cannot be created keeps its path, and uses of it fail later where they happen.
class CAudioPluginDllFilePaths : public CAudioPluginFilePathsBase {
public:
    explicit CAudioPluginDllFilePaths(const IPackageInfo* source);
};

// The maker when the package names none.
inline constexpr const char* kDefaultPluginMaker = "Ostrel Audio";

// The process-wide paths of a package identity (null: the empty identity), made on the first call
// for it. Thread-safe; each lives until the module unloads.
const IAudioPluginDataPath& GetPluginDataPaths(const IPackageInfo* source);

} // namespace Corvel::Audio::Plugin
