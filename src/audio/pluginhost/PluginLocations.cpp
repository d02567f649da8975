#include "audio/pluginhost/PluginLocations.h"

#include "core/files/FilePath.h"
#include "platform/Files.h"
#include "platform/KnownFolders.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace Corvel::Audio::PluginHost {

namespace {

void AddExistingFolder(std::vector<std::string>& folders, const std::string& folder)
{
    System::CFilePath normalized(folder.c_str());
    normalized.Normalize();
    if (normalized.GetLength() == 0 || !normalized.IsAbsolute() || !Platform::IsDirectory(normalized.GetString()))
        return;
    const std::string text = normalized.GetString();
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

// Strictly inside: the folder's own path, or a sibling that only begins like it, is not.
bool IsBelow(std::string_view path, std::string_view folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    if (folder.empty() || folder == "/")
        return false;
    return path.size() > folder.size() + 1 && path.substr(0, folder.size()) == folder && path[folder.size()] == '/';
}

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

std::vector<std::string> GetPluginFolders(EPluginFormat format)
{
    std::vector<std::string> folders;
    const bool vst3 = format == EPluginFormat::kVST3;
    AddVariableFolders(folders, vst3 ? "VST3_PATH" : "VST_PATH");
    if (const std::string home = Platform::GetHomeFolder(); !home.empty()) {
        if (vst3) {
            AddExistingFolder(folders, home + "/.vst3");
        } else {
            AddExistingFolder(folders, home + "/.vst");
            AddExistingFolder(folders, home + "/.lxvst");
        }
    }
    if (vst3) {
        for (const char* folder : {"/usr/lib/vst3", "/usr/local/lib/vst3"})
            AddExistingFolder(folders, folder);
    } else {
        for (const char* folder : {"/usr/lib/vst", "/usr/lib/lxvst", "/usr/local/lib/vst", "/usr/local/lib/lxvst"})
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

bool IsStoredModulePathAllowed(Core::CCharString& path, const System::CRootPaths* roots)
{
    System::CFilePath normalized(path);
    normalized.Normalize();
    path = normalized;
    const std::string_view text(normalized.GetString() ? normalized.GetString() : "");
    bool allowed = false;
    if (normalized.IsAbsolute() && !HasParentComponent(text)) {
        for (const std::string& folder : TrustedFolderTexts())
            allowed = allowed || IsBelow(text, folder);
        for (int index = 0; roots != nullptr && !roots->IsEmpty() && !allowed; ++index) {
            const char* root = roots->GetPath(index);
            // GetPath falls back to the first root past the end: that is where the list ends.
            if (index > 0 && root == roots->GetPath(0))
                break;
            allowed = IsBelow(text, root);
        }
    }
    if (!allowed)
        std::fprintf(stderr,
                     "Corvel: a stored plug-in reference names \"%s\", outside the plug-in folders and root "
                     "folders: it is not loaded\n",
                     std::string(text).c_str());
    return allowed;
}

} // namespace Corvel::Audio::PluginHost
