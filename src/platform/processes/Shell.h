#pragma once

#include <string>
#include <vector>

namespace Corvel::Platform {

// The executable a program name stands for, found as execvp would: a name with '/' is itself, any
// other is looked up in PATH (an empty entry is the current folder). Empty when none is found.
std::string FindProgram(const std::string& name);

// Starts a program with the given argument vector (never through a shell), detached from this
// process: it is not a child the caller must reap and inherits no open files but the standard
// output and error. A name without '/' is looked up in PATH. True when the program was started.
bool StartDetachedProgram(const std::vector<std::string>& arguments);

// The desktop's opener of documents, folders and web addresses.
inline constexpr const char* kDesktopOpener = "xdg-open";

} // namespace Corvel::Platform
