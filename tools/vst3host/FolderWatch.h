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
    // The paths that changed since the last call (without blocking), each once.
    std::set<std::string> ReadChanges();

    // Names of files no change of which is worth a reload (".x.swp", "x~", "4913", ".#x").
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

} // namespace Corvel::Tools::VST3Host
