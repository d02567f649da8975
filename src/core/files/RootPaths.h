#pragma once

#include "core/text/CharString.h"

#include <vector>

namespace Corvel::System {

class IFindFileCheck;

// An ordered list of root folders against which paths are stored relative and resolved again, so
// that a path saved on one machine is found on another. Every root is normalized and not empty;
// duplicates are kept. An index is an int; -1 means no root.
class CRootPaths {
public:
    // Appends the normalized, non-empty pieces of text split at the separator.
    void AddPaths(const char* text, char separator = ';');

    // The root at index; the first root for an index outside the list; null when there is none.
    const char* GetPath(int index) const;
    bool IsEmpty() const { return m_roots.empty(); }

    // Makes a relative path absolute: root + '/' + the normalized path, trying the preferred root
    // first, then the others in order; with mustExist only a root under which something exists at
    // that path counts. Returns the root's index; -1 (path unchanged) for an absolute path or when
    // no root fits.
    int ResolvePath(Core::CCharString& path, bool mustExist, int preferredIndex) const;

    // The index of the first root that contains the (normalized) path, which is made relative to
    // it; -1 when none does (the path is left normalized). A root's own path does not fit it.
    int MakeRelativePath(Core::CCharString& path) const;

    // Searches the roots (the preferred one first) for a file named as the path's last component,
    // or accepted by the matcher; the path becomes the match. The root's index, or -1 (path
    // unchanged).
    int FindFile(Core::CCharString& path, int preferredIndex, IFindFileCheck* matcher = nullptr) const;

private:
    bool IsIndex(int index) const { return index >= 0 && index < static_cast<int>(m_roots.size()); }

    std::vector<Core::CCharString> m_roots;
};

} // namespace Corvel::System
