#pragma once

// The programs running on the machine, found by their command line: a test that cannot learn the
// id of a program that another program started (a shell's child) finds it by a command line that
// no other test or program uses.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace TestSupport {

// The text of a small file under /proc; empty when the process went while it was read.
inline std::string ReadProcFile(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char chunk[512];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(got));
    ::close(fd);
    return got < 0 ? std::string() : text;
}

// Whether a process runs no more: gone, or a zombie (or dead) that nobody reaped yet. A process
// that ends while its stat is read is gone, never an error.
inline bool ProcessHasEnded(long pid)
{
    const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t nameEnd = stat.rfind(')');
    return nameEnd == std::string::npos || nameEnd + 2 >= stat.size() || stat[nameEnd + 2] == 'Z' || stat[nameEnd + 2] == 'X';
}

// The ids of the running processes (zombies left out) whose command line is exactly words.
inline std::vector<pid_t> ProgramsRunning(const std::vector<std::string>& words)
{
    std::string wanted;
    for (const std::string& word : words)
        wanted += word + '\0';
    std::vector<pid_t> found;
    DIR* folder = ::opendir("/proc");
    if (!folder)
        return found;
    while (const dirent* entry = ::readdir(folder)) {
        const long pid = std::strtol(entry->d_name, nullptr, 10);
        if (pid <= 0)
            continue;
        const std::string base = "/proc/" + std::to_string(pid);
        if (ReadProcFile(base + "/cmdline") != wanted)
            continue;
        const std::string stat = ReadProcFile(base + "/stat");
        const std::size_t nameEnd = stat.rfind(')');
        if (nameEnd != std::string::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] != 'Z')
            found.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(folder);
    return found;
}

// The length of a sleep that no other test or program runs, for case index (0 to 999) of this
// process: its whole seconds (about 50 minutes) name the case, its fraction the process, so that
// a test finds its own sleep by its command line.
inline std::string UniqueSleepLength(int index)
{
    char text[32];
    std::snprintf(text, sizeof text, "3%03d.%07d", index % 1000, static_cast<int>(::getpid()));
    return text;
}

// command with its "<sleep>" (the first) given as length.
inline std::string WithSleepLength(std::string command, const std::string& length)
{
    const std::string mark = "<sleep>";
    const std::size_t at = command.find(mark);
    return at == std::string::npos ? command : command.replace(at, mark.size(), length);
}

// Whether a "sleep <length>" runs (a zombie does not).
inline bool SleepRuns(const std::string& length)
{
    return !ProgramsRunning({"sleep", length}).empty();
}

} // namespace TestSupport
