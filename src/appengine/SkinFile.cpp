/*
 * Tells whether a path names a regular file and reads such a file whole into a string, up to a
 * size limit. The read checks type and size on the descriptor it has opened, so its answer does
 * not rest on an earlier check of the path.
 */
#include "appengine/SkinFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvel::AppEngine {

bool IsRegularFile(const char* path)
{
    struct stat info {};
    return path && *path && ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

EFileReadResult ReadRegularFile(const char* path, std::int64_t maxSize, std::string& content)
{
    // Cleared before the early returns, so that a failed open leaves no old text behind.
    content.clear();
    if (!path || !*path)
        return EFileReadResult::kMissing;
    // Non-blocking open: a FIFO put in place of a checked file must not stall the parse.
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
        content.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < content.size()) {
            // One read may deliver less than asked for: with 100 of 250 bytes done, the next call
            // asks for 150 and stores them from offset 100.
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

} // namespace Corvel::AppEngine
