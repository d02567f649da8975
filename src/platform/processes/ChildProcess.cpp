#include "platform/processes/ChildProcess.h"

#include "platform/processes/ChildStart.h"
#include "platform/processes/Shell.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Corvel::Platform {

CChildProcess::~CChildProcess()
{
    CloseFd(m_outputFd);
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        WaitForChild(m_pid, status);
    }
}

bool CChildProcess::Start(const std::vector<std::string>& arguments)
{
    m_startError = 0;
    if (m_pid > 0 || arguments.empty() || arguments[0].empty()) {
        m_startError = EINVAL;
        return false;
    }
    const std::string program = FindProgram(arguments[0]);
    if (program.empty()) {
        m_startError = ENOENT;
        return false;
    }
    const std::vector<char*> argv = ArgumentPointers(arguments);

    int output[2];
    if (const int error = OpenChildPipe(output); error != 0) {
        m_startError = error;
        return false;
    }
    int nullFd = OpenNullDevice();
    if (nullFd < 0) {
        m_startError = EMFILE;
        for (int& fd : output)
            CloseFd(fd);
        return false;
    }

    const SChildStart started =
        StartChild(program.c_str(), argv.data(), {nullFd, output[1], nullFd}, EChildLife::Child);
    CloseFd(output[1]);
    CloseFd(nullFd);
    if (started.pid <= 0) {
        CloseFd(output[0]);
        m_startError = started.error;
        return false;
    }
    m_pid = started.pid;
    m_outputFd = output[0];
    return true;
}

int CChildProcess::WaitForExit(std::string& output, std::size_t maxOutput)
{
    output.clear();
    if (m_pid <= 0)
        return -1;
    ReadToEnd(m_outputFd, output, maxOutput);
    CloseFd(m_outputFd);
    int status = 0;
    const pid_t reaped = WaitForChild(m_pid, status);
    m_pid = -1;
    if (reaped < 0)
        return errno == ECHILD ? kStatusUnknown : -1;
    return ExitStatusOf(status);
}

bool CChildProcess::ReadAvailable(std::string& output, std::size_t maxOutput)
{
    if (m_outputFd < 0)
        return true;
    if (const int flags = ::fcntl(m_outputFd, F_GETFL); flags >= 0 && (flags & O_NONBLOCK) == 0)
        ::fcntl(m_outputFd, F_SETFL, flags | O_NONBLOCK);
    return ReadToEnd(m_outputFd, output, maxOutput);
}

bool CChildProcess::TryReap(int& status)
{
    if (m_pid <= 0) {
        status = -1;
        return true;
    }
    int waitStatus = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(m_pid, &waitStatus, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == 0)
        return false;
    CloseFd(m_outputFd);
    m_pid = -1;
    status = reaped > 0 ? ExitStatusOf(waitStatus) : errno == ECHILD ? kStatusUnknown : -1;
    return true;
}

} // namespace Corvel::Platform
