#include "platform/processes/Shell.h"

#include "platform/processes/ChildStart.h"

#include <cstdlib>
#include <unistd.h>

namespace Corvel::Platform {

// Before fork, so that the child only calls async-signal-safe functions.
std::string FindProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::string list = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = list.find(':', start);
        std::string folder = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (folder.empty())
            folder.push_back('.'); // an empty entry is the current folder
        const std::string candidate = folder + '/' + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            return {};
        start = end + 1;
    }
}

bool StartDetachedProgram(const std::vector<std::string>& arguments)
{
    if (arguments.empty() || arguments[0].empty())
        return false;
    const std::string program = FindProgram(arguments[0]);
    if (program.empty())
        return false;
    const std::vector<char*> argv = ArgumentPointers(arguments);
    // Standard output and error stay the host's; a missing /dev/null leaves the input as well.
    int nullFd = OpenNullDevice();
    const SChildStart started =
        StartChild(program.c_str(), argv.data(), {nullFd, -1, -1}, EChildLife::Detached);
    CloseFd(nullFd);
    return started.error == 0;
}

} // namespace Corvel::Platform
