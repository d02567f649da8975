/*
 * Keeps one process-wide list of plug-in folders, each checked before it goes in.
 * AcceptUserPluginFolder lets MakeUsablePluginFolder do the file system work before it takes the
 * lock, then appends the result if it is new. GetUserPluginFolders returns a copy made under the
 * same lock.
 */
#include "audio/plugin/settings/UserPluginFolders.h"

#include "core/files/FilePath.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace Corvel::Audio::Plugin {

namespace {

struct SUserFolders {
    std::mutex lock;
    std::vector<std::string> folders;
};

SUserFolders& UserFolders()
{
    static SUserFolders folders;
    return folders;
}

} // namespace

std::string MakeUsablePluginFolder(const std::string& folder)
{
    System::CFilePath normalized(folder.c_str());
    normalized.Normalize();
    if (normalized.GetLength() == 0 || !normalized.IsAbsolute())
        return {};
    std::string text = normalized.GetString();
    // The size test keeps a lone "/" from becoming empty.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    // Links resolved, the file system's root would let every path in.
    std::error_code error;
    // Folders that do not exist yet pass too; the resolved path serves only this test, and the
    // normalised text is what gets returned.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(text, error);
    if (error || resolved == resolved.root_path())
        return {};
    return text;
}

void AcceptUserPluginFolder(const std::string& folder)
{
    const std::string usable = MakeUsablePluginFolder(folder);
    if (usable.empty())
        return;
    SUserFolders& user = UserFolders();
    const std::lock_guard<std::mutex> guard(user.lock);
    if (std::find(user.folders.begin(), user.folders.end(), usable) == user.folders.end())
        user.folders.push_back(usable);
}

std::vector<std::string> GetUserPluginFolders()
{
    SUserFolders& user = UserFolders();
    const std::lock_guard<std::mutex> guard(user.lock);
    return user.folders;
}

} // namespace Corvel::Audio::Plugin
