#include "platform/processes/ChildStart.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Corvel::Platform {

namespace {

[[noreturn]] void ReportAndExit(int errorFd, int error)
{
    ssize_t ignored = ::write(errorFd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

// Between fork and exec: async-signal-safe calls only. A parent given (a child's life) is the
// process whose end ends the program.
[[noreturn]] void ExecChild(const char* program, char* const* argv, const SChildStreams& streams, int errorFd, pid_t parent)
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &defaults, nullptr);
    ::sigaction(SIGCHLD, &defaults, nullptr);
    if (parent > 0) {
        // The kernel asks the program to end when the thread that started it ends, and so however
        // the host's process ends, a kill included: nothing of ours outlives it. A host that
        // ignores the request for itself does not pass that on. A parent that ended before the
        // request took has left us to another parent already.
        ::sigaction(SIGTERM, &defaults, nullptr);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
    }
    if (streams.input >= 0)
        ::dup2(streams.input, STDIN_FILENO);
    if (streams.output >= 0)
        ::dup2(streams.output, STDOUT_FILENO);
    if (streams.error >= 0)
        ::dup2(streams.error, STDERR_FILENO);
    // The error pipe closes itself on exec; it tells the parent whether exec worked.
    if (errorFd > 3)
        ::close_range(3, static_cast<unsigned>(errorFd) - 1, 0);
    ::close_range(static_cast<unsigned>(errorFd) + 1, ~0u, 0);
    ::execve(program, argv, environ);
    ReportAndExit(errorFd, errno);
}

} // namespace

SChildStart StartChild(const char* program, char* const* argv, const SChildStreams& streams, EChildLife life)
{
    SChildStart result;
    const pid_t parent = ::getpid();
    int errorPipe[2];
    if (const int error = OpenChildPipe(errorPipe); error != 0) {
        result.error = error;
        return result;
    }

    const pid_t child = ::fork();
    if (child < 0) {
        result.error = errno;
        for (int& fd : errorPipe)
            CloseFd(fd);
        return result;
    }
    if (child == 0) {
        ::close(errorPipe[0]);
        if (life == EChildLife::Detached) {
            // The intermediate child exits at once, so the program is adopted by init and never
            // becomes a zombie of the host.
            const pid_t grandchild = ::fork();
            if (grandchild < 0)
                ReportAndExit(errorPipe[1], errno);
            if (grandchild > 0)
                ::_exit(0);
            ::setsid();
        }
        ExecChild(program, argv, streams, errorPipe[1], life == EChildLife::Child ? parent : 0);
    }

    CloseFd(errorPipe[1]);
    int status = 0;
    if (life == EChildLife::Detached)
        WaitForChild(child, status);
    // End of file without data means the exec succeeded and closed the pipe.
    int execError = 0;
    ssize_t count;
    do {
        count = ::read(errorPipe[0], &execError, sizeof execError);
    } while (count < 0 && errno == EINTR);
    CloseFd(errorPipe[0]);
    if (count != 0) {
        if (life == EChildLife::Child)
            WaitForChild(child, status);
        result.error = count == static_cast<ssize_t>(sizeof execError) ? execError : ENOEXEC;
        result.execFailed = true;
        return result;
    }
    result.pid = life == EChildLife::Detached ? 0 : child;
    return result;
}

std::vector<char*> ArgumentPointers(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

int FdAboveStandardStreams(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    const int raised = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return raised;
}

int OpenChildPipe(int (&ends)[2])
{
    ends[0] = ends[1] = -1;
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        const int error = errno;
        ends[0] = ends[1] = -1;
        return error;
    }
    for (int& fd : ends)
        fd = FdAboveStandardStreams(fd);
    if (ends[0] < 0 || ends[1] < 0) {
        for (int& fd : ends)
            CloseFd(fd);
        return EMFILE;
    }
    return 0;
}

int OpenNullDevice()
{
    return FdAboveStandardStreams(::open("/dev/null", O_RDWR | O_CLOEXEC));
}

void CloseFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

bool ReadToEnd(int fd, std::string& output, std::size_t maxOutput)
{
    char chunk[1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            const std::size_t room = maxOutput - std::min(maxOutput, output.size());
            output.append(chunk, std::min(room, static_cast<std::size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        return true;
    }
}

// Through the system calls themselves: the C library's header of them (2.36) lacks C linkage.
int OpenProcessFd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

void SignalProcessFd(int pidFd, int signal)
{
    ::syscall(SYS_pidfd_send_signal, pidFd, signal, nullptr, 0);
}

pid_t WaitForChild(pid_t pid, int& status)
{
    pid_t reaped;
    do {
        reaped = ::waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    return reaped;
}

int ExitStatusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return 0;
}

} // namespace Corvel::Platform
