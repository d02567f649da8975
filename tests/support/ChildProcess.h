#pragma once

// A program run beside the test, its standard output and error read through one pipe as it
// writes them, so that a test can wait for what it says instead of for a time.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace CorvelTest {

class CChildProcess {
public:
    // arguments[0] is the program's path; unset names environment variables the child goes without,
    // and set holds "NAME=value" entries it gets in place of the test's own.
    explicit CChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& unset = {},
                           const std::vector<std::string>& set = {})
    {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0)
            return;
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (char** entry = environ; *entry; ++entry) {
            bool keep = true;
            for (const std::string& name : unset)
                keep = keep && !(std::strncmp(*entry, name.c_str(), name.size()) == 0 && (*entry)[name.size()] == '=');
            for (const std::string& given : set) {
                const std::size_t equals = given.find('=');
                keep = keep && (equals == std::string::npos || std::strncmp(*entry, given.c_str(), equals + 1) != 0);
            }
            if (keep)
                envp.push_back(*entry);
        }
        for (const std::string& given : set)
            envp.push_back(const_cast<char*>(given.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        m_fd = pipeFds[0];
    }
    ~CChildProcess()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_fd >= 0)
            close(m_fd);
    }
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    bool IsRunning() const { return m_pid > 0; }

    // Reads until text appears in what the child wrote since the last wait that found its text;
    // false when the child ends or the time runs out first. What was read is in Output().
    bool WaitFor(const std::string& text, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const std::size_t found = m_output.find(text, m_start);
            if (found != std::string::npos) {
                m_start = found + text.size();
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !ReadSome(static_cast<int>(left)))
                return false;
        }
    }
    // What the child wrote from the end of the text the last successful wait found up to here.
    std::string Since(std::size_t from) const { return m_output.substr(std::min(from, m_output.size())); }
    std::size_t Mark() const { return m_output.size(); }
    const std::string& Output() const { return m_output; }

    // Sends signal and waits for the end; the exit status (-1 when it did not end within timeoutMs
    // and was killed, or did not exit by itself).
    int Stop(int signal, int timeoutMs)
    {
        if (m_pid <= 0)
            return -1;
        kill(m_pid, signal);
        // The end of the output comes with the child's end (or the time-out with a hung child).
        while (ReadSome(timeoutMs)) {
        }
        if (!m_ended)
            kill(m_pid, SIGKILL);
        int status = 0;
        const pid_t ended = waitpid(m_pid, &status, 0);
        m_pid = -1;
        if (!m_ended)
            return -1;
        return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Waits for the child to end by itself; its exit status, or -1 when it had not ended within
    // timeoutMs (it runs on) or did not exit normally.
    int WaitForExit(int timeoutMs)
    {
        if (m_pid <= 0)
            return -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!m_ended) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return -1;
            ReadSome(static_cast<int>(left));
        }
        int status = 0;
        const pid_t ended = waitpid(m_pid, &status, 0);
        m_pid = -1;
        return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // False at the end of the output or when nothing came within timeoutMs.
    bool ReadSome(int timeoutMs)
    {
        pollfd ready{m_fd, POLLIN, 0};
        if (m_fd < 0 || poll(&ready, 1, timeoutMs) <= 0)
            return false;
        char buffer[4096];
        const ssize_t got = read(m_fd, buffer, sizeof buffer);
        m_ended = m_ended || got == 0;
        if (got <= 0)
            return false;
        m_output.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_output;
    std::size_t m_start = 0;
    bool m_ended = false; // the output ended: the child has gone or is going
};

} // namespace CorvelTest
