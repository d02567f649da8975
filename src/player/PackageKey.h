#pragma once

// Where the key of "plugin.dat" comes from: a constant of this build (see cmake/PackageKey.cmake).

namespace PluginsFilters {

// Length of the key as hexadecimal text, without the terminating NUL.
inline constexpr int kPackageKeyTextLength = 32;

// Writes the package key as 32 hexadecimal characters and a NUL into text. False when the build
// carries no usable key (text is then empty).
bool GetPackageKeyText(char (&text)[kPackageKeyTextLength + 1]);

} // namespace PluginsFilters
