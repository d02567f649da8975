#pragma once

// What corvel-packager checks in an author's files before it packages them, so that a mistake is
// reported where it was made instead of showing up later as a plug-in that behaves oddly in a DAW.

#include "player/Package.h"

#include <string>
#include <vector>

namespace PluginsFilters::Packager {

// The identity the example package's description gives its plug-in.
struct SExampleIdentity {
    std::string classId; // 32 hexadecimal digits
    std::string name;
};

// Hosts tell plug-ins apart by their class identifier alone: what a package of project in
// outputFolder would share with another plug-in. The package already there (read with packageKey)
// having another identifier, and the example's identifier given to a plug-in of another name.
// Each warning is one line of warnings.
void CheckIdentity(const CTavPlayerProject& project, const std::string& outputFolder, const std::string& packageKey,
                   const SExampleIdentity& example, std::vector<std::string>& warnings);

// The description's text: well-formed XML (else the parser's message with its line), only the
// elements and attributes the player reads (else the line and the valid names), and numbers and
// switches where the player reads them. Each problem is one line of problems.
bool CheckDescriptionText(const std::string& text, std::vector<std::string>& problems);

// The parameter arrays an AngelScript source declares, as its global initialisers leave them:
// every array of a family has one entry per parameter (inputParameters, outputParameters), each
// Min is below its Max, each default lies between them and no step count is negative. A script
// that does not compile gives the compiler's messages.
bool CheckScriptParameterArrays(const std::string& path, std::vector<std::string>& problems);

} // namespace PluginsFilters::Packager
