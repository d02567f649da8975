#pragma once

#include <string>

namespace Corvel::Platform {

// The per-user and system folders the framework stores files in, after the XDG conventions.
// Each returns "" when no folder can be determined. Nothing is created here.

std::string GetHomeFolder();             // $HOME, else the password database
std::string GetDocumentsFolder();        // $XDG_DOCUMENTS_DIR, else ~/Documents
std::string GetApplicationDataFolder();  // $XDG_CONFIG_HOME, else ~/.config
std::string GetTemporaryFolder();        // $TMPDIR, else /tmp
std::string GetProgramsFolder();         // the system folder of installed programs' libraries

} // namespace Corvel::Platform
