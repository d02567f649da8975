#include "platform/Shell.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

namespace {

// Descriptors 0 to 2 are redirected in the child: nothing of ours may live there.
int AboveStandardStreams(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    const int raised = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return raised;
}

void ReportAndExit(int fd, int error)
{
    ssize_t ignored = ::write(fd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

[[noreturn]] void RunGrandchild(const char* program, char* const* argv, int errorFd, int nullFd)
{
    ::setsid();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &defaults, nullptr);
    ::sigaction(SIGCHLD, &defaults, nullptr);
    if (nullFd >= 0)
        ::dup2(nullFd, STDIN_FILENO);
    // The host's files stay with the host; the error pipe closes itself on exec.
    if (errorFd > 3)
        ::close_range(3, static_cast<unsigned>(errorFd) - 1, 0);
    ::close_range(static_cast<unsigned>(errorFd) + 1, ~0u, 0);
    ::execve(program, argv, environ);
    ReportAndExit(errorFd, errno);
    ::_exit(127);
}

} // namespace

bool StartDetachedProgram(const std::vector<std::string>& arguments)
{
    if (arguments.empty() || arguments[0].empty())
        return false;
    const std::string program = FindProgram(arguments[0]);
    if (program.empty())
        return false;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    pipeFds[0] = AboveStandardStreams(pipeFds[0]);
    pipeFds[1] = AboveStandardStreams(pipeFds[1]);
    const int nullFd = AboveStandardStreams(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (pipeFds[0] < 0 || pipeFds[1] < 0) {
        for (int fd : {pipeFds[0], pipeFds[1], nullFd})
            if (fd >= 0)
                ::close(fd);
        return false;
    }

    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        if (nullFd >= 0)
            ::close(nullFd);
        return false;
    }
    if (child == 0) {
        // The intermediate child exits at once, so the program is adopted by init and never
        // becomes a zombie of the host.
        ::close(pipeFds[0]);
        const pid_t grandchild = ::fork();
        if (grandchild < 0)
            ReportAndExit(pipeFds[1], errno);
        if (grandchild == 0)
            RunGrandchild(program.c_str(), argv.data(), pipeFds[1], nullFd);
        ::_exit(0);
    }

    ::close(pipeFds[1]);
    if (nullFd >= 0)
        ::close(nullFd);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // End of file without data means the exec succeeded and closed the pipe.
    int error = 0;
    ssize_t count;
    do {
        count = ::read(pipeFds[0], &error, sizeof error);
    } while (count < 0 && errno == EINTR);
    ::close(pipeFds[0]);
    return count == 0;
}

} // namespace Corvel::Platform
