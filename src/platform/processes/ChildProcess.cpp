/*
 * Runs one program at a time and owns its process id, its process descriptor and the read end of
 * its output pipe. After Start, a caller either blocks in WaitForExit or alternates ReadAvailable
 * and TryReap from its own loop; End cuts either way short. Whichever path reaps the program also
 * calls Forget, so a positive m_pid means a program not yet reaped, and the object can be started
 * again afterwards.
 */
#include "platform/processes/ChildProcess.h"

#include "platform/processes/ChildStart.h"
#include "platform/processes/Shell.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Corvel::Platform {

CChildProcess::~CChildProcess()
{
    End();
}

// Needs a positive m_pid in the fallback: kill with -1 would signal every process it may reach.
void CChildProcess::Signal(int signal) const
{
    if (m_pidFd >= 0)
        SignalProcessFd(m_pidFd, signal);
    else
        ::kill(m_pid, signal);
}

bool CChildProcess::WaitForEnd(int timeoutMs) const
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Taken before the look at the program, so that even a timeout of 0 checks once. The value
        // is clamped for poll, which would wait without limit on a negative one.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now()).count();
        if (m_pidFd >= 0) {
            // Readable once the program ended, reaped or not.
            pollfd ended{m_pidFd, POLLIN, 0};
            const int ready = ::poll(&ended, 1, static_cast<int>(std::max<long long>(left, 0)));
            if (ready != 0 && !(ready < 0 && errno == EINTR))
                return true; // ended, or a descriptor that tells nothing more
        } else {
            // Looked at without reaping; a host that reaps its children itself leaves none.
            siginfo_t info{};
            // With WNOHANG, waitid also succeeds while the program runs and then leaves si_pid at
            // 0, hence the comparison. WNOWAIT keeps the status for Reap.
            if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ? errno != EINTR
                                                                                                   : info.si_pid == m_pid)
                return true;
            const timespec nap{0, 2'000'000};
            if (left > 0)
                ::nanosleep(&nap, nullptr);
        }
        if (left <= 0)
            return false;
    }
}

int CChildProcess::End()
{
    // Closed before the signal, so a program stuck writing to a full pipe gets a write error
    // instead of staying blocked.
    CloseFd(m_outputFd);
    if (m_pid <= 0)
        return -1;
    Signal(SIGTERM);
    if (!WaitForEnd(kEndGraceMs))
        Signal(SIGKILL);
    return Reap();
}

void CChildProcess::Forget()
{
    m_pid = -1;
    CloseFd(m_pidFd);
}

bool CChildProcess::Start(const std::vector<std::string>& arguments)
{
    m_startError = 0;
    // A program not yet reaped refuses a new start, which would overwrite the id and descriptors
    // needed to end it.
    if (m_pid > 0 || arguments.empty() || arguments[0].empty()) {
        m_startError = EINVAL;
        return false;
    }
    const std::string program = FindProgram(arguments[0]);
    if (program.empty()) {
        m_startError = ENOENT;
        return false;
    }
    // These point into the caller's strings, and argv[0] stays as the caller wrote it even when
    // program holds a path found by the lookup.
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
    // The write end must not stay open here: the reader would never see the end of the output.
    CloseFd(output[1]);
    CloseFd(nullFd);
    if (started.pid <= 0) {
        CloseFd(output[0]);
        m_startError = started.error;
        return false;
    }
    m_pid = started.pid;
    m_outputFd = output[0];
    // Made while the program runs (the start waited for its exec), so it is this program's.
    m_pidFd = FdAboveStandardStreams(OpenProcessFd(m_pid));
    return true;
}

int CChildProcess::Reap()
{
    int status = 0;
    const pid_t reaped = WaitForChild(m_pid, status);
    // Saved first, because closing a descriptor in Forget can change errno.
    const int error = errno;
    Forget();
    if (reaped < 0)
        return error == ECHILD ? kStatusUnknown : -1;
    // A program ended by SIGKILL, signal 9, answers 137.
    return ExitStatusOf(status);
}

int CChildProcess::WaitForExit(std::string& output, std::size_t maxOutput)
{
    output.clear();
    if (m_pid <= 0)
        return -1;
    // Read before the wait: a program that fills the pipe would block on its write while this
    // thread waited for its end.
    ReadToEnd(m_outputFd, output, maxOutput);
    CloseFd(m_outputFd);
    return Reap();
}

bool CChildProcess::ReadAvailable(std::string& output, std::size_t maxOutput)
{
    if (m_outputFd < 0)
        return true;
    if (const int flags = ::fcntl(m_outputFd, F_GETFL); flags >= 0 && (flags & O_NONBLOCK) == 0)
        ::fcntl(m_outputFd, F_SETFL, flags | O_NONBLOCK);
    // The limit counts what output already holds: with maxOutput 100 and 90 bytes there, 10 more
    // are kept.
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
    // Still running: status and the descriptors stay as they are.
    if (reaped == 0)
        return false;
    const int error = errno;
    // Whatever the pipe still holds is lost here, so a caller that wants the whole output reads
    // until ReadAvailable answers true before it reaps.
    CloseFd(m_outputFd);
    Forget();
    status = reaped > 0 ? ExitStatusOf(waitStatus) : error == ECHILD ? kStatusUnknown : -1;
    return true;
}

} // namespace Corvel::Platform
