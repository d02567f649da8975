#include "support/WaitBound.h"

#include "support/CommandLine.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

namespace CorvelTools {

namespace {

std::atomic<CWaitBound*> s_bound{nullptr};

// The line goes out whole unless stderr is a pipe nobody reads: the end does not wait for that.
constexpr int kLineWriteMs = 1000;

void WriteLine(int fd, const std::string& line)
{
    for (std::size_t written = 0; written < line.size();) {
        pollfd ready{fd, POLLOUT, 0};
        if (::poll(&ready, 1, kLineWriteMs) <= 0)
            return;
        const ssize_t count = ::write(fd, line.data() + written, line.size() - written);
        if (count <= 0)
            return;
        written += static_cast<std::size_t>(count);
    }
}

struct SProcess {
    pid_t pid = 0;
    pid_t parent = 0;
    char state = 0;
};

// "pid (name) state parent ...": the name may hold spaces and parentheses, the last ')' ends it.
bool ReadProcess(pid_t pid, SProcess& process)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[512];
    const ssize_t count = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (count <= 0)
        return false;
    text[count] = 0;
    const char* nameEnd = std::strrchr(text, ')');
    if (!nameEnd || nameEnd + 4 >= text + count || nameEnd[1] != ' ' || nameEnd[3] != ' ')
        return false;
    const char* parent = nameEnd + 4;
    int parentPid = 0;
    if (std::from_chars(parent, text + count, parentPid).ec != std::errc())
        return false;
    process = {pid, static_cast<pid_t>(parentPid), nameEnd[2]};
    return true;
}

std::vector<SProcess> ListProcesses()
{
    std::vector<SProcess> processes;
    DIR* folder = ::opendir("/proc");
    if (!folder)
        return processes;
    while (const dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        const char* end = name + std::strlen(name);
        int pid = 0;
        const auto read = std::from_chars(name, end, pid);
        SProcess process;
        if (read.ec == std::errc() && read.ptr == end && pid > 0 && ReadProcess(pid, process))
            processes.push_back(process);
    }
    ::closedir(folder);
    return processes;
}

std::vector<pid_t> Descendants(const std::vector<SProcess>& processes, pid_t root)
{
    std::vector<pid_t> found{root};
    for (std::size_t next = 0; next < found.size(); ++next) {
        for (const SProcess& process : processes)
            if (process.parent == found[next] && process.pid != root)
                found.push_back(process.pid);
    }
    found.erase(found.begin());
    return found;
}

// Stopped, or gone: it starts no other program any more.
bool IsHeld(pid_t pid)
{
    SProcess process;
    return !ReadProcess(pid, process) || std::strchr("TtZX", process.state) != nullptr;
}

// Searches for programs not stopped yet; a program is stopped within a few scheduler ticks.
constexpr int kSearches = 16;
constexpr int kStopLooks = 200;
constexpr useconds_t kStopLookMicroseconds = 1000;

// Every program started by this process or by those it started: each is stopped first, so that
// none starts another behind the search, then killed.
void EndChildPrograms()
{
    const pid_t self = ::getpid();
    std::vector<pid_t> stopped;
    for (int search = 0; search < kSearches; ++search) {
        std::vector<pid_t> found;
        for (const pid_t pid : Descendants(ListProcesses(), self))
            if (std::find(stopped.begin(), stopped.end(), pid) == stopped.end())
                found.push_back(pid);
        if (found.empty())
            break;
        for (const pid_t pid : found)
            ::kill(pid, SIGSTOP);
        // A program that a stop has not reached yet may still start another: the next search
        // looks once they all are.
        for (const pid_t pid : found)
            for (int look = 0; look < kStopLooks && !IsHeld(pid); ++look)
                ::usleep(kStopLookMicroseconds);
        stopped.insert(stopped.end(), found.begin(), found.end());
    }
    for (const pid_t pid : stopped)
        ::kill(pid, SIGKILL);
}

[[noreturn]] void EndAfterWait(const std::string& line)
{
    // What the tool printed first, unless a thread is printing now (a plug-in's, stuck).
    if (::ftrylockfile(stdout) == 0) {
        ::fflush_unlocked(stdout);
        ::funlockfile(stdout);
    }
    // The line is the last the tool writes: the other threads' output goes nowhere from now on (one
    // that was stuck may go on once its program ends below, a moment before the process does).
    const int error = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (error >= 0 && nowhere >= 0) {
        ::dup2(nowhere, STDOUT_FILENO);
        ::dup2(nowhere, STDERR_FILENO);
    }
    WriteLine(error >= 0 ? error : STDERR_FILENO, line);
    EndChildPrograms();
    ::_exit(1);
}

// The bound the environment gives, or none of the environment's: false when its text is no whole
// number of seconds in the range (a longer bound is no bound), which the tool refuses rather than
// run with a bound its user did not ask for.
bool ReadWaitLimit(int& seconds)
{
    seconds = kDefaultWaitLimitSeconds;
    const char* text = std::getenv(kWaitLimitVariable);
    if (!text)
        return true;
    const char* end = text + std::strlen(text);
    int read = 0;
    const auto parsed = std::from_chars(text, end, read);
    if (parsed.ec != std::errc() || parsed.ptr != end || read < 1 || read > kMaxWaitLimitSeconds)
        return false;
    seconds = read;
    return true;
}

} // namespace

