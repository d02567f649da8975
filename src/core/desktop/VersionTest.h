#pragma once

// The operating-system version test the file dialogs decide with.

namespace Corvel::System {

// True when major.minor is requiredMajor.requiredMinor or later.
bool IsVersionOrLater(int major, int minor, int requiredMajor, int requiredMinor);

// Whether the file dialogs take their newer path (initial folder and file name passed apart).
// Always true here: the platform layer's dialogs have that path only.
bool IsWindows7OrLater();

} // namespace Corvel::System
