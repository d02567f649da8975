/*
 * Holds a reference to a VST2 plug-in that is either loaded or missing. While it is loaded, name
 * and state come from the live instance; while it is missing, they come from the saved state and
 * the fields kept from the stream. DeSerializeFrom first records path, identifier, state and name,
 * then LoadPending finds the module, and SetPlugin installs it and hands it the recorded state.
 * SerializeTo goes the other way and prefers the reference as it was read while nothing is loaded.
 */
#include "audio/pluginhost/vst2/VST2PluginPropertyValue.h"

#include "audio/plugin/CustomPropertyContext.h"
#include "audio/pluginhost/PluginLocations.h"
#include "audio/pluginhost/vst2/VST2PluginAdapter.h"
#include "audio/pluginhost/vst2/VST2Relocation.h"
#include "core/files/FilePath.h"
#include "core/files/FileSystem.h"
#include "core/objects/ClassIds.h"
#include "datamodel/values/CaptureObjects.h"
#include "serialization/MemDataObject.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace Corvel::Audio::VSTHost {

namespace {

// "plugin" and the identifier in decimal, with a minus sign for a negative one.
std::string StoredStateEntryName(int pluginID)
{
    return "plugin" + std::to_string(pluginID);
}

std::string TakeStoredText(char* text)
{
    // Takes over an array allocated with new[], as the streams and file paths hand it out, and
    // frees it after copying; null gives an empty string.
    const std::unique_ptr<char[]> owned(text);
    return owned ? std::string(owned.get()) : std::string();
}

// Whether text is a whole decimal number that fits an identifier, as the writer spells one.
bool ReadWholeNumber(const std::string& text, int& value)
{
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The end check refuses trailing characters: "12a" parses as 12 but stops before the "a". A
    // number too large for int comes back as an error. In both cases value keeps what it held.
    if (error != std::errc() || end != text.data() + text.size())
        return false;
    value = number;
    return true;
}

bool IsVSTValueId(const char* interfaceId)
{
    // Compares the text of the identifiers, not their addresses.
    return interfaceId && std::strcmp(interfaceId, Guids::kCVSTPluginPropertyValue) == 0;
}

} // namespace

CVSTPluginPropertyValue::CVSTPluginPropertyValue(const CVSTPluginPropertyValue& other)
    : CAudioPluginPropertyValue(other),
      m_modulePath(other.m_modulePath), m_pluginName(other.m_pluginName), m_pluginID(other.m_pluginID),
      m_foldersPreference(other.m_foldersPreference),
      m_savedState(other.m_savedState ? std::make_unique<CVSTStateData>(*other.m_savedState) : nullptr),
      m_storedPath(other.m_storedPath), m_storedPluginID(other.m_storedPluginID),
      m_storedStateName(other.m_storedStateName), m_storedSavedState(other.m_storedSavedState), m_stored(other.m_stored),
      m_loadPending(other.m_loadPending)
{
}

CVSTPluginPropertyValue::~CVSTPluginPropertyValue() = default;

const void* CVSTPluginPropertyValue::GetInterface(const char* interfaceId) const
{
    // The pointer is returned as this class's own type, which is what lets IsEqual cast the
    // untyped result back.
    return IsVSTValueId(interfaceId) ? this : CAudioPluginPropertyValue::GetInterface(interfaceId);
}

void* CVSTPluginPropertyValue::GetInterface(const char* interfaceId)
{
    return IsVSTValueId(interfaceId) ? this : CAudioPluginPropertyValue::GetInterface(interfaceId);
}

bool CVSTPluginPropertyValue::IsEqual(const DataModel::Objects::IDynamicPropertyValue& other) const
{
    if (!CAudioPluginPropertyValue::IsEqual(other))
        return false;
    // Null when the other value is of another class, which makes the two unequal. Saved state and
    // name are not compared here.
    const auto* value = static_cast<const CVSTPluginPropertyValue*>(other.GetInterface(Guids::kCVSTPluginPropertyValue));
    return value && value->m_modulePath == m_modulePath && value->m_pluginID == m_pluginID;
}

