// Button elements: parameter buttons, toggle switches, action and menu buttons.

#include "appengine/ui/SkinUIElementsHandler.h"

namespace Corvel::AppEngine {

void CSkinUIElementsHandler::RegisterButtonElements() {}

} // namespace Corvel::AppEngine
