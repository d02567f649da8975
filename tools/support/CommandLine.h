#pragma once

// What every tool in tools/ shares on its command line: its exit codes, and how it tells a wrong
// command line (README, "Command-line tools").

#include <cstdio>
#include <string>

namespace CorvelTools {

enum EToolExit : int {
    kToolDone = 0,
    kToolFailed = 1, // what the command line named could not be loaded, run or written; stderr says why
    kToolCommandLine = 2, // the command line is wrong; stderr says what
};

// "<tool>: <problem>" and where the usage is, as lines to write.
inline std::string CommandLineErrorText(const char* tool, const std::string& problem)
{
    return std::string(tool) + ": " + problem + "\n(see " + tool + " --help)\n";
}

// The same on stderr; the exit code to return.
inline int CommandLineError(const char* tool, const std::string& problem)
{
    // After what the tool printed before (a value read), also when both streams go to one pipe.
    std::fflush(stdout);
    std::fputs(CommandLineErrorText(tool, problem).c_str(), stderr);
    return kToolCommandLine;
}

} // namespace CorvelTools
