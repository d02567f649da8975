// The presets part of the plug-in internals: the factory and user preset lists, the current
// preset, loading, saving and switching (also by MIDI program change).

#include "audio/plugin/presets/PluginPresets.h"

#include "audio/plugin/settings/DefaultSettingsPaths.h"
#include "core/files/DirectoryWalker.h"
#include "core/files/FilePath.h"
#include "core/files/FileSystem.h"
#include "core/containers/NamedAttributes.h"
#include "core/files/RootPaths.h"
#include "serialization/XmlDataObject.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace Corvel::Audio::Plugin {

namespace {

// Keeps factory and user presets as two lists under one global index, with the user list following
// the factory one: after 10 factory presets, the first user preset has index 10. The factory scan
// therefore has to come before the user scan. Loading by preset object, by index or by path ends
// in LoadPresetFile, which parses the file, sets the current path and index and then hands the
// document to the state. The path is what identifies the current preset. After a rescan, a save or
// a changed stored path, the index and bank are worked out from it again.
constexpr char kPresetContext[] = "Preset";
constexpr char kInitContext[] = "Init";
constexpr char kPresetExtension[] = ".preset";
constexpr char kDefaultPresetName[] = "Default";
constexpr char kDefaultPresetFile[] = "Default.preset";
// The folder inside the factory presets folder where presets named by older chunks are looked for.
constexpr char kFactoryPresetsSubFolder[] = "Factory Presets";
// Larger preset files are refused before they are read.
constexpr std::uintmax_t kMaxPresetFileSize = 16u * 1024u * 1024u;
// Deeper folders are not scanned (a folder linking to one of its parents would never end).
constexpr int kMaxPresetFolderDepth = 16;

// GetBaseName hands over a new[] buffer, which the unique_ptr frees. A null result becomes an
// empty name, so callers need no check of their own.
Core::CCharString BaseNameOf(const char* path)
{
    std::unique_ptr<char[]> name(System::CFilePath(path).GetBaseName());
    return Core::CCharString(name ? name.get() : "");
}

// The comparison includes the dot and is case-sensitive, so "Pad.preset" is listed and
// "Pad.PRESET" is not. A file without an extension may give null, which counts as no match.
bool HasPresetExtension(const char* fileName)
{
    std::unique_ptr<char[]> extension(System::CFilePath(fileName).GetExtension());
    return extension && std::strcmp(extension.get(), kPresetExtension) == 0;
}

// Reads a preset document; false when the file is missing, too large or not well-formed XML.
bool ReadPresetDocument(const char* path, Serialization::CXmlDataObject& document, Core::CCharString& error)
{
    std::error_code code;
    const std::filesystem::path file = std::filesystem::u8path(path ? path : "");
    // The null and empty tests come before the file system call, and the error code overload makes
    // a missing or unreachable file a false result instead of an exception.
    if (!path || !*path || !std::filesystem::is_regular_file(file, code)) {
        error.Format("Error: the preset \"%s\" is not a file; the current state is kept.", path ? path : "");
        return false;
    }
    // The size is checked before parsing, so an oversized file is never read into memory. The
    // limit is 16 * 1024 * 1024 = 16777216 bytes, and a file of exactly that size still passes.
    const std::uintmax_t size = std::filesystem::file_size(file, code);
    if (code || size > kMaxPresetFileSize) {
        error.Format("Error: the preset \"%s\" cannot be read or is larger than %u bytes; the current state is kept.",
                     path, static_cast<unsigned>(kMaxPresetFileSize));
        return false;
    }
    if (!document.LoadFile(path)) {
        error.Format("Error: the preset \"%s\" is not a well-formed preset document; the current state is kept.", path);
        return false;
    }
    return true;
}

// A relative path whose first component climbs out of its root.
bool LeavesItsRoot(const System::CFilePath& normalized)
{
    const char* text = normalized.GetString();
    // The slash is part of the second test so that a folder or file whose name merely begins with
    // two dots, such as "..pads", is not taken for a climb.
    return std::strcmp(text, "..") == 0 || std::strncmp(text, "../", 3) == 0;
}

} // namespace

