#pragma once

// The folders the user picked hosted plug-ins from in a load dialog, for the whole process: stored
// references to plug-ins in them may be followed (plug-in hosting asks before it loads a module).
// Each package remembers its own in its default settings, which hand them over here when they are
// read, so that they count before any state is restored; a folder picked in one plug-in of this
// module counts for the others in the process too.

#include <string>
#include <vector>

namespace Corvel::Audio::Plugin {

// Adds an absolute folder (normalised, without trailing separators); relative and empty paths and
// the file system's root are ignored.
void AcceptUserPluginFolder(const std::string& folder);
// The folders accepted so far, each once, in the order they came.
std::vector<std::string> GetUserPluginFolders();
// The folder as accepted (normalised), or empty when it is not usable as one.
std::string MakeUsablePluginFolder(const std::string& folder);

} // namespace Corvel::Audio::Plugin
