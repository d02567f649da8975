#pragma once

#include "core/text/CharString.h"

namespace Corvel::System {

// A path held as text: UTF-8 with the platform separator ('/'). Paths that come from stored files
// may still use '\'; reading operations accept both and Normalize turns them into '/'.
// Text results documented as new[] belong to the caller, who deletes them with delete[].
//
// Note: Append here joins a path component; the plain text append of CCharString stays reachable
// as CCharString::Append.
class CFilePath : public Core::CCharString {
public:
    CFilePath() = default;
    CFilePath(const char* path) : CCharString(path) {}
    CFilePath(const Core::CCharString& path) : CCharString(path) {}
    CFilePath(const CFilePath& path) : CCharString(path) {}

    CFilePath& operator=(const CFilePath& path);
    CFilePath& operator=(const Core::CCharString& path);
    CFilePath& operator=(const char* path);

    // Separators become '/', "." components and ".." with the component before it are removed,
    // doubled and trailing separators go. An absolute path stays absolute ("/" stays "/").
    void Normalize();

    // Adds a separator when the path is not empty and does not end with one, then the name.
    void Append(const char* name);
    void AddTrailingSeparator();
    // Removes every trailing separator, but never the one that makes "/" the root.
    void RemoveTrailingSeparators();
    // Every '\' becomes '/'; returns how many did.
    int ToForwardSlashes();

    // True for a path that begins at the root of the file system.
    bool IsAbsolute() const;
    // Normalizes; an absolute path is left and false returned; otherwise the path is put after
    // the normalized base folder and true returned.
    bool MakeAbsolute(const char* baseFolder);
    // Normalizes; when the path lies inside the base folder (compared without regard to ASCII
    // letter case) the base folder is removed from its front and true returned.
    bool MakeRelative(const char* baseFolder);
    // Removes the last component; at the top of a relative path, adds "..".
    void MoveToParent();

    char* GetFolder() const;              // new[]: up to and including the last separator
    char* GetFileName() const;            // new[]: the last component
    char* GetBaseName() const;            // new[]: the file name without its extension
    char* GetExtension() const;           // new[]: from the file name's last '.', dot included
    char* GetPathWithoutExtension() const; // new[]: the path cut at the file name's last '.'
    void InsertBeforeExtension(const char* text);

    const char* GetPath() const { return GetString(); }
};

} // namespace Corvel::System
