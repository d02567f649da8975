#pragma once

#include "core/text/CharString.h"
#include "core/containers/Containers.h"
#include "platform/files/Files.h"

#include <list>

namespace Corvel::System {

// The entries of one folder in the order the file system returns them, "." and ".." included
// (callers skip those). Done until First; a folder that cannot be read lists nothing.
class CDirectoryWalker : public virtual Containers::IConstValueIterator<const char*> {
public:
    explicit CDirectoryWalker(const char* folder);
    ~CDirectoryWalker() override = default;

    bool IsDone() const override;
    void MoveToEnd() override;
    void First() override;
    void Next() override;
    // The current entry's name without its folder; "" when done. Valid until the next move.
    const char* GetValue() const override;

    // The current entry is a folder (a symbolic link to a folder counts as one).
    bool IsFolder() const;

private:
    Core::CCharString m_folder;
    Platform::CFolderListing m_listing;
};

// The entries of one folder read at First and handed out sorted; a snapshot until the next First.
class CSortedDirectoryWalker : public virtual Containers::IConstValueIterator<const char*> {
public:
    // Sort mode 1: names compared without their extension (CompareWithoutExtension); any other
    // mode: whole names in unsigned byte order.
    CSortedDirectoryWalker(const char* folder, int sortMode);
    ~CSortedDirectoryWalker() override = default;

    bool IsDone() const override;
    void MoveToEnd() override;
    void First() override;
    void Next() override;
    // Only meaningful while not done ("" otherwise).
    const char* GetValue() const override;

    bool IsFolder() const;

    // Whether a orders before b in sort mode 1: the parts before the last '.' of both names are
    // compared (whole names when either has none), then the shorter base comes first.
    static bool CompareWithoutExtension(const char* a, const char* b);

private:
    struct CEntry {
        Core::CCharString name;
        bool isFolder = false;
    };

    Core::CCharString m_folder;
    int m_sortMode;
    std::list<CEntry> m_entries;
    std::list<CEntry>::const_iterator m_current;
};

} // namespace Corvel::System
