/*
 * Keeps an ordered list of normalized root folders and converts paths between absolute and
 * root-relative form. Resolving and searching try the preferred root first and then the others in
 * list order, and they change the caller's path only on success. Making a path relative takes the
 * first root that contains it.
 */
#include "core/files/RootPaths.h"

#include "core/files/FilePath.h"
#include "core/files/FileSystem.h"

namespace Corvel::System {

void CRootPaths::AddPaths(const char* text, char separator)
{
    if (text == nullptr)
        return;
    const char* start = text;
    for (const char* p = text;; ++p) {
        // The terminator ends a piece too, so the last one needs no separator after it: "a;;b/"
        // adds "a" and "b".
        if (*p == separator || *p == '\0') {
            CFilePath root;
            // The qualified name reaches the plain text append; Append of CFilePath joins a
            // component and takes no length.
            root.CCharString::Append(start, static_cast<int>(p - start));
            root.Normalize();
            if (root.GetLength() > 0)
                m_roots.push_back(root);
            if (*p == '\0')
                break;
            start = p + 1;
        }
    }
}

const char* CRootPaths::GetPath(int index) const
{
    if (m_roots.empty())
        return nullptr;
    // The pointer belongs to the list; adding paths later may invalidate it.
    return m_roots[static_cast<std::size_t>(IsIndex(index) ? index : 0)].GetString();
}

int CRootPaths::ResolvePath(Core::CCharString& path, bool mustExist, int preferredIndex) const
{
    CFilePath relative(path);
    if (relative.IsAbsolute())
        return -1;
    relative.Normalize();
    const auto fits = [&](int index) {
        CFilePath candidate(m_roots[static_cast<std::size_t>(index)]);
        candidate.Append(relative.GetString());
        // Without mustExist the first root tried fits: the preferred one if valid, else root 0.
        if (mustExist && !FileExists(candidate.GetString()))
            return false;
        path = candidate;
        return true;
    };
    if (IsIndex(preferredIndex) && fits(preferredIndex))
        return preferredIndex;
    for (int index = 0; index < static_cast<int>(m_roots.size()); ++index)
        if (index != preferredIndex && fits(index))
            return index;
    return -1;
}

int CRootPaths::MakeRelativePath(Core::CCharString& path) const
{
    CFilePath candidate(path);
    candidate.Normalize();
    path = candidate;
    for (int index = 0; index < static_cast<int>(m_roots.size()); ++index) {
        // List order decides between nested roots: with "/a" before "/a/b", the path "/a/b/c"
        // becomes "b/c" under "/a".
        if (candidate.MakeRelative(m_roots[static_cast<std::size_t>(index)].GetString())) {
            path = candidate;
            return index;
        }
    }
    return -1;
}

int CRootPaths::FindFile(Core::CCharString& path, int preferredIndex, IFindFileCheck* matcher) const
{
    CFilePath wanted(path);
    char* name = wanted.GetFileName();
    const Core::CCharString fileName(name, true);
    // Required even with a matcher, so a path without a last component never starts a search.
    if (fileName.GetLength() == 0)
        return -1;
    const auto search = [&](int index) {
        char* found = nullptr;
        // System:: is needed because the member FindFile hides the free function of that name.
        if (!System::FindFile(m_roots[static_cast<std::size_t>(index)].GetString(), fileName.GetString(), found, matcher))
            return false;
        path.Attach(found);
        return true;
    };
    if (IsIndex(preferredIndex) && search(preferredIndex))
        return preferredIndex;
    for (int index = 0; index < static_cast<int>(m_roots.size()); ++index)
        if (index != preferredIndex && search(index))
            return index;
    return -1;
}

} // namespace Corvel::System
