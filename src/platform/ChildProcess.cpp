#include "platform/ChildProcess.h"

#include "platform/Shell.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Corvel::Platform {

namespace {

// Descriptors 0 to 2 are redirected in the child: nothing of ours may live there.
int ChildFdAboveStandardStreams(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    const int raised = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return raised;
}

void CloseChildFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

int ChildExitStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 0;
}

// Between fork and exec: async-signal-safe calls only.
[[noreturn]] void ExecChild(const char* program, char* const* argv, int outputFd, int nullFd, int errorFd)
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &defaults, nullptr);
    ::dup2(nullFd, STDIN_FILENO);
    ::dup2(outputFd, STDOUT_FILENO);
    ::dup2(nullFd, STDERR_FILENO);
    // The host's files stay with the host; the error pipe closes itself on exec.
    if (errorFd > 3)
        ::close_range(3, static_cast<unsigned>(errorFd) - 1, 0);
    ::close_range(static_cast<unsigned>(errorFd) + 1, ~0u, 0);
    ::execve(program, argv, environ);
    const int error = errno;
    ssize_t ignored = ::write(errorFd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

} // namespace

CChildProcess::~CChildProcess()
{
    CloseChildFd(m_outputFd);
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

bool CChildProcess::Start(const std::vector<std::string>& arguments)
{
    m_startError = 0;
    if (m_pid > 0 || arguments.empty() || arguments[0].empty()) {
        m_startError = EINVAL;
        return false;
    }
    // Everything the child needs is made before fork.
    const std::string program = FindProgram(arguments[0]);
    if (program.empty()) {
        m_startError = ENOENT;
        return false;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int output[2] = {-1, -1};
    int error[2] = {-1, -1};
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(error, O_CLOEXEC) != 0) {
        m_startError = errno;
        for (int fd : {output[0], output[1], error[0], error[1]})
            if (fd >= 0)
                ::close(fd);
        return false;
    }
    for (int* fd : {&output[0], &output[1], &error[0], &error[1]})
        *fd = ChildFdAboveStandardStreams(*fd);
    int nullFd = ChildFdAboveStandardStreams(::open("/dev/null", O_RDWR | O_CLOEXEC));
    const auto closeAll = [&] {
        for (int* fd : {&output[0], &output[1], &error[0], &error[1], &nullFd})
            CloseChildFd(*fd);
    };
    if (output[0] < 0 || output[1] < 0 || error[0] < 0 || error[1] < 0 || nullFd < 0) {
        m_startError = EMFILE;
        closeAll();
        return false;
    }

    const pid_t child = ::fork();
    if (child < 0) {
        m_startError = errno;
        closeAll();
        return false;
    }
    if (child == 0)
        ExecChild(program.c_str(), argv.data(), output[1], nullFd, error[1]);

    CloseChildFd(output[1]);
    CloseChildFd(error[1]);
    CloseChildFd(nullFd);
    // End of file without data means the exec succeeded and closed the pipe.
    int execError = 0;
    ssize_t count;
    do {
        count = ::read(error[0], &execError, sizeof execError);
    } while (count < 0 && errno == EINTR);
    CloseChildFd(error[0]);
    if (count != 0) {
        CloseChildFd(output[0]);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        m_startError = count == static_cast<ssize_t>(sizeof execError) ? execError : ENOEXEC;
        return false;
    }
    m_pid = child;
    m_outputFd = output[0];
    return true;
}

int CChildProcess::WaitForExit(std::string& output, std::size_t maxOutput)
{
    output.clear();
    if (m_pid <= 0)
        return -1;
    char chunk[1024];
    for (;;) {
        const ssize_t n = ::read(m_outputFd, chunk, sizeof chunk);
        if (n > 0) {
            const std::size_t room = maxOutput - std::min(maxOutput, output.size());
            output.append(chunk, std::min(room, static_cast<std::size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    CloseChildFd(m_outputFd);
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(m_pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    m_pid = -1;
    if (reaped < 0)
        return errno == ECHILD ? kStatusUnknown : -1;
    return ChildExitStatus(status);
}

} // namespace Corvel::Platform
