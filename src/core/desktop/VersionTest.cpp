#include "core/desktop/VersionTest.h"

namespace Corvel::System {

bool IsVersionOrLater(int major, int minor, int requiredMajor, int requiredMinor)
{
    return major > requiredMajor || (major == requiredMajor && minor >= requiredMinor);
}

bool IsWindows7OrLater()
{
    // The newer dialog path is the only one the platform layer's dialogs implement.
    return true;
}

} // namespace Corvel::System
