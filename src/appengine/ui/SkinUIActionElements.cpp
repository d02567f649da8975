// GUI action elements.

#include "appengine/ui/SkinUIElementsHandler.h"

namespace Corvel::AppEngine {

void CSkinUIElementsHandler::RegisterActionElements() {}

} // namespace Corvel::AppEngine
