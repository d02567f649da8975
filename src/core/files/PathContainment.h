#pragma once

// Whether a path read from a stored file stays inside a folder the product trusts.

namespace Corvel::System {

// True when path lies strictly inside folder once both are normalised and their symbolic links
// resolved (a missing tail is taken as written), so that neither "../" nor a link inside the
// folder leads out of it. Either separator is accepted. A relative path, a path that cannot be
// resolved (a link loop) or an empty folder is never inside.
bool IsInsideFolder(const char* path, const char* folder);

} // namespace Corvel::System
