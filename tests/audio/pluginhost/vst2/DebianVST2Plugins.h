#pragma once

// Debian's VST2 plug-ins as hosted test subjects: dpf-plugins-vst (/usr/lib/vst), lsp-plugins-vst
// (/usr/lib/vst/lsp-plugins) and dragonfly-reverb-vst (/usr/lib/lxvst). Tests skip with a message
// when a package is missing. Header-only: the ThreadSanitizer build compiles only the test files
// that hold a concurrency suite.

#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace CorvelTest::DebianVST2 {

inline constexpr const char* kKars = "/usr/lib/vst/Kars-vst.so";
inline constexpr const char* kMaFreeverb = "/usr/lib/vst/MaFreeverb-vst.so";
inline constexpr const char* kLspCompDelay = "/usr/lib/vst/lsp-plugins/comp-delay-stereo.so";
inline constexpr const char* kDragonflyRoom = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";

// The module's path when it is installed, else "" (the caller skips with MissingMessage).
// Installed modules stay mapped until the process ends: some leak a little of their own memory,
// and the leak check can tell theirs from ours only while their names are known.
inline std::string Installed(const char* path)
{
    if (!std::filesystem::is_regular_file(path))
        return {};
    dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    return path;
}

inline std::string MissingMessage(const char* path)
{
    return std::string(path) +
           " is not installed (scripts/install-deps.sh installs dpf-plugins-vst, lsp-plugins-vst and "
           "dragonfly-reverb-vst): nothing to host";
}

} // namespace CorvelTest::DebianVST2
