#pragma once

// A command-line tool run as a user runs it: its exit code and what it wrote on each stream.

#include "HostTestSupport.h"
#include "support/CommandOutput.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace VST3HostTests {

struct SRun {
    bool exited = false; // false: killed by a signal
    int code = -1;
    std::string out;
    std::string err;
};

inline std::string ReadText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline SRun RunTool(const std::string& program, const std::vector<std::string>& args)
{
    CTempFolder folder;
    std::string command = CorvelTest::ShellQuoted(program);
    for (const std::string& arg : args)
        command += " " + CorvelTest::ShellQuoted(arg);
    command += " >" + CorvelTest::ShellQuoted(folder / "out") + " 2>" + CorvelTest::ShellQuoted(folder / "err");
    const int status = std::system(command.c_str());
    SRun run;
    run.exited = status != -1 && WIFEXITED(status);
    run.code = run.exited ? WEXITSTATUS(status) : -1;
    run.out = ReadText(folder / "out");
    run.err = ReadText(folder / "err");
    return run;
}

} // namespace VST3HostTests
