// Text elements: static and parameter texts.

#include "appengine/ui/SkinUIElementsHandler.h"

namespace Corvel::AppEngine {

void CSkinUIElementsHandler::RegisterTextElements() {}

} // namespace Corvel::AppEngine
