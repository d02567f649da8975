/*
 * Keeps the reference to one hosted VST3 plug-in, a module path and a class, whether or not the
 * plug-in can be loaded. Reading resolves the stored path, sets aside a reference that contradicts
 * itself, and otherwise records the reference and its state before LoadPending finds, checks and
 * loads the module. A plug-in is installed through SetPlugin: state moves from an outgoing plug-in
 * into m_savedState, and from there into the next one. While nothing is loaded, writing prefers
 * the entries as they were read; installing a plug-in drops those copies, and the entries then
 * come from the live instance.
 */
#include "audio/pluginhost/vst3/discovery/VST3PluginPropertyValue.h"

#include "audio/plugin/CustomPropertyContext.h"
#include "audio/pluginhost/PluginLocations.h"
#include "audio/pluginhost/vst3/VST3ModuleTable.h"
#include "audio/pluginhost/vst3/discovery/VST3PluginRelocation.h"
#include "core/files/FilePath.h"
#include "platform/files/Files.h"

#include <cstdio>
#include <cstring>

namespace Corvel::Audio::VST3Host {

namespace {

using PluginHost::EPluginFormat;

std::string ClassText(const CUniqueID& id)
{
    // Room for 32 digits and the terminating zero.
    char text[33];
    id.ToString(text);
    return text;
}

// The module file's name without folder and extension.
std::string ModuleBaseName(const std::string& path)
{
    System::CFilePath file(path.c_str());
    file.RemoveTrailingSeparators();
    std::unique_ptr<char[]> name(file.GetBaseName());
    return name ? name.get() : "";
}

// Leaves text alone and returns false when the entry is absent, so a caller's default survives. An
// entry read as null counts as present and empty.
bool ReadOptionalString(const Serialization::IReadDataStream& stream, const char* name, std::string& text)
{
    char* value = nullptr;
    if (!stream.ReadString(name, value))
        return false;
    text = value ? value : "";
    delete[] value;
    return true;
}

// A stored path made absolute: relative to the VST3 plug-in folder under which the module exists,
// else the first one (where a missing module is taken to be). Stays relative without any folder.
std::string ResolveStoredPath(const std::string& stored)
{
    System::CFilePath path(stored.c_str());
    path.Normalize();
    // MakeStoredPath strips the extension, so it goes back on here: "Vendor/Foo" becomes
    // "Vendor/Foo.vst3".
    path.CCharString::Append(".");
    path.CCharString::Append(kVST3Extension);
    if (path.IsAbsolute())
        return path.GetString();
    const System::CRootPaths roots = PluginHost::GetPluginRootPaths(EPluginFormat::kVST3);
    Core::CCharString resolved(path);
    if (roots.ResolvePath(resolved, true, -1) < 0)
        roots.ResolvePath(resolved, false, 0);
    return resolved.GetString() ? resolved.GetString() : "";
}

// What "path" holds for a module: relative to the first VST3 plug-in folder that contains it,
// without the extension, with '/' separators.
std::string MakeStoredPath(const std::string& modulePath)
{
    if (modulePath.empty())
        return std::string();
    Core::CCharString relative(modulePath.c_str());
    PluginHost::GetPluginRootPaths(EPluginFormat::kVST3).MakeRelativePath(relative);
    System::CFilePath path(relative);
    std::unique_ptr<char[]> withoutExtension(path.GetPathWithoutExtension());
    System::CFilePath stored(withoutExtension ? withoutExtension.get() : "");
    stored.ToForwardSlashes();
    return stored.GetString() ? stored.GetString() : "";
}

} // namespace

// The kept state and the contradicting reference are duplicated, not shared, so that reading into
// one copy cannot change the other. A pending load is copied too, and each copy clears its own
// flag in LoadPending.
CVST3PluginPropertyValue::CVST3PluginPropertyValue(const CVST3PluginPropertyValue& other)
    : CAudioPluginPropertyValue(other), m_path(other.m_path), m_name(other.m_name), m_classId(other.m_classId),
      m_savedState(other.m_savedState ? std::make_unique<CVST3StateData>(*other.m_savedState) : nullptr),
      m_storedPath(other.m_storedPath),
      m_contradicting(other.m_contradicting ? std::make_unique<SContradictingReference>(*other.m_contradicting) : nullptr),
      m_stored(other.m_stored), m_loadPending(other.m_loadPending)
{
}

CVST3PluginPropertyValue::~CVST3PluginPropertyValue() = default;

const void* CVST3PluginPropertyValue::GetInterface(const char* interfaceId) const
{
    return const_cast<CVST3PluginPropertyValue*>(this)->GetInterface(interfaceId);
}

void* CVST3PluginPropertyValue::GetInterface(const char* interfaceId)
{
    if (interfaceId != nullptr && std::strcmp(interfaceId, Guids::kCVST3PluginPropertyValue) == 0)
        return this;
    return CAudioPluginPropertyValue::GetInterface(interfaceId);
}

bool CVST3PluginPropertyValue::IsEqual(const IDynamicPropertyValue& other) const
{
    if (!CAudioPluginPropertyValue::IsEqual(other))
        return false;
    // Null for a value of another type, which makes the two unequal. The kept state and the name
    // do not enter this comparison.
    const auto* value = static_cast<const CVST3PluginPropertyValue*>(other.GetInterface(Guids::kCVST3PluginPropertyValue));
    return value != nullptr && value->m_classId == m_classId && value->m_path == m_path;
}

Core::CCharString CVST3PluginPropertyValue::GetName() const
{
    if (const Plugin::IAudioPlugin* plugin = GetPluginInstance())
        return Core::CCharString(plugin->GetProductInfo().GetName());
    if (!m_name.empty())
        return Core::CCharString(m_name.c_str());
    return Core::CCharString(ModuleBaseName(m_path).c_str());
}

CVST3PluginAdapter* CVST3PluginPropertyValue::GetVST3Plugin() const
{
    return static_cast<CVST3PluginAdapter*>(GetPluginInstance());
}

// The order matters: the outgoing plug-in is asked for its state while it is still installed and
// m_classId still names its class; only then are path, class and instance replaced. With a null
// plugin the function ends there and leaves the stored copies and the name to the caller.
void CVST3PluginPropertyValue::SetPlugin(std::unique_ptr<CVST3PluginAdapter> plugin, const std::string& path,
                                         const CUniqueID& classId)
{
    if (!plugin) {
        // Made even when there is nothing to save, so that ReadStateEntry has a target for a state
        // that follows in a stream.
        if (!m_savedState)
            m_savedState = std::make_unique<CVST3StateData>();
        // The state outlives the plug-in, for its next load.
        if (CVST3PluginAdapter* held = GetVST3Plugin(); held != nullptr && classId == m_classId) {
            Serialization::CMemDataObject state;
            if (held->SerializeTo(state))
                m_savedState->DeSerializeFrom(state);
        }
    }
    m_path = path;
    m_classId = classId;
    SetPluginInstance(nullptr);
    if (!plugin)
        return;
    m_storedPath.reset();
    m_contradicting.reset();
    m_stored.Forget();
    m_loadPending = false;
    m_name = plugin->GetProductInfo().GetName();
    CVST3PluginAdapter* installed = plugin.get();
    SetPluginInstance(plugin.release());
    // A rate of zero means none is known yet. The settings go in before the kept state is
    // restored.
    if (GetRequestedSettings().sampleRate > 0)
        ApplyAudioSettings(m_savedState == nullptr);
    // The state travels through a memory object in its stored form. Then the kept copy is dropped,
    // and SerializeTo asks the plug-in from here on.
    if (m_savedState) {
        Serialization::CMemDataObject state;
        m_savedState->SerializeTo(state);
        installed->DeSerializeFrom(state);
        m_savedState.reset();
    }
}

bool CVST3PluginPropertyValue::LoadPlugin(const std::string& path, const CUniqueID& classId)
{
    m_storedPath.reset();
    m_contradicting.reset();
    m_stored.Forget();
    m_loadPending = false;
    std::string error;
    // A null result still goes on to SetPlugin, which records the wanted path and class without an
    // instance, so the value counts as missing instead of keeping its former module.
    std::unique_ptr<CVST3PluginAdapter> plugin = CVST3PluginAdapter::Load(path, classId, error);
    if (!plugin)
        std::fprintf(stderr, "Corvel: hosted VST3 plug-in not loaded: %s\n", error.c_str());
    if (classId != m_classId) {
        // The kept state and name belong to another plug-in.
        if (plugin)
            m_savedState.reset();
        // SetPlugin sets a name only with a plug-in. After a failure GetName thus falls back to
        // the new module's file name, not the former plug-in's name.
        m_name.clear();
    }
    SetPlugin(std::move(plugin), path, classId);
    return GetPluginInstance() != nullptr;
}

bool CVST3PluginPropertyValue::RelocatePlugin(const std::string& path)
{
    std::string error;
    // Loaded into a local first, so that a failure returns before any member changes.
    std::unique_ptr<CVST3PluginAdapter> plugin = CVST3PluginAdapter::Load(path, m_classId, error);
    if (!plugin)
        return false;
    SetPlugin(std::move(plugin), path, m_classId);
    return true;
}

bool CVST3PluginPropertyValue::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    const CVST3PluginAdapter* plugin = GetVST3Plugin();
    // The reference as read is tried first, with the present routing; the entries are put together
    // one by one only if that does not succeed.
    if (plugin == nullptr && m_stored.WriteBack(stream, GetIOMap()))
        return true;
    const std::string classText = ClassText(m_classId);
    bool written = stream.WriteObject("ioMap", GetIOMap());
    // The write stands left of && so that it runs even after an earlier failure; the other way
    // round, one failed entry would suppress those after it.
    written = stream.WriteString("type", kVST3Extension) && written;
    if (plugin == nullptr)
        written = m_stored.WriteAside(stream) && written;
    // A reference kept as it was read goes back as it came.
    const std::string storedPath = plugin == nullptr && m_storedPath ? *m_storedPath : MakeStoredPath(m_path);
    written = stream.WriteString("path", storedPath.c_str()) && written;
    if (plugin == nullptr && m_contradicting) {
        const SContradictingReference& kept = *m_contradicting;
        written = stream.WriteString("pluginID", kept.classText.value_or(classText).c_str()) && written;
        written = stream.WriteBool("savedState", kept.savedState) && written;
        if (!kept.stateEntry.empty())
            written = stream.WriteObject(kept.stateEntry.c_str(), kept.state) && written;
        return stream.WriteString("pluginName", GetName().GetString()) && written;
    }
    written = stream.WriteString("pluginID", classText.c_str()) && written;
    // A plug-in that never loaded left an empty state: written, it could not be read back.
    const bool hasState = plugin != nullptr || (m_savedState != nullptr && !m_savedState->IsEmpty());
    written = stream.WriteBool("savedState", hasState) && written;
    if (hasState) {
        const std::string entry = "plugin" + classText;
        const Serialization::ISerialize& state = plugin != nullptr ? static_cast<const Serialization::ISerialize&>(*plugin)
                                                                   : *m_savedState;
        written = stream.WriteObject(entry.c_str(), state) && written;
    }
    written = stream.WriteString("pluginName", GetName().GetString()) && written;
    return written;
}

