/*
 * Works out which folders plug-ins are looked for in, and decides whether a module path from a
 * stored reference may be loaded. Folder lists are built from environment variables, the home
 * folder and fixed system folders, and hold only absolute folders that exist, each once. The check
 * on a stored path joins the lists of both formats with the user's own folders and the caller's
 * roots, and accepts the path only inside one of them.
 */
#include "audio/pluginhost/PluginLocations.h"

#include "audio/plugin/settings/UserPluginFolders.h"
#include "core/files/FilePath.h"
#include "core/files/PathContainment.h"
#include "platform/files/Files.h"
#include "platform/files/KnownFolders.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace Corvel::Audio::PluginHost {

namespace {

void AddExistingFolder(std::vector<std::string>& folders, const std::string& folder)
{
    System::CFilePath normalized(folder.c_str());
    normalized.Normalize();
    // Relative entries are dropped, as their meaning would change with the working directory.
    if (normalized.GetLength() == 0 || !normalized.IsAbsolute() || !Platform::IsDirectory(normalized.GetString()))
        return;
    const std::string text = normalized.GetString();
    // Compared as normalised text: the first mention keeps its place, and two different spellings
    // through a link both stay.
    for (const std::string& known : folders)
        if (known == text)
            return;
    folders.push_back(text);
}

void AddVariableFolders(std::vector<std::string>& folders, const char* variable)
{
    const char* list = std::getenv(variable);
    if (list == nullptr)
        return;
    const std::string_view text(list);
    std::size_t start = 0;
    // Splits at colons and skips empty entries. In "/a::/b" the pieces are 0 to 2, an empty one at
    // 3, and 4 to 6; start then becomes 7, past the size of 6, and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find(':', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            AddExistingFolder(folders, std::string(text.substr(start, end - start)));
        start = end + 1;
    }
}

// The folders of both formats: a reference of either format may name a module in either.
std::vector<std::string> TrustedFolderTexts()
{
    std::vector<std::string> folders;
    for (const EPluginFormat format : {EPluginFormat::kVST2, EPluginFormat::kVST3})
        for (std::string& folder : GetPluginFolders(format))
            folders.push_back(std::move(folder));
    return folders;
}

// Compares whole components, so "/a/../b" matches at its second component while "/a..b" does not.
bool HasParentComponent(std::string_view path)
{
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (path.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

// Nothing is cached: each call reads the environment and the disk again, so a folder created
// meanwhile is found. The order is variable, home, system.
std::vector<std::string> GetPluginFolders(EPluginFormat format)
{
    std::vector<std::string> folders;
    const bool vst3 = format == EPluginFormat::kVST3;
    AddVariableFolders(folders, vst3 ? "VST3_PATH" : "VST_PATH");
    // Without this test an empty home would turn the entries into folders directly under the root,
    // such as "/.vst".
    if (const std::string home = Platform::GetHomeFolder(); !home.empty()) {
        if (vst3) {
            AddExistingFolder(folders, home + "/.vst3");
        } else {
            AddExistingFolder(folders, home + "/.vst");
            AddExistingFolder(folders, home + "/.lxvst");
        }
    }
    // Distributions put plug-ins under lib or lib64.
    if (vst3) {
        for (const char* folder : {"/usr/lib/vst3", "/usr/lib64/vst3", "/usr/local/lib/vst3"})
            AddExistingFolder(folders, folder);
    } else {
        for (const char* folder : {"/usr/lib/vst", "/usr/lib/lxvst", "/usr/lib64/vst", "/usr/lib64/lxvst",
                                   "/usr/local/lib/vst", "/usr/local/lib/lxvst"})
            AddExistingFolder(folders, folder);
    }
    return folders;
}

System::CRootPaths GetPluginRootPaths(EPluginFormat format)
{
    System::CRootPaths roots;
    for (const std::string& folder : GetPluginFolders(format))
        roots.AddPaths(folder.c_str(), '\0');
    return roots;
}

// Gives the folder that holds the picked module. Trailing slashes go first, so a module that is
// itself a folder works too: "/plug/x.vst3/" gives "/plug". A bare name, or a module directly
// under the root such as "/x.so", gives an empty string.
std::string GetPickedPluginFolder(const std::string& modulePath)
{
    System::CFilePath path(modulePath.c_str());
    path.Normalize();
    std::string text = path.GetString() ? path.GetString() : "";
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const std::size_t slash = text.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return {};
    return text.substr(0, slash);
}

bool IsStoredModulePathAllowed(Core::CCharString& path, const System::CRootPaths* roots)
{
    System::CFilePath normalized(path);
    normalized.Normalize();
    // The caller's path is replaced by its normalised form even when the answer is no, so what was
    // checked is also what the caller goes on with.
    path = normalized;
    const std::string text(normalized.GetString() ? normalized.GetString() : "");
    bool allowed = false;
    // A relative path, or one that still has a parent component after normalising, is refused
    // before any folder is looked at.
    if (normalized.IsAbsolute() && !HasParentComponent(text)) {
        std::vector<std::string> folders = TrustedFolderTexts();
        for (std::string& folder : Plugin::GetUserPluginFolders())
            folders.push_back(std::move(folder));
        // A null or empty root list adds nothing. The condition does not change while the loop
        // runs, so only the break inside ends it.
        for (int index = 0; roots != nullptr && !roots->IsEmpty(); ++index) {
            const char* root = roots->GetPath(index);
            // GetPath falls back to the first root past the end: that is where the list ends.
            if (index > 0 && root == roots->GetPath(0))
                break;
            folders.emplace_back(root ? root : "");
        }
        // Both sides with their links resolved: a link inside a folder leads where it points.
        for (const std::string& folder : folders) {
            const std::string usable = Plugin::MakeUsablePluginFolder(folder);
            // A folder for which MakeUsablePluginFolder returns an empty text cannot allow
            // anything; the first folder that contains the path settles the answer.
            if (!usable.empty() && System::IsInsideFolder(text.c_str(), usable.c_str())) {
                allowed = true;
                break;
            }
        }
    }
    // The refusal goes to stderr with the normalised path, since the caller only gets false and
    // not the reason.
    if (!allowed)
        std::fprintf(stderr,
                     "Corvel: a stored plug-in reference names \"%s\", outside the plug-in folders, the folders "
                     "plug-ins were picked from and the root folders (links resolved): it is not loaded\n",
                     text.c_str());
    return allowed;
}

} // namespace Corvel::Audio::PluginHost