Core::CCharString CVSTPluginPropertyValue::GetName() const
{
    if (const Plugin::IAudioPlugin* plugin = GetPluginInstance())
        return Core::CCharString(plugin->GetProductInfo().GetName());
    if (!m_pluginName.empty())
        return Core::CCharString(m_pluginName.c_str());
    return Core::CCharString(VST2Modules::DefaultPluginName(m_modulePath).c_str());
}

void CVSTPluginPropertyValue::SetNamedObjectsFactory(Runtime::INamedObjectsFactory* preferences)
{
    // Once a preference is held, later factories are not asked, so the folders stay the same for
    // the value's lifetime unless SetFoldersPreference replaces them.
    if (!preferences || m_foldersPreference)
        return;
    for (const char* name : {"vst_plugins_paths", "vst_plugins_paths_x64", "vst_plugins_path", "vst_plugins_path_x64"}) {
        auto* item = static_cast<DataModel::Objects::IConstCaptureString*>(
            preferences->CreateObject(name, Guids::kIConstCaptureString, nullptr));
        if (!item)
            continue;
        const char* text = item->GetValue();
        // An entry that exists but has no text still counts as given: the preference becomes an
        // empty string, and GetRootFolders no longer falls back to the VST2 plug-in folders. The
        // text is copied before the object that owns it is destroyed.
        m_foldersPreference = std::string(text ? text : "");
        preferences->DestroyObject(item, Guids::kIConstCaptureString);
        return;
    }
}

System::CRootPaths CVSTPluginPropertyValue::GetRootFolders() const
{
    if (!m_foldersPreference)
        return PluginHost::GetPluginRootPaths(PluginHost::EPluginFormat::kVST2);
    System::CRootPaths roots;
    roots.AddPaths(m_foldersPreference->c_str());
    return roots;
}

void CVSTPluginPropertyValue::SetPlugin(std::unique_ptr<CVST2PluginAdapter> plugin, const std::string& path, int pluginID)
{
    // This must run before the fields below change: the identifier is compared with the one still
    // held, and the old instance must still be there to write its state. When nothing was loaded,
    // the saved state made here stays empty, which SerializeTo checks for.
    if (!plugin) {
        if (!m_savedState)
            m_savedState = std::make_unique<CVSTStateData>();
        // Unloading must not lose what the user did to the plug-in.
        if (Plugin::IAudioPlugin* loaded = GetPluginInstance(); loaded && pluginID == m_pluginID) {
            Serialization::CMemDataObject state;
            loaded->SerializeTo(state);
            m_savedState->DeSerializeFrom(state);
        }
    }
    m_modulePath = path;
    m_pluginID = pluginID;
    SetPluginInstance(nullptr);
    if (!plugin)
        return;
    // A loaded plug-in replaces everything kept from the stream, so the next save describes the
    // live plug-in instead of the old text.
    m_storedPath.reset();
    m_storedPluginID.reset();
    m_storedStateName.reset();
    m_storedSavedState.reset();
    m_stored.Forget();
    m_loadPending = false;
    m_pluginID = plugin->GetUniqueID();
    m_pluginName = plugin->GetProductInfo().GetName();
    // The reference is taken before release() empties the pointer, because the state is restored
    // after the instance has been handed over.
    CVST2PluginAdapter& installed = *plugin;
    SetPluginInstance(plugin.release());
    if (GetRequestedSettings().sampleRate > 0.0)
        ApplyAudioSettings(!m_savedState);
    // The saved state is used up here. From now on the instance holds the state, and a leftover
    // copy would be restored again into a plug-in installed later.
    if (m_savedState) {
        installed.DeSerializeFrom(m_savedState->GetEntries());
        m_savedState.reset();
    }
}

