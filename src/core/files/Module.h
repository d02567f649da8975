#pragma once

#include <cstddef>

namespace Corvel::System {

// A loaded module is known by its base address.
struct SModuleBase;
using ModuleHandle = const SModuleBase*;

// The record of a loaded module: the plug-in library or the host executable.
class CModule {
public:
    // The host executable.
    CModule();
    // The module loaded at handle; a null handle means the host executable.
    explicit CModule(ModuleHandle handle);
    // The module holding the address.
    explicit CModule(const void* address);
    // The module holding this code: the plug-in itself.
    explicit CModule(std::nullptr_t);
    CModule(const CModule& other);
    CModule& operator=(const CModule& other);
    ~CModule();

    const char* GetPath() const { return m_path; } // "" when unknown, never null
    const char* GetFileName() const;              // the text after the last separator
    ModuleHandle GetHandle() const { return m_handle; }

private:
    void SetFromAddress(const void* address);

    ModuleHandle m_handle = nullptr;
    char* m_path = nullptr;
};

// Data folders. Each result is a new[] text for the caller to delete[]; levels named are created
// when missing unless said otherwise, and failures to create are not reported.

// "<this module's folder>/<its file name without extension> data"; not created.
void GetModuleDataFolder(char*& path);
// root, then folder inside it (skipped when empty), then subfolder inside that. folder and
// subfolder are single names: separators in them become '_', and "." or ".." never climb.
// With an empty root nothing is created and the result is "".
void CreateDataFolder(const char* root, const char* folder, const char* subfolder, char*& path);
// <application data>/<folder>/<this module's name without extension>
void GetModuleAppDataFolder(const char* folder, char*& path);
// <documents>/<folder>/<this module's name without extension>
void GetModuleDocumentsFolder(const char* folder, char*& path);
// <documents>/<folder>/<subfolder>
void GetDocumentsSubfolder(const char* folder, const char* subfolder, char*& path);

// Known folders: 0 on success, negative on failure (the text is then ""). The per-user folders are
// created when missing; the programs folder is the system's and is never created.
int GetProgramFilesFolder(char*& path);
int GetAppDataFolder(char*& path);
int GetDocumentsFolder(char*& path);
// This build is 64-bit only: both give the programs folder.
void GetProgramFilesX86Folder(char*& path);
void GetProgramFilesX64Folder(char*& path);

} // namespace Corvel::System
