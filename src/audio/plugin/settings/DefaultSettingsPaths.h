#pragma once

// The plug-in's folders and files: the data folder beside the module (models, manual, about page,
// skins, factory presets, legal texts) and the per-user folders (preferences, user skins and
// presets). Every operation returns a text owned by the object; folders end with a separator.

namespace Corvel::Audio::Plugin {

class IAudioPluginDataPath {
public:
    virtual const char* GetModelFile() const = 0;
    virtual const char* GetSharedModelFile() const = 0;
    virtual const char* GetGlobalModelFile() const = 0;
    virtual const char* GetManualFile() const = 0;
    virtual const char* GetAboutFile() const = 0;
    virtual const char* GetDefaultSkinFile() const = 0;
    virtual const char* GetDataFolder() const = 0;
    virtual const char* GetFactoryPresetsFolder() const = 0;
    virtual const char* GetSkinsFolder() const = 0;
    virtual const char* GetLegalFolder() const = 0;
    virtual const char* GetGlobalPreferencesFile() const = 0;
    virtual const char* GetUserPreferencesFolder() const = 0;
    virtual const char* GetUserDataFolder() const = 0;
    virtual const char* GetUserPresetsFolder() const = 0;
    virtual const char* GetUserSkinsFolder() const = 0;
    // maker "_" package name "_" component name.
    virtual const char* GetPluginIdentifier() const = 0;
    virtual ~IAudioPluginDataPath() = default;
};

} // namespace Corvel::Audio::Plugin
