#include "platform/processes/CommandKeeper.h"

#include "platform/processes/ChildStart.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Corvel::Platform {

namespace {

constexpr const char* kShell = "/bin/sh";
// How long the group's programs get to end when asked, before they are killed; and then how long
// the keeper waits for the shell's status before it goes without telling it.
constexpr long long kEndGraceMs = 500;

// The descriptors of the keeper, at fixed places once sorted (the host process's one may be
// missing on kernels without process descriptors).
enum EKeeperFd : int { kErrorFd = 3, kStatusFd, kLifelineFd, kNullFd, kOutputFd, kHostFd, kAfterKeeperFds };
constexpr int kKeeperFdCount = kAfterKeeperFds - kErrorFd;

// What the starter learns through the error pipe when the command did not start.
struct SStartFailure {
    int execFailed;
    int error;
};

[[noreturn]] void ReportAndExit(int errorFd, bool execFailed, int error)
{
    const SStartFailure failure{execFailed ? 1 : 0, error};
    ssize_t ignored = ::write(errorFd, &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
}

// The module's lifeline to its keepers: the write end stays in this process alone (close-on-exec,
// and every keeper closes its copy), each keeper holds a read end, which comes to its end once the
// write end is closed: when the module is done with its commands, or when the process ends, which
// the kernel closes however it ends.
class CCommandLifeline {
public:
    constexpr CCommandLifeline() = default;
    // At the module's unload and at the process's exit, as every static object of the module.
    ~CCommandLifeline() { Cut(); }
    CCommandLifeline(const CCommandLifeline&) = delete;
    CCommandLifeline& operator=(const CCommandLifeline&) = delete;

    // A read end of the caller's own (close-on-exec, above the standard streams), made with the
    // lifeline when there is none; -1 with errno set when it could not be made.
    int TakeReadEnd()
    {
        std::lock_guard lock(m_lock);
        // A process forked from ours without exec has the lifeline of ours, whose write end we
        // keep: its keepers get one of its own.
        if (m_owner != ::getpid()) {
            for (int& fd : m_ends)
                CloseFd(fd);
        }
        if (m_ends[0] < 0) {
            if (const int error = OpenChildPipe(m_ends); error != 0) {
                errno = error;
                return -1;
            }
            m_owner = ::getpid();
        }
        return ::fcntl(m_ends[0], F_DUPFD_CLOEXEC, 3);
    }

    void Cut() noexcept
    {
        std::lock_guard lock(m_lock);
        for (int& fd : m_ends)
            CloseFd(fd);
    }

private:
    std::mutex m_lock;
    int m_ends[2] = {-1, -1};
    pid_t m_owner = 0; // the process that made the lifeline
};

CCommandLifeline s_lifeline;

// Everything below runs in the starter and the keeper, forked from a host of many threads and
// never made into another program: async-signal-safe calls only (no allocation, no lock).

long long NowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Puts the keeper's descriptors at their places and closes every other: the host's files stay the
// host's, the lifeline's write end among them. False when a descriptor could not be moved.
bool SortKeeperFds(const int (&fds)[kKeeperFdCount])
{
    int top = kAfterKeeperFds;
    for (const int fd : fds)
        top = std::max(top, fd + 1);
    // Raised above every one first, so that no place is taken before its descriptor moved.
    int raised[kKeeperFdCount];
    for (int i = 0; i < kKeeperFdCount; ++i) {
        raised[i] = fds[i] >= 0 ? ::fcntl(fds[i], F_DUPFD, top) : -1;
        if (fds[i] >= 0 && raised[i] < 0)
            return false;
    }
    for (int i = 0; i < kKeeperFdCount; ++i) {
        if (raised[i] >= 0)
            ::dup2(raised[i], kErrorFd + i);
        else
            ::close(kErrorFd + i);
    }
    ::close_range(kAfterKeeperFds, ~0u, 0);
    // The host's standard streams are not the keeper's to hold open.
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream)
        ::dup2(kNullFd, stream);
    return true;
}

[[noreturn]] void ExecShell(char* const* argv, pid_t keeper)
{
    ::setpgid(0, 0);
    // Should the keeper itself be killed, the shell is asked to end rather than left unwatched.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != keeper)
        ::_exit(127);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(kNullFd, STDIN_FILENO);
    ::dup2(kOutputFd, STDOUT_FILENO);
    ::dup2(kOutputFd, STDERR_FILENO);
    ::close_range(kErrorFd + 1, ~0u, 0);
    // The error pipe closes itself on exec; it tells the starter whether exec worked.
    ::fcntl(kErrorFd, F_SETFD, FD_CLOEXEC);
    ::execve(kShell, argv, environ);
    ReportAndExit(kErrorFd, true, errno);
}

class CKeeper {
public:
    CKeeper(pid_t shell, int childEnds, int hostFd) : m_shell(shell), m_childEnds(childEnds), m_hostFd(hostFd) {}

