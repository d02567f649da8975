// Menu elements.

#include "appengine/ui/SkinUIElementsHandler.h"

namespace Corvel::AppEngine {

void CSkinUIElementsHandler::RegisterMenuElements() {}

} // namespace Corvel::AppEngine