bool CVSTPluginPropertyValue::InstallLoaded(std::unique_ptr<CVST2PluginAdapter> plugin, const std::string& path,
                                            int pluginID)
{
    // The identifier recorded is the plug-in's own, not the one asked for: asking for 0 and
    // getting a plug-in that reports 1234 records 1234. Without a plug-in, the requested
    // identifier is recorded.
    const int loadedID = plugin ? plugin->GetUniqueID() : pluginID;
    // A state or name kept for another plug-in would be given to this one.
    if (plugin && loadedID != m_pluginID)
        m_savedState.reset();
    // The name goes even when nothing was loaded, so that GetName falls back to the module's file
    // name and not to the name of another plug-in.
    if (loadedID != m_pluginID)
        m_pluginName.clear();
    SetPlugin(std::move(plugin), path, loadedID);
    return GetPluginInstance() != nullptr;
}

bool CVSTPluginPropertyValue::LoadPlugin(const std::string& path, int pluginID)
{
    // What was read from a stream is given up before the load is tried, so even after a failure
    // the value stands for the chosen path, and LoadPending has nothing left to do.
    m_storedPath.reset();
    m_storedPluginID.reset();
    m_storedStateName.reset();
    m_storedSavedState.reset();
    m_stored.Forget();
    m_loadPending = false;
    std::string error;
    std::unique_ptr<CVST2PluginAdapter> plugin = CVST2PluginAdapter::Load(path, pluginID, error);
    if (!plugin)
        std::fprintf(stderr, "Corvel: the VST2 plug-in %s could not be loaded: %s\n", path.c_str(), error.c_str());
    return InstallLoaded(std::move(plugin), path, pluginID);
}

bool CVSTPluginPropertyValue::RelocatePlugin(const std::string& path)
{
    std::string error;
    std::unique_ptr<CVST2PluginAdapter> plugin = CVST2PluginAdapter::Load(path, m_pluginID, error);
    // Leaving here changes nothing in the value; a plug-in with another identifier is closed again
    // when the local pointer goes out of scope.
    if (!plugin || plugin->GetUniqueID() != m_pluginID)
        return false;
    SetPlugin(std::move(plugin), path, m_pluginID);
    return true;
}

std::unique_ptr<CVST2PluginAdapter> CVSTPluginPropertyValue::LoadStoredModule(std::string& path, int pluginID,
                                                                              const System::CRootPaths& roots)
{
    std::string found = path;
    RelocateVST2Module(found, roots);
    if (!System::FileExists(found.c_str()))
        return nullptr;
    Core::CCharString checked(found.c_str());
    // Must come before Load, since opening a module already runs its code. Load then uses the same
    // string that passed this check, not the path found earlier.
    if (!PluginHost::IsStoredModulePathAllowed(checked, &roots))
        return nullptr;
    std::string error;
    std::unique_ptr<CVST2PluginAdapter> plugin = CVST2PluginAdapter::Load(checked.GetString(), pluginID, error);
    if (!plugin) {
        std::fprintf(stderr, "Corvel: the VST2 plug-in %s could not be loaded: %s\n", checked.GetString(), error.c_str());
        return nullptr;
    }
    // Another plug-in than the one stored (in its place, or a shell without it) would get a state
    // that is not its own: the reference is kept for the stored one instead.
    if (plugin->GetUniqueID() != pluginID) {
        std::fprintf(stderr,
                     "Corvel: %s, found for %s, is another VST2 plug-in (identifier %d, the reference names %d): it "
                     "is not used, and the reference is kept as stored\n",
                     checked.GetString(), path.c_str(), plugin->GetUniqueID(), pluginID);
        return nullptr;
    }
    // The caller's path changes only on success; until then it still holds the stored location,
    // which the message above reports.
    path = checked.GetString();
    return plugin;
}

std::string CVSTPluginPropertyValue::MakeStoredPath() const
{
    // A reference kept as it was read goes back as it came.
    if (m_storedPath && !GetPluginInstance())
        return *m_storedPath;
    Core::CCharString relative(m_modulePath.c_str());
    // With a root of /home/u/.vst, the module /home/u/.vst/synths/Foo.so becomes synths/Foo.so
    // here and is stored as synths/Foo. DeSerializeFrom puts the extension back and resolves the
    // path against the roots.
    GetRootFolders().MakeRelativePath(relative);
    const System::CFilePath path(relative);
    std::string stored = TakeStoredText(path.GetPathWithoutExtension());
    std::replace(stored.begin(), stored.end(), '\\', '/');
    return stored;
}

