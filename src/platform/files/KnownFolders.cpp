/*
 * Answers folder lookups from the environment first, then from a folder under the home folder or a
 * fixed path, without checking that the result exists.
 */
#include "platform/files/KnownFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace Corvel::Platform {

namespace {

// XDG values count only when they are absolute paths; anything else is ignored.
const char* AbsoluteEnvironmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return (value != nullptr && value[0] == '/') ? value : nullptr;
}

std::string UnderHome(const char* relative)
{
    std::string home = GetHomeFolder();
    // An unknown home stays empty, so the caller never gets a path such as /Documents at the root.
    if (home.empty())
        return home;
    // A home of / gives /.config, not //.config.
    if (home.back() != '/')
        home += '/';
    return home + relative;
}

} // namespace

std::string GetHomeFolder()
{
    if (const char* home = AbsoluteEnvironmentValue("HOME"))
        return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit; the buffer then takes 16384 bytes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // A user without an entry also gives 0, so result is tested too; pw_dir points into buffer and
    // is copied on return.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr
        && result->pw_dir != nullptr && result->pw_dir[0] == '/')
        return result->pw_dir;
    return {};
}

std::string GetDocumentsFolder()
{
    if (const char* dir = AbsoluteEnvironmentValue("XDG_DOCUMENTS_DIR"))
        return dir;
    return UnderHome("Documents");
}

std::string GetApplicationDataFolder()
{
    if (const char* dir = AbsoluteEnvironmentValue("XDG_CONFIG_HOME"))
        return dir;
    return UnderHome(".config");
}

std::string GetTemporaryFolder()
{
    if (const char* dir = AbsoluteEnvironmentValue("TMPDIR"))
        return dir;
    return "/tmp";
}

std::string GetProgramsFolder()
{
    return "/usr/lib";
}

} // namespace Corvel::Platform