bool CVST3PluginPropertyValue::ReadStateEntry(const Serialization::IReadDataStream& stream)
{
    const std::string entry = "plugin" + ClassText(m_classId);
    // A live plug-in takes the state directly, otherwise it is kept for the next load. With
    // neither there is nowhere to put it, which does not count as a failure.
    Serialization::IDeSerialize* target = GetVST3Plugin();
    if (target == nullptr)
        target = m_savedState.get();
    if (target == nullptr)
        return true;
    return stream.ReadObject(entry.c_str(), *target) || stream.ReadObject("plugin", *target);
}

bool CVST3PluginPropertyValue::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    // An incremental stream holds only what changed, and what it lacks keeps its present value.
    // For a complete one, routing and class start from defaults instead.
    const bool incremental = stream.IsIncremental();
    const bool aside = Plugin::CReadAsideScope::IsActive();
    if (aside && GetPluginInstance() != nullptr) {
        // Read aside, the plug-in this value shares is not ours to touch: the value keeps the
        // reference and loads it anew on the GUI thread.
        SetPluginInstance(nullptr);
        m_loadPending = true;
    }

    m_stored.Forget();
    DSP::CProcessorIOMap routing = GetIOMap();
    if (!stream.ReadObject("ioMap", routing) && !incremental)
        routing = DSP::CProcessorIOMap();

    std::string ignoredType;
    ReadOptionalString(stream, "type", ignoredType);

    CUniqueID classId = incremental ? m_classId : CUniqueID();
    std::string classText;
    const bool hasClass = ReadOptionalString(stream, "pluginID", classText);
    // False only for a stored text that is no class; a missing "pluginID" leaves classId at its
    // start value.
    const bool classRead = !hasClass || CUniqueID::FromString(classText.c_str(), classId);

    std::string path = m_path;
    std::string storedPath;
    const bool hasPath = ReadOptionalString(stream, "path", storedPath);
    if (hasPath)
        path = ResolveStoredPath(storedPath);

    // An incremental stream may carry a state without announcing it, so the state entry is tried
    // unless "savedState" says false. In a complete stream a missing "savedState" means that no
    // state is read.
    bool hasState = incremental;
    const bool stateStored = stream.ReadBool("savedState", hasState);
    auto contradicting = std::make_unique<SContradictingReference>();
    if (hasClass)
        contradicting->classText = classText;
    contradicting->savedState = stateStored && hasState;
    // A stream with neither "pluginID" nor "savedState", such as a routing change alone, has
    // nothing to contradict.
    if ((hasClass || stateStored) && ReadContradiction(stream, classRead, classId, *contradicting)) {
        // Which plug-in it is and what state it has cannot both be true: loading it would lose
        // what was stored, and failing would lose the whole state that holds it.
        std::fprintf(stderr,
                     "Corvel: the VST3 plug-in reference to \"%s\" contradicts itself (pluginID \"%s\", state %s%s%s): "
                     "the plug-in is not loaded, and the reference is kept as stored\n",
                     path.c_str(), classText.c_str(), contradicting->stateEntry.empty() ? "missing" : "under \"",
                     contradicting->stateEntry.c_str(), contradicting->stateEntry.empty() ? "" : "\"");
        SetPluginInstance(nullptr);
        m_loadPending = false;
        if (classId != m_classId)
            m_name.clear();
        m_path = path;
        m_classId = classId;
        if (hasPath)
            m_storedPath = storedPath;
        m_savedState.reset();
        m_contradicting = std::move(contradicting);
        if (routing != GetIOMap())
            AssignIOMap(routing);
        std::string name;
        if (ReadOptionalString(stream, "pluginName", name))
            m_name = name;
        else if (!incremental)
            m_name.clear();
        m_stored.Keep(stream, GetIOMap());
        return incremental || (hasPath && hasClass && stateStored);
    }
    // A reference that no longer contradicts itself loads, though it names the same module.
    const bool mended = m_contradicting && (hasPath || hasClass);
    // Comes after mended, which looks at the old value. An incremental stream that touches neither
    // "path" nor "pluginID" leaves the contradiction in place, and the value stays unloaded.
    if (!incremental || hasClass || hasPath)
        m_contradicting.reset();

    // With the same path and class a live plug-in stays, and the state read further down goes
    // straight into it.
    const bool referenceChanged = (hasPath || hasClass) && (mended || path != m_path || classId != m_classId);
    if (referenceChanged) {
        // Missing until loaded: the reference and the state read below are kept as they came, and
        // the module is loaded afterwards (LoadPending), from the allowed folders only.
        if (classId != m_classId) {
            m_name.clear();
            m_savedState.reset();
        }
        // Besides unloading, this saves the held plug-in's state if only the path changed, and
        // makes sure that m_savedState exists for ReadStateEntry to fill.
        SetPlugin(nullptr, path, classId);
        m_loadPending = true;
    }
    if (hasPath && GetPluginInstance() == nullptr)
        m_storedPath = storedPath;

    const bool routingChanged = routing != GetIOMap();
    if (routingChanged)
        AssignIOMap(routing);
    if (!referenceChanged && routingChanged && GetPluginInstance() != nullptr && GetRequestedSettings().sampleRate > 0) {
        // A new routing may need other buses: the plug-in is built anew and given its state.
        const std::string samePath = m_path;
        const CUniqueID sameClass = m_classId;
        SetPlugin(nullptr, samePath, sameClass);
        LoadPlugin(samePath, sameClass);
    }

    bool complete = hasPath && hasClass;
    if (!stateStored)
        complete = false;
    if (hasState && !ReadStateEntry(stream))
        complete = false;
    else if (!hasState && stateStored && GetPluginInstance() == nullptr)
        m_savedState.reset(); // a reference stored without a state is written back without one

    std::string name;
    if (ReadOptionalString(stream, "pluginName", name))
        m_name = name;
    else if (!incremental)
        m_name.clear();

    // Kept until a plug-in loads from it.
    if (GetPluginInstance() == nullptr)
        m_stored.Keep(stream, GetIOMap());
    // Loading comes last so that the state just read is in place when SetPlugin installs the
    // plug-in. Read aside, the flag stays set for a later call.
    if (!aside)
        LoadPending();
    return incremental || complete;
}

