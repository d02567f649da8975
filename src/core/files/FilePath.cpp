/*
 * Edits and splits a path held in the string base class, working on the text alone without
 * consulting the file system. Normalize is the common ground: MakeAbsolute, MakeRelative and
 * MoveToParent call it before they look at the components. The Get methods leave the path
 * unchanged and return duplicated strings cut out by the helpers for the last separator and the
 * extension dot.
 */
#include "core/files/FilePath.h"

#include "core/text/StringFunctions.h"
#include "platform/files/Files.h"

#include <string>
#include <string_view>
#include <vector>

namespace Corvel::System {

using Platform::IsPathSeparator;
using Platform::kPathSeparator;

namespace {

// Index of the last separator, -1 when none.
int LastSeparator(std::string_view text)
{
    for (int i = static_cast<int>(text.size()) - 1; i >= 0; --i)
        if (IsPathSeparator(text[static_cast<std::size_t>(i)]))
            return i;
    return -1;
}

// Index of the last '.' of the last component (after the last separator), -1 when none.
// A dot in a folder name ("~/.config/file") is not an extension.
int ExtensionDot(std::string_view text)
{
    // With no separator the -1 becomes 0, so the whole text counts as the last component.
    const int start = LastSeparator(text) + 1;
    for (int i = static_cast<int>(text.size()) - 1; i >= start; --i)
        if (text[static_cast<std::size_t>(i)] == '.')
            return i;
    return -1;
}

// Trailing separators are dropped first: "/a/b/" gives "b", and "/" gives an empty name.
std::string_view FileNameOf(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0 && IsPathSeparator(text[end - 1]))
        --end;
    text = text.substr(0, end);
    return text.substr(static_cast<std::size_t>(LastSeparator(text) + 1));
}

// Changes bytes in place and never the length, which lets MakeRelative use a lowered prefix's
// length as an offset into the original path.
std::string LowerASCII(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

} // namespace

CFilePath& CFilePath::operator=(const CFilePath& path)
{
    CCharString::operator=(path);
    return *this;
}

CFilePath& CFilePath::operator=(const Core::CCharString& path)
{
    CCharString::operator=(path);
    return *this;
}

CFilePath& CFilePath::operator=(const char* path)
{
    CCharString::operator=(path);
    return *this;
}

// Splits at separators, cancels ".." against earlier components, then joins what is left:
// "/a//b/./../c" becomes "/a/c". Trailing separators disappear, and a path that cancels out
// completely, such as "a/..", becomes empty.
void CFilePath::Normalize()
{
    const std::string_view text(GetString());
    if (text.empty())
        return;
    const bool rooted = IsPathSeparator(text.front());

    std::vector<std::string_view> components;
    std::size_t start = 0;
    // Runs one step past the end so that the last component, which no separator follows, is stored
    // too.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || IsPathSeparator(text[i])) {
            components.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // ".." cancels the nearest earlier real component; with none (or another ".." first) it stays.
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (components[i] != "..")
            continue;
        // Cancelled pairs turn into ".", which later searches skip. In "a/b/../.." the first ".."
        // removes "b" and the second passes over both marks to remove "a".
        for (std::size_t j = i; j-- > 0;) {
            if (components[j].empty() || components[j] == ".")
                continue;
            if (components[j] != "..") {
                components[j] = ".";
                components[i] = ".";
            }
            break;
        }
    }
    // The components are views into this object's own text, so the result is built apart and
    // assigned only once they are no longer needed.
    std::string result;
    result.reserve(text.size());
    if (rooted)
        result += kPathSeparator;
    bool first = true;
    for (std::string_view component : components) {
        if (component.empty() || component == ".")
            continue;
        if (!first)
            result += kPathSeparator;
        result += component;
        first = false;
    }
    Assign(result.c_str(), false);
}

void CFilePath::Append(const char* name)
{
    AddTrailingSeparator();
    CCharString::Append(name);
}

void CFilePath::AddTrailingSeparator()
{
    const int length = GetLength();
    // An empty path gets no separator, since that would turn a relative path into a rooted one.
    if (length > 0 && !IsPathSeparator(GetString()[length - 1])) {
        const char separator[2] = {kPathSeparator, '\0'};
        CCharString::Append(separator);
    }
}

void CFilePath::RemoveTrailingSeparators()
{
    int length = GetLength();
    // Stops at one character so that the root survives: "///" becomes "/".
    while (length > 1 && IsPathSeparator(GetString()[length - 1]))
        --length;
    if (length < GetLength())
        Truncate(length);
}

