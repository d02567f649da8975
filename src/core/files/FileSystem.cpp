/*
 * Wraps the Platform file calls in functions that take UTF-8 paths, turn either separator into '/'
 * and report failure through their result. Creating a folder tree climbs towards the root until a
 * folder can be made, then makes the rest on the way back. Copying and searching are recursive
 * walks that recognise folders by identity rather than by path text, so a link that leads back
 * cannot trap them. Each public call to these walks starts with fresh identity sets. Opening a
 * document first builds an argument vector and then starts it as a detached program.
 */
#include "core/files/FileSystem.h"

#include "core/files/DirectoryWalker.h"
#include "core/files/FilePath.h"
#include "core/text/StringFunctions.h"
#include "platform/files/Files.h"
#include "platform/files/KnownFolders.h"
#include "platform/processes/Shell.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace Corvel::System {

namespace {

using CFolderSet = std::unordered_set<Platform::FolderIdentity, Platform::FolderIdentityHash>;

// Paths from stored files may hold '\\' separators: the file system is asked with '/' only.
std::string NativePath(const char* path)
{
    // A null path becomes "", since a std::string must not be built from a null pointer.
    std::string result = path != nullptr ? path : "";
    for (char& c : result)
        if (Platform::IsPathSeparator(c))
            c = Platform::kPathSeparator;
    return result;
}

bool IsDotEntry(const char* name)
{
    // Walks skip these two entries: following ".." would climb out of the folder being copied or
    // searched.
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

std::string Join(const char* folder, const char* name)
{
    // Append puts in a separator only where one is missing, so "/" and "a" give "/a", while "/x"
    // and "a" give "/x/a".
    CFilePath path(folder);
    path.Append(name);
    return path.GetString();
}

// ancestors: the source folders being copied on the way down (a link back to one is a loop);
// targets: every destination folder (a source may contain its own copy).
bool CopyFolderTree(const char* source, const char* destination, CFolderSet& ancestors, CFolderSet& targets)
{
    Platform::FolderIdentity sourceId;
    if (!Platform::GetFolderIdentity(source, sourceId))
        return false;
    // The result is not looked at: if the folder is still missing, the identity lookup just below
    // fails and ends the copy.
    CreateFolder(destination);
    Platform::FolderIdentity destinationId;
    if (!Platform::GetFolderIdentity(destination, destinationId))
        return false;
    // Source and destination can be one folder under two spellings or through a link; copying it
    // onto itself is refused.
    if (sourceId == destinationId)
        return false;
    ancestors.insert(sourceId);
    // Recorded before the walk starts. Copying /a to /a/b creates b first, so the walk over /a
    // meets b, finds it here and does not descend into its own output.
    targets.insert(destinationId);

    bool ok = true;
    CDirectoryWalker walker(source);
    for (walker.First(); !walker.IsDone(); walker.Next()) {
        const char* name = walker.GetValue();
        if (IsDotEntry(name))
            continue;
        const std::string from = Join(source, name);
        const std::string to = Join(destination, name);
        if (walker.IsFolder()) {
            Platform::FolderIdentity id;
            if (!Platform::GetFolderIdentity(from.c_str(), id) || ancestors.count(id) != 0 || targets.count(id) != 0)
                continue;
            // The call stands before "&& ok" so that one failed entry doesn't stop the remaining
            // ones from being copied.
            ok = CopyFolderTree(from.c_str(), to.c_str(), ancestors, targets) && ok;
        } else {
            ok = CopyFile(from.c_str(), to.c_str()) && ok;
        }
    }
    // Only the way down counts as ancestors. A folder reached again through a link beside it is
    // therefore copied again, while targets keeps its entries for the whole copy.
    ancestors.erase(sourceId);
    return ok;
}

bool FindFileIn(const char* folder, const char* fileName, char*& path, IFindFileCheck* check, CFolderSet& searched)
{
    Platform::FolderIdentity id;
    // Identities are never erased from searched, unlike the ancestors of a copy: a second visit
    // could find nothing new.
    if (!Platform::GetFolderIdentity(folder, id) || !searched.insert(id).second)
        return false;
    CDirectoryWalker walker(folder);
    for (walker.First(); !walker.IsDone(); walker.Next()) {
        const char* name = walker.GetValue();
        if (IsDotEntry(name))
            continue;
        if (walker.IsFolder()) {
            // The sub-folder is searched at once, so a match inside it wins over a matching file
            // listed later in this folder.
            if (FindFileIn(Join(folder, name).c_str(), fileName, path, check, searched))
                return true;
            continue;
        }
        // With a check, fileName plays no part in the decision.
        const bool found = check != nullptr ? check->Check(folder, name) : Core::AreStringsEqual(name, fileName);
        if (found) {
            path = Core::DuplicateString(Join(folder, name).c_str());
            return true;
        }
    }
    return false;
}

// The number of ".." components a normalized relative path starts with.
int LeadingParentCount(const char* path)
{
    int count = 0;
    // The character after the dots must end the component: "../../a" counts 2, but "..a" counts 0
    // because it is an ordinary name.
    while (std::strncmp(path, "..", 2) == 0 && (path[2] == '\0' || Platform::IsPathSeparator(path[2]))) {
        ++count;
        // A final ".." has no separator to step over; advancing by 3 there would pass the
        // terminator.
        path += path[2] == '\0' ? 2 : 3;
    }
    return count;
}

// A path the caller had quoted for a command line needs no quotes in an argument vector.
std::string Unquoted(const char* text)
{
    std::string result = text != nullptr ? text : "";
    if (!result.empty() && result.front() == '"') {
        // Only a leading quote starts the stripping. A lone quote becomes empty after this erase,
        // which is why emptiness is tested again before back().
        result.erase(0, 1);
        if (!result.empty() && result.back() == '"')
            result.pop_back();
    }
    return result;
}

} // namespace

bool FileExists(const char* path)
{
    return Platform::PathExists(NativePath(path).c_str());
}

bool IsFolder(const char* path)
{
    return Platform::IsDirectory(NativePath(path).c_str());
}

bool CreateFolder(const char* path)
{
    return Platform::MakeDirectory(NativePath(path).c_str());
}

bool CreateFolderTree(const char* path)
{
    if (FileExists(path))
        return true;
    if (Core::IsStringEmpty(path))
        return false;
    // Tried before any climbing, so an existing parent costs one call. For "a/b/c" with only "a"
    // present this fails, the recursion makes "a/b", and the last line makes "a/b/c".
    if (CreateFolder(path))
        return true;
    CFilePath parent(path);
    parent.Normalize();
    if (parent.GetLength() == 0)
        return false;
    const std::string self = parent.GetString();
    parent.MoveToParent();
    // Stop where climbing gets no further: at the root, or above the top of a relative path
    // (which only fails to exist when the current folder itself is gone).
    if (self == parent.GetString() || LeadingParentCount(parent.GetString()) > LeadingParentCount(self.c_str()))
        return false;
    if (!CreateFolderTree(parent.GetString()))
        return false;
    return CreateFolder(path);
}

bool CopyFile(const char* source, const char* destination)
{
    return Platform::CopyRegularFile(NativePath(source).c_str(), NativePath(destination).c_str());
}

bool DeleteFile(const char* path)
{
    return Platform::RemoveFile(NativePath(path).c_str());
}

bool CopyFolder(const char* source, const char* destination)
{
    if (!IsFolder(source) || Core::IsStringEmpty(destination))
        return false;
    // Both sets are shared by the entire recursion and must start empty for each copy.
    CFolderSet ancestors;
    CFolderSet targets;
    return CopyFolderTree(NativePath(source).c_str(), NativePath(destination).c_str(), ancestors, targets);
}

bool ReadRegularFileText(const char* path, std::int64_t maxSize, std::string& content, std::string& problem)
{
    // Cleared first so that a successful read leaves no reason from an earlier call.
    problem.clear();
    switch (Platform::ReadRegularFile(NativePath(path).c_str(), maxSize, content)) {
    case Platform::EFileReadResult::kRead: return true;
    case Platform::EFileReadResult::kMissing: problem = "does not exist"; break;
    case Platform::EFileReadResult::kNotRegular: problem = "is not a regular file"; break;
    case Platform::EFileReadResult::kTooLarge: problem = "is too large"; break;
    case Platform::EFileReadResult::kFailed: problem = "could not be read"; break;
    }
    return false;
}

bool SaveFileAtomically(const char* path, const void* data, std::size_t size)
{
    std::string error;
    if (Platform::ReplaceFileContent(NativePath(path).c_str(), data, size, error))
        return true;
    // The null test matters here as well: printing a null pointer with %s is undefined.
    std::fprintf(stderr, "Corvel: Error: the file \"%s\" could not be written (%s); the old file is kept\n",
                 path ? path : "", error.c_str());
    return false;
}

int RemoveStaleSaveTemporaries(const char* folder)
{
    if (Core::IsStringEmpty(folder))
        return 0;
    return Platform::RemoveStaleTemporaries(NativePath(folder).c_str(), &Platform::IsSaveTemporaryName);
}

bool FindFile(const char* folder, const char* fileName, char*& path, IFindFileCheck* check)
{
    // Set before the first return, so the caller gets null on every failure; the walk writes path
    // only on a match.
    path = nullptr;
    if (Core::IsStringEmpty(folder))
        return false;
    CFolderSet searched;
    return FindFileIn(NativePath(folder).c_str(), fileName, path, check, searched);
}

bool FindFile(const char* folder, const char* fileName, char*& path, bool, IFindFileCheck* check)
{
    return FindFile(folder, fileName, path, check);
}

bool CreateTempFile(const char* prefix, char*& path)
{
    path = nullptr;
    std::string created;
    if (!Platform::CreateUniqueTempFile(prefix, created))
        return false;
    path = Core::DuplicateString(created.c_str());
    return true;
}

std::vector<std::string> MakeShellOpenCommand(const char* path, const char* application)
{
    // Each element of the vector reaches the program as one argument, so spaces need no quotes and
    // quotes left in would become part of the name.
    const std::string target = Unquoted(path);
    if (!Core::IsStringEmpty(application)) {
        if (std::strcmp(application, "explorer.exe") == 0) {
            // No desktop-neutral way selects a file in its folder: open the folder holding it.
            if (target.empty())
                return {Platform::kDesktopOpener, Platform::GetHomeFolder()};
            // A folder is opened itself; for a file such as "/a/b.txt" the opener gets "/a".
            if (IsFolder(target.c_str()))
                return {Platform::kDesktopOpener, target};
            CFilePath folder(target.c_str());
            folder.MoveToParent();
            return {Platform::kDesktopOpener, folder.GetString()};
        }
        if (target.empty())
            return {application};
        return {application, target};
    }
    if (target.empty())
        return {};
    return {Platform::kDesktopOpener, target};
}

bool ShellOpen(const char* path, const char* application)
{
    const std::vector<std::string> command = MakeShellOpenCommand(path, application);
    // An empty command means there is nothing to open; it gives false without starting anything.
    return !command.empty() && Platform::StartDetachedProgram(command);
}

} // namespace Corvel::System
