#pragma once

// A host of the test's own in a child process: its signals, their masks and handlers are the
// test's to set without touching the test program's (whose other threads would take signals meant
// for the child's). The child tells what it found in lines, which the test reads as they come: a
// child that ends by a signal has said what it said until then.

#include "support/HangLimit.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace TestSupport {

class CForkedHost {
public:
    // Writes a line to the test at once.
    void Say(const std::string& line)
    {
        const std::string text = line + "\n";
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t wrote = ::write(m_fd, text.data() + at, text.size() - at);
            if (wrote <= 0)
                return;
            at += static_cast<std::size_t>(wrote);
        }
    }
    // A check that failed: the child exits with 1.
    void Fail(const std::string& line)
    {
        m_failed = true;
        Say("FAIL " + line);
    }
    void Expect(bool passed, const std::string& what)
    {
        if (!passed)
            Fail(what);
    }

    struct SEnd {
        bool exited = false; // by itself (code), or else by a signal (signal), or not at all (-1 both)
        int code = -1;
        int signal = -1;
        std::string said;
    };

    // Runs host(child) in a child process and waits for it to end (a child still running at the
    // hang limit is ended).
    template <class F>
    static SEnd Run(F&& host)
    {
        SEnd end;
        int fds[2];
        if (::pipe(fds) != 0)
            return end;
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            CForkedHost forked;
            forked.m_fd = fds[1];
            host(forked);
            ::_exit(forked.m_failed ? 1 : 0);
        }
        ::close(fds[1]);
        if (child < 0) {
            ::close(fds[0]);
            return end;
        }
        const auto limit = std::chrono::steady_clock::now() + kHangLimit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
            pollfd ready{fds[0], POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                ::kill(child, SIGKILL);
                break;
            }
            char buffer[4096];
            const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            end.said.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fds[0]);
        int status = 0;
        if (::waitpid(child, &status, 0) == child) {
            end.exited = WIFEXITED(status);
            end.code = end.exited ? WEXITSTATUS(status) : -1;
            end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : -1;
        }
        return end;
    }

private:
    int m_fd = -1;
    bool m_failed = false;
};

} // namespace TestSupport
