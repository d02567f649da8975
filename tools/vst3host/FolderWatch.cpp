/*
 * Turns inotify events for a set of folders into a list of changed paths, and folds such changes
 * into one set of paths per reload. AddFolder checks the root and walks its tree, AddOne places
 * one watch per folder and remembers it in m_folders, and ReadChanges maps each event back to its
 * folder through that list, watching new sub-folders on the way. CChangeBatch keeps sets of its
 * own and looks at the disk only in Take.
 */
#include "vst3host/FolderWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace Corvel::Tools::VST3Host {

namespace {

// Saving a file: written in place, or written beside it and renamed over it, or deleted and
// created again.
constexpr std::uint32_t kWatchedEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ONLYDIR;

bool EndsWith(const std::string& text, const char* end)
{
    const std::size_t length = std::strlen(end);
    // The size test comes first: with a text shorter than the ending, the subtraction would wrap
    // around.
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

} // namespace

// Non-blocking, so that ReadChanges can read until nothing is left instead of hanging in read.
CFolderWatch::CFolderWatch() : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

CFolderWatch::~CFolderWatch()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool CFolderWatch::IsScratchFile(const std::string& name)
{
    // The empty test must stay first, since front() and back() need a character.
    return name.empty() || name == "4913" || EndsWith(name, "~") || EndsWith(name, ".swp") || EndsWith(name, ".swx") ||
           EndsWith(name, ".kate-swp") || name.rfind(".#", 0) == 0 || (name.front() == '#' && name.back() == '#');
}

bool CFolderWatch::AddFolder(const std::string& folder, bool recursive, std::string& error)
{
    if (m_fd < 0) {
        error = std::string("inotify is not available: ") + std::strerror(errno);
        return false;
    }
    std::error_code failure;
    if (!std::filesystem::is_directory(folder, failure)) {
        error = "\"" + folder + "\" is no folder";
        return false;
    }
    if (!AddOne(folder, recursive, error))
        return false;
    if (!recursive)
        return true;
    namespace fs = std::filesystem;
    // is_directory follows links, so the symlink test is what keeps out a linked folder, perhaps
    // one leading back up the tree.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, failure), end; !failure && it != end;
         it.increment(failure)) {
        if (it->is_directory(failure) && !it->is_symlink(failure) && !AddOne(it->path().string(), true, error))
            return false;
    }
    return true;
}

bool CFolderWatch::AddOne(const std::string& folder, bool recursive, std::string& error)
{
    if (static_cast<int>(m_folders.size()) >= kMaxFolders) {
        error = "more than " + std::to_string(kMaxFolders) + " folders to watch below \"" + folder + "\"";
        return false;
    }
    const int watch = inotify_add_watch(m_fd, folder.c_str(), kWatchedEvents);
    if (watch < 0) {
        error = "\"" + folder + "\" cannot be watched: " + std::strerror(errno);
        return false;
    }
    // The same folder twice gives the same watch.
    if (!Find(watch))
        m_folders.push_back({watch, folder, recursive});
    return true;
}

const CFolderWatch::SFolder* CFolderWatch::Find(int watch) const
{
    for (const SFolder& folder : m_folders)
        if (folder.watch == watch)
            return &folder;
    return nullptr;
}

std::vector<CFolderWatch::SChange> CFolderWatch::ReadChanges()
{
    std::vector<SChange> changed;
    if (m_fd < 0)
        return changed;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = read(m_fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Moved on before any continue, or a skipped event would be read again forever.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const SFolder* folder = Find(event->wd);
            if (!folder || event->len == 0 || (event->mask & IN_Q_OVERFLOW))
                continue;
            // len counts the padding zeros too: "a.txt" may come with a len of 16, and strnlen
            // cuts it to 5.
            const std::string name(event->name, strnlen(event->name, event->len));
            if (IsScratchFile(name))
                continue;
            const std::string path = folder->path + "/" + name;
            // A folder made or moved in brings its files along.
            if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && folder->recursive) {
                // AddFolder can grow m_folders and leave the folder pointer dangling, so it is not
                // used after this.
                std::string ignored;
                AddFolder(path, true, ignored);
            }
            changed.push_back({path, (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0});
        }
    }
    return changed;
}

void CChangeBatch::Add(const CFolderWatch::SChange& change)
{
    // Only a path's first change decides: deleted then created stays a change, created then
    // deleted is dropped by Take.
    if (m_changed.insert(change.path).second && change.appeared)
        m_appeared.insert(change.path);
}

std::set<std::string> CChangeBatch::Take()
{
    std::set<std::string> changed = std::move(m_changed);
    for (const std::string& path : m_appeared) {
        std::error_code failure;
        // symlink_status does not follow links, so a link whose target is missing still counts as
        // existing.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, failure)))
            changed.erase(path);
    }
    m_changed.clear();
    m_appeared.clear();
    return changed;
}

} // namespace Corvel::Tools::VST3Host
