#pragma once

// Shared libraries loaded at run time: native script modules and hosted plug-in modules. Paths
// are UTF-8. Libraries are loaded with their own symbol scope, so that what they define never
// replaces the symbols of the host or of other modules.

namespace Corvel::Platform {

using DynamicLibraryHandle = void*;

// Loads the library; null on failure (see GetLastDynamicLibraryError). With loadedNow given: a
// library already loaded under this path is returned with one more reference and *loadedNow set
// to false; otherwise *loadedNow is true and the library is loaded.
DynamicLibraryHandle LoadDynamicLibrary(const char* path, bool* loadedNow = nullptr);

// The address of an exported symbol, null when the library exports none of that name.
void* GetDynamicLibrarySymbol(DynamicLibraryHandle library, const char* name);

// The same, but only a symbol that the library's own file defines: the symbols of the libraries it
// depends on (the C library's "shutdown", say) are not answered for it.
void* GetDynamicLibraryOwnSymbol(DynamicLibraryHandle library, const char* name);

// Drops one reference; nonzero on success.
int FreeDynamicLibrary(DynamicLibraryHandle library);

// The loader's message for the last failure of the functions above on this thread; null when the
// last call succeeded. Line breaks are removed. A new[] text for the caller.
char* GetLastDynamicLibraryError();

} // namespace Corvel::Platform

namespace Corvel::System {

using Platform::DynamicLibraryHandle;
using Platform::FreeDynamicLibrary;
using Platform::GetDynamicLibrarySymbol;
using Platform::LoadDynamicLibrary;

// The loader's message for the last failed library operation of this thread, with "%1" replaced
// by "module"; text becomes null when there was none. A new[] text for the caller.
void GetLastSystemErrorText(char*& text);

} // namespace Corvel::System