bool CVST3PluginPropertyValue::ReadContradiction(const Serialization::IReadDataStream& stream, bool classRead,
                                                 const CUniqueID& classId, SContradictingReference& kept)
{
    // The state entry stored: the class's own (or "plugin" alone), else another one.
    const std::optional<PluginHost::SStoredStateEntry> entry =
        PluginHost::FindStoredStateEntry(stream, classRead ? "plugin" + ClassText(classId) : std::string());
    if (!entry)
        return false;
    kept.stateEntry = entry->name;
    const bool ownEntry = entry->own;
    // Either the class text is unreadable, or a state is announced that is not stored under its
    // own class. With a readable class and "savedState" false neither holds, whatever entry is
    // stored.
    bool contradicts = !classRead || (kept.savedState && !ownEntry);
    if (!contradicts && kept.savedState && ownEntry) {
        // A throwaway object, so that the trial read changes no member.
        CVST3StateData readable; // as the plug-in adapter would read it
        contradicts = !stream.ReadObject(kept.stateEntry.c_str(), readable);
    }
    if (!contradicts || kept.stateEntry.empty())
        return contradicts;
    // A partial copy is logged but still reported as a contradiction, so the plug-in is not
    // loaded.
    if (!stream.ReadObject(kept.stateEntry.c_str(), kept.state))
        std::fprintf(stderr, "Corvel: the state entry \"%s\" of a VST3 plug-in reference is kept only in part\n",
                     kept.stateEntry.c_str());
    return true;
}

