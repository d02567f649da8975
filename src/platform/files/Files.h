#pragma once

#include <cstdint>
#include <string>

namespace Corvel::Platform {

// The one path separator of this platform. Paths written on other systems may use the alternate
// one; path parsing accepts both, path building writes only kPathSeparator.
inline constexpr char kPathSeparator = '/';
inline constexpr char kAlternatePathSeparator = '\\';

inline constexpr bool IsPathSeparator(char c) noexcept
{
    return c == kPathSeparator || c == kAlternatePathSeparator;
}

// Identity of a folder on disk (device and inode), so that recursive walks can tell a folder they
// have already entered (through a symbolic link, or a copy target inside its source).
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};

struct FolderIdentityHash {
    std::size_t operator()(const FolderIdentity& id) const noexcept
    {
        return static_cast<std::size_t>(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
    }
};

// All paths are UTF-8; null paths are refused (false). Nothing here throws.
bool PathExists(const char* path) noexcept;           // file, folder or other entry (links followed)
bool IsDirectory(const char* path) noexcept;          // an existing folder (links followed)
bool GetFolderIdentity(const char* path, FolderIdentity& id) noexcept;

// True when the folder was created or already exists as a folder.
bool MakeDirectory(const char* path) noexcept;

// Copies the contents (and permission bits) of a regular file, replacing the destination.
bool CopyRegularFile(const char* source, const char* destination) noexcept;
bool RemoveFile(const char* path) noexcept;

// An existing regular file (links followed): a FIFO or device named by untrusted input is not one.
bool IsRegularFile(const char* path) noexcept;

enum class EFileReadResult { kRead, kMissing, kNotRegular, kTooLarge, kFailed };

// The whole content of a regular file of at most maxSize bytes. The open never blocks: a FIFO put
// in place of a checked file is refused instead of stalling the reader.
EFileReadResult ReadRegularFile(const char* path, std::int64_t maxSize, std::string& content);

// Replaces the file's content so that a crash, a kill or a full disk never leaves a cut file: the
// bytes go to a new file in the same folder (named by IsSaveTemporaryName, and locked while it is
// written), are flushed to disk, and only then is it renamed over the old one (whose permission
// bits it takes). On failure the old file is untouched, the new one removed, and error holds the
// reason. What saves killed in that folder left behind is removed first.
bool ReplaceFileContent(const char* path, const void* data, std::size_t size, std::string& error);

// ".corvel-save-" and six letters or digits: the temporaries of ReplaceFileContent.
bool IsSaveTemporaryName(const char* name) noexcept;

// Temporaries of our own naming are locked while they are written: one that nobody holds was left
// by a process that died during a save. Removes from folder (not its sub-folders) the regular files
// whose name isTemporary accepts and that nobody holds (on a file system without locks: those
// untouched for an hour); the number removed.
int RemoveStaleTemporaries(const char* folder, bool (*isTemporary)(const char* name)) noexcept;

// Creates a new file at path (never an existing one) and locks it as a temporary being written;
// the descriptor (close it to unlock), or -1.
int CreateLockedTemporary(const char* path) noexcept;

// One pass over the entries of a folder, in the order the file system returns them, "." and ".."
// included. A symbolic link counts as a folder when it points at one.
class CFolderListing {
public:
    CFolderListing() = default;
    ~CFolderListing();
    CFolderListing(const CFolderListing&) = delete;
    CFolderListing& operator=(const CFolderListing&) = delete;

    // Closes any open listing and opens one on the folder; false when it cannot be read.
    bool Open(const char* folder);
    // Moves to the next entry; false (and closed) when there is none.
    bool Read();
    void Close() noexcept;
    bool IsOpen() const noexcept { return m_dir != nullptr; }

    const char* GetName() const noexcept { return m_name.c_str(); }
    bool IsFolder() const noexcept { return m_isFolder; }

private:
    void* m_dir = nullptr; // DIR*
    std::string m_folder;
    std::string m_name;
    bool m_isFolder = false;
};

// Creates a new empty file with a unique name in the temporary folder, its name beginning with the
// prefix; false when no file could be made.
bool CreateUniqueTempFile(const char* prefix, std::string& path);

} // namespace Corvel::Platform
