#include "platform/processes/Process.h"

#include "platform/processes/ChildStart.h"

#include <cerrno>
#include <limits>
#include <signal.h>
#include <sys/types.h>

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
    const auto closeAll = [&] {
        for (int* fd : {&outPipe[0], &outPipe[1], &nullFd})
            CloseFd(*fd);
    };
    if (nullFd < 0) {
        closeAll();
        return EMFILE;
    }

    const int target = output ? outPipe[1] : nullFd;
    const SChildStart started = StartChild("/bin/sh", argv, {nullFd, target, target}, EChildLife::Child);
    CloseFd(outPipe[1]);
    CloseFd(nullFd);
    if (started.pid <= 0) {
        closeAll();
        // A shell that cannot be run ends as the shell itself ends a command it cannot find.
        return started.execFailed ? 127 : started.error;
    }

    if (output) {
        ReadToEnd(outPipe[0], *output, std::numeric_limits<std::size_t>::max());
        CloseFd(outPipe[0]);
    }
    int status = 0;
    if (WaitForChild(started.pid, status) < 0)
        return 0;
    return ExitStatusOf(status);
}

bool IsProcessRunning(long processId) noexcept
{
    if (processId < 1 || processId != static_cast<long>(static_cast<pid_t>(processId)))
        return false;
    // Signal 0 only checks: EPERM means the process exists but belongs to someone else.
    return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}

} // namespace Corvel::Platform