CWaitBound::CWaitBound(std::string prefix, std::string suffix) : m_prefix(std::move(prefix)), m_suffix(std::move(suffix)) {}

int CWaitBound::Start(const char* tool)
{
    int seconds = 0;
    if (!ReadWaitLimit(seconds)) {
        const char* text = std::getenv(kWaitLimitVariable);
        return CommandLineError(tool, std::string(kWaitLimitVariable) + " must be a whole number of seconds from 1 to " +
                                          std::to_string(kMaxWaitLimitSeconds) + ", not '" + text + "'");
    }
    m_limit = std::chrono::seconds(seconds);
    // The bound's thread takes no signal: Ctrl+C is the tool's to read (editor --watch reads it
    // from a descriptor, in order).
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::string refused;
    try {
        m_thread = std::thread([this] { Watch(); });
    } catch (const std::system_error& failure) {
        refused = failure.code().message();
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!m_thread.joinable()) {
        std::fflush(stdout);
        std::fputs((m_prefix + "could not start the thread that bounds the tool's waits (" + refused + ")" + m_suffix +
                    "\n")
                       .c_str(),
                   stderr);
        return kToolFailed;
    }
    pthread_setname_np(m_thread.native_handle(), "tool wait bound");
    s_bound.store(this, std::memory_order_release);
    return kToolDone;
}

CWaitBound::~CWaitBound()
{
    s_bound.store(nullptr, std::memory_order_release);
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CWaitBound::Waiting(std::string what, std::chrono::milliseconds ownLimit)
{
    CWaitBound* bound = s_bound.load(std::memory_order_acquire);
    if (!bound)
        return;
    {
        std::lock_guard lock(bound->m_mutex);
        bound->m_what = std::move(what);
        bound->m_ownLimit = ownLimit;
        bound->m_stepped.reset();
        bound->m_since = Clock::now();
        ++bound->m_waits;
    }
    bound->m_changed.notify_all();
}

void CWaitBound::Progressed()
{
    if (CWaitBound* bound = s_bound.load(std::memory_order_acquire))
        bound->m_lastStep.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

void CWaitBound::WaitingForUser()
{
    Waiting({});
}

void CWaitBound::ProgressedWhen(std::function<bool()> stepped)
{
    CWaitBound* bound = s_bound.load(std::memory_order_acquire);
    if (!bound)
        return;
    {
        std::lock_guard lock(bound->m_mutex);
        bound->m_stepped = std::make_shared<const std::function<bool()>>(std::move(stepped));
        ++bound->m_waits;
    }
    bound->m_changed.notify_all();
}

void CWaitBound::Watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_what.empty()) {
            m_changed.wait(lock);
            continue;
        }
        const unsigned long long waits = m_waits;
        if (const std::shared_ptr<const std::function<bool()>> sign = m_stepped) {
            // Asked without the lock: the waiting thread's Waiting does not wait for the answer.
            lock.unlock();
            bool step = false;
            try {
                step = (*sign)();
            } catch (...) {
                // No answer is no headway: the bound still ends the wait.
            }
            lock.lock();
            if (step && m_waits == waits) {
                m_stepped.reset();
                m_since = Clock::now();
            }
        }
        // Headway moves the end on; the thread wakes at the end it knows, or to ask again, and looks again.
        const Clock::time_point stepped{Clock::duration(m_lastStep.load(std::memory_order_relaxed))};
        m_since = std::max(m_since, stepped);
        const Clock::time_point end = m_since + m_ownLimit + m_limit;
        if (m_waits == waits && Clock::now() >= end) {
            const auto waited = std::chrono::duration_cast<std::chrono::seconds>(m_ownLimit + m_limit).count();
            EndAfterWait(m_prefix + "waited " + std::to_string(waited) + " s for " + m_what + m_suffix + "\n");
        }
        const Clock::time_point look = m_stepped ? std::min(end, Clock::now() + std::chrono::milliseconds(kStepLookMs)) : end;
        m_changed.wait_until(lock, look, [&] { return m_stopping || m_waits != waits; });
    }
}

} // namespace CorvelTools
