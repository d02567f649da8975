#pragma once

// A script's shell command and every program it starts end with the host, however the host ends:
// the kernel ends a child of ours with the thread that started it, but what that child forks is
// adopted by init and lives on. So the shell runs as the first program of a process group of its
// own, under a keeper process that is not the host's child (the host never reaps it, it never
// becomes the host's zombie): the keeper reports the shell's end and ends the whole group once
// the host's process ends (a kill or a crash included) or the module is done with its commands.
// While the host lives, a group whose shell ended keeps what it left running in the background
// until that ends by itself; the keeper goes with the group's last program. A program that leaves
// the group (a session of its own) is on its own, as its author chose.

namespace Corvel::Platform {

struct SKeptCommand {
    int statusFd = -1;       // read end that gives the shell's wait status once it ended
    int error = 0;           // an errno-like code when the command was not started
    bool execFailed = false; // the shell itself could not be run (the pipes and processes worked)
};

// Starts "/bin/sh" with argv (null-terminated); its standard input is nullFd, its standard output
// and error go to outputFd (nullFd to discard them). Both descriptors must lie above the standard
// streams; the caller keeps and closes them. Answers once the shell's exec succeeded or failed.
SKeptCommand StartKeptCommand(char* const* argv, int nullFd, int outputFd);

// Waits for the shell's end and closes statusFd: its exit status (128 + the signal number when a
// signal ended it), or -1 when the keeper ended without telling it (killed from outside).
int WaitForKeptCommand(int& statusFd);

// The module is done with its commands (the host's last ModuleExit, the unload, the process's
// exit): every keeper ends its group, a command still running among them; later commands get
// keepers of their own.
void EndKeptCommands() noexcept;

} // namespace Corvel::Platform