bool CVSTPluginPropertyValue::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    const Plugin::IAudioPlugin* plugin = GetPluginInstance();
    // When the reference can go back as it was read, nothing below is written; otherwise the
    // entries are put together from the fields.
    if (!plugin && m_stored.WriteBack(stream, GetIOMap()))
        return true;
    bool ok = stream.WriteObject("ioMap", GetIOMap());
    // The write stands left of the && here and below, so an earlier failure does not keep the
    // later entries from being written.
    ok = stream.WriteString("type", "vst") && ok;
    ok = stream.WriteString("path", MakeStoredPath().c_str()) && ok;
    if (!plugin)
        ok = m_stored.WriteAside(stream) && ok;
    if (!plugin && m_storedPluginID)
        ok = stream.WriteString("pluginID", m_storedPluginID->c_str()) && ok;
    else
        ok = stream.WriteInt("pluginID", m_pluginID) && ok;
    // A plug-in that never loaded left an empty state: written, it could not be read back.
    const bool keptState = m_savedState && !m_savedState->IsEmpty();
    // A contradictory reference repeats the flag it came with. If a state was announced but had no
    // entry, no state is kept, yet true is written again.
    const bool announced = !plugin && m_storedSavedState ? *m_storedSavedState : plugin || keptState;
    ok = stream.WriteBool("savedState", announced) && ok;
    // A state that was read from "plugin7" beside the identifier 5 returns to "plugin7", not to
    // "plugin5".
    const std::string stateName =
        !plugin && m_storedStateName ? *m_storedStateName : StoredStateEntryName(m_pluginID);
    if (plugin)
        ok = stream.WriteObject(stateName.c_str(), *plugin) && ok;
    else if (keptState)
        ok = stream.WriteObject(stateName.c_str(), *m_savedState) && ok;
    return stream.WriteString("pluginName", GetName().GetString()) && ok;
}

