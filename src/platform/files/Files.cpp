/*
 * Wraps POSIX calls for checking, copying, listing, reading and replacing files. The most delicate
 * path is ReplaceFileContent: it clears leftovers from the target's folder, writes a locked
 * temporary there, syncs it and renames it over the target, so that whoever opens the path finds
 * the old content or the new. The flock ties the writers to RemoveStaleTemporaries: holding it
 * marks a temporary as in use, and a writer checks after locking that its file still has a name.
 */
#include "platform/files/Files.h"

#include "platform/files/KnownFolders.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvel::Platform {

namespace {

// Goes on after partial writes and interrupted calls; with size 0 it succeeds without touching
// data. On failure errno is left for ReplaceFileContent's error text.
bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

constexpr char kSaveTemporaryPrefix[] = ".corvel-save-";
constexpr std::size_t kSaveTemporaryRandomLength = 6; // mkostemp's XXXXXX
// Where the file system cannot lock, a temporary this old is no save in progress.
constexpr std::time_t kUnlockableTemporaryAge = 3600;

// Used to put a temporary beside its target, as rename cannot cross file systems: "a/b.txt" gives
// "a", "b.txt" gives ".", "/b.txt" gives "/".
std::string FolderOf(const char* path)
{
    const char* slash = std::strrchr(path, kPathSeparator);
    if (!slash)
        return ".";
    if (slash == path)
        return "/";
    return std::string(path, slash);
}

// Removes the temporary at path when nobody holds it: true when it went.
bool RemoveIfStale(const std::string& path)
{
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from hanging on a FIFO
    // without a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat opened {};
    bool stale = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    // EWOULDBLOCK means that somebody holds the lock, so the file stays. Errors other than that
    // and EINTR leave the age to decide: last modified 3601 seconds ago is stale, 3600 is not.
    if (stale && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        stale = errno != EWOULDBLOCK && errno != EINTR && std::time(nullptr) - opened.st_mtime > kUnlockableTemporaryAge;
    // Still the file that was looked at, not one a save has put under the name since.
    struct stat named {};
    // Unlinked before the close gives up our lock: a writer waiting in flock gets it only
    // afterwards and then finds a link count of 0.
    stale = stale && ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
            ::unlink(path.c_str()) == 0;
    ::close(fd);
    return stale;
}

} // namespace

// Matches what mkostemp makes of the prefix: 13 characters and 6 letters or digits, 19 in all, as
// in ".corvel-save-aB3xY9". The strict form keeps ReplaceFileContent's cleanup off other files in
// the folder.
bool IsSaveTemporaryName(const char* name) noexcept
{
    const std::size_t prefix = sizeof(kSaveTemporaryPrefix) - 1;
    if (!name || std::strncmp(name, kSaveTemporaryPrefix, prefix) != 0 ||
        std::strlen(name) != prefix + kSaveTemporaryRandomLength)
        return false;
    for (const char* p = name + prefix; *p; ++p)
        if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')))
            return false;
    return true;
}

// isTemporary picks candidates by name; RemoveIfStale then judges the file itself. Returns how
// many went.
int RemoveStaleTemporaries(const char* folder, bool (*isTemporary)(const char* name)) noexcept
{
    if (!folder || !*folder || !isTemporary)
        return 0;
    DIR* dir = ::opendir(folder);
    if (!dir)
        return 0;
    int removed = 0;
    try {
        std::string base(folder);
        if (base.back() != kPathSeparator)
            base += kPathSeparator;
        while (const dirent* entry = ::readdir(dir))
            if (isTemporary(entry->d_name) && RemoveIfStale(base + entry->d_name))
                ++removed;
    } catch (...) { // no memory for a path: what is left waits for the next pass
    }
    ::closedir(dir);
    return removed;
}

// Makes a file that must not exist yet (O_EXCL) and returns its descriptor, locked, or -1. The
// caller owns the descriptor; closing it gives up the lock that keeps cleanup passes away.
int CreateLockedTemporary(const char* path) noexcept
{
    if (!path || !*path)
        return -1;
    const int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return -1;
    // A pass of RemoveStaleTemporaries that met the file before the lock may have removed it.
    struct stat info {};
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &info) != 0 || info.st_nlink == 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool PathExists(const char* path) noexcept
{
    struct stat info;
    return path != nullptr && path[0] != '\0' && ::stat(path, &info) == 0;
}

bool IsDirectory(const char* path) noexcept
{
    struct stat info;
    return path != nullptr && path[0] != '\0' && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Device and inode identify a folder whatever path led to it: stat follows symbolic links, so a
// link and its target give the same id.
bool GetFolderIdentity(const char* path, FolderIdentity& id) noexcept
{
    struct stat info;
    if (path == nullptr || path[0] == '\0' || ::stat(path, &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    id.device = static_cast<std::uint64_t>(info.st_dev);
    id.inode = static_cast<std::uint64_t>(info.st_ino);
    return true;
}

bool MakeDirectory(const char* path) noexcept
{
    if (path == nullptr || path[0] == '\0')
        return false;
    if (::mkdir(path, 0777) == 0)
        return true;
    // EEXIST is reported for a file of that name too, hence the second check.
    return errno == EEXIST && IsDirectory(path);
}

bool CopyRegularFile(const char* source, const char* destination) noexcept
{
    if (source == nullptr || destination == nullptr || source[0] == '\0' || destination[0] == '\0')
        return false;
    const int in = ::open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat sourceInfo;
    struct stat destinationInfo;
    // Copying a file onto itself would truncate it before reading it.
    if (::fstat(in, &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode)
        || (::stat(destination, &destinationInfo) == 0 && destinationInfo.st_dev == sourceInfo.st_dev
            && destinationInfo.st_ino == sourceInfo.st_ino)) {
        ::close(in);
        return false;
    }
    // The source's permission bits, less the umask, apply only when the file is created here; an
    // existing destination is emptied and keeps its mode.
    const int out = ::open(destination, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, sourceInfo.st_mode & 0777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(in, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (count == 0)
            break;
        if (!WriteAll(out, buffer, static_cast<std::size_t>(count))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(out) != 0)
        ok = false;
    return ok;
}

bool RemoveFile(const char* path) noexcept
{
    struct stat info;
    // Folders are not files: unlink must not be asked to remove one.
    return path != nullptr && path[0] != '\0' && ::lstat(path, &info) == 0 && !S_ISDIR(info.st_mode)
        && ::unlink(path) == 0;
}

CFolderListing::~CFolderListing()
{
    Close();
}

// Loads the first entry at once, so false also means that there was none to read.
bool CFolderListing::Open(const char* folder)
{
    Close();
    if (folder == nullptr || folder[0] == '\0')
        return false;
    DIR* dir = ::opendir(folder);
    if (dir == nullptr)
        return false;
    m_dir = dir;
    m_folder = folder;
    if (m_folder.back() != kPathSeparator)
        m_folder += kPathSeparator;
    return Read();
}

// At the end or on an error the listing closes itself and clears the name; further calls return
// false until the next Open. The entries "." and ".." are not skipped.
bool CFolderListing::Read()
{
    if (m_dir == nullptr)
        return false;
    errno = 0;
    const dirent* entry = ::readdir(static_cast<DIR*>(m_dir));
    if (entry == nullptr) {
        Close();
        return false;
    }
    m_name = entry->d_name;
    // The type in the entry saves a stat call; only links, and entries whose file system gives no
    // type, need one.
    if (entry->d_type == DT_DIR) {
        m_isFolder = true;
    } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
        m_isFolder = IsDirectory((m_folder + m_name).c_str());
    } else {
        m_isFolder = false;
    }
    return true;
}

void CFolderListing::Close() noexcept
{
    if (m_dir != nullptr) {
        ::closedir(static_cast<DIR*>(m_dir));
        m_dir = nullptr;
    }
    m_name.clear();
    m_isFolder = false;
}

// Leaves an empty, closed file under the returned name; nothing here removes it later.
bool CreateUniqueTempFile(const char* prefix, std::string& path)
{
    std::string folder = GetTemporaryFolder();
    if (folder.empty())
        return false;
    if (folder.back() != kPathSeparator)
        folder += kPathSeparator;
    // At most three characters of the prefix begin the name, as the system's naming always did.
    std::string name;
    int characters = 0;
    for (const char* p = prefix; p != nullptr && *p != '\0'; ++p) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so none is
        // cut in half. With the separator replaced, "a/bcd" gives "a_b".
        const bool continuation = (static_cast<unsigned char>(*p) & 0xC0) == 0x80;
        if (!continuation && ++characters > 3)
            break;
        name += IsPathSeparator(*p) ? '_' : *p;
    }
    std::string pattern = folder + name + "XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    path = std::move(pattern);
    return true;
}

// On false, error holds the reason and the file at path is as it was. A symbolic link at path is
// itself replaced, as rename does not follow it.
bool ReplaceFileContent(const char* path, const void* data, std::size_t size, std::string& error)
{
    error.clear();
    if (!path || !*path) {
        error = "no file name";
        return false;
    }
    const std::string folder = FolderOf(path);
    RemoveStaleTemporaries(folder.c_str(), &IsSaveTemporaryName);
    std::string temporary;
    int fd = -1;
    // Locked before it is written, so that a pass in another process leaves it alone; one that
    // removed the new file before the lock was taken costs another name.
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        temporary = folder + kPathSeparator + kSaveTemporaryPrefix + "XXXXXX";
        fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) {
            error = std::strerror(errno);
            return false;
        }
        struct stat info {};
        // A failed flock does not end the save: it goes on unlocked, and the temporary's recent
        // modification time keeps cleanup passes off it.
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &info) == 0 && info.st_nlink == 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        error = "the temporary file was removed while it was made";
        return false;
    }
    struct stat old {};
    // The rename puts a new file under the name, so the old one's permissions are carried over;
    // mkostemp alone would leave 0600.
    const mode_t mode = ::stat(path, &old) == 0 && S_ISREG(old.st_mode) ? (old.st_mode & 07777) : 0644;
    // Synced before the rename: otherwise a crash could leave the name on a file whose bytes never
    // reached the disk.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, static_cast<const char*>(data), size) && ::fsync(fd) == 0;
    if (!ok)
        error = std::strerror(errno);
    // Renamed while still locked: until then a pass elsewhere must not take it for a stale one.
    if (ok && ::rename(temporary.c_str(), path) != 0) {
        error = std::strerror(errno);
        ok = false;
    }
    if (!ok)
        ::unlink(temporary.c_str());
    ::close(fd); // the bytes reached the disk with fsync: closing has nothing left to report
    return ok;
}

bool IsRegularFile(const char* path) noexcept
{
    struct stat info {};
    return path && *path && ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// With a result other than kRead, content comes back empty. A file of exactly maxSize bytes is
// still read; lack of memory is thrown on to the caller.
EFileReadResult ReadRegularFile(const char* path, std::int64_t maxSize, std::string& content)
{
    content.clear();
    if (!path || !*path)
        return EFileReadResult::kMissing;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? EFileReadResult::kMissing : EFileReadResult::kFailed;
    struct stat info {};
    EFileReadResult result = EFileReadResult::kRead;
    if (::fstat(fd, &info) != 0)
        result = EFileReadResult::kFailed;
    else if (!S_ISREG(info.st_mode))
        result = EFileReadResult::kNotRegular;
    else if (info.st_size > maxSize)
        result = EFileReadResult::kTooLarge;
    if (result == EFileReadResult::kRead) {
        try {
            content.resize(static_cast<std::size_t>(info.st_size));
        } catch (...) { // the descriptor is not left open
            ::close(fd);
            throw;
        }
        std::size_t done = 0;
        // Reads no further than the size fstat gave: bytes appended meanwhile are left out.
        while (done < content.size()) {
            const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        // A file that shrank meanwhile is read as far as it goes.
        content.resize(done);
    }
    ::close(fd);
    if (result != EFileReadResult::kRead)
        content.clear();
    return result;
}

} // namespace Corvel::Platform
