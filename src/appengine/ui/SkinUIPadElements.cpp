// Pad and XY elements.

#include "appengine/ui/SkinUIElementsHandler.h"

namespace Corvel::AppEngine {

void CSkinUIElementsHandler::RegisterPadElements() {}

} // namespace Corvel::AppEngine