bool CVSTPluginPropertyValue::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    // An incremental stream may leave entries out, and what it omits keeps its present value; in a
    // full stream, a missing entry means its default.
    const bool incremental = stream.IsIncremental();
    const bool aside = Plugin::CReadAsideScope::IsActive();
    if (aside && GetPluginInstance()) {
        // Read aside, the plug-in this value shares is not ours to touch: the value keeps the
        // reference and loads it anew on the GUI thread. (What an incremental stream leaves out of
        // the plug-in's state is then its state as last read.)
        SetPluginInstance(nullptr);
        m_loadPending = true;
    }
    m_stored.Forget();
    const DSP::CProcessorIOMap previousMap = GetIOMap();
    DSP::CProcessorIOMap map = previousMap;
    if (!stream.ReadObject("ioMap", map) && !incremental)
        map = DSP::CProcessorIOMap();
    bool routingChanged = false;
    if (map != previousMap) {
        AssignIOMap(map);
        routingChanged = true;
    }
    char* type = nullptr;
    if (stream.ReadString("type", type))
        delete[] type;

    // A full stream without an identifier yields 0, while an incremental one keeps the current
    // identifier.
    int pluginID = incremental ? m_pluginID : 0;
    bool hasID = stream.ReadInt("pluginID", pluginID);
    // The identifier as stored: one edited by hand may be no number at all.
    std::optional<std::string> storedID;
    char* idText = nullptr;
    // The identifier is also read as text, because the number alone cannot show that the entry was
    // malformed. Text that is a whole number decides the value; other text marks the reference as
    // contradictory.
    if (stream.ReadString("pluginID", idText)) {
        storedID = TakeStoredText(idText);
        hasID = true;
    }
    const bool idUnreadable = storedID && !ReadWholeNumber(*storedID, pluginID);
    char* storedPath = nullptr;
    const bool hasPath = stream.ReadString("path", storedPath);
    const System::CRootPaths roots = GetRootFolders();
    std::string path = m_modulePath;
    std::string storedText;
    if (hasPath) {
        // The text is kept exactly as read for writing back; only the copy below is converted and
        // resolved.
        storedText = TakeStoredText(storedPath);
        // Stored files may hold either separator.
        std::string text = storedText;
        std::replace(text.begin(), text.end(), '\\', '/');
        text.append(".").append(GetVSTModuleExtension());
        System::CFilePath normalized(text.c_str());
        normalized.Normalize();
        Core::CCharString resolved(normalized);
        roots.ResolvePath(resolved, true, -1);
        path = resolved.GetString();
    }
    // An incremental stream without the flag is still searched for a state, which is why the
    // default is true there. Whether the flag itself was present is remembered separately, since
    // the return value and the contradiction check depend on it.
    bool hasSavedState = incremental;
    const bool savedStateStored = stream.ReadBool("savedState", hasSavedState);
    // A state announced is stored under its own entry; under another one, or none, it is not.
    const std::optional<PluginHost::SStoredStateEntry> stateEntry =
        savedStateStored && hasSavedState ? PluginHost::FindStoredStateEntry(stream, StoredStateEntryName(pluginID))
                                          : std::nullopt;
    const bool stateMissing = stateEntry && stateEntry->name.empty();
    const std::string mismatchedState = stateEntry && !stateEntry->own ? stateEntry->name : std::string();
    if (idUnreadable || stateMissing || !mismatchedState.empty()) {
        // Which plug-in it is and whose state it holds cannot both be true: the reference is
        // shown as missing, never loaded, and written back as it came.
        const std::string stateText =
            stateMissing ? std::string("missing")
                         : "under \"" + (mismatchedState.empty() ? StoredStateEntryName(pluginID) : mismatchedState) + "\"";
        std::fprintf(stderr,
                     "Corvel: the VST2 plug-in reference to \"%s\" contradicts itself (pluginID \"%s\", state %s): "
                     "the plug-in is not loaded, and the reference is kept as stored\n",
                     path.c_str(), storedID ? storedID->c_str() : std::to_string(pluginID).c_str(), stateText.c_str());
        // The instance is dropped directly and not through SetPlugin, which would keep the old
        // plug-in's state as the state of this reference.
        SetPluginInstance(nullptr);
        m_loadPending = false;
        if (pluginID != m_pluginID)
            m_pluginName.clear();
        m_modulePath = path;
        m_pluginID = pluginID;
        if (hasPath)
            m_storedPath = storedText;
        if (storedID)
            m_storedPluginID = storedID;
        m_storedStateName.reset();
        if (!mismatchedState.empty())
            m_storedStateName = mismatchedState;
        // A state announced without any entry counts as found, so that this contradiction alone
        // does not make the read fail.
        bool stateFound = stateMissing;
        m_savedState.reset();
        if (hasSavedState && !stateMissing) {
            m_savedState = std::make_unique<CVSTStateData>();
            stateFound = stream.ReadObject(m_storedStateName.value_or(StoredStateEntryName(pluginID)).c_str(),
                                           *m_savedState) ||
                         stream.ReadObject("plugin", *m_savedState);
            if (!stateFound)
                m_savedState.reset();
        }
        // Besides the flag to write back, this marks the value as holding a contradictory
        // reference: a later stream that brings a path or an identifier sees it set and loads
        // again, even for the same plug-in.
        m_storedSavedState = savedStateStored ? hasSavedState : m_savedState != nullptr;
        char* name = nullptr;
        if (stream.ReadString("pluginName", name))
            m_pluginName = TakeStoredText(name);
        m_stored.Keep(stream, GetIOMap());
        return incremental || (hasPath && savedStateStored && (!hasSavedState || stateFound));
    }
    // A reference that no longer contradicts itself loads, though it names the same plug-in.
    const bool mended = m_storedSavedState && (hasPath || hasID);
    if (hasID) {
        m_storedPluginID.reset();
        m_storedStateName.reset();
        m_storedSavedState.reset();
    }
    // When path and identifier match what is held, a running plug-in is not reloaded; it only
    // receives the state read below.
    if ((hasPath || hasID) && (mended || path != m_modulePath || pluginID != m_pluginID)) {
        // Missing until loaded: the reference and the state read below are kept as they came, and
        // the module is loaded afterwards (LoadPending), from the allowed folders only.
        InstallLoaded(nullptr, path, pluginID);
        // The load waits until state and name have been read, so that SetPlugin finds the state
        // ready to restore.
        m_loadPending = true;
        routingChanged = false;
    }
    if (hasPath && !GetPluginInstance())
        m_storedPath = storedText;
    if (GetPluginInstance() && routingChanged && GetRequestedSettings().sampleRate > 0.0) {
        // Reopened with the new routing, its state kept across.
        const std::string modulePath = m_modulePath;
        const int id = m_pluginID;
        // Both calls need the identifier already held: SetPlugin saves the state only for that
        // one, and InstallLoaded discards it for any other. Should the reopening fail, the saved
        // state stays with the value.
        SetPlugin(nullptr, modulePath, id);
        LoadPlugin(modulePath, id);
    }

    bool stateFound = false;
    if (hasSavedState) {
        Serialization::IDeSerialize* target = GetPluginInstance();
        // Remembers whether the saved state was created just for this read. If no entry is found,
        // only such a new one is dropped again; a state held from before stays.
        const bool keepsState = !target && !m_savedState;
        if (keepsState)
            m_savedState = std::make_unique<CVSTStateData>();
        if (!target)
            target = m_savedState.get();
        const std::string stateName = StoredStateEntryName(m_pluginID);
        // The entry named after the identifier comes first; a plain "plugin" entry is the second
        // choice.
        stateFound = stream.ReadObject(stateName.c_str(), *target) || stream.ReadObject("plugin", *target);
        if (keepsState && !stateFound)
            m_savedState.reset();
    } else if (savedStateStored && !GetPluginInstance()) {
        // A reference stored without a state is written back without one.
        m_savedState.reset();
    }

    char* name = nullptr;
    if (stream.ReadString("pluginName", name))
        m_pluginName = TakeStoredText(name);
    else if (!incremental)
        m_pluginName.clear();

    // Kept until a plug-in loads from it.
    if (!GetPluginInstance())
        m_stored.Keep(stream, GetIOMap());
    // Read aside, the reference stays pending and someone must call LoadPending later.
    if (!aside)
        LoadPending();
    // Tells whether the reference was read, not whether its plug-in loaded. A full stream with a
    // path and "savedState" false gives true even if the module is missing; with "savedState" true
    // and a state entry that cannot be read, it gives false.
    return incremental || (hasPath && savedStateStored && (!hasSavedState || stateFound));
}

bool CVSTPluginPropertyValue::IsLoadPending() const
{
    return m_loadPending;
}

void CVSTPluginPropertyValue::LoadPending()
{
    if (!m_loadPending)
        return;
    // Cleared before the attempt, so a module that is missing or refused is not searched for again
    // on the next call.
    m_loadPending = false;
    std::string found = m_modulePath;
    std::unique_ptr<CVST2PluginAdapter> plugin = LoadStoredModule(found, m_pluginID, GetRootFolders());
    // Missing or refused (logged): the reference stays as it was read, with its state and name.
    if (plugin)
        SetPlugin(std::move(plugin), found, m_pluginID);
}

} // namespace Corvel::Audio::VSTHost

// Registered once for each interface, so that the value can be created as either of them.
CORVEL_REGISTER_CLASS(Corvel::Audio::VSTHost::CVSTPluginPropertyValue, Corvel::Audio::PluginHost::IAudioPluginPropertyValue);
CORVEL_REGISTER_CLASS(Corvel::Audio::VSTHost::CVSTPluginPropertyValue, Corvel::DataModel::Objects::IDynamicPropertyValue);
