#pragma once

#include <string>

namespace Corvel::Platform {

// Loaded modules (the executable and shared libraries), identified by their base address.

// The module that holds the address: its base address and absolute file path. False when the
// address lies in no loaded module.
bool FindModuleOfAddress(const void* address, const void*& base, std::string& path);

// The file path of the module loaded at base; null means the executable. "" when unknown.
std::string GetModuleFilePath(const void* base);

std::string GetExecutablePath();

// An address inside the module that this code was linked into (the plug-in itself, or a test
// program), whichever binary that is.
const void* GetThisModuleAddress() noexcept;

} // namespace Corvel::Platform
