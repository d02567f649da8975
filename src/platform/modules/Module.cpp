/*
 * Tells which loaded module holds an address, and which file a module came from.
 * FindModuleOfAddress takes the base and name from dladdr, but for the executable it reads the
 * path from /proc/self/exe, because the loader may know that one only by the name it was started
 * with. GetModuleFilePath runs the same lookup on a base address.
 */
#include "platform/modules/Module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace Corvel::Platform {

namespace {

// Only its address matters. Being local to this file, it cannot be replaced by a function of the
// same name in another module.
void ThisModuleMarker() {}

struct MainProgramQuery {
    std::uintptr_t address = 0;
    bool inside = false;
};

// The first object dl_iterate_phdr reports is the executable.
int CheckMainProgram(dl_phdr_info* info, size_t, void* data)
{
    auto* query = static_cast<MainProgramQuery*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        // The end is exclusive: a segment at 0x1000 of size 0x200 holds 0x11ff but not 0x1200.
        if (query->address >= start && query->address < start + segment.p_memsz)
            query->inside = true;
    }
    // Nonzero stops the walk after the first object; going on would count addresses in shared
    // libraries as the executable's.
    return 1;
}

bool IsInMainProgram(const void* address)
{
    MainProgramQuery query;
    query.address = reinterpret_cast<std::uintptr_t>(address);
    dl_iterate_phdr(&CheckMainProgram, &query);
    return query.inside;
}

std::string CurrentFolder()
{
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr)
            return buffer.data();
        // ERANGE means the buffer was too small. It doubles from 4096 bytes, and the last try is
        // made with 2 MiB.
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

std::string GetExecutablePath()
{
    std::vector<char> buffer(1024);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return {};
        // readlink cuts a long path silently and adds no terminator. A result that fills the
        // buffer may be cut, so only a shorter one is accepted.
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        if (buffer.size() > (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

bool FindModuleOfAddress(const void* address, const void*& base, std::string& path)
{
    Dl_info info{};
    if (address == nullptr || ::dladdr(address, &info) == 0)
        return false;
    // Both results are written only from here on; a false answer leaves them untouched.
    base = info.dli_fbase;
    if (IsInMainProgram(address)) {
        path = GetExecutablePath();
    } else {
        path = info.dli_fname != nullptr ? info.dli_fname : "";
        // A library opened by a relative name is known by that name only.
        if (!path.empty() && path[0] != '/') {
            std::string folder = CurrentFolder();
            if (!folder.empty()) {
                // With the folder "/opt/app", "./plugin.so" becomes "/opt/app/plugin.so"; the
                // folder "/" gets no second slash.
                if (path.rfind("./", 0) == 0)
                    path.erase(0, 2);
                path = folder + (folder.back() == '/' ? "" : "/") + path;
            }
        }
    }
    return true;
}

std::string GetModuleFilePath(const void* base)
{
    if (base == nullptr)
        return GetExecutablePath();
    const void* found = nullptr;
    std::string path;
    if (!FindModuleOfAddress(base, found, path))
        return {};
    return path;
}

const void* GetThisModuleAddress() noexcept
{
    return reinterpret_cast<const void*>(&ThisModuleMarker);
}

} // namespace Corvel::Platform
