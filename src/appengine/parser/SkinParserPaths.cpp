// Composed path attributes: image, mask, cursor and font files named by a base attribute and
// state suffixes, found by the longest attribute name whose derived file exists.
#include "appengine/parser/AttributeReaders.h"
#include "appengine/parser/SkinParser.h"
#include "core/files/FilePath.h"
#include "core/text/StringFunctions.h"

#include <string>

namespace Corvel::AppEngine {

namespace {

// Joins the parts from first up to but not including last. Null parts count as empty, and a last
// beyond the end is cut to the size. With "image", "_hover" and "_down", the range 0 to 2 gives
// "image_hover".
std::string JoinParts(const std::vector<const char*>& parts, std::size_t first, std::size_t last)
{
    std::string joined;
    for (std::size_t i = first; i < last && i < parts.size(); ++i)
        joined += Core::OrEmpty(parts[i]);
    return joined;
}

// Takes over path and returns an array the caller must delete[]: the same one when there is
// nothing to insert, otherwise a new one, the old being freed here. Null passes through.
char* InsertBeforeExtension(char* path, const std::string& text)
{
    if (!path || text.empty())
        return path;
    System::CFilePath derived(path);
    derived.InsertBeforeExtension(text.c_str());
    delete[] path;
    return derived.Duplicate();
}

} // namespace

char* CSkinParser::GetSuffixedPathAttribute(const Containers::IConstNamedAttributes& attributes, const char* name,
                                            const char* suffix, const char* insertText)
{
    const std::string suffixed = std::string(Core::OrEmpty(name)) + Core::OrEmpty(suffix);
    char* path = GetPathAttribute(attributes, suffixed.c_str(), m_rootFolder.GetString());
    // The base attribute is tried only when the suffixed one gave no path and the caller supplied
    // a text to insert. The derived path is returned without a check that the file exists.
    if (!path && insertText) {
        path = GetPathAttribute(attributes, name, m_rootFolder.GetString());
        path = InsertBeforeExtension(path, insertText);
    }
    return path;
}

char* CSkinParser::GetJoinedPathAttribute(const Containers::IConstNamedAttributes& attributes,
                                          const std::vector<const char*>& parts)
{
    return GetPathAttribute(attributes, JoinParts(parts, 0, parts.size()).c_str(), m_rootFolder.GetString());
}

char* CSkinParser::FindDerivedPathAttribute(const Containers::IConstNamedAttributes& attributes,
                                            const std::vector<const char*>& parts)
{
    // With "image", "_hover" and "_down" this tries the attribute image_hover_down as it is, then
    // image_hover with "_down" put into its file name, then image with "_hover_down". The first
    // existing file wins. Stopping at k = 1 keeps the unsigned counter from wrapping, and an empty
    // list gives null.
    for (std::size_t k = parts.size(); k >= 1; --k) {
        char* base = GetPathAttribute(attributes, JoinParts(parts, 0, k).c_str(), m_rootFolder.GetString());
        if (!base)
            continue;
        char* derived = InsertBeforeExtension(base, JoinParts(parts, k, parts.size()));
        if (FileExists(derived))
            return derived;
        // A candidate without a file is freed before the next is tried; only the returned one
        // passes to the caller.
        delete[] derived;
    }
    return nullptr;
}

char* CSkinParser::FindPathAttributeByParts(const Containers::IConstNamedAttributes& attributes,
                                            const std::vector<const char*>& parts)
{
    // The attribute with the full name is taken as written, even if its file does not exist. Only
    // the derived candidates below must exist.
    char* answer = GetJoinedPathAttribute(attributes, parts);
    // Each round drops the last part, so the most specific state is searched completely before a
    // more general one.
    for (std::size_t m = parts.size(); m >= 1 && !answer; --m)
        answer = FindDerivedPathAttribute(attributes, std::vector<const char*>(parts.begin(), parts.begin() + m));
    return answer;
}

char* CSkinParser::FindPathAttributeVariant(const Containers::IConstNamedAttributes& attributes,
                                            const std::vector<const char*>& first,
                                            const std::vector<const char*>& second)
{
    const std::string name = JoinParts(first, 0, first.size()) + JoinParts(second, 0, second.size());
    char* answer = GetPathAttribute(attributes, name.c_str(), m_rootFolder.GetString());
    // Shortens first from its end and second from its front. For "image", "_sel" and "_hover",
    // "_down" the part lists are image _sel _hover _down, image _sel _down, image _hover _down and
    // image _down. The last part of second is thus in every list, and an empty second leaves just
    // the direct lookup above.
    for (std::size_t i = first.size(); i >= 1 && !answer; --i) {
        for (std::size_t k = 0; k < second.size() && !answer; ++k) {
            std::vector<const char*> parts(first.begin(), first.begin() + i);
            parts.insert(parts.end(), second.begin() + k, second.end());
            answer = FindDerivedPathAttribute(attributes, parts);
        }
    }
    return answer;
}

} // namespace Corvel::AppEngine