bool CVST3PluginPropertyValue::IsLoadPending() const
{
    return m_loadPending;
}

bool CVST3PluginPropertyValue::IsStoredBundleAllowed(std::string& path)
{
    Core::CCharString checked(path.c_str());
    if (!PluginHost::IsStoredModulePathAllowed(checked, nullptr))
        return false;
    path = checked.GetString();
    // The module inside a bundle is what runs: it may not lead out either.
    std::string error;
    const std::string module = VST3Modules::ResolveModulePath(path, error);
    // If the path is the module file itself, the check above covered it; an empty result gives no
    // second path to check.
    if (module.empty() || module == path)
        return true;
    Core::CCharString moduleText(module.c_str());
    return PluginHost::IsStoredModulePathAllowed(moduleText, nullptr);
}

void CVST3PluginPropertyValue::LoadPending()
{
    if (!m_loadPending)
        return;
    // Cleared before trying, so that a module that fails to load is not tried again on every call.
    m_loadPending = false;
    std::string loadFrom = m_path;
    if (!m_path.empty() && !Platform::PathExists(m_path.c_str())) {
        const std::string found = RelocateVST3Module(m_path, PluginHost::GetPluginFolders(EPluginFormat::kVST3));
        if (!found.empty())
            loadFrom = found;
    }
    // Missing (a relative path that no folder resolves, or nothing there) or refused (logged): the
    // reference stays as it was read, with its state and name.
    if (!System::CFilePath(loadFrom.c_str()).IsAbsolute() || !Platform::PathExists(loadFrom.c_str()) ||
        !IsStoredBundleAllowed(loadFrom))
        return;
    std::string error;
    std::unique_ptr<CVST3PluginAdapter> plugin = CVST3PluginAdapter::Load(loadFrom, m_classId, error);
    if (!plugin) {
        std::fprintf(stderr, "Corvel: hosted VST3 plug-in not loaded: %s\n", error.c_str());
        return;
    }
    // Remembered only after a successful load, and before SetPlugin overwrites m_path with the new
    // place.
    if (loadFrom != m_path)
        LearnRelocation(m_path, loadFrom);
    SetPlugin(std::move(plugin), loadFrom, m_classId);
}

} // namespace Corvel::Audio::VST3Host
