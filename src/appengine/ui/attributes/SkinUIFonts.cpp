// LOAD_FONT: font files a skin brings along, usable by its text while it lives.

#include "appengine/parser/AttributeReaders.h"
#include "appengine/ui/SkinUIElementsHandler.h"

#include <filesystem>
#include <memory>
#include <string>

namespace Corvel::AppEngine {

namespace {

// Both resolved through their links, so a link inside the folder cannot lead out of it.
bool IsBelowFolder(const std::string& path, const std::string& folder)
{
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(path, error);
    if (error)
        return false;
    const std::filesystem::path base = std::filesystem::canonical(folder, error);
    if (error || base.empty())
        return false;
    auto p = target.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p)
        if (!b->empty() && (p == target.end() || *p != *b))
            return false;
    return p != target.end();
}

} // namespace

bool CSkinUIElementsHandler::LoadFont(const Attributes& attributes)
{
    const char* folder = m_parser.GetRootFilePath();
    std::unique_ptr<char[]> path(GetPathAttribute(attributes, "file", folder));
    if (!path) {
        Log(Core::IMessageLog::kError, "Cannot load font. \"file\" attribute missing.");
        return false;
    }
    const bool ignoreMissing = IsAttributeEqual(attributes, "ignore_missing", "true");
    // A skin is untrusted: it may bring its own fonts, never make the process read any other file.
    if (!folder || !*folder || !IsBelowFolder(path.get(), folder)) {
        Log(ignoreMissing ? Core::IMessageLog::kWarning : Core::IMessageLog::kError,
            std::string("Could not load font ") + path.get() +
                ": the file does not exist or is not below the skin's folder.");
        return ignoreMissing;
    }
    if (m_buildContext.AddPrivateFont(path.get()) || ignoreMissing)
        return true;
    Log(Core::IMessageLog::kError, std::string("Could not load font ") + path.get());
    return false;
}

} // namespace Corvel::AppEngine
