// Elements drawn by scripts of the skin (GL_OBJECT_3D). Skins have no script engine that
// draws on this build: the elements are known, say so in the log, build nothing and push no
// level, so their end pops nothing and the elements around them keep their levels.

#include "appengine/ui/SkinUIElementsHandler.h"

namespace Corvel::AppEngine {

bool CSkinUIElementsHandler::StartScriptObject3D(const Attributes&)
{
    Log(Core::IMessageLog::kError, "no script engine available, cannot use script.");
    return true;
}

void CSkinUIElementsHandler::RegisterScriptElements()
{
    using H = CSkinUIElementsHandler;
    m_parser.RegisterElementStartHandler("GL_OBJECT_3D", this, &H::StartScriptObject3D);
    m_parser.RegisterElementEndHandler("GL_OBJECT_3D", this, &H::EndElementWithoutLevel);
}

} // namespace Corvel::AppEngine
