#pragma once

// Reading skin files: only regular files, never blocking on a FIFO or a device a skin names.

#include <cstdint>
#include <string>

namespace Corvel::AppEngine {

// An existing regular file (symbolic links followed).
bool IsRegularFile(const char* path);

enum class EFileReadResult { kRead, kMissing, kNotRegular, kTooLarge, kFailed };

// The whole content of a regular file of at most maxSize bytes.
EFileReadResult ReadRegularFile(const char* path, std::int64_t maxSize, std::string& content);

} // namespace Corvel::AppEngine
