#pragma once

// What a command line (run by the shell) writes to its standard output, for tests that check
// our files and windows with outside tools (file, xwininfo, python3).

#include <cstdio>
#include <string>

namespace CorvelTest {

inline std::string CommandOutput(const std::string& line)
{
    std::string text;
    if (FILE* pipe = popen(line.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, got);
        pclose(pipe);
    }
    return text;
}

// One argument for the shell, kept whole whatever it holds (spaces, quotes, dollars).
inline std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace CorvelTest
