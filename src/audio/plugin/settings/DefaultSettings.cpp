/*
 * Keeps the default skin, the MIDI CC settings of the inputs and outputs, the output refresh rate,
 * the program change channel and the user plug-in folders, and stores them as one XML document.
 * Init comes first: it derives the CC ranges from the parameters, resets everything that depends
 * on them and then loads the file over it. The setters change memory only, and Save writes the
 * file as a separate step. The skin, each CC side and the folder list have a lock of their own,
 * while the single numbers are atomics.
 */
#include "audio/plugin/settings/DefaultSettings.h"

#include "audio/plugin/settings/UserPluginFolders.h"

#include "core/files/FilePath.h"
#include "core/files/FileSystem.h"
#include "core/files/PathContainment.h"
#include "core/diagnostics/MessageLog.h"
#include "datamodel/descriptors/ParamInfo.h"
#include "math/VectorSerializers.h"
#include "serialization/XmlDataObject.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace Corvel::Audio::Plugin {

namespace {

using DataModel::Objects::IConstParamInfo;
using Ranges = std::vector<std::pair<double, double>>;

// Returns one pair per parameter, in order, so an index into the ranges is also a parameter index.
// With a position mapper the pair holds the values at positions 0 and 1, otherwise the
// descriptor's minimum and maximum. A null descriptor still adds a pair, 0 and 0, to keep the
// later indexes aligned.
Ranges GetRanges(const Containers::IConstVector<IConstParamInfo>& params)
{
    Ranges ranges;
    const int count = params.GetCount();
    ranges.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
    for (int i = 0; i < count; ++i) {
        const IConstParamInfo* info = params.GetItem(i);
        const DataModel::Objects::IParamPositionMapper* mapper = info ? info->GetPositionMapper() : nullptr;
        if (mapper)
            ranges.emplace_back(mapper->PositionToValue(0.0), mapper->PositionToValue(1.0));
        else
            ranges.emplace_back(info ? info->GetMin() : 0.0, info ? info->GetMax() : 0.0);
    }
    return ranges;
}

bool IsValidRefreshRate(double rate)
{
    return std::isfinite(rate) && rate > 0.0 && rate <= CAudioPluginDefaultSettings::kMaxRefreshRate;
}

constexpr char kUserPluginFoldersEntry[] = "userPluginFolders";

// Accepts absolute paths only, so null, empty and relative ones fail. Both AddUserPluginFolder and
// the loading of stored folders go through this test.
bool IsUsablePluginFolder(const char* folder)
{
    return folder && folder[0] == '/' && std::strlen(folder) <= static_cast<std::size_t>(CAudioPluginDefaultSettings::kMaxSkinFileLength);
}

// The folders as "count" and "folder0", "folder1"...
class CPluginFoldersSerializer : public Serialization::ISerializable {
public:
    explicit CPluginFoldersSerializer(std::vector<std::string>& folders) : m_folders(folders) {}
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        // The write call stands before "&& ok" in the loop, so the remaining folders are written
        // even after one has failed. Two folders give count 2, folder0 and folder1.
        bool ok = stream.WriteInt("count", static_cast<int>(m_folders.size()));
        for (std::size_t i = 0; i < m_folders.size(); ++i)
            ok = stream.WriteString(("folder" + std::to_string(i)).c_str(), m_folders[i].c_str()) && ok;
        return ok;
    }
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override
    {
        // Set before anything can fail, so the caller can tell a damaged entry from a missing one.
        m_read = true;
        int count = 0;
        if (!stream.ReadInt("count", count) || count < 0)
            return false;
        // Too large a count makes the result false, but the first kMaxUserPluginFolders entries
        // are still read. A bad folder is likewise skipped without losing the others.
        bool ok = count <= CAudioPluginDefaultSettings::kMaxUserPluginFolders;
        m_folders.clear();
        for (int i = 0; i < count && i < CAudioPluginDefaultSettings::kMaxUserPluginFolders; ++i) {
            char* folder = nullptr;
            if (stream.ReadString(("folder" + std::to_string(i)).c_str(), folder) && IsUsablePluginFolder(folder))
                m_folders.emplace_back(folder);
            else
                ok = false;
            // Freed on every pass, whether or not the folder was taken; deleting null does
            // nothing.
            delete[] folder;
        }
        return ok;
    }

    // Whether the entry was there (a missing one is no error).
    bool WasRead() const { return m_read; }

private:
    // Refers to the caller's vector, which must outlive the serializer.
    std::vector<std::string>& m_folders;
    bool m_read = false;
};