int CFilePath::ToForwardSlashes()
{
    int count = 0;
    const int length = GetLength();
    for (int i = 0; i < length; ++i) {
        if (m_data[i] == '\\') {
            m_data[i] = '/';
            ++count;
        }
    }
    return count;
}

bool CFilePath::IsAbsolute() const
{
    return GetLength() > 0 && IsPathSeparator(GetString()[0]);
}

// Returns true when the base was put in front, false when the path was already absolute; it is
// normalized either way. The joined text is not normalized again, so "../c" on "/a/b" gives
// "/a/b/../c".
bool CFilePath::MakeAbsolute(const char* baseFolder)
{
    Normalize();
    if (IsAbsolute())
        return false;
    CFilePath result(baseFolder);
    result.Normalize();
    result.Append(GetString());
    Assign(result);
    return true;
}

// Strips the base folder if the path lies below it, ignoring ASCII case but keeping the case of
// the remainder: "/Home/X/Doc.txt" with base "/home/x" becomes "Doc.txt". On false the path is
// still normalized.
bool CFilePath::MakeRelative(const char* baseFolder)
{
    Normalize();
    if (Core::IsStringEmpty(baseFolder))
        return false;
    CFilePath base(LowerASCII(baseFolder).c_str());
    base.Normalize();
    if (base.GetLength() == 0)
        return false;
    // Makes the match end at a component boundary, so "/a/b" is no prefix of "/a/bc/d". A path
    // equal to the base does not match either, as Normalize removed its trailing separator.
    base.AddTrailingSeparator();
    const std::string_view prefix(base.GetString());
    const std::string lowered = LowerASCII(GetString());
    if (lowered.compare(0, prefix.size(), prefix) != 0)
        return false;
    // Copied out first because the source lies in the buffer that Assign replaces.
    const std::string rest(GetString() + prefix.size());
    Assign(rest.c_str());
    return true;
}

void CFilePath::MoveToParent()
{
    for (;;) {
        Normalize();
        const std::string_view text(GetString());
        const int separator = LastSeparator(text);
        const std::string_view last = text.substr(static_cast<std::size_t>(separator + 1));
        // Without a parent to cut back to, ".." is appended: an empty path becomes "..", ".."
        // becomes "../..", and "a" becomes "a/..", which the next Normalize empties.
        if (text.empty() || last == ".." || separator < 0) {
            Append("..");
            return;
        }
        const bool removedDot = last == ".";
        // The separator of the root stays: the parent of "/a" (and of "/") is "/".
        Truncate(separator == 0 ? 1 : separator);
        if (!removedDot)
            return;
    }
}

// Keeps the last separator: "/a/b.txt" gives "/a/", and a bare "b.txt" gives an empty string.
char* CFilePath::GetFolder() const
{
    const std::string_view text(GetString());
    return Core::DuplicateString(text.substr(0, static_cast<std::size_t>(LastSeparator(text) + 1)));
}

char* CFilePath::GetFileName() const
{
    return Core::DuplicateString(FileNameOf(GetString()));
}

char* CFilePath::GetBaseName() const
{
    // Trailing separators are ignored here but not by ExtensionDot: "/a/b.d/" has the base name
    // "b" and an empty extension.
    const std::string_view name = FileNameOf(GetString());
    const std::size_t dot = name.rfind('.');
    return Core::DuplicateString(dot == std::string_view::npos ? name : name.substr(0, dot));
}

char* CFilePath::GetExtension() const
{
    const std::string_view text(GetString());
    const int dot = ExtensionDot(text);
    // The dot belongs to the extension, and only the last one counts: "a.tar.gz" gives ".gz".
    return Core::DuplicateString(dot < 0 ? std::string_view() : text.substr(static_cast<std::size_t>(dot)));
}

char* CFilePath::GetPathWithoutExtension() const
{
    const std::string_view text(GetString());
    const int dot = ExtensionDot(text);
    return Core::DuplicateString(dot < 0 ? text : text.substr(0, static_cast<std::size_t>(dot)));
}

void CFilePath::InsertBeforeExtension(const char* text)
{
    // "photo.jpg" with "_1" becomes "photo_1.jpg"; a name without an extension stays as it is.
    const int dot = ExtensionDot(GetString());
    if (dot >= 0 && text != nullptr)
        Insert(text, dot);
}

} // namespace Corvel::System