    // Until the shell and its group are gone, or the host or the module is.
    [[noreturn]] void Keep()
    {
        pollfd watched[] = {{m_childEnds, POLLIN, 0}, {kLifelineFd, POLLIN, 0}, {m_hostFd, POLLIN, 0}};
        for (;;) {
            Reap();
            if (m_shellEnded && GroupGone())
                ::_exit(0);
            for (pollfd& one : watched)
                one.revents = 0;
            // A watch that fails ends the group rather than leave it unwatched.
            if (::poll(watched, 3, -1) < 0 && errno != EINTR)
                break;
            if (watched[1].revents != 0 || watched[2].revents != 0)
                break;
        }
        EndGroup();
    }

private:
    // Reaps every child that ended (the shell, and the group's programs whose parents went before
    // them, which come to the keeper); the shell's status goes to the starter as it is reaped.
    void Reap()
    {
        signalfd_siginfo info;
        while (::read(m_childEnds, &info, sizeof info) > 0) {
        }
        int status = 0;
        pid_t reaped;
        while ((reaped = ::waitpid(-1, &status, WNOHANG)) > 0 || (reaped < 0 && errno == EINTR)) {
            if (reaped == m_shell && !m_shellEnded) {
                m_shellEnded = true;
                ssize_t ignored = ::write(kStatusFd, &status, sizeof status);
                (void)ignored;
                ::close(kStatusFd);
            }
        }
    }

    // No program is left in the group (an unreaped one counts, so the keeper reaps first).
    bool GroupGone() const { return ::kill(-m_shell, 0) != 0 && errno == ESRCH; }

    // Asked to end, then killed once the grace is over; the shell's status is told when it comes
    // within a second grace.
    [[noreturn]] void EndGroup()
    {
        for (const int signal : {SIGTERM, SIGKILL}) {
            ::kill(-m_shell, signal);
            // A stopped program takes the request once it runs again.
            if (signal == SIGTERM)
                ::kill(-m_shell, SIGCONT);
            const long long giveUp = NowMs() + kEndGraceMs;
            for (;;) {
                Reap();
                if (GroupGone() || (signal == SIGKILL && m_shellEnded))
                    ::_exit(0);
                const long long left = giveUp - NowMs();
                if (left <= 0)
                    break;
                pollfd ended{m_childEnds, POLLIN, 0};
                ::poll(&ended, 1, static_cast<int>(left));
            }
        }
        ::_exit(0);
    }