// Returns a new buffer that the receiver frees with delete[]. Null becomes an empty string, so the
// result is never null.
char* Duplicate(const char* text)
{
    const std::size_t length = text ? std::strlen(text) : 0;
    char* copy = new char[length + 1];
    if (length)
        std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

} // namespace

CAudioPluginDefaultSettings::CAudioPluginDefaultSettings(const IAudioPluginDataPath& dataPaths)
    : m_skinFile(dataPaths.GetDefaultSkinFile()), m_dataPaths(dataPaths), m_dataFolder(dataPaths.GetDataFolder())
{
}

// Returns true only for the call that did the work. The lock is held until the file is loaded, so
// a second caller that arrives meanwhile waits and then finds finished settings.
bool CAudioPluginDefaultSettings::Init(const Containers::IConstVector<IConstParamInfo>& inputParams,
                                       const Containers::IConstVector<IConstParamInfo>& outputParams)
{
    std::lock_guard<std::mutex> once(m_initLock);
    if (m_initialised.load(std::memory_order_acquire))
        return false;
    {
        System::CScopedLock lock(m_inputCCLock);
        m_inputRanges = GetRanges(inputParams);
        m_inputCCSettings.Resize(static_cast<int>(m_inputRanges.size()));
        // Takes m_inputCCLock again while it is held here, so this relies on the lock letting one
        // thread enter twice. The ranges and the size must be set first, because the reset covers
        // no more entries than both have.
        ResetInputCCSettings(m_inputCCSettings);
    }
    {
        System::CScopedLock lock(m_outputCCLock);
        m_outputRanges = GetRanges(outputParams);
        m_outputCCSettings.Resize(static_cast<int>(m_outputRanges.size()));
        ResetOutputCCSettings(m_outputCCSettings);
    }
    // What Load would reset to, also when the file turns out unreadable and is left alone.
    Reset();
    // Saves killed before they finished left their temporaries in the folders saves write to.
    const std::unique_ptr<char[]> settingsFolder(System::CFilePath(m_dataPaths.GetGlobalPreferencesFile()).GetFolder());
    for (const char* folder : {static_cast<const char*>(settingsFolder.get()), m_dataPaths.GetUserPreferencesFolder(),
                               m_dataPaths.GetUserPresetsFolder(), m_dataPaths.GetUserDataFolder()})
        System::RemoveStaleSaveTemporaries(folder);
    Load();
    // Stored last and with release order, so a thread that reads true with acquire order also sees
    // the loaded settings.
    m_initialised.store(true, std::memory_order_release);
    return true;
}

// Changes only the fallback. The rate in use follows at the next Reset, or when a stream too old
// to hold a rate is read.
void CAudioPluginDefaultSettings::SetDefaultOutputRefreshRate(double rate)
{
    if (std::isfinite(rate) && rate > 0.0)
        m_defaultOutputRefreshRate.store(rate, std::memory_order_relaxed);
}

void CAudioPluginDefaultSettings::Log(int type, const char* text) const
{
    if (Core::IMessageLog* log = m_log.load(std::memory_order_acquire))
        log->LogMessage(type, text, 0);
    else
        std::fprintf(stderr, "%s\n", text);
}

// Takes the locks one after another and never two different ones together, so no lock order arises
// here. Another thread may therefore see some parts reset and others not yet.
void CAudioPluginDefaultSettings::Reset()
{
    char* skin = nullptr;
    GetDefaultSkinFile(skin);
    {
        System::CScopedLock lock(m_skinFileLock);
        // The copy was made before the lock was taken. Attach is handed the buffer itself, and
        // nothing here frees it.
        m_skinFile.Attach(skin);
    }
    {
        System::CScopedLock lock(m_inputCCLock);
        ResetInputCCSettings(m_inputCCSettings);
    }
    {
        System::CScopedLock lock(m_outputCCLock);
        ResetOutputCCSettings(m_outputCCSettings);
    }
    m_outputRefreshRate.store(GetDefaultOutputRefreshRate(), std::memory_order_relaxed);
    {
        const std::lock_guard<std::mutex> lock(m_userPluginFoldersLock);
        m_userPluginFolders.clear();
    }
}

std::vector<std::string> CAudioPluginDefaultSettings::GetUserPluginFolders() const
{
    const std::lock_guard<std::mutex> lock(m_userPluginFoldersLock);
    return m_userPluginFolders;
}

