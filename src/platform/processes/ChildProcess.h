#pragma once

// A program run as a child of this process with an argument vector (never through a shell), whose
// standard output the caller reads once it ends: the system file dialogs are such programs. It ends
// with the thread that started it (and so with the process, however that ends), and with this
// object.

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Corvel::Platform {

class CChildProcess {
public:
    static constexpr int kStatusUnknown = -2;

    // How long End lets a program take over its end before it is killed.
    static constexpr int kEndGraceMs = 500;

    CChildProcess() = default;
    // A program still running is ended (End).
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Starts the program (a name without '/' is looked up in PATH) with an empty standard input,
    // its standard output on a pipe and its standard error discarded; it inherits no other open
    // file. False when it is not found or could not be started (errno-like code in GetStartError).
    bool Start(const std::vector<std::string>& arguments);
    int GetStartError() const { return m_startError; }
    bool IsStarted() const { return m_pid > 0; }

    // Blocks until the program ends: reads its standard output, keeping at most maxOutput bytes
    // (the rest is read and dropped, so the program never blocks on a full pipe), then reaps it.
    // Answers the exit status (128 + the signal number when a signal ended it), -1 when no
    // program was started, kStatusUnknown when the process reaps its children by itself (a
    // host that ignores SIGCHLD). Any thread, once per start.
    int WaitForExit(std::string& output, std::size_t maxOutput);

    // Without waiting, for a caller that watches the output descriptor on its own loop: the
    // descriptor (-1 without a program), what it holds now appended to output (at most maxOutput
    // bytes kept) with true once the program closed it, and the program reaped if it ended, with
    // its status as WaitForExit answers (the descriptor is closed then).
    int GetOutputFd() const { return m_outputFd; }
    bool ReadAvailable(std::string& output, std::size_t maxOutput);
    bool TryReap(int& status);

    // Ends the program now, whatever it does with the request: asked to end (SIGTERM), killed
    // (SIGKILL) once it has not ended within kEndGraceMs, and reaped; the output descriptor is
    // closed. Answers the status as WaitForExit does (-1 when no program was running). Blocks at
    // most for the grace, never on the program.
    int End();

private:
    void Signal(int signal) const;
    // Whether the program ended within timeoutMs; it is not reaped.
    bool WaitForEnd(int timeoutMs) const;
    // Waits for the program's end and answers its status as WaitForExit does.
    int Reap();
    void Forget();

    pid_t m_pid = -1;
    // The program's own descriptor (none on kernels without them): a signal through it never
    // reaches another process that took the id of one that a host reaped.
    int m_pidFd = -1;
    int m_outputFd = -1;
    int m_startError = 0;
};

} // namespace Corvel::Platform
