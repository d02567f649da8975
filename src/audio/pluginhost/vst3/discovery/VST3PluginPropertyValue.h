#pragma once

// The property value of one hosted VST3 plug-in: which module (a bundle path) and which class of
// it, its loaded instance, or, while the module is missing, the state read from its stored
// reference, kept to be written back unchanged and handed to the plug-in once its module is
// found again.
//
// The stored reference, in this order: "ioMap" (the routing), "type" ("vst3"), "path" (the module
// relative to the first VST3 plug-in folder that holds it, else absolute; without ".vst3"; '/'
// separators), "pluginID" (the class as 32 hexadecimal digits), "savedState" (whether a state
// follows), "plugin" + the class text (the plug-in's state) and "pluginName".
//
// Reading a reference follows its path only inside the plug-in folders and the folders the user
// picked plug-ins from (PluginLocations.h), links resolved, and only on the GUI thread (a reference
// read aside waits for LoadPending): a module found elsewhere is refused with a log line and not
// loaded, and the reference stays as it was read, like one whose module is missing. A reference that
// contradicts itself (a "pluginID" that is no class, a state announced but not stored under its
// class, or one its plug-in could not read) is never loaded and is written back as it came, so that
// the state that holds it still loads whole. A module no longer at its path is looked for by name
// in the VST3 plug-in folders (VST3PluginRelocation.h) and loaded from where it is found; the place
// is then remembered.

#include "audio/pluginhost/AudioPluginPropertyValue.h"
#include "audio/pluginhost/StoredEntryCopy.h"
#include "audio/pluginhost/vst3/VST3PluginAdapter.h"
#include "audio/pluginhost/vst3/VST3StateData.h"

#include <memory>
#include <optional>
#include <string>

namespace Corvel::Audio::VST3Host {

class CVST3PluginPropertyValue : public PluginHost::CAudioPluginPropertyValue {
public:
    CVST3PluginPropertyValue() = default;
    // Shares the loaded plug-in (as the base does) and copies the kept state.
    CVST3PluginPropertyValue(const CVST3PluginPropertyValue& other);
    CVST3PluginPropertyValue& operator=(const CVST3PluginPropertyValue&) = delete;
    ~CVST3PluginPropertyValue() override;

    // Its class identifier, then the base's faces.
    const void* GetInterface(const char* interfaceId) const override;
    void* GetInterface(const char* interfaceId) override;
    const char* GetTypeID() const override { return Guids::kCVST3PluginPropertyValue; }
    IDynamicPropertyValue* Clone() const override { return new CVST3PluginPropertyValue(*this); }
    // The base's comparison, and the same class of the same module path (byte for byte).
    bool IsEqual(const IDynamicPropertyValue& other) const override;
    // The loaded plug-in's name, else the name last known, else the module's file name without
    // its extension.
    Core::CCharString GetName() const override;

    // The stored reference. False when any entry could not be written.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    // Reads a stored reference and, unless read aside, loads (or relocates) the module it names when
    // it differs from the value's own. False for a complete stream that lacks "path", "pluginID" or
    // "savedState". A module that is missing or refused, or a reference that contradicts itself,
    // leaves the reference as it was read.
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;
    bool IsLoadPending() const override;
    void LoadPending() override;

    // Loads the class of the module at path (a bundle or module file, not checked against the
    // folders: the caller picked it) and installs it; a state kept for another class is dropped.
    // True when a plug-in is now loaded; on failure the value is missing with this path and class.
    bool LoadPlugin(const std::string& path, const CUniqueID& classId);
    // Loads the value's class from a module the user points to; false (nothing changed) when it
    // does not load.
    bool RelocatePlugin(const std::string& path);
    // Installs plugin (null: none) for path and class. Without one, the state of the plug-in held
    // so far (of the same class) is kept for later; with one, it is initialised when a rate is
    // known and given the kept state.
    void SetPlugin(std::unique_ptr<CVST3PluginAdapter> plugin, const std::string& path, const CUniqueID& classId);

    const std::string& GetModulePath() const { return m_path; }
    const CUniqueID& GetClassId() const { return m_classId; }
    // Whether a state is kept for a plug-in that is not loaded.
    bool HasSavedState() const { return m_savedState != nullptr; }

private:
    // A reference kept as it was read because it contradicts itself: its entries other than
    // "ioMap", "path" and "pluginName", as they came.
    struct SContradictingReference {
        std::optional<std::string> classText; // "pluginID" as stored
        bool savedState = false;
        std::string stateEntry; // empty: none stored
        PluginHost::CStoredEntryCopy state{{"version", "bypassed", "chunk", "controllerChunk"}}; // the adapter's order
    };

    CVST3PluginAdapter* GetVST3Plugin() const;
    // Whether the stream's reference contradicts itself (see the file's comment), with kept's
    // "pluginID" and "savedState" set: then its state entry, if any, is read into kept. classRead:
    // "pluginID" named a class (or was not stored). False for a stream that cannot list its entries.
    static bool ReadContradiction(const Serialization::IReadDataStream& stream, bool classRead,
                                  const CUniqueID& classId, SContradictingReference& kept);
    // Reads the state entry ("plugin" + class text, else "plugin") into the loaded plug-in or the
    // kept state; false when neither entry could be read into it.
    bool ReadStateEntry(const Serialization::IReadDataStream& stream);
    // Whether a bundle (or module file) a stored reference names, and the module inside it, lie in
    // the allowed folders; path is normalised in place.
    static bool IsStoredBundleAllowed(std::string& path);

    std::string m_path;
    std::string m_name;
    CUniqueID m_classId;
    std::unique_ptr<CVST3StateData> m_savedState;
    // "path" as it was read, while the value holds the reference it came with unloaded.
    std::optional<std::string> m_storedPath;
    // Set while the value holds such a reference, unloaded.
    std::unique_ptr<SContradictingReference> m_contradicting;
    // The reference as stored, written back while no plug-in is loaded.
    PluginHost::CStoredReference m_stored;
    // A reference read aside waits for LoadPending.
    bool m_loadPending = false;
};

} // namespace Corvel::Audio::VST3Host

CORVEL_DECLARE_GUID(Corvel::Guids::kCVST3PluginPropertyValue, Corvel::Audio::VST3Host::CVST3PluginPropertyValue);
