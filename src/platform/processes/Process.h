#pragma once

#include <string>

namespace Corvel::Platform {

// Runs a command line through "/bin/sh -c" and waits for it. Its standard input is empty; with an
// output string, its standard output and error are read into it (emptied first) while it runs, so
// a command that writes much never blocks; without one they are discarded.
// Result: the command's exit status (128 + the signal number when a signal ended it), or the
// system error number when the pipes or the process could not be made, -1 when its end could not
// be learnt (its keeper was killed from outside). A null command runs the empty command line. The
// command and every program it starts end with this process, however it ends, and when the module
// is done with its commands (EndKeptCommands); what it leaves running in the background lives on
// until then (see CommandKeeper.h).
int RunShellCommand(const char* command, std::string* output);

// Whether a process of that id exists (one of another user's included); false for ids below 1.
bool IsProcessRunning(long processId) noexcept;

} // namespace Corvel::Platform