// Returns false for an unusable folder and for one already listed. The comparison is exact, so
// "/a" and "/a/" count as two folders.
bool CAudioPluginDefaultSettings::AddUserPluginFolder(const char* folder)
{
    if (!IsUsablePluginFolder(folder))
        return false;
    const std::lock_guard<std::mutex> lock(m_userPluginFoldersLock);
    for (const std::string& known : m_userPluginFolders)
        if (known == folder)
            return false;
    // New folders go to the back, so the front one is the oldest and makes room when the list is
    // full.
    if (m_userPluginFolders.size() >= static_cast<std::size_t>(kMaxUserPluginFolders))
        m_userPluginFolders.erase(m_userPluginFolders.begin());
    m_userPluginFolders.emplace_back(folder);
    AcceptUserPluginFolder(folder);
    return true;
}

// Returns true once a document has been parsed, even if some of its entries were missing or
// invalid. A missing file resets to the defaults, while one that is too large or malformed leaves
// the current settings as they are; all of these return false.
bool CAudioPluginDefaultSettings::Load()
{
    const char* path = m_dataPaths.GetGlobalPreferencesFile();
    if (!path || !*path)
        return false;
    std::error_code error;
    const bool exists = std::filesystem::exists(path, error);
    if (!exists) {
        Reset(); // first run: the defaults
        return false;
    }
    Core::CCharString message;
    // The size is checked before parsing, so a file over the limit is never read into memory. The
    // error_code overload reports a failure in error instead of throwing.
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > static_cast<std::uintmax_t>(kMaxFileSize)) {
        message.Format("Error: the default settings file \"%s\" cannot be read or is too large; the current "
                       "settings are kept.",
                       path);
        Log(Core::IMessageLog::kError, message.GetString());
        return false;
    }
    Serialization::CXmlDataObject document("GlobalSettings");
    if (!document.LoadFile(path)) {
        message.Format("Error: the default settings file \"%s\" is not a well-formed settings document; the "
                       "current settings are kept.",
                       path);
        Log(Core::IMessageLog::kError, message.GetString());
        return false;
    }
    // Only now, with the document parsed, are the old settings given up. Entries that the document
    // lacks then keep the values set here.
    Reset();
    if (!DeSerializeFrom(document)) {
        message.Format("Warning: the default settings file \"%s\" has missing or invalid entries; their defaults "
                       "are used.",
                       path);
        Log(Core::IMessageLog::kWarning, message.GetString());
    }
    return true;
}

// Creates the folder before writing, since on a first run it may not exist. Without a path or a
// folder nothing is written and the result is false.
bool CAudioPluginDefaultSettings::Save()
{
    const char* path = m_dataPaths.GetGlobalPreferencesFile();
    if (!path || !*path)
        return false;
    System::CFilePath file(path);
    char* folder = file.GetFolder();
    const bool hasFolder = folder && *folder && System::CreateFolderTree(folder);
    delete[] folder;
    if (!hasFolder)
        return false;
    Serialization::CXmlDataObject document("GlobalSettings");
    SerializeTo(document);
    return document.SaveFile(path);
}

void CAudioPluginDefaultSettings::SetSkinFile(const char* path)
{
    System::CScopedLock lock(m_skinFileLock);
    m_skinFile.Assign(path ? path : "");
}

// Notify is called with the lock still held, so no other thread can replace the settings between
// the copy and the notification.
void CAudioPluginDefaultSettings::SetInputCCSettings(const Containers::IConstVector<IMIDICCSetting>& settings)
{
    System::CScopedLock lock(m_inputCCLock);
    CopyMIDICCSettings(settings, m_inputCCSettings);
    m_inputCCChanged.Notify();
}

void CAudioPluginDefaultSettings::SetOutputCCSettings(const Containers::IConstVector<IMIDICCSetting>& settings)
{
    System::CScopedLock lock(m_outputCCLock);
    CopyMIDICCSettings(settings, m_outputCCSettings);
    m_outputCCChanged.Notify();
}

void CAudioPluginDefaultSettings::SetOutputRefreshRate(double rate)
{
    if (!std::isfinite(rate) || rate <= 0.0)
        return;
    // The exchange stores the rate and returns the old one in a single step, so two threads that
    // set the same new rate cause one notification and not two.
    if (m_outputRefreshRate.exchange(rate, std::memory_order_relaxed) != rate)
        m_refreshRateChanged.Notify();
}

void CAudioPluginDefaultSettings::SetProgramChangeChannel(int channel)
{
    m_programChangeChannel.store(channel, std::memory_order_relaxed);
}

