#include "audio/pluginhost/vst2/VST2Module.h"

#include "platform/DynamicLibrary.h"
#include "platform/Files.h"
#include "platform/KnownFolders.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

namespace Corvel::Audio::VSTHost {

using namespace CorvelExt::VST2Interface;

namespace {

// Held around every call of an entry point; the shell identifier is written only under it.
std::mutex& EntryPointLock()
{
    static std::mutex lock;
    return lock;
}

// Read by the host callback, which a plug-in may call from any thread.
std::atomic<int>& CurrentShellID()
{
    static std::atomic<int> id{0};
    return id;
}

std::string LastLoaderErrorText()
{
    std::unique_ptr<char[]> message(Platform::GetLastDynamicLibraryError());
    return message ? message.get() : "unknown error";
}

void AddFolder(std::vector<std::string>& folders, std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty() || !Platform::IsDirectory(folder.c_str()))
        return;
    for (const std::string& known : folders)
        if (known == folder)
            return;
    folders.push_back(std::move(folder));
}

} // namespace

namespace VST2Modules {

std::vector<std::string> GetPluginFolders()
{
    std::vector<std::string> folders;
    if (const char* list = std::getenv("VST_PATH")) {
        std::string text = list;
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t end = std::min(text.find(':', start), text.size());
            AddFolder(folders, text.substr(start, end - start));
            start = end + 1;
        }
    }
    if (const std::string home = Platform::GetHomeFolder(); !home.empty())
        AddFolder(folders, home + "/.vst");
    for (const char* folder : {"/usr/lib/vst", "/usr/local/lib/vst", "/usr/lib/lxvst"})
        AddFolder(folders, folder);
    return folders;
}

std::string DefaultPluginName(const std::string& modulePath)
{
    const std::size_t slash = modulePath.find_last_of('/');
    std::string name = slash == std::string::npos ? modulePath : modulePath.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

int GetCurrentShellID()
{
    return CurrentShellID().load(std::memory_order_acquire);
}

} // namespace VST2Modules

CVST2Module::CVST2Module(CVST2Module&& other) noexcept
    : m_library(std::exchange(other.m_library, nullptr)), m_entry(std::exchange(other.m_entry, nullptr)),
      m_entryName(std::exchange(other.m_entryName, nullptr)), m_path(std::move(other.m_path))
{
}

CVST2Module& CVST2Module::operator=(CVST2Module&& other) noexcept
{
    if (this != &other) {
        Free();
        m_library = std::exchange(other.m_library, nullptr);
        m_entry = std::exchange(other.m_entry, nullptr);
        m_entryName = std::exchange(other.m_entryName, nullptr);
        m_path = std::move(other.m_path);
    }
    return *this;
}

bool CVST2Module::Load(const std::string& path, std::string& error)
{
    Free();
    // Only a regular file: never a folder, a FIFO or a device that would block the loader.
    if (path.empty() || !Platform::IsRegularFile(path.c_str())) {
        error = "no such module file: \"" + path + "\"";
        return false;
    }
    // A path without a slash would be looked up in the library search path instead.
    const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    void* library = Platform::LoadDynamicLibrary(openPath.c_str());
    if (!library) {
        error = "cannot load \"" + path + "\": " + LastLoaderErrorText();
        return false;
    }
    // Only symbols the module defines itself: a "main" found through its dependencies would be
    // some other program's.
    const char* name = kEntryPointName;
    void* entry = Platform::GetDynamicLibraryOwnSymbol(library, name);
    if (!entry) {
        name = kLegacyEntryPointName;
        entry = Platform::GetDynamicLibraryOwnSymbol(library, name);
    }
    if (!entry) {
        error = "\"" + path + "\" is not a VST2 module: it exports neither VSTPluginMain nor main";
        Platform::FreeDynamicLibrary(library);
        return false;
    }
    m_library = library;
    m_entry = reinterpret_cast<VSTPluginMainProc>(entry);
    m_entryName = name;
    m_path = path;
    return true;
}

void CVST2Module::Free()
{
    if (void* library = std::exchange(m_library, nullptr))
        Platform::FreeDynamicLibrary(library);
    m_entry = nullptr;
    m_entryName = nullptr;
    m_path.clear();
}

AEffect* CVST2Module::CreateEffect(int shellId, audioMasterCallback hostCallback, std::string& error) const
{
    if (!m_entry) {
        error = "no module is loaded";
        return nullptr;
    }
    AEffect* effect = nullptr;
    {
        std::lock_guard<std::mutex> guard(EntryPointLock());
        CurrentShellID().store(shellId, std::memory_order_release);
        effect = m_entry(hostCallback);
        CurrentShellID().store(0, std::memory_order_release);
    }
    if (!effect) {
        error = "\"" + m_path + "\" created no plug-in" +
                (shellId != 0 ? " for the identifier " + std::to_string(shellId) : std::string());
        return nullptr;
    }
    // Anything else is not ours to call: its "dispatcher" may be any bytes.
    if (effect->magic != kEffectMagic) {
        error = "\"" + m_path + "\" answered its entry point with no VST2 plug-in (wrong magic number)";
        return nullptr;
    }
    if (!effect->dispatcher) {
        error = "\"" + m_path + "\" gave a plug-in without a dispatcher";
        return nullptr;
    }
    return effect;
}

} // namespace Corvel::Audio::VSTHost
