/*
 * Runs a command line through the shell, waits for it and returns its exit code, collecting
 * standard output and standard error in one string if the caller wants them. The parent prepares
 * the arguments and the pipe, forks, reads to end of file and then reaps the child. A failed pipe
 * or fork returns its errno value instead.
 */
#include "platform/Process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Corvel::Platform {

namespace {

constexpr int kReadChunk = 1024;

void CloseIfOpen(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

int RunShellCommand(const char* command, std::string* output)
{
    if (output)
        output->clear();

    // Everything the child needs is prepared before fork: between fork and exec only
    // async-signal-safe calls are allowed (other threads may hold the allocator's locks).
    const char* shell = "/bin/sh";
    char arg0[] = "sh";
    char arg1[] = "-c";
    std::string line = command ? command : "";
    char* argv[] = {arg0, arg1, line.data(), nullptr};

    // Both ends close on exec, but dup2 clears that flag on its copies, so the shell keeps just
    // the redirected streams.
    int outPipe[2] = {-1, -1};
    if (output && ::pipe2(outPipe, O_CLOEXEC) != 0)
        return errno;

    const pid_t pid = ::fork();
    if (pid < 0) {
        // Saved first, since closing the pipe may change errno.
        const int error = errno;
        CloseIfOpen(outPipe[0]);
        CloseIfOpen(outPipe[1]);
        return error;
    }
    // The child leaves through _exit, which skips the exit handlers and stream buffers it
    // inherited from the parent.
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull < 0)
            ::_exit(127);
        ::dup2(devNull, STDIN_FILENO);
        const int target = output ? outPipe[1] : devNull;
        ::dup2(target, STDOUT_FILENO);
        ::dup2(target, STDERR_FILENO);
        ::execve(shell, argv, environ);
        ::_exit(127);
    }

    if (output) {
        CloseIfOpen(outPipe[1]);
        char chunk[kReadChunk];
        for (;;) {
            const ssize_t n = ::read(outPipe[0], chunk, sizeof chunk);
            if (n > 0) {
                output->append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        CloseIfOpen(outPipe[0]);
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return 0;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A shell killed by signal 9 gives 137, the numbering shells use themselves.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 0;
}

} // namespace Corvel::Platform
