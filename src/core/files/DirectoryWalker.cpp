/*
 * Walks the entries of one folder, either straight from the platform listing or as a sorted copy.
 * The sorted walker's First runs a direct walker to its end, stores names and folder flags in a
 * list, sorts that list and then steps an iterator over it. Later changes in the folder therefore
 * show up only after another First.
 */
#include "core/files/DirectoryWalker.h"

#include <cstring>

namespace Corvel::System {

CDirectoryWalker::CDirectoryWalker(const char* folder) : m_folder(folder)
{
    // A folder from a stored file may hold '\\' separators.
    for (int i = 0; i < m_folder.GetLength(); ++i)
        if (Platform::IsPathSeparator(m_folder[i]))
            m_folder[i] = Platform::kPathSeparator;
}

bool CDirectoryWalker::IsDone() const
{
    return !m_listing.IsOpen();
}

void CDirectoryWalker::MoveToEnd()
{
    m_listing.Close();
}

void CDirectoryWalker::First()
{
    m_listing.Open(m_folder.GetString());
}

void CDirectoryWalker::Next()
{
    m_listing.Read();
}

const char* CDirectoryWalker::GetValue() const
{
    return m_listing.GetName();
}

bool CDirectoryWalker::IsFolder() const
{
    return m_listing.IsOpen() && m_listing.IsFolder();
}

// m_entries is declared before m_current and so already exists when its end() is taken; the empty
// list makes the walker start as done.
CSortedDirectoryWalker::CSortedDirectoryWalker(const char* folder, int sortMode)
    : m_folder(folder), m_sortMode(sortMode), m_current(m_entries.end())
{
}

bool CSortedDirectoryWalker::IsDone() const
{
    return m_current == m_entries.end();
}

void CSortedDirectoryWalker::MoveToEnd()
{
    m_current = m_entries.end();
}

void CSortedDirectoryWalker::First()
{
    m_entries.clear();
    CDirectoryWalker walker(m_folder.GetString());
    for (walker.First(); !walker.IsDone(); walker.Next())
        m_entries.push_back(CEntry{Core::CCharString(walker.GetValue()), walker.IsFolder()});
    // std::list::sort is a stable merge sort that relinks nodes: equal names keep the file
    // system's order and no name is copied.
    if (m_sortMode == 1) {
        m_entries.sort([](const CEntry& a, const CEntry& b) {
            return CompareWithoutExtension(a.name.GetString(), b.name.GetString());
        });
    } else {
        m_entries.sort([](const CEntry& a, const CEntry& b) {
            return std::strcmp(a.name.GetString(), b.name.GetString()) < 0;
        });
    }
    // Taken after sorting, because list iterators follow their node and an earlier begin() could
    // end up in the middle. It also replaces the iterator that clear() invalidated.
    m_current = m_entries.begin();
}

void CSortedDirectoryWalker::Next()
{
    if (m_current != m_entries.end())
        ++m_current;
}

const char* CSortedDirectoryWalker::GetValue() const
{
    return IsDone() ? "" : m_current->name.GetString();
}

bool CSortedDirectoryWalker::IsFolder() const
{
    return !IsDone() && m_current->isFolder;
}

bool CSortedDirectoryWalker::CompareWithoutExtension(const char* a, const char* b)
{
    const char* dotA = std::strrchr(a, '.');
    const char* dotB = std::strrchr(b, '.');
    const long ia = dotA != nullptr ? dotA - a : -1;
    const long ib = dotB != nullptr ? dotB - b : -1;
    // The shorter base length, or -1 when a name has no dot; -1 must not reach strncmp, where it
    // would become a huge count. "a.txt" and "ab.txt" give 1 and 2: the first character matches,
    // so the shorter base goes first. "a.txt" and "a.doc" tie and keep their listing order.
    const long n = ia < ib ? ia : ib;
    const int order = n < 0 ? std::strcmp(a, b) : std::strncmp(a, b, static_cast<std::size_t>(n));
    return order < 0 || (order == 0 && ia < ib);
}

} // namespace Corvel::System
