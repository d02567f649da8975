// LOAD_FONT: font files a skin brings along, usable by its text while it lives.

#include "appengine/parser/AttributeReaders.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "core/files/PathContainment.h"
#include "platform/files/Files.h"

#include <memory>
#include <string>

namespace Corvel::AppEngine {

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
    if (!folder || !*folder || !Platform::IsRegularFile(path.get()) || !System::IsInsideFolder(path.get(), folder)) {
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