// Hands out a copy made under the lock, which the caller frees with delete[]. Whatever path
// pointed to before is overwritten, not freed.
void CAudioPluginDefaultSettings::GetSkinFile(char*& path) const
{
    System::CScopedLock lock(m_skinFileLock);
    path = Duplicate(m_skinFile.GetString());
}

void CAudioPluginDefaultSettings::GetInputCCSettings(Containers::IVector<IMIDICCSetting>& settings) const
{
    System::CScopedLock lock(m_inputCCLock);
    CopyMIDICCSettings(m_inputCCSettings, settings);
}

void CAudioPluginDefaultSettings::GetOutputCCSettings(Containers::IVector<IMIDICCSetting>& settings) const
{
    System::CScopedLock lock(m_outputCCLock);
    CopyMIDICCSettings(m_outputCCSettings, settings);
}

void CAudioPluginDefaultSettings::GetDefaultSkinFile(char*& path) const
{
    path = Duplicate(m_dataPaths.GetDefaultSkinFile());
}

// Works on the stored settings or on a caller's vector. The lock protects the ranges, and entries
// beyond the number of ranges stay untouched.
void CAudioPluginDefaultSettings::ResetInputCCSettings(Containers::IVector<IMIDICCSetting>& settings) const
{
    System::CScopedLock lock(m_inputCCLock);
    const int rangeCount = static_cast<int>(m_inputRanges.size());
    const int count = settings.GetCount() < rangeCount ? settings.GetCount() : rangeCount;
    int channel = 1;
    int number = 0;
    for (int i = 0; i < count; ++i) {
        IMIDICCSetting* setting = settings.GetItem(i);
        setting->SetMIDIEnabled(false);
        setting->SetAutomationEnabled(true);
        setting->SetMin(m_inputRanges[static_cast<std::size_t>(i)].first);
        setting->SetMax(m_inputRanges[static_cast<std::size_t>(i)].second);
        // Fewer than 128 parameters all fit on one channel value, with the index as control
        // number: the third gets channel 0 and number 2.
        if (count < 128) {
            setting->SetChannel(0);
            setting->SetControlNumber(i);
            continue;
        }
        setting->SetChannel(channel);
        setting->SetControlNumber(number);
        // Larger sets fill channel after channel: of 200 parameters, index 127 gets channel 1
        // number 127, index 128 channel 2 number 0 and index 199 channel 2 number 71. After 16
        // times 128 parameters the numbering starts over, so index 2048 shares its controller with
        // index 0.
        if (++number > 127) {
            number = 0;
            if (++channel > 16)
                channel = 1;
        }
    }
}

// Unlike the inputs, outputs start with automation off and are spread over the channels however
// few they are. Numbering begins at 1 on channel 1, so index 126 gets number 127 and index 127
// gets channel 2 number 0.
void CAudioPluginDefaultSettings::ResetOutputCCSettings(Containers::IVector<IMIDICCSetting>& settings) const
{
    System::CScopedLock lock(m_outputCCLock);
    const int rangeCount = static_cast<int>(m_outputRanges.size());
    const int count = settings.GetCount() < rangeCount ? settings.GetCount() : rangeCount;
    int channel = 1;
    int number = 1;
    for (int i = 0; i < count; ++i) {
        IMIDICCSetting* setting = settings.GetItem(i);
        setting->SetMIDIEnabled(false);
        setting->SetAutomationEnabled(false);
        setting->SetMin(m_outputRanges[static_cast<std::size_t>(i)].first);
        setting->SetMax(m_outputRanges[static_cast<std::size_t>(i)].second);
        setting->SetChannel(channel);
        setting->SetControlNumber(number);
        if (++number > 127) {
            number = 0;
            if (++channel > 16)
                channel = 1;
        }
    }
}

bool CAudioPluginDefaultSettings::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    bool ok = stream.WriteInt("version", kVersion);
    {
        System::CScopedLock lock(m_skinFileLock);
        // Works on a separate path object, so the stored skin path stays as it is. The file holds
        // the path relative to the data folder, and DeSerializeFrom resolves it against the data
        // folder again.
        System::CFilePath skin(m_skinFile);
        skin.MakeRelative(m_dataFolder.GetString());
        ok = stream.WriteString("skinFile", skin.GetString()) && ok;
    }
    {
        System::CScopedLock lock(m_inputCCLock);
        Serialization::TVectorSerializer writer(&m_inputCCSettings.GetStorage(), kDefaultSettingsCCItemName);
        ok = stream.WriteObject("inputCCSettings", writer) && ok;
    }
    {
        System::CScopedLock lock(m_outputCCLock);
        Serialization::TVectorSerializer writer(&m_outputCCSettings.GetStorage(), kDefaultSettingsCCItemName);
        ok = stream.WriteObject("outputCCSettings", writer) && ok;
    }
    ok = stream.WriteDouble("outputRefreshRate", GetOutputRefreshRate()) && ok;
    ok = stream.WriteInt("programChangeChannel", GetProgramChangeChannel()) && ok;
    // Writes from a copy, so the folder lock is not held during the output. An empty list writes
    // no entry at all, which reading accepts as no folders.
    std::vector<std::string> folders = GetUserPluginFolders();
    if (!folders.empty())
        ok = stream.WriteObject(kUserPluginFoldersEntry, CPluginFoldersSerializer(folders)) && ok;
    return ok;
}

