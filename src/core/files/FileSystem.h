#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Corvel::System {

// Decides whether a file met by FindFile is the one sought.
class IFindFileCheck {
public:
    virtual bool Check(const char* folder, const char* fileName) = 0;
    virtual ~IFindFileCheck() = default;
};

// File and folder operations on UTF-8 paths; each reports failure through its result.
bool FileExists(const char* path);        // a file or folder exists
bool IsFolder(const char* path);          // an existing folder; false for null
bool CreateFolder(const char* path);      // created, or already there
bool CreateFolderTree(const char* path);  // the folder and its missing parents
bool CopyFile(const char* source, const char* destination); // overwrites the destination
bool DeleteFile(const char* path);
// Copies every file and sub-folder; true only when every copy succeeded. Never enters a folder it
// is already inside (symbolic link loops) nor the destination itself.
bool CopyFolder(const char* source, const char* destination);

// Reads a whole untrusted file: only a regular file of at most maxSize bytes (a FIFO, device or
// socket is refused without blocking). False with the reason in problem ("does not exist", "is
// not a regular file", "is too large", "could not be read").
bool ReadRegularFileText(const char* path, std::int64_t maxSize, std::string& content, std::string& problem);

// Every user file is saved through here: the bytes go to a temporary file in the same folder,
// flushed, then renamed over the old file, so that a failed save (full disk, crash) leaves the old
// file intact. False (logged to stderr with the reason) when the file could not be written.
bool SaveFileAtomically(const char* path, const void* data, std::size_t size);
// Removes from folder the temporaries of saves that were killed before they finished (a save
// does so itself in the folder it writes to); the number removed.
int RemoveStaleSaveTemporaries(const char* folder);

// Depth first in listing order, entering each sub-folder where it is met; a file matches when the
// check accepts it or, without a check, when its name equals fileName exactly. path becomes a
// new[] "<folder>/<name>" of the first match, null when there is none. Each folder is searched at
// most once, so symbolic link loops end.
bool FindFile(const char* folder, const char* fileName, char*& path, IFindFileCheck* check = nullptr);
// The flag is ignored: the search always enters sub-folders.
bool FindFile(const char* folder, const char* fileName, char*& path, bool recursive, IFindFileCheck* check);

// A new empty file with a unique name in the temporary folder, its name beginning with the first
// three characters of the prefix; path becomes its new[] path, null on failure.
bool CreateTempFile(const char* prefix, char*& path);

// Opens a document, folder or web address with the desktop's opener, or runs the application with
// the path as its argument. "explorer.exe" reveals the path: it opens the folder holding it.
// True when the program was started.
bool ShellOpen(const char* path, const char* application);

// The argument vector ShellOpen runs; empty when there is nothing to run.
std::vector<std::string> MakeShellOpenCommand(const char* path, const char* application);

} // namespace Corvel::System
