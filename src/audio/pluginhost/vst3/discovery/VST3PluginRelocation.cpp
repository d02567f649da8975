/*
 * Looks for a VST3 module that is no longer at its stored path. RelocateVST3Module asks the cache
 * first, then walks the given folders for the exact file name, and only then for a similar one
 * judged by CVST3PluginFileChecker. It does not remember what it finds: a caller reports the place
 * through LearnRelocation. The cache is shared by the whole process, guarded by its lock, and
 * drops the entry unused for longest when it is full.
 */
#include "audio/pluginhost/vst3/discovery/VST3PluginRelocation.h"

#include "core/files/DirectoryWalker.h"
#include "core/files/FilePath.h"
#include "platform/files/Files.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>

namespace Corvel::Audio::VST3Host {

namespace {

using CSearchedFolders = std::unordered_set<Platform::FolderIdentity, Platform::FolderIdentityHash>;

std::string FileNameOfPath(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// From the last '.', dot included; "" when there is none.
std::string ExtensionOf(const std::string& fileName)
{
    const std::size_t dot = fileName.find_last_of('.');
    return dot == std::string::npos ? std::string() : fileName.substr(dot);
}

bool IsBundleName(const char* name)
{
    const std::string extension = ExtensionOf(name);
    // sizeof counts the terminating zero, which here makes up for the dot: ".vst3" has 5
    // characters, as has "vst3" with its zero. The comparison is case-sensitive.
    return extension.size() == sizeof(kVST3Extension) && extension.compare(1, std::string::npos, kVST3Extension) == 0;
}

std::string JoinPath(const std::string& folder, const char* name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool SearchFolder(const std::string& folder, const char* fileName, System::IFindFileCheck* check, int depth,
                  CSearchedFolders& searched, std::string& found)
{
    Platform::FolderIdentity id;
    // Folders are told apart by identity, not path, so a link back to a parent or a folder listed
    // twice is walked once. The depth is tested before the insert, so a folder that is too deep is
    // not marked as searched.
    if (depth > kMaxVST3SearchDepth || !Platform::GetFolderIdentity(folder.c_str(), id) || !searched.insert(id).second)
        return false;
    System::CDirectoryWalker walker(folder.c_str());
    for (walker.First(); !walker.IsDone(); walker.Next()) {
        const char* name = walker.GetValue();
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // A bundle is a module, whatever it holds; any other folder is searched.
        const bool isModule = !walker.IsFolder() || IsBundleName(name);
        if (isModule) {
            const bool matches = check != nullptr ? check->Check(folder.c_str(), name) : std::strcmp(name, fileName) == 0;
            if (matches) {
                found = JoinPath(folder, name);
                return true;
            }
            continue;
        }
        if (SearchFolder(JoinPath(folder, name), fileName, check, depth + 1, searched, found))
            return true;
    }
    return false;
}

} // namespace

CVST3PluginFileChecker::CVST3PluginFileChecker(const char* wantedPath)
    : m_fileName(FileNameOfPath(wantedPath ? wantedPath : "")), m_extension(ExtensionOf(m_fileName))
{
    // Half the name without its extension, but at least 2: "Reverb.vst3" gives 6 / 2 = 3,
    // "EQ.vst3" gives 2 instead of 1.
    m_minimumPrefix = std::max<std::size_t>((m_fileName.size() - m_extension.size()) / 2, 2);
}

bool CVST3PluginFileChecker::Check(const char* folder, const char* fileName)
{
    if (folder == nullptr || fileName == nullptr)
        return false;
    std::size_t common = 0;
    while (fileName[common] != '\0' && common < m_fileName.size() && fileName[common] == m_fileName[common])
        ++common;
    // For "Reverb.vst3", "Reverb 2.vst3" shares 6 characters, more than 3, and matches;
    // "Reflex.vst3" shares 2 and does not.
    return common > m_minimumPrefix && ExtensionOf(fileName) == m_extension;
}

std::string FindVST3Module(const std::vector<std::string>& folders, const char* fileName, System::IFindFileCheck* check)
{
    // A checker decides on its own, so the file name may be empty when one is given.
    if (fileName == nullptr || (*fileName == '\0' && check == nullptr))
        return std::string();
    CSearchedFolders searched;
    std::string found;
    for (const std::string& folder : folders)
        if (SearchFolder(folder, fileName, check, 0, searched, found))
            return found;
    return std::string();
}

CVST3RelocationCache& CVST3RelocationCache::Get()
{
    static CVST3RelocationCache cache;
    return cache;
}

bool CVST3RelocationCache::Find(const std::string& missing, std::string& found)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto entry = m_index.find(missing);
    if (entry == m_index.end())
        return false;
    // Moving the node to the front marks the entry as used last and keeps the iterators in m_index
    // valid.
    m_entries.splice(m_entries.begin(), m_entries, entry->second);
    found = entry->second->second;
    ++m_hits;
    return true;
}

void CVST3RelocationCache::Learn(const std::string& missing, const std::string& found)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (const auto entry = m_index.find(missing); entry != m_index.end()) {
        entry->second->second = found;
        m_entries.splice(m_entries.begin(), m_entries, entry->second);
        return;
    }
    m_entries.emplace_front(missing, found);
    m_index[missing] = m_entries.begin();
    if (m_entries.size() > kCapacity) {
        // The key is read from the last entry, so the index goes first.
        m_index.erase(m_entries.back().first);
        m_entries.pop_back();
    }
}

int CVST3RelocationCache::GetHitCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_hits;
}

void CVST3RelocationCache::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.clear();
    m_index.clear();
}

std::string RelocateVST3Module(const std::string& missing, const std::vector<std::string>& folders)
{
    std::string found;
    // A remembered place may have vanished since; then the search runs anew.
    if (CVST3RelocationCache::Get().Find(missing, found) && Platform::PathExists(found.c_str()))
        return found;
    const std::string fileName = FileNameOfPath(missing);
    // All folders are tried for the exact name first, so that a similar name in an earlier folder
    // cannot win over it.
    found = FindVST3Module(folders, fileName.c_str());
    if (found.empty()) {
        CVST3PluginFileChecker checker(missing.c_str());
        found = FindVST3Module(folders, fileName.c_str(), &checker);
    }
    return found;
}

void LearnRelocation(const std::string& missing, const std::string& found)
{
    if (!missing.empty() && !found.empty() && missing != found)
        CVST3RelocationCache::Get().Learn(missing, found);
}

} // namespace Corvel::Audio::VST3Host
