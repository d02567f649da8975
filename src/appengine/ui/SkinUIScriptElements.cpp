// Canvases drawn by scripts of the skin. Skins have no script engine that draws on this build:
// the element is known, says so in the log, builds nothing and pushes no level, so its end pops
// nothing and the elements around it keep their levels.

#include "appengine/ui/SkinUIElementsHandler.h"

namespace Corvel::AppEngine {

bool CSkinUIElementsHandler::StartScriptCanvas(const Attributes&)
{
    Log(Core::IMessageLog::kError, "No script engine available, cannot use script canvas.");
    return true;
}

void CSkinUIElementsHandler::RegisterScriptElements()
{
    using H = CSkinUIElementsHandler;
    m_parser.RegisterElementStartHandler("CANVAS", this, &H::StartScriptCanvas);
    m_parser.RegisterElementEndHandler("CANVAS", this, &H::EndElementWithoutLevel);
}

} // namespace Corvel::AppEngine
