#include "platform/processes/Process.h"

#include "platform/processes/ChildStart.h"
#include "platform/processes/CommandKeeper.h"

#include <cerrno>
#include <limits>
#include <signal.h>

namespace Corvel::Platform {

int RunShellCommand(const char* command, std::string* output)
{
    if (output)
        output->clear();

    char arg0[] = "sh";
    char arg1[] = "-c";
    std::string line = command ? command : "";
    char* argv[] = {arg0, arg1, line.data(), nullptr};

    int outPipe[2] = {-1, -1};
    if (output) {
        if (const int error = OpenChildPipe(outPipe); error != 0)
            return error;
    }
    int nullFd = OpenNullDevice();
    if (nullFd < 0) {
        for (int& fd : outPipe)
            CloseFd(fd);
        return EMFILE;
    }

    SKeptCommand started = StartKeptCommand(argv, nullFd, output ? outPipe[1] : nullFd);
    CloseFd(outPipe[1]);
    CloseFd(nullFd);
    if (started.statusFd < 0) {
        CloseFd(outPipe[0]);
        // A shell that cannot be run ends as the shell itself ends a command it cannot find.
        return started.execFailed ? 127 : started.error;
    }

    if (output) {
        try {
            ReadToEnd(outPipe[0], *output, std::numeric_limits<std::size_t>::max());
        } catch (...) {
            // No room for the output: the command's next write ends it (SIGPIPE), and the caller
            // hears of the failure once it has.
            CloseFd(outPipe[0]);
            WaitForKeptCommand(started.statusFd);
            throw;
        }
        CloseFd(outPipe[0]);
    }
    return WaitForKeptCommand(started.statusFd);
}

bool IsProcessRunning(long processId) noexcept
{
    if (processId < 1 || processId != static_cast<long>(static_cast<pid_t>(processId)))
        return false;
    // Signal 0 only checks: EPERM means the process exists but belongs to someone else.
    return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}

} // namespace Corvel::Platform
