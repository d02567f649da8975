/*
 * Turns a file or bundle path into an entered VST3 module and shares it among references. Acquire
 * resolves the path, looks the result up in a process-wide table and, on a miss, loads the
 * library, finds its three exports and runs its entry function. A reference points at the table
 * entry and adds one to its count; Release takes one off and, at zero, runs the exit function,
 * frees the library and erases the entry. Table and counts change only under one lock, which stays
 * held while the module's entry and exit functions run.
 */
#include "audio/pluginhost/vst3/VST3ModuleTable.h"

#include "platform/modules/DynamicLibrary.h"
#include "platform/files/Files.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace Corvel::Audio::VST3Host {

using namespace CorvelExt::VST3Interfaces;

// Destroying an entry neither runs exit nor frees the library, so Release must do both before it
// erases the entry. An entry keeps one address while the table changes, which lets references hold
// a bare pointer to it.
struct CVST3ModuleReference::SEntry {
    std::string path;
    Platform::DynamicLibraryHandle library = nullptr;
    ModuleExitFunc exit = nullptr;
    GetFactoryProc getFactory = nullptr;
    int references = 0;
};

namespace {

using SModuleEntry = CVST3ModuleReference::SEntry;

// Loading and unloading run on the GUI thread; the lock only keeps the table whole should another
// thread ever take a reference.
std::mutex& TableLock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::string, std::unique_ptr<SModuleEntry>>& Table()
{
    static std::map<std::string, std::unique_ptr<SModuleEntry>> table;
    return table;
}

bool EndsWith(const std::string& text, const char* suffix)
{
    const std::size_t length = std::strlen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

std::string LastLoaderError()
{
    // The array is owned here and freed on return, after its text has been copied into the result.
    std::unique_ptr<char[]> message(Platform::GetLastDynamicLibraryError());
    return message ? message.get() : "unknown error";
}

// Loads and enters the module at modulePath; null with a message when it is no working module.
std::unique_ptr<SModuleEntry> EnterModule(const std::string& modulePath, std::string& error)
{
    // A path without a slash would be looked up in the library search path instead.
    const std::string openPath = modulePath.find('/') == std::string::npos ? "./" + modulePath : modulePath;
    Platform::DynamicLibraryHandle library = Platform::LoadDynamicLibrary(openPath.c_str());
    if (!library) {
        error = "cannot load \"" + modulePath + "\": " + LastLoaderError();
        return nullptr;
    }
    auto entry = reinterpret_cast<ModuleEntryFunc>(Platform::GetDynamicLibraryOwnSymbol(library, kModuleEntryName));
    auto exit = reinterpret_cast<ModuleExitFunc>(Platform::GetDynamicLibraryOwnSymbol(library, kModuleExitName));
    auto getFactory = reinterpret_cast<GetFactoryProc>(Platform::GetDynamicLibraryOwnSymbol(library, kGetPluginFactoryName));
    // Names the first export that is absent, in the order entry, exit, factory. The check comes
    // before the entry call, so a library without all three is freed without being entered.
    const char* missing = !entry ? kModuleEntryName : !exit ? kModuleExitName : !getFactory ? kGetPluginFactoryName : nullptr;
    if (missing) {
        error = "\"" + modulePath + "\" is not a VST3 module: it exports no " + missing;
        Platform::FreeDynamicLibrary(library);
        return nullptr;
    }
    if (!entry(library)) {
        // A module that failed to enter is not exited.
        error = "\"" + modulePath + "\": ModuleEntry failed";
        Platform::FreeDynamicLibrary(library);
        return nullptr;
    }
    // Built only after entry succeeded, so an entry in the table owes exactly one exit call. Its
    // count starts at 0; Acquire adds the first reference.
    auto module = std::make_unique<SModuleEntry>();
    module->path = modulePath;
    module->library = library;
    module->exit = exit;
    module->getFactory = getFactory;
    return module;
}

} // namespace

namespace VST3Modules {

std::string ResolveModulePath(const std::string& path, std::string& error)
{
    if (path.empty() || !Platform::PathExists(path.c_str())) {
        error = "no such file or folder: \"" + path + "\"";
        return {};
    }
    // Only a regular file is handed to the loader: a FIFO or device would block it.
    if (!Platform::IsDirectory(path.c_str())) {
        if (Platform::IsRegularFile(path.c_str()))
            return path;
        error = "\"" + path + "\" is not a regular file";
        return {};
    }

    std::string bundle = path;
    // Trailing slashes would hide the suffix: "/p/Synth.vst3//" becomes "/p/Synth.vst3". The size
    // test keeps a lone "/" from becoming empty.
    while (bundle.size() > 1 && bundle.back() == '/')
        bundle.pop_back();
    if (!EndsWith(bundle, ".vst3")) {
        error = "\"" + path + "\" is a folder but not a \".vst3\" bundle";
        return {};
    }
    const std::size_t slash = bundle.find_last_of('/');
    const std::string fileName = slash == std::string::npos ? bundle : bundle.substr(slash + 1);
    // The 5 is the length of ".vst3": "Synth.vst3" has 10 characters, leaving "Synth", and the
    // module is then "Contents/x86_64-linux/Synth.so" inside the bundle.
    const std::string name = fileName.substr(0, fileName.size() - 5);
    std::string module = bundle + "/Contents/x86_64-linux/" + name + ".so";
    if (!Platform::IsRegularFile(module.c_str())) {
        error = "the bundle has no module \"" + module + "\"";
        return {};
    }
    return module;
}

int GetLoadedModuleCount()
{
    std::lock_guard<std::mutex> guard(TableLock());
    return static_cast<int>(Table().size());
}

} // namespace VST3Modules

CVST3ModuleReference::CVST3ModuleReference(CVST3ModuleReference&& other) noexcept
    : m_entry(std::exchange(other.m_entry, nullptr))
{
}

CVST3ModuleReference& CVST3ModuleReference::operator=(CVST3ModuleReference&& other) noexcept
{
    // Without this test a self-move would release the reference and leave it empty.
    if (this != &other) {
        Release();
        m_entry = std::exchange(other.m_entry, nullptr);
    }
    return *this;
}

bool CVST3ModuleReference::Acquire(const std::string& path, std::string& error)
{
    // The old reference goes first, so a failed Acquire leaves this one empty. If it was the last
    // on the same module, the module is exited and loaded afresh.
    Release();
    const std::string modulePath = VST3Modules::ResolveModulePath(path, error);
    if (modulePath.empty())
        return false;

    std::lock_guard<std::mutex> guard(TableLock());
    auto& table = Table();
    auto found = table.find(modulePath);
    if (found == table.end()) {
        std::unique_ptr<SModuleEntry> entered = EnterModule(modulePath, error);
        if (!entered)
            return false;
        // The table gains an entry only after the module was entered, so a failure leaves nothing
        // to undo.
        found = table.emplace(modulePath, std::move(entered)).first;
    }
    ++found->second->references;
    m_entry = found->second.get();
    return true;
}

bool CVST3ModuleReference::Release()
{
    SEntry* entry = std::exchange(m_entry, nullptr);
    if (!entry)
        return true;
    std::lock_guard<std::mutex> guard(TableLock());
    if (--entry->references > 0)
        return true;
    // The exit function lives in the library, so it runs before the library is freed. Its result
    // is kept in a local because erasing destroys the entry.
    const bool exited = entry->exit();
    Platform::FreeDynamicLibrary(entry->library);
    Table().erase(entry->path);
    return exited;
}

const std::string& CVST3ModuleReference::GetModulePath() const
{
    // The result refers to the entry's own string or to this shared empty one; copy it if it must
    // outlast the reference.
    static const std::string none;
    return m_entry ? m_entry->path : none;
}

IPluginFactory* CVST3ModuleReference::CreateFactory() const
{
    return m_entry ? m_entry->getFactory() : nullptr;
}

} // namespace Corvel::Audio::VST3Host
