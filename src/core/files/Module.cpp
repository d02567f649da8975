/*
 * Finds the path and base address of a loaded module and derives data folders from its name and
 * from the user's known folders. A module record looks itself up once, on construction, and owns
 * its path text. The folder functions put their results in new[] texts, which they set even when
 * no folder is known. Names used as folder levels pass through a filter that keeps each of them a
 * single level below the root.
 */
#include "core/files/Module.h"

#include "core/files/FilePath.h"
#include "core/files/FileSystem.h"
#include "core/text/StringFunctions.h"
#include "platform/files/Files.h"
#include "platform/files/KnownFolders.h"
#include "platform/modules/Module.h"

#include <string>

namespace Corvel::System {

namespace {

// The name of this module's file without its extension.
std::string ThisModuleName()
{
    // nullptr selects the constructor for the module holding this code; the default constructor
    // would name the host executable instead.
    CModule module(nullptr);
    CFilePath path(module.GetPath());
    char* name = path.GetBaseName();
    std::string result(name);
    delete[] name;
    return result;
}

// One folder level named by untrusted text (a maker or product name): it may neither hold a
// separator nor climb out of its parent.
std::string SingleComponent(const char* name)
{
    std::string result = name != nullptr ? name : "";
    for (char& c : result)
        if (Platform::IsPathSeparator(c))
            c = '_';
    // Only a whole "." or ".." is special, so "..a" stays. Separators were replaced before, which
    // turns "../x" into the harmless single name ".._x".
    if (result == "." || result == "..")
        result.assign(result.size(), '_');
    return result;
}

int KnownFolder(const std::string& folder, bool create, char*& path)
{
    // Room for the callers that were written for the classic fixed-size buffers; never less than
    // the whole path.
    const std::size_t size = folder.size() + 1 > 260 ? folder.size() + 1 : 260;
    // The parentheses zero the buffer, and this supplies the terminator that std::string::copy
    // doesn't write. A 10-character folder gets 260 bytes, a 300-character one 301. Allocated
    // before the failure return, so the caller has "" to delete then too.
    path = new char[size]();
    if (folder.empty())
        return -1;
    if (create)
        CreateFolderTree(folder.c_str());
    folder.copy(path, folder.size());
    return 0;
}

} // namespace

// The cast is needed: a bare nullptr would pick the std::nullptr_t constructor and describe the
// plug-in rather than the host.
CModule::CModule() : CModule(ModuleHandle(nullptr))
{
}

CModule::CModule(ModuleHandle handle) : m_handle(handle)
{
    m_path = Core::DuplicateString(Platform::GetModuleFilePath(handle));
}

CModule::CModule(const void* address)
{
    SetFromAddress(address != nullptr ? address : Platform::GetThisModuleAddress());
}

CModule::CModule(std::nullptr_t)
{
    SetFromAddress(Platform::GetThisModuleAddress());
}

CModule::CModule(const CModule& other) : m_handle(other.m_handle), m_path(Core::DuplicateString(other.m_path))
{
}

CModule& CModule::operator=(const CModule& other)
{
    if (this != &other) {
        // Copied before the old text is deleted, so an allocation that throws leaves this object
        // unchanged.
        char* path = Core::DuplicateString(other.m_path);
        delete[] m_path;
        m_path = path;
        m_handle = other.m_handle;
    }
    return *this;
}

CModule::~CModule()
{
    delete[] m_path;
}

// Called from constructors only, as it overwrites m_path without deleting it. For an unknown
// address the handle stays null and the path becomes "".
void CModule::SetFromAddress(const void* address)
{
    const void* base = nullptr;
    std::string path;
    if (Platform::FindModuleOfAddress(address, base, path))
        m_handle = static_cast<ModuleHandle>(base);
    m_path = Core::DuplicateString(path);
}

const char* CModule::GetFileName() const
{
    // The result points into m_path and is valid only until this module is assigned to or
    // destroyed. Without a separator it is the whole path.
    const char* name = m_path;
    for (const char* p = m_path; *p != '\0'; ++p)
        if (Platform::IsPathSeparator(*p))
            name = p + 1;
    return name;
}

void GetModuleDataFolder(char*& path)
{
    CModule module(nullptr);
    CFilePath folder(module.GetPath());
    char* parent = folder.GetFolder();
    std::string result(parent);
    delete[] parent;
    // GetFolder keeps the last separator, so none is added: "/p/Synth.so" gives "/p/Synth data".
    result += ThisModuleName();
    result += " data";
    path = Core::DuplicateString(result);
}

void CreateDataFolder(const char* root, const char* folder, const char* subfolder, char*& path)
{
    if (Core::IsStringEmpty(root)) {
        path = Core::DuplicateString(std::string_view());
        return;
    }
    CFilePath result(root);
    CreateFolderTree(result.GetString());
    for (const char* level : {folder, subfolder}) {
        if (Core::IsStringEmpty(level))
            continue;
        result.Append(SingleComponent(level).c_str());
        // One level at a time is enough, because the level above was dealt with just before.
        CreateFolder(result.GetString());
    }
    path = result.Detach();
    if (path == nullptr)
        path = Core::DuplicateString(std::string_view());
}

void GetModuleAppDataFolder(const char* folder, char*& path)
{
    // The temporary strings behind these c_str() pointers live until the call has returned.
    CreateDataFolder(Platform::GetApplicationDataFolder().c_str(), folder, ThisModuleName().c_str(), path);
}

void GetModuleDocumentsFolder(const char* folder, char*& path)
{
    CreateDataFolder(Platform::GetDocumentsFolder().c_str(), folder, ThisModuleName().c_str(), path);
}

void GetDocumentsSubfolder(const char* folder, const char* subfolder, char*& path)
{
    CreateDataFolder(Platform::GetDocumentsFolder().c_str(), folder, subfolder, path);
}

int GetProgramFilesFolder(char*& path)
{
    return KnownFolder(Platform::GetProgramsFolder(), false, path);
}

int GetAppDataFolder(char*& path)
{
    return KnownFolder(Platform::GetApplicationDataFolder(), true, path);
}

int GetDocumentsFolder(char*& path)
{
    return KnownFolder(Platform::GetDocumentsFolder(), true, path);
}

void GetProgramFilesX86Folder(char*& path)
{
    // The status is dropped, so a caller can recognise failure only by the empty text.
    GetProgramFilesFolder(path);
}

void GetProgramFilesX64Folder(char*& path)
{
    GetProgramFilesFolder(path);
}

} // namespace Corvel::System