// Reads each entry on its own, so a bad one costs only itself. An incremental stream may leave
// entries out: what it lacks keeps its current value, and the result is true regardless.
bool CAudioPluginDefaultSettings::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    int version = 0;
    bool ok = stream.ReadInt("version", version);

    char* skin = nullptr;
    if (stream.ReadString("skinFile", skin) && skin && *skin &&
        std::strlen(skin) <= static_cast<std::size_t>(kMaxSkinFileLength)) {
        System::CFilePath path(skin);
        path.MakeAbsolute(m_dataFolder.GetString());
        // The file is only the user's to edit, but a skin runs its scripts: like any stored skin
        // path it must lead into a skins folder, or the skin in use stays.
        if (System::IsInsideFolder(path.GetString(), m_dataPaths.GetSkinsFolder()) ||
            System::IsInsideFolder(path.GetString(), m_dataPaths.GetUserSkinsFolder())) {
            System::CScopedLock lock(m_skinFileLock);
            m_skinFile.Assign(path.GetString());
        } else {
            Core::CCharString message;
            message.Format("Warning: the global skin \"%s\" lies outside the factory and user skins folders and is "
                           "refused.",
                           skin);
            Log(Core::IMessageLog::kWarning, message.GetString());
        }
    } else {
        ok = false;
    }
    // Freed only after both branches, because the warning still prints the path as it was stored.
    delete[] skin;

    {
        System::CScopedLock lock(m_inputCCLock);
        Serialization::TVectorDeSerializer reader(&m_inputCCSettings.GetStorage(), kDefaultSettingsCCItemName);
        ok = stream.ReadObject("inputCCSettings", reader) && ok;
    }
    {
        System::CScopedLock lock(m_outputCCLock);
        Serialization::TVectorDeSerializer reader(&m_outputCCSettings.GetStorage(), kDefaultSettingsCCItemName);
        ok = stream.ReadObject("outputCCSettings", reader) && ok;
    }

    // Streams before version 3 have no rate and get the default. A missing version reads as 0 and
    // counts as old, but an incremental stream is asked for the rate whatever its version.
    if (version >= 3 || incremental) {
        double rate = 0.0;
        if (stream.ReadDouble("outputRefreshRate", rate) && IsValidRefreshRate(rate))
            m_outputRefreshRate.store(rate, std::memory_order_relaxed);
        else
            ok = false;
    } else {
        m_outputRefreshRate.store(GetDefaultOutputRefreshRate(), std::memory_order_relaxed);
    }

    // The same scheme from version 4 on. Values from -1 to 16 are accepted, and older streams get
    // -1.
    if (version >= 4 || incremental) {
        int channel = 0;
        if (stream.ReadInt("programChangeChannel", channel) && channel >= -1 && channel <= 16)
            m_programChangeChannel.store(channel, std::memory_order_relaxed);
        else
            ok = false;
    } else {
        m_programChangeChannel.store(-1, std::memory_order_relaxed);
    }

    // Optional: a file without it has no folders yet.
    std::vector<std::string> folders;
    CPluginFoldersSerializer reader(folders);
    // A missing entry is no error, a damaged one is. The usable folders of a damaged entry are
    // still taken over below.
    if (!stream.ReadObject(kUserPluginFoldersEntry, reader) && reader.WasRead())
        ok = false;
    // A complete stream without the entry empties the list, while an incremental one without it
    // leaves the list alone.
    if (reader.WasRead() || !incremental) {
        // Runs before the move below, which takes the strings out of the local vector.
        for (const std::string& folder : folders)
            AcceptUserPluginFolder(folder);
        const std::lock_guard<std::mutex> lock(m_userPluginFoldersLock);
        m_userPluginFolders = std::move(folders);
    }
    return ok || incremental;
}

} // namespace Corvel::Audio::Plugin
