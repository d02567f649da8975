#include "audio/pluginhost/vst2/VST2Module.h"

#include "platform/modules/DynamicLibrary.h"
#include "platform/files/Files.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace Corvel::Audio::VSTHost {

using namespace CorvelExt::VST2Interface;

struct CVST2Module::SEntry {
    std::string path;
    void* library = nullptr;
    VSTPluginMainProc entry = nullptr;
    const char* entryName = nullptr;
    int references = 0;
};

namespace {

using SVST2ModuleEntry = CVST2Module::SEntry;

// Loading and unloading run on the GUI thread; the lock keeps the table whole should another
// thread ever take a reference.
std::mutex& ModuleTableLock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::string, std::unique_ptr<SVST2ModuleEntry>>& ModuleTable()
{
    static std::map<std::string, std::unique_ptr<SVST2ModuleEntry>> table;
    return table;
}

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

std::unique_ptr<SVST2ModuleEntry> LoadModuleEntry(const std::string& path, std::string& error)
{
    // A path without a slash would be looked up in the library search path instead.
    const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    void* library = Platform::LoadDynamicLibrary(openPath.c_str());
    if (!library) {
        error = "cannot load \"" + path + "\": " + LastLoaderErrorText();
        return nullptr;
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
        return nullptr;
    }
    auto loaded = std::make_unique<SVST2ModuleEntry>();
    loaded->path = path;
    loaded->library = library;
    loaded->entry = reinterpret_cast<VSTPluginMainProc>(entry);
    loaded->entryName = name;
    return loaded;
}

} // namespace

namespace VST2Modules {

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

int GetLoadedModuleCount()
{
    std::lock_guard<std::mutex> guard(ModuleTableLock());
    return static_cast<int>(ModuleTable().size());
}

} // namespace VST2Modules

CVST2Module::CVST2Module(CVST2Module&& other) noexcept : m_entry(std::exchange(other.m_entry, nullptr)) {}

CVST2Module& CVST2Module::operator=(CVST2Module&& other) noexcept
{
    if (this != &other) {
        Free();
        m_entry = std::exchange(other.m_entry, nullptr);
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
    std::error_code failure;
    const std::filesystem::path real = std::filesystem::canonical(path, failure);
    const std::string modulePath = failure ? path : real.string();

    std::lock_guard<std::mutex> guard(ModuleTableLock());
    auto& table = ModuleTable();
    auto found = table.find(modulePath);
    if (found == table.end()) {
        std::unique_ptr<SEntry> loaded = LoadModuleEntry(modulePath, error);
        if (!loaded)
            return false;
        found = table.emplace(modulePath, std::move(loaded)).first;
    }
    ++found->second->references;
    m_entry = found->second.get();
    return true;
}

void CVST2Module::Free()
{
    SEntry* entry = std::exchange(m_entry, nullptr);
    if (!entry)
        return;
    std::lock_guard<std::mutex> guard(ModuleTableLock());
    if (--entry->references > 0)
        return;
    Platform::FreeDynamicLibrary(entry->library);
    ModuleTable().erase(entry->path);
}

const std::string& CVST2Module::GetPath() const
{
    static const std::string none;
    return m_entry ? m_entry->path : none;
}

const char* CVST2Module::GetEntryPointName() const
{
    return m_entry ? m_entry->entryName : nullptr;
}

AEffect* CVST2Module::CreateEffect(int shellId, audioMasterCallback hostCallback, std::string& error) const
{
    if (!m_entry) {
        error = "no module is loaded";
        return nullptr;
    }
    const std::string& path = m_entry->path;
    AEffect* effect = nullptr;
    {
        std::lock_guard<std::mutex> guard(EntryPointLock());
        CurrentShellID().store(shellId, std::memory_order_release);
        effect = m_entry->entry(hostCallback);
        CurrentShellID().store(0, std::memory_order_release);
    }
    if (!effect) {
        error = "\"" + path + "\" created no plug-in" +
                (shellId != 0 ? " for the identifier " + std::to_string(shellId) : std::string());
        return nullptr;
    }
    // Anything else is not ours to call: its "dispatcher" may be any bytes.
    if (effect->magic != kEffectMagic) {
        error = "\"" + path + "\" answered its entry point with no VST2 plug-in (wrong magic number)";
        return nullptr;
    }
    if (!effect->dispatcher) {
        error = "\"" + path + "\" gave a plug-in without a dispatcher";
        return nullptr;
    }
    return effect;
}

} // namespace Corvel::Audio::VSTHost
