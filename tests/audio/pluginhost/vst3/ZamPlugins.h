#pragma once

// Debian's zam-plugins as hosted plug-ins: where their bundles are, and the first audio class of
// a module. Tests skip with a message when the package is missing.

#include "vst3/interfaces/VST3Types.h"

#include <string>
#include <vector>

namespace CorvelTest::ZamPlugins {

inline constexpr const char* kFolder = "/usr/lib/vst3";

// The Zam bundles installed, sorted; empty without the package.
std::vector<std::string> InstalledBundles();
// The bundle of a plug-in by name ("ZamDelay"); empty when it is not installed.
std::string Bundle(const char* name);
// The first class of category "Audio Module Class"; invalid when none.
CorvelExt::VST3Interfaces::CUniqueID FirstAudioClass(const std::string& bundle);

inline constexpr const char* kMissingMessage =
    "zam-plugins is not installed (scripts/install-deps.sh installs it): no hosted VST3 plug-ins to test";

} // namespace CorvelTest::ZamPlugins
