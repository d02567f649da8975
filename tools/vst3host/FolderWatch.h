#pragma once

// Watches folder trees for files that are written, created, renamed or deleted (inotify), so that
// the editor command can reload what an author edits. One descriptor for the run loop; the paths
// that changed are read when it is readable. Folders created later inside a tree are watched too.
// Editors' swap and backup files are left out: they change while the author types, not when the
// file is saved.

#include <set>
#include <string>
#include <vector>

namespace Corvel::Tools::VST3Host {

class CFolderWatch {
public:
    CFolderWatch();
    ~CFolderWatch();
    CFolderWatch(const CFolderWatch&) = delete;
    CFolderWatch& operator=(const CFolderWatch&) = delete;

    // False (error says why) when the folder cannot be watched; a folder that does not exist is
    // an error too. recursive: its sub-folders as well, up to kMaxFolders in all.
    bool AddFolder(const std::string& folder, bool recursive, std::string& error);

    // For the run loop; -1 when inotify is not available.
    int GetDescriptor() const { return m_fd; }
    struct SChange {
        std::string path;
        bool appeared; // created, or moved in from elsewhere
    };
    // What changed since the last call (without blocking), in the order it happened.
    std::vector<SChange> ReadChanges();

    // Names of files no change of which is worth a reload (".x.swp", "x~", "4913", ".#x",
    // "x.kate-swp").
    static bool IsScratchFile(const std::string& name);

    // A hostile tree never makes the host hold more watches than this.
    static constexpr int kMaxFolders = 1024;

private:
    struct SFolder {
        int watch;
        std::string path;
        bool recursive;
    };
    bool AddOne(const std::string& folder, bool recursive, std::string& error);
    const SFolder* Find(int watch) const;

    int m_fd = -1;
    std::vector<SFolder> m_folders;
};

// The changes gathered until a reload, told by path once each. A file that came and went again
// within them (an editor's temporary file, renamed over the file it saves) changed nothing.
class CChangeBatch {
public:
    void Add(const CFolderWatch::SChange& change);
    bool IsEmpty() const { return m_changed.empty(); }
    // The paths that changed, as they are now; the batch is empty afterwards.
    std::set<std::string> Take();

private:
    std::set<std::string> m_changed;
    std::set<std::string> m_appeared; // of m_changed, those that did not exist before their first change
};

} // namespace Corvel::Tools::VST3Host