    const pid_t m_shell;
    const int m_childEnds;
    const int m_hostFd; // -1 (not watched) without one
    bool m_shellEnded = false;
};

// Every signal blocked from the fork on: the host's handlers are not the starter's or the keeper's
// to run.
void BlockSignals()
{
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
}

[[noreturn]] void RunKeeper(char* const* argv, bool watchHost)
{
    // Nor is the host's ignored SIGCHLD, whose children reap themselves: each signal back to its
    // default (they stay blocked).
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            ::sigaction(signal, &defaults, nullptr);
    ::prctl(PR_SET_NAME, "command keeper");
    // The group's programs whose parents end come to the keeper, which reaps them and so learns
    // when the last is gone.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    sigset_t childEnd;
    sigemptyset(&childEnd);
    sigaddset(&childEnd, SIGCHLD);
    const int childEnds = ::signalfd(-1, &childEnd, SFD_NONBLOCK | SFD_CLOEXEC);
    if (childEnds < 0)
        ReportAndExit(kErrorFd, false, errno);

    const pid_t keeper = ::getpid();
    const pid_t shell = ::_Fork();
    if (shell < 0)
        ReportAndExit(kErrorFd, false, errno);
    if (shell == 0)
        ExecShell(argv, keeper);
    // Also here, so that no end of the group can come before the shell made it.
    ::setpgid(shell, shell);
    // The starter reads the exec's result to its end, the output's reader its output.
    for (const int fd : {kErrorFd, kNullFd, kOutputFd})
        ::close(fd);
    CKeeper(shell, childEnds, watchHost ? static_cast<int>(kHostFd) : -1).Keep();
}

} // namespace

SKeptCommand StartKeptCommand(char* const* argv, int nullFd, int outputFd)
{
    SKeptCommand result;
    int errorPipe[2];
    int statusPipe[2];
    if ((result.error = OpenChildPipe(errorPipe)) != 0)
        return result;
    if ((result.error = OpenChildPipe(statusPipe)) != 0) {
        for (int& fd : errorPipe)
            CloseFd(fd);
        return result;
    }
    int lifeline = s_lifeline.TakeReadEnd();
    const int lifelineError = errno;
    // The host's process, for the keeper to see it end: the keeper is not its child. Kernels
    // without process descriptors leave it to the lifeline.
    int host = FdAboveStandardStreams(OpenProcessFd(::getpid()));

    const pid_t starter = lifeline >= 0 ? ::fork() : -1;
    if (starter == 0) {
        BlockSignals();
        const int keep[kKeeperFdCount] = {errorPipe[1], statusPipe[1], lifeline, nullFd, outputFd, host};
        if (!SortKeeperFds(keep))
            ReportAndExit(errorPipe[1], false, errno);
        // The keeper is adopted by init (or the host's own subreaper): the host never has it to reap.
        const pid_t keeper = ::_Fork();
        if (keeper < 0)
            ReportAndExit(kErrorFd, false, errno);
        if (keeper > 0)
            ::_exit(0);
        RunKeeper(argv, host >= 0);
    }
    const int forkError = lifeline < 0 ? lifelineError : errno;
    for (int* fd : {&errorPipe[1], &statusPipe[1], &lifeline, &host})
        CloseFd(*fd);
    if (starter < 0) {
        for (int* fd : {&errorPipe[0], &statusPipe[0]})
            CloseFd(*fd);
        result.error = forkError != 0 ? forkError : EAGAIN;
        return result;
    }

    int status = 0;
    WaitForChild(starter, status);
    // End of file without data: the shell's exec succeeded and closed the pipe.
    SStartFailure failure{};
    ssize_t count;
    do {
        count = ::read(errorPipe[0], &failure, sizeof failure);
    } while (count < 0 && errno == EINTR);
    CloseFd(errorPipe[0]);
    if (count != 0) {
        CloseFd(statusPipe[0]);
        result.error = count == static_cast<ssize_t>(sizeof failure) ? failure.error : ENOEXEC;
        result.execFailed = count == static_cast<ssize_t>(sizeof failure) && failure.execFailed != 0;
        return result;
    }
    result.statusFd = statusPipe[0];
    return result;
}

int WaitForKeptCommand(int& statusFd)
{
    int status = 0;
    ssize_t count;
    do {
        count = ::read(statusFd, &status, sizeof status);
    } while (count < 0 && errno == EINTR);
    CloseFd(statusFd);
    return count == static_cast<ssize_t>(sizeof status) ? ExitStatusOf(status) : -1;
}

void EndKeptCommands() noexcept
{
    s_lifeline.Cut();
}

} // namespace Corvel::Platform
