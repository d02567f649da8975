#pragma once

// Message digests of the cipher library, behind the framework's own interface.

#include <cstddef>
#include <cstdint>

namespace Corvel::System {

inline constexpr int kMD5Size = 16;

// The MD5 digest of size bytes; false (digest zeroed) when the library fails.
bool CalculateMD5(const void* data, std::size_t size, std::uint8_t (&digest)[kMD5Size]);

} // namespace Corvel::System