// The name is derived from the path once, here, so it stays the same for the life of the object.
// The presets pointer is only borrowed.
CXMLPresetFile::CXMLPresetFile(CPluginPresets* presets, const char* path, int index)
    : m_path(path), m_name(BaseNameOf(path)), m_index(index), m_presets(presets)
{
}

// Passes its own global index along, which spares LoadPresetFile the search by path. The index was
// fixed by the scan, so it holds only as long as the lists are not rebuilt.
bool CXMLPresetFile::Load(const char* context)
{
    return m_presets->LoadPresetFile(m_path.GetString(), context, m_index);
}

CPluginPresets::CPluginPresets(Serialization::ISerializable& state, const IAudioPluginDataPath& paths,
                               const CPluginMessageLog& log)
    : m_state(state), m_paths(paths), m_log(log)
{
}

// The default preset pointer refers into one of the two lists and owns nothing, so it is cleared
// and not deleted. The lists hold raw pointers and need DeletePresets to free the objects.
CPluginPresets::~CPluginPresets()
{
    System::CScopedLock lock(m_presetsLock);
    m_defaultPreset = nullptr;
    DeletePresets(m_userPresets);
    DeletePresets(m_factoryPresets);
}

// Adds the presets below folderPath to the list and mirrors the folders in the tree, returning how
// many files it found. Bank starts are recorded for the top level only, one for each direct
// subfolder and one for the files in the root itself. With baseIndex 10, subfolders holding 3 and
// 0 presets and 2 files in the root, the starts are 10, 13 and 13.
int CPluginPresets::ScanPresetFolder(const char* folderPath, CPresetsFolder& folder, CPresetFiles& presets, int baseIndex,
                                     std::vector<int>* bankStarts, int depth)
{
    // The scanned root has depth 0, so folders up to 16 levels below it are read. Beyond that the
    // tree node already added by the caller stays empty and the count is 0.
    if (depth > kMaxPresetFolderDepth) {
        Core::CCharString message;
        message.Format("Warning: the preset folder \"%s\" lies too deep and is not scanned.", folderPath);
        Log(Core::IMessageLog::kWarning, message.GetString());
        return 0;
    }
    System::CSortedDirectoryWalker walker(folderPath, 1);
    int found = 0;
    // The first pass handles folders only, so presets in subfolders get lower indexes than the
    // files lying beside those subfolders. The bank starts rely on this order.
    for (walker.First(); !walker.IsDone(); walker.Next()) {
        const char* name = walker.GetValue();
        // Entering "." or ".." would scan this folder or its parent again.
        if (!walker.IsFolder() || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        System::CFilePath subFolderPath(folderPath);
        subFolderPath.Append(name);
        // The null passed for bankStarts keeps nested folders from opening banks: their presets
        // belong to the bank of the top-level folder above them.
        const int count =
            ScanPresetFolder(subFolderPath.GetString(), folder.AddSubFolder(name), presets, baseIndex, nullptr, depth + 1);
        // Uses the count from before this folder was added, which is the index of its first
        // preset. An empty folder still gets an entry, so it takes up a bank number.
        if (bankStarts)
            bankStarts->push_back(baseIndex + found);
        found += count;
    }
    bool firstFile = true;
    for (walker.First(); !walker.IsDone(); walker.Next()) {
        const char* name = walker.GetValue();
        if (walker.IsFolder() || !HasPresetExtension(name))
            continue;
        System::CFilePath path(folderPath);
        path.Append(name);
        // The position counts from the start of this one list, while the preset itself stores the
        // global index. The folder tree holds positions, so its items index the list directly
        // without the factory offset.
        const int position = presets.GetSize();
        presets.Append(new CXMLPresetFile(this, path.GetString(), baseIndex + position));
        folder.AddItem(position);
        if (bankStarts && firstFile)
            bankStarts->push_back(baseIndex + found);
        firstFile = false;
        ++found;
    }
    return found;
}

// Deletes the objects before the array is emptied, as the array holds plain pointers. Pointers and
// indexes taken from the list are invalid afterwards.
void CPluginPresets::DeletePresets(CPresetFiles& presets)
{
    for (int i = 0; i < presets.GetSize(); ++i)
        delete presets[i];
    presets.Resize(0);
    presets.SetCapacity(0);
}

// Replaces the whole factory list. User presets store indexes that start at the factory count, so
// RescanUserPresets has to follow whenever that count changes. An unset folder leaves the list
// empty.
void CPluginPresets::ScanFactoryPresets()
{
    System::CScopedLock lock(m_presetsLock);
    DeletePresets(m_factoryPresets);
    m_factoryPresetsFolder.Clear();
    const char* folder = m_paths.GetFactoryPresetsFolder();
    if (folder && *folder)
        ScanPresetFolder(folder, m_factoryPresetsFolder, m_factoryPresets, 0, nullptr);
    m_factoryPresets.SetCapacity(m_factoryPresets.GetSize());
}

int CPluginPresets::ChooseDefaultPresetMode(int mode) const
{
    if (mode != 2)
        return mode;
    System::CScopedLock lock(m_presetsLock);
    // Goes backwards and judges only the last "Default" in the list, the same one
    // RescanUserPresets takes as its factory fallback. "Factory Presets/Default.preset" gives 1
    // and "Pads/Default.preset" gives 0.
    for (int i = m_factoryPresets.GetSize() - 1; i >= 0; --i) {
        const CXMLPresetFile* preset = m_factoryPresets[i];
        if (std::strcmp(preset->GetName(), kDefaultPresetName) != 0)
            continue;
        // Only a "Default" kept in a folder whose name starts with "Factory" counts.
        System::CFilePath relative(preset->GetPath());
        if (relative.MakeRelative(m_paths.GetFactoryPresetsFolder()) && relative.Find("Factory") == 0)
            return 1;
        break;
    }
    return 0;
}

// Rebuilds the user list, its bank starts and the default preset from disk. The preset objects are
// new afterwards, so callers must not keep pointers to the old ones.
void CPluginPresets::RescanUserPresets()
{
    {
        System::CScopedLock lock(m_presetsLock);
        DeletePresets(m_userPresets);
        m_userPresetsFolder.Clear();
        m_userBankStarts.clear();
        // The pointer may refer to a user preset deleted just above. Both searches below also run
        // only while it is null.
        m_defaultPreset = nullptr;
        const char* folder = m_paths.GetUserPresetsFolder();
        if (folder && *folder)
            ScanPresetFolder(folder, m_userPresetsFolder, m_userPresets, m_factoryPresets.GetSize(), &m_userBankStarts);
        m_userPresets.SetCapacity(m_userPresets.GetSize());
        m_userBankStarts.shrink_to_fit();

        // Only a "Default" directly in the user folder counts, which is where SaveDefaultPreset
        // writes it. One in a subfolder is an ordinary preset.
        const auto& rootItems = m_userPresetsFolder.Files();
        for (int i = 0; i < rootItems.GetCount() && !m_defaultPreset; ++i) {
            CXMLPresetFile* preset = m_userPresets[rootItems[i]];
            if (std::strcmp(preset->GetName(), kDefaultPresetName) == 0)
                m_defaultPreset = preset;
        }
        // Without a default of the user's own, the last "Default" of the factory list is taken,
        // whatever folder it lies in.
        for (int i = m_factoryPresets.GetSize() - 1; i >= 0 && !m_defaultPreset; --i)
            if (std::strcmp(m_factoryPresets[i]->GetName(), kDefaultPresetName) == 0)
                m_defaultPreset = m_factoryPresets[i];
    }
    // Added or removed files shift the positions, so the current index is looked up again by path.
    // This runs after the block has given up its lock, so the change event is not raised under it
    // unless the caller holds the lock too.
    UpdateCurrentIndexFromPath();
}

std::vector<int> CPluginPresets::GetUserBankStarts() const
{
    System::CScopedLock lock(m_presetsLock);
    return m_userBankStarts;
}

// Returns a copy made under the lock, because a rescan deletes the preset that owns the string.
// The result is empty when there is no default preset.
Core::CCharString CPluginPresets::GetDefaultPresetPath() const
{
    System::CScopedLock lock(m_presetsLock);
    return m_defaultPreset ? m_defaultPreset->GetPath() : Core::CCharString();
}

int CPluginPresets::MakePresetPathRelative(Core::CCharString& path) const
{
    const IAudioPluginDataPath& paths = m_paths;
    const char* roots[2] = {paths.GetFactoryPresetsFolder(), paths.GetUserPresetsFolder()};
    for (int index = 0; index < 2; ++index) {
        if (!roots[index] || !*roots[index])
            continue;
        System::CRootPaths root;
        root.AddPaths(roots[index], '\0');
        // Works on a copy so that the caller's path is untouched when neither root contains it.
        // The factory root is tried first and wins if both would match.
        Core::CCharString candidate(path);
        if (root.MakeRelativePath(candidate) == 0) {
            path = candidate;
            return index;
        }
    }
    return -1;
}

void CPluginPresets::UpdateCurrentIndexFromPath()
{
    // Stays -1 when there is no current path, when the path lies outside both roots or when the
    // file is not in the list, for instance after it was deleted.
    int index = -1;
    {
        System::CScopedLock lock(m_presetsLock);
        if (m_currentPresetPath.GetLength() != 0) {
            Core::CCharString relative(m_currentPresetPath);
            const int root = MakePresetPathRelative(relative);
            // The relative path serves only to choose the list. The comparison below uses the full
            // path, exactly as the scan stored it.
            const CPresetFiles* list = root == 0 ? &m_factoryPresets : root == 1 ? &m_userPresets : nullptr;
            for (int i = 0; list && i < list->GetSize(); ++i) {
                if ((*list)[i]->GetPath() == m_currentPresetPath) {
                    // User positions are shifted by the factory count: position 2 after 10 factory
                    // presets is global index 12.
                    index = root == 1 ? m_factoryPresets.GetSize() + i : i;
                    break;
                }
            }
        }
    }
    SetCurrentPresetIndex(index);
}

// Sets the index, name and bank together under the lock, then raises the change event once the
// lock taken here is released. It loads nothing and leaves the current path alone.
void CPluginPresets::SetCurrentPresetIndex(int index)
{
    {
        System::CScopedLock lock(m_presetsLock);
        m_currentPresetIndex.store(index, std::memory_order_release);
        const int factoryCount = m_factoryPresets.GetSize();
        const int userCount = m_userPresets.GetSize();
        int bank = 0;
        // A preset outside the lists takes its name from its file. With no path either, the name
        // is kept, such as the initial one or one read from a state chunk.
        if (index < 0) {
            if (m_currentPresetPath.GetLength() != 0)
                m_currentPresetName = BaseNameOf(m_currentPresetPath.GetString());
        } else if (index < factoryCount) {
            m_currentPresetName = m_factoryPresets[index]->GetName();
        } else if (index - factoryCount < userCount) {
            m_currentPresetName = m_userPresets[index - factoryCount]->GetName();
            // The bank is the number of starts at or below the index. With starts 10, 13 and 13,
            // index 12 gives bank 1 and index 13 gives bank 3, which skips the empty bank 2.
            // Factory presets stay at bank 0.
            for (int start : m_userBankStarts)
                bank += start <= index ? 1 : 0;
        }
        m_bank.store(bank, std::memory_order_relaxed);
    }
    m_presetChangedEvent.Notify();
}

Core::CCharString CPluginPresets::GetCurrentPresetName() const
{
    System::CScopedLock lock(m_presetsLock);
    return m_currentPresetName;
}

Core::CCharString CPluginPresets::GetCurrentPresetPath() const
{
    System::CScopedLock lock(m_presetsLock);
    return m_currentPresetPath;
}

void CPluginPresets::SetCurrentPresetPath(const char* path)
{
    {
        System::CScopedLock lock(m_presetsLock);
        m_currentPresetPath = path ? path : "";
    }
    UpdateCurrentIndexFromPath();
}

void CPluginPresets::SelectPreset(int index)
{
    // Held across the load, since a rescan on another thread would delete the preset in use.
    // LoadPresetFile takes the same lock again, which works because it is re-entrant.
    System::CScopedLock lock(m_presetsLock);
    const int factoryCount = m_factoryPresets.GetSize();
    const int total = factoryCount + m_userPresets.GetSize();
    if (total == 0) {
        // Nothing to select: no preset of the lists is current.
        SetCurrentPresetIndex(-1);
        return;
    }
    // Out-of-range indexes go to the opposite end and are not reduced modulo the total: with 15
    // presets, 15 and 20 both give 0, and -1 and -5 both give 14.
    if (index >= total)
        index = 0;
    else if (index < 0)
        index = total - 1;
    CXMLPresetFile* preset = index < factoryCount ? m_factoryPresets[index] : m_userPresets[index - factoryCount];
    preset->Load();
}

int CPluginPresets::FindProgramPreset(int bank, int program)
{
    if (bank < 0 || program < 0)
        return -1;
    int start = 0;
    int end = 0;
    {
        System::CScopedLock lock(m_presetsLock);
        // Picks up files added or removed since the last scan. The total and the bank starts are
        // read afterwards under the same lock, so they belong to the same scan.
        if (bank != 0)
            RescanUserPresets();
        const int total = m_factoryPresets.GetSize() + m_userPresets.GetSize();
        const int banks = static_cast<int>(m_userBankStarts.size());
        if (bank == 0) {
            end = m_factoryPresets.GetSize();
        } else if (bank <= banks) {
            // A bank ends where the next one starts, and the last ends at the total. With starts
            // 10, 13 and 13 and 15 presets, bank 1 covers 10 to 12, bank 2 nothing and bank 3
            // covers 13 and 14.
            start = m_userBankStarts[static_cast<std::size_t>(bank - 1)];
            end = bank < banks ? m_userBankStarts[static_cast<std::size_t>(bank)] : total;
        }
    }
    // An unknown bank leaves start and end at 0, so no program fits. In the example above, bank 3
    // with program 1 gives 13 + 1 = 14 and program 2 gives -1.
    return program < end - start ? start + program : -1;
}

bool CPluginPresets::LoadPresetFile(const char* path, const char* context, int index)
{
    // Held while the preset is read, so that loads from several threads never interleave.
    System::CScopedLock lock(m_presetsLock);
    // The document is given the address of these attributes, so they are declared before it and
    // are destroyed after it.
    Containers::CNamedAttributes attributes;
    attributes.SetAttribute(kContextKey, context ? context : kPresetContext);
    Serialization::CXmlDataObject document("Preset", Serialization::kXmlAttributeMode);
    document.SetContext(&attributes);
    Core::CCharString error;
    // Everything that can fail on the file happens here, before any member is changed, so a bad
    // file leaves the current preset and the state as they were.
    if (!ReadPresetDocument(path, document, error)) {
        Log(Core::IMessageLog::kError, error.GetString());
        return false;
    }
    // The path is set before the index because the lookup, and the name of a preset outside the
    // lists, are taken from it.
    m_currentPresetPath = path;
    if (index >= 0)
        SetCurrentPresetIndex(index);
    else
        UpdateCurrentIndexFromPath();
    const bool ok = m_state.DeSerializeFrom(document);
    // The event was already raised when the index was set, but at that time the state was still
    // the old one. This second one tells listeners that the preset's values have been read.
    m_presetChangedEvent.Notify();
    return ok;
}

bool CPluginPresets::SavePresetFile(const char* path, const char* context)
{
    if (!path || !*path) {
        Log(Core::IMessageLog::kError, "Error: a preset cannot be saved without a file name.");
        return false;
    }
    bool ok = false;
    {
        System::CScopedLock lock(m_presetsLock);
        // Name and path are set before the state is written, since a state written in a context
        // other than "Preset" includes them and should name the file being saved.
        m_currentPresetName = BaseNameOf(path);
        m_currentPresetPath = path;
        Containers::CNamedAttributes attributes;
        attributes.SetAttribute(kContextKey, context ? context : kPresetContext);
        Serialization::CXmlDataObject document("Preset", Serialization::kXmlAttributeMode);
        document.SetContext(&attributes);
        // The file is written only if the whole state was serialized, so a failed serialization
        // does not replace an existing preset.
        ok = m_state.SerializeTo(document) && document.SaveFile(path);
    }
    if (!ok) {
        Core::CCharString message;
        message.Format("Error: the preset \"%s\" could not be written.", path);
        Log(Core::IMessageLog::kError, message.GetString());
    }
    // Puts a newly saved file into the list and finds its index from the path set above. Saving
    // over "Default.preset" also renews the default preset pointer this way.
    RescanUserPresets();
    m_presetChangedEvent.Notify();
    return ok;
}

// Saves in the "Init" context, so the file also holds the MIDI settings and current-preset entries
// that a "Preset" file leaves out or reduces.
bool CPluginPresets::SaveDefaultPreset()
{
    const char* folder = m_paths.GetUserPresetsFolder();
    if (!folder || !*folder) {
        Log(Core::IMessageLog::kError, "Error: there is no user presets folder to save the default preset in.");
        return false;
    }
    System::CFilePath path(folder);
    path.Append(kDefaultPresetFile);
    return SavePresetFile(path.GetString(), kInitContext);
}

bool CPluginPresets::LoadDefaultPreset()
{
    // The lock keeps a rescan from deleting the default preset between the null check and the end
    // of the load.
    System::CScopedLock lock(m_presetsLock);
    return m_defaultPreset && m_defaultPreset->Load(kInitContext);
}

void CPluginPresets::DeleteDefaultPreset()
{
    const char* folder = m_paths.GetUserPresetsFolder();
    if (folder && *folder) {
        System::CFilePath path(folder);
        path.Append(kDefaultPresetFile);
        std::error_code error;
        // The error code overload does not throw, and a file that does not exist is no error. The
        // rescan then falls back to a factory "Default" if there is one.
        std::filesystem::remove(std::filesystem::u8path(path.GetString()), error);
    }
    RescanUserPresets();
}

bool CPluginPresets::WriteCurrentPreset(Serialization::IWriteDataStream& stream) const
{
    System::CScopedLock lock(m_presetsLock);
    const bool ok = stream.WriteString("progName", m_currentPresetName.GetString());
    // A path under one of the roots is stored relative to it together with the root's index, so it
    // can be found again where the folders lie elsewhere. A path outside both is stored unchanged
    // with root -1.
    Core::CCharString relative(m_currentPresetPath);
    const int root = MakePresetPathRelative(relative);
    System::CFilePath path(relative);
    path.ToForwardSlashes();
    stream.WriteString("currentPresetFilePath", path.GetString());
    stream.WriteInt("currentPresetFileRoot", root);
    return ok;
}

void CPluginPresets::ReadCurrentPreset(const Serialization::IReadDataStream& stream, int defaultPresetMode)
{
    const bool incremental = stream.IsIncremental();
    bool nameChanged = false;
    bool pathChanged = false;
    {
        System::CScopedLock lock(m_presetsLock);
        // ReadString hands over a new[] buffer that has to be freed here. The pointer starts as
        // null, so the delete is harmless when the entry is absent.
        char* name = nullptr;
        if (stream.ReadString("progName", name) && name) {
            nameChanged = !(m_currentPresetName == name);
            m_currentPresetName = name;
        }
        delete[] name;

        char* readPath = nullptr;
        const bool hasPath = stream.ReadString("currentPresetFilePath", readPath) && readPath;
        const std::unique_ptr<char[]> readPathOwner(readPath);
        // A missing path entry means "unchanged" in an incremental stream, but "no current preset"
        // in a full one, where the else branch clears the path.
        if (hasPath || incremental) {
            // Only the root index of the current preset is wanted from this copy. It serves as the
            // default when the stream has no root entry.
            Core::CCharString current(m_currentPresetPath);
            int root = MakePresetPathRelative(current);
            int storedRoot = root;
            if (stream.ReadInt("currentPresetFileRoot", storedRoot))
                root = storedRoot;
            System::CFilePath path(hasPath ? readPath : m_currentPresetPath.GetString());
            // Has to come before the LeavesItsRoot test, which sees only a climb at the very start
            // of the path.
            path.Normalize();
            if (path.GetLength() != 0 && !path.IsAbsolute() && LeavesItsRoot(path)) {
                Core::CCharString message;
                message.Format("Error: the stored preset path \"%s\" leaves the presets folders; the current preset is kept.",
                               path.GetString());
                Log(Core::IMessageLog::kError, message.GetString());
            } else {
                if (path.GetLength() != 0 && !path.IsAbsolute()) {
                    // Keeps the stored form, because ResolvePresetPath overwrites the path and the
                    // second lookup has to start from the relative one.
                    const System::CFilePath relative(path);
                    ResolvePresetPath(path, root);
                    if (defaultPresetMode != 0 && !System::FileExists(path.GetString())) {
                        System::CFilePath factoryRoot(m_paths.GetFactoryPresetsFolder());
                        if (factoryRoot.GetLength() != 0) {
                            factoryRoot.Append(kFactoryPresetsSubFolder);
                            System::CRootPaths roots;
                            roots.AddPaths(factoryRoot.GetString(), '\0');
                            Core::CCharString candidate(relative);
                            // With "Pads/Soft.preset" stored, this tries "Factory
                            // Presets/Pads/Soft.preset" below the factory folder. If that fails,
                            // the path keeps its first resolution even though no such file exists.
                            if (roots.ResolvePath(candidate, true, 0) == 0)
                                path = candidate;
                        }
                    }
                }
                pathChanged = !(path == m_currentPresetPath);
                m_currentPresetPath = path;
            }
        } else {
            pathChanged = m_currentPresetPath.GetLength() != 0;
            m_currentPresetPath = "";
        }
    }
    // The lookup raises the change event itself, so a separate one is needed only when the name
    // alone changed. For a non-empty path it also replaces the name just read with the name of the
    // preset or file.
    if (pathChanged)
        UpdateCurrentIndexFromPath();
    else if (nameChanged)
        m_presetChangedEvent.Notify();
}

void CPluginPresets::ResolvePresetPath(Core::CCharString& path, int root) const
{
    const char* roots[2] = {m_paths.GetFactoryPresetsFolder(), m_paths.GetUserPresetsFolder()};
    // The range test comes first because the root index may come straight from the stream: a
    // stored 7 must not be used to index the array.
    const auto usable = [&](int index) { return index >= 0 && index < 2 && roots[index] && *roots[index]; };
    // An unknown root (or one this machine lacks) falls back to the roots in order.
    if (!usable(root))
        root = usable(0) ? 0 : usable(1) ? 1 : -1;
    // With neither folder configured there is nothing to resolve against, and the path stays
    // relative.
    if (root < 0)
        return;
    System::CRootPaths rootPaths;
    rootPaths.AddPaths(roots[root], '\0');
    rootPaths.ResolvePath(path, false, 0);
}

} // namespace Corvel::Audio::Plugin
