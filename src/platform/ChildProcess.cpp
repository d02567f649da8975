/*
 * Runs one child program at a time and captures what it writes through a pipe. Start launches it
 * and keeps its process id and the pipe's read end. WaitForExit reads the pipe, reaps the child
 * and resets the id, after which Start may be called again. The destructor terminates and reaps a
 * child that was started but not waited for.
 */
#include "platform/ChildProcess.h"

#include "platform/ChildStart.h"
#include "platform/Shell.h"

#include <cerrno>
#include <csignal>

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
    // A child that is still to be reaped blocks a new start, because overwriting m_pid would lose
    // track of it.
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
    // With the parent's copy of the write end open, the read end would never report end of file.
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
    // Reading comes before waiting: a child that fills the pipe blocks until someone reads, and
    // would not exit.
    ReadToEnd(m_outputFd, output, maxOutput);
    CloseFd(m_outputFd);
    int status = 0;
    const pid_t reaped = WaitForChild(m_pid, status);
    m_pid = -1;
    if (reaped < 0)
        return errno == ECHILD ? kStatusUnknown : -1;
    return ExitStatusOf(status);
}

} // namespace Corvel::Platform
