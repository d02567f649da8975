/*
 * Wraps the dynamic loader so that each operation leaves its outcome in one text buffer per
 * thread: a message after a failure, an empty string after a success. An operation clears the
 * loader's pending error, makes its call and then records the result. Reading the message does not
 * clear it, so a second read on the same thread gives the same text until the next operation
 * overwrites it. GetLastSystemErrorText takes that text and hands out an edited copy.
 */
#include "platform/modules/DynamicLibrary.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace Corvel::Platform {

namespace {

// dlerror() is consumed when read: each operation keeps its own outcome for the thread, in bytes of
// the thread's own (an object with a destructor would register exit work on the host's threads).
constexpr std::size_t kLastErrorBytes = 1024;
thread_local char t_lastError[kLastErrorBytes];

// Cuts the joined text to 1023 bytes and a terminator, so a long path in a message cannot overrun
// the buffer. Both parts go through "%s", so a percent sign in them is plain text.
void SetLastError(const char* text, const char* more = "")
{
    std::snprintf(t_lastError, sizeof t_lastError, "%s%s", text, more);
}

void RecordOutcome(bool failed)
{
    // A null from dlerror() still needs a text, as when a symbol is found but its value is null:
    // an empty buffer would read as success.
    const char* message = failed ? ::dlerror() : nullptr;
    SetLastError(!failed ? "" : message ? message : "unknown error");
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
        SetLastError("no library path");
        return nullptr;
    }
    // A path without a separator would make the loader search its folders: always name the file.
    std::string file = path;
    // "plugin.so" becomes "./plugin.so", while "lib/plugin.so" has a separator and stays as it is.
    if (file.find('/') == std::string::npos)
        file = "./" + file;
    // RTLD_NOW resolves every function reference during the load, so a missing one fails here and
    // not at its first call.
    constexpr int kMode = RTLD_NOW | RTLD_LOCAL;
    if (loadedNow != nullptr) {
        // RTLD_NOLOAD only finds what is already in the process. A miss leaves a loader error,
        // which is dropped before the real load; *loadedNow stays true even if that load then
        // fails.
        if (void* loaded = ::dlopen(file.c_str(), kMode | RTLD_NOLOAD)) {
            *loadedNow = false;
            SetLastError("");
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
        SetLastError("no library or symbol name");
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
    // dlsym also searches the library's dependencies, so the object holding the address is
    // compared with the handle's own. dladdr1 leaves no message for dlerror(), hence the fixed
    // text.
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 || owner != own) {
        SetLastError("symbol not defined by the library: ", name);
        return nullptr;
    }
    return address;
}

int FreeDynamicLibrary(DynamicLibraryHandle library)
{
    if (library == nullptr) {
        SetLastError("no library");
        return 0;
    }
    ::dlerror();
    const bool failed = ::dlclose(library) != 0;
    RecordOutcome(failed);
    return failed ? 0 : 1;
}

char* GetLastDynamicLibraryError()
{
    if (t_lastError[0] == '\0')
        return nullptr;
    std::string text;
    for (const char* c = t_lastError; *c; ++c) {
        if (*c != '\r' && *c != '\n')
            text += *c;
    }
    return NewText(text);
}

} // namespace Corvel::Platform

namespace Corvel::System {

void GetLastSystemErrorText(char*& text)
{
    // The old value is overwritten and not freed, so the caller must not pass in a text it still
    // owns.
    text = nullptr;
    char* raw = Platform::GetLastDynamicLibraryError();
    if (raw == nullptr)
        return;
    std::string message = raw;
    delete[] raw;
    // The search goes on 6 characters later, the length of "module", and so behind the inserted
    // word: "%1: bad %1" becomes "module: bad module".
    for (std::size_t at = message.find("%1"); at != std::string::npos; at = message.find("%1", at + 6))
        message.replace(at, 2, "module");
    text = new char[message.size() + 1];
    std::memcpy(text, message.c_str(), message.size() + 1);
}

} // namespace Corvel::System
