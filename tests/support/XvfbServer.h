#pragma once

// A private X server for the few tests that need X11 itself: Xvfb on a display it picks free
// (-displayfd), started by the test's fixture and stopped with it; -noreset, because a server that
// resets when its last client leaves refuses the next test's connection while it does. Without Xvfb the fixture skips
// with the reason GetProblem gives.

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace CorvelTest {

class CXvfbServer {
public:
    // screen: Xvfb's width x height x depth of its one screen; options: more of Xvfb's, after ours
    // (-listen tcp, -extension NAME).
    explicit CXvfbServer(const char* screen = "320x240x24", const std::vector<const char*>& options = {})
    {
        int fds[2];
        if (pipe(fds) != 0) {
            m_problem = "no pipe for Xvfb";
            return;
        }
        const std::string fd = std::to_string(fds[1]);
        std::vector<const char*> arguments = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(arguments.data()), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            m_pid = -1;
            m_problem = "Xvfb is not installed (the xvfb package)";
            close(fds[0]);
            return;
        }
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        while (poll(&ready, 1, 20000) > 0) {
            char c;
            const ssize_t got = read(fds[0], &c, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            m_problem = "Xvfb did not start";
            Stop();
            return;
        }
        m_display = ":" + number;
    }

    ~CXvfbServer() { Stop(); }
    CXvfbServer(const CXvfbServer&) = delete;
    CXvfbServer& operator=(const CXvfbServer&) = delete;

    bool IsRunning() const { return !m_display.empty(); }
    // ":N", for XOpenDisplay.
    const std::string& GetDisplayName() const { return m_display; }
    const std::string& GetProblem() const { return m_problem; }

private:
    void Stop()
    {
        if (m_pid > 0) {
            // A server that has not ended a while after SIGTERM (seen on a loaded machine) is
            // killed: the suite's end must not wait on it.
            kill(m_pid, SIGTERM);
            int status = 0;
            pid_t ended = 0;
            for (int look = 0; look < 500 && (ended = waitpid(m_pid, &status, WNOHANG)) == 0; ++look)
                usleep(10000);
            if (ended == 0) {
                kill(m_pid, SIGKILL);
                while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
                }
            }
            m_pid = -1;
        }
        m_display.clear();
    }

    pid_t m_pid = -1;
    std::string m_display;
    std::string m_problem;
};

} // namespace CorvelTest
