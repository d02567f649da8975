#pragma once

// A hosted VST2 plug-in as a value the player stores: which module and plug-in it is, the loaded
// instance, and, while the module is missing, the plug-in's last state, so that a reference to a
// plug-in that is not installed here survives any number of saves untouched.
//
// The stored reference: "ioMap" (the routing), "type" ("vst"), "path" (the module path without
// its extension, relative to the first root folder that holds it, '/' as separator), "pluginID",
// "savedState", the state as "plugin<ID>" while there is one, and "pluginName".
//
// Loading a module runs its code. A stored reference is loaded only from the plug-in folders, the
// folders the user picked plug-ins from and the root folders (PluginHost::IsStoredModulePathAllowed),
// only on the GUI thread (a reference read aside waits for LoadPending), and the module found is
// kept only when its identifier is the stored one; when its module moved, the one module the search
// settles on by name is the one loaded (VST2Relocation.h). A reference that is refused stays as it
// was read, like one whose module is missing. A path a user picked (LoadPlugin, RelocatePlugin) is
// the user's.

#include "audio/pluginhost/AudioPluginPropertyValue.h"
#include "audio/pluginhost/StoredEntryCopy.h"
#include "audio/pluginhost/vst2/VST2StateData.h"
#include "core/files/RootPaths.h"

#include <memory>
#include <optional>
#include <string>

namespace Corvel::Audio::VSTHost {

class CVST2PluginAdapter;

class CVSTPluginPropertyValue : public PluginHost::CAudioPluginPropertyValue {
public:
    CVSTPluginPropertyValue() = default;
    // Shares the loaded plug-in; copies which plug-in it is, the folders preference and the saved
    // state.
    CVSTPluginPropertyValue(const CVSTPluginPropertyValue& other);
    CVSTPluginPropertyValue& operator=(const CVSTPluginPropertyValue&) = delete;
    ~CVSTPluginPropertyValue() override;

    const void* GetInterface(const char* interfaceId) const override;
    void* GetInterface(const char* interfaceId) override;
    const char* GetTypeID() const override { return Guids::kCVSTPluginPropertyValue; }
    DataModel::Objects::IDynamicPropertyValue* Clone() const override { return new CVSTPluginPropertyValue(*this); }
    // The base's comparison, and the same module path and plug-in identifier.
    bool IsEqual(const DataModel::Objects::IDynamicPropertyValue& other) const override;

    // The stored reference; false when a write failed.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    // Reads a stored reference and, unless read aside, loads (or relocates) its plug-in when it
    // names another one than the value holds. A module that cannot be found or opened, that lies
    // outside the allowed folders or that holds another plug-in leaves the value missing, with the
    // reference and state kept as read (written back as they came). So does a reference that
    // contradicts itself (a "pluginID" that is no number, or a state announced but stored under
    // another identifier's name or under none), which is never loaded. True for an incremental
    // stream; otherwise when "path" and "savedState" were there and a state entry stored was read.
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;
    bool IsLoadPending() const override;
    void LoadPending() override;

    // The loaded plug-in's name, else the last known one, else the module's file name.
    Core::CCharString GetName() const override;

    const std::string& GetModulePath() const { return m_modulePath; }
    int GetPluginID() const { return m_pluginID; }
    // The root folders, ';'-separated, that the user's preferences give; without them the VST2
    // plug-in folders ($VST_PATH, ~/.vst ...) are the roots.
    void SetFoldersPreference(std::optional<std::string> folders) { m_foldersPreference = std::move(folders); }
    // Reads the folders preference from the player's preferences when none is held yet: the first of
    // "vst_plugins_paths", "vst_plugins_paths_x64", "vst_plugins_path", "vst_plugins_path_x64" they
    // give. The text is kept, not the object: the factory handed in lives only for this call, so a
    // null factory afterwards leaves the preference as read.
    void SetNamedObjectsFactory(Runtime::INamedObjectsFactory* preferences) override;
    System::CRootPaths GetRootFolders() const;

    // Loads the plug-in (a shell's sub-plug-in: its identifier; 0: the module's first) from a path
    // the user chose; a plug-in other than the value held drops the saved state and name. True
    // when a plug-in is loaded now.
    bool LoadPlugin(const std::string& path, int pluginID);
    // The value's plug-in from another module file (the user located it): kept only when its
    // identifier is the value's, with the saved state restored into it.
    bool RelocatePlugin(const std::string& path);

private:
    // Installs the plug-in (null: none; the loaded one's state is kept as saved state first when it
    // is the same plug-in) for that path and identifier.
    void SetPlugin(std::unique_ptr<CVST2PluginAdapter> plugin, const std::string& path, int pluginID);
    // LoadPlugin's bookkeeping for a plug-in loaded (or not: null) from path.
    bool InstallLoaded(std::unique_ptr<CVST2PluginAdapter> plugin, const std::string& path, int pluginID);
    // Loads the module a stored reference names at path (which becomes where it was found),
    // searching the roots when it moved. Null when it is nowhere, outside the allowed folders or
    // cannot be opened, or when the module found is another plug-in (each logged).
    static std::unique_ptr<CVST2PluginAdapter> LoadStoredModule(std::string& path, int pluginID,
                                                                const System::CRootPaths& roots);
    // The stored form of the module path.
    std::string MakeStoredPath() const;

    std::string m_modulePath;
    std::string m_pluginName;
    int m_pluginID = 0;
    std::optional<std::string> m_foldersPreference;
    std::unique_ptr<CVSTStateData> m_savedState;
    // "path" as it was read, while the value holds the reference it came with unloaded.
    std::optional<std::string> m_storedPath;
    // A reference that contradicts itself: "pluginID" as read, the entry its state was under and
    // "savedState" as read (set while the value holds such a reference).
    std::optional<std::string> m_storedPluginID;
    std::optional<std::string> m_storedStateName;
    std::optional<bool> m_storedSavedState;
    // The reference as stored, written back while no plug-in is loaded.
    PluginHost::CStoredReference m_stored;
    // A reference read aside waits for LoadPending.
    bool m_loadPending = false;
};

} // namespace Corvel::Audio::VSTHost

CORVEL_DECLARE_GUID(Corvel::Guids::kCVSTPluginPropertyValue, Corvel::Audio::VSTHost::CVSTPluginPropertyValue);
