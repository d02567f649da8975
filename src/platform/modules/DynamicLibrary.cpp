#include "platform/modules/DynamicLibrary.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>

namespace Corvel::Platform {

namespace {

// dlerror() is consumed when read: each operation keeps its own outcome for the thread.
thread_local std::string t_lastError;

void RecordOutcome(bool failed)
{
    const char* message = failed ? ::dlerror() : nullptr;
    if (!failed) {
        t_lastError.clear();
        return;
    }
    t_lastError = message ? message : "unknown error";
}

char* NewText(const std::string& text)
{
    char* result = new char[text.size() + 1];
    std::memcpy(result, text.c_str(), text.size() + 1);
    return result;
}

} // namespace

DynamicLibraryHandle LoadDynamicLibrary(const char* path, bool* loadedNow)
{
    ::dlerror();
    if (path == nullptr || *path == '\0') {
        t_lastError = "no library path";
        return nullptr;
    }
    // A path without a separator would make the loader search its folders: always name the file.
    std::string file = path;
    if (file.find('/') == std::string::npos)
        file = "./" + file;
    constexpr int kMode = RTLD_NOW | RTLD_LOCAL;
    if (loadedNow != nullptr) {
        if (void* loaded = ::dlopen(file.c_str(), kMode | RTLD_NOLOAD)) {
            *loadedNow = false;
            t_lastError.clear();
            return loaded;
        }
        ::dlerror();
        *loadedNow = true;
    }
    void* library = ::dlopen(file.c_str(), kMode);
    RecordOutcome(library == nullptr);
    return library;
}

void* GetDynamicLibrarySymbol(DynamicLibraryHandle library, const char* name)
{
    if (library == nullptr || name == nullptr) {
        t_lastError = "no library or symbol name";
        return nullptr;
    }
    ::dlerror();
    void* address = ::dlsym(library, name);
    // A symbol may legitimately be at address 0 only in theory; treat null as absent.
    RecordOutcome(address == nullptr);
    return address;
}

void* GetDynamicLibraryOwnSymbol(DynamicLibraryHandle library, const char* name)
{
    void* address = GetDynamicLibrarySymbol(library, name);
    if (address == nullptr)
        return nullptr;
    link_map* own = nullptr;
    if (::dlinfo(library, RTLD_DI_LINKMAP, &own) != 0 || own == nullptr) {
        RecordOutcome(true);
        return nullptr;
    }
    Dl_info info;
    link_map* owner = nullptr;
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 || owner != own) {
        t_lastError = std::string("symbol not defined by the library: ") + name;
        return nullptr;
    }
    return address;
}

int FreeDynamicLibrary(DynamicLibraryHandle library)
{
    if (library == nullptr) {
        t_lastError = "no library";
        return 0;
    }
    ::dlerror();
    const bool failed = ::dlclose(library) != 0;
    RecordOutcome(failed);
    return failed ? 0 : 1;
}

char* GetLastDynamicLibraryError()
{
    if (t_lastError.empty())
        return nullptr;
    std::string text;
    text.reserve(t_lastError.size());
    for (char c : t_lastError) {
        if (c != '\r' && c != '\n')
            text += c;
    }
    return NewText(text);
}

} // namespace Corvel::Platform

namespace Corvel::System {

void GetLastSystemErrorText(char*& text)
{
    text = nullptr;
    char* raw = Platform::GetLastDynamicLibraryError();
    if (raw == nullptr)
        return;
    std::string message = raw;
    delete[] raw;
    for (std::size_t at = message.find("%1"); at != std::string::npos; at = message.find("%1", at + 6))
        message.replace(at, 2, "module");
    text = new char[message.size() + 1];
    std::memcpy(text, message.c_str(), message.size() + 1);
}

} // namespace Corvel::System
