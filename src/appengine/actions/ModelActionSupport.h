#pragma once

// Small readers that the model actions share.

#include "appengine/parser/AttributeReaders.h"
#include "core/files/FilePath.h"
#include "core/files/RootPaths.h"
#include "core/text/StringFunctions.h"

#include <string>
#include <vector>

namespace Corvel::AppEngine::ModelActions {

// The text normalised as a path.
inline std::string NormalizedPathText(const char* text)
{
    System::CFilePath path(Core::OrEmpty(text));
    path.Normalize();
    return path.GetString();
}

// The ';'-separated entries of an attribute, empty ones kept; none for an absent or empty text.
inline std::vector<std::string> ListTokens(const char* text)
{
    if (Core::IsStringEmpty(text))
        return {};
    return SplitListKeepingEmpty(text);
}

// Every root folder, in order.
inline std::vector<std::string> RootFolders(const System::CRootPaths& roots)
{
    std::vector<std::string> folders;
    // Past the last root, GetPath answers the first one again.
    for (int i = 0; roots.GetPath(i) && (i == 0 || roots.GetPath(i) != roots.GetPath(0)); ++i)
        folders.emplace_back(roots.GetPath(i));
    return folders;
}

} // namespace Corvel::AppEngine::ModelActions
