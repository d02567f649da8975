#pragma once

// The one way this process starts another program: fork and execve with everything the child needs
// made before fork, so that the child only makes async-signal-safe calls (another thread may hold
// the allocator's locks). The shell command, the detached opener and the child whose output is read
// all start here and differ only in the streams they give and whether they wait for the program.

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Corvel::Platform {

// What the child gets as its standard streams; -1 leaves a stream as this process has it. Each
// descriptor must lie above the standard streams (see FdAboveStandardStreams).
struct SChildStreams {
    int input = -1;
    int output = -1;
    int error = -1;
};

enum class EChildLife {
    Child,    // a child the caller reaps, ended (SIGTERM) when the thread that started it ends
    Detached, // adopted by init in a session of its own: nothing for the caller to reap
};

struct SChildStart {
    pid_t pid = -1;          // the running child (0 for a detached one); -1 when not started
    int error = 0;           // an errno-like code when not started
    bool execFailed = false; // the program itself could not be run (the pipes and fork worked)
};

// Starts program with argv (null-terminated) and the given streams. The child has an empty signal
// mask and default SIGPIPE and SIGCHLD, and inherits no other open file: the host's files stay with
// the host. Answers once exec succeeded or failed, so a missing program is an error, not a status.
SChildStart StartChild(const char* program, char* const* argv, const SChildStreams& streams, EChildLife life);

// Pointers to the arguments' strings for execve, null-terminated; valid while arguments live.
std::vector<char*> ArgumentPointers(const std::vector<std::string>& arguments);

// Descriptors 0 to 2 are redirected in the child: nothing of ours may live there. Moves fd above
// them (close-on-exec), closing the original; -1 when that failed.
int FdAboveStandardStreams(int fd);
// A close-on-exec pipe with both ends above the standard streams: 0, or an errno-like code when it
// could not be made (both ends then -1).
int OpenChildPipe(int (&ends)[2]);
// /dev/null for reading and writing, close-on-exec, above the standard streams; -1 when it failed.
int OpenNullDevice();
void CloseFd(int& fd);

// Reads fd to its end, keeping at most maxOutput bytes in output (the rest is read and dropped, so
// the writer never blocks on a full pipe). On a non-blocking fd it stops early when nothing more
// can be read yet: false then, true at the end (or a descriptor that can be read no more).
bool ReadToEnd(int fd, std::string& output, std::size_t maxOutput);
// A process's own descriptor (close-on-exec; -1 on kernels without them): readable once the
// process ended, and a signal through it never reaches another process that took its id.
int OpenProcessFd(pid_t pid);
void SignalProcessFd(int pidFd, int signal);
// waitpid, resumed after signals; answers what waitpid answered last.
pid_t WaitForChild(pid_t pid, int& status);
// The exit status, or 128 + the signal number when a signal ended the program.
int ExitStatusOf(int waitStatus);

} // namespace Corvel::Platform
